#!/usr/bin/python3
"""Writes the portable zip of a folder, the same bytes from the same files.

Usage: make_zip.py FOLDER OUTPUT.zip EPOCH

The zip holds FOLDER itself (its name as the top folder) and everything in
it, in sorted order, each entry stamped with the time EPOCH (seconds since
1970, as UTC) and plain permissions, without the extra fields that carry a
machine's own owners and times.
"""
import os
import shutil
import sys
import time
import zipfile


def entry(name, epoch, is_folder):
    info = zipfile.ZipInfo(name, time.gmtime(epoch)[:6])
    info.create_system = 3  # Unix, so the permissions below are read
    info.external_attr = ((0o40755 if is_folder else 0o100644) << 16) | (0x10 if is_folder else 0)
    info.compress_type = zipfile.ZIP_STORED if is_folder else zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folder, output, epoch = sys.argv[1].rstrip('/'), sys.argv[2], int(sys.argv[3])
    top = os.path.basename(folder)
    entries = []
    for parent, subfolders, files in os.walk(folder):
        relative = os.path.relpath(parent, os.path.dirname(folder)).replace(os.sep, '/')
        entries.append((relative + '/', None))
        entries += [(f'{relative}/{name}', os.path.join(parent, name)) for name in files]
    entries.sort()
    assert entries[0][0] == top + '/'
    with zipfile.ZipFile(output, 'w', compresslevel=9) as archive:
        for name, path in entries:
            info = entry(name, epoch, path is None)
            if path is None:
                archive.writestr(info, b'')
                continue
            info.file_size = os.path.getsize(path)
            with open(path, 'rb') as source, archive.open(info, 'w') as target:
                shutil.copyfileobj(source, target, 1 << 20)


if __name__ == '__main__':
    main()
