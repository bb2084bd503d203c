#!/usr/bin/env python3
"""Writes the installer's components for a bundle folder's files.

Usage: bundle_files.py BUNDLE_DIR > bundle_files.wxs

One component a folder, holding that folder's files (the program itself is
left to velunor_player.wxs, which gives it its shortcut), in the component
group BundleFiles. The install folder lies in the user's profile in a
per-user install, so each component is kept by a registry value under the
player's own key rather than by a file, and removes its folder at uninstall.
Everything is sorted and every identifier and GUID is derived from the
paths, so the same bundle always gives the same text; a component's GUID
also covers the names it holds, so a folder whose files change gets a new
one.
"""
import hashlib
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr

# The namespace of every GUID the packaging derives: the components here,
# the product and package codes in build-msi.sh.
GUID_NAMESPACE = uuid.UUID('DEBB98FF-C39F-4178-B3C1-1901DC5BFEA8')
PROGRAM = 'velunor_player.exe'


def digest(text):
    return hashlib.sha256(text.encode('utf-8')).hexdigest()[:32].upper()


def guid(name):
    """A name-based GUID (UUID version 5) in the form Windows Installer wants."""
    return '{%s}' % str(uuid.uuid5(GUID_NAMESPACE, name)).upper()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bundle = sys.argv[1]
    folders = {}
    for top, subfolders, files in os.walk(bundle):
        subfolders.sort()
        relative = os.path.relpath(top, bundle)
        relative = '' if relative == '.' else relative.replace(os.sep, '\\')
        names = sorted(name for name in files if not (relative == '' and name == PROGRAM))
        folders[relative] = names

    def parent(relative):
        return relative.rsplit('\\', 1)[0] if '\\' in relative else ''

    def component_id(relative):
        return 'InstallFolderFiles' if relative == '' else 'Files' + digest(relative)

    def directory_id(relative):
        return 'INSTALLDIR' if relative == '' else 'Folder' + digest(relative)

    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', '<Fragment>']

    def write_folder(relative, depth):
        indent = '  ' * depth
        children = sorted(name for name in folders if name and parent(name) == relative)
        component = component_id(relative)
        names = folders[relative]
        if names or relative:
            out.append(f'{indent}<Component Id="{component}" '
                       f'Guid="{guid("folder " + relative + chr(10) + chr(10).join(names))}" '
                       'Win64="yes">')
            label = relative if relative else '.'
            out.append(f'{indent}  <RegistryValue Root="HKMU" Key="Software\\Velunor Player\\Installed" '
                       f'Name={quoteattr("Folder " + label)} Value="[{directory_id(relative)}]" '
                       'Type="string" KeyPath="yes" />')
            for name in names:
                source = (relative.replace('\\', '/') + '/' if relative else '') + name
                out.append(f'{indent}  <File Id="File{digest(source)}" Name={quoteattr(name)} '
                           f'Source={quoteattr("$(var.BundleDir)/" + source)} />')
            if not names:
                out.append(f'{indent}  <CreateFolder />')
            if relative:
                out.append(f'{indent}  <RemoveFolder Id="Remove{digest(relative)}" On="uninstall" />')
            out.append(f'{indent}</Component>')
        for child in children:
            out.append(f'{indent}<Directory Id="{directory_id(child)}" '
                       f'Name={quoteattr(child.rsplit(chr(92), 1)[-1])}>')
            write_folder(child, depth + 1)
            out.append(f'{indent}</Directory>')

    out.append('  <DirectoryRef Id="INSTALLDIR">')
    write_folder('', 2)
    out.append('  </DirectoryRef>')
    out.append('  <ComponentGroup Id="BundleFiles">')
    for relative in sorted(folders):
        if folders[relative] or relative:
            out.append(f'    <ComponentRef Id="{component_id(relative)}" />')
    out.append('  </ComponentGroup>')
    out.append('</Fragment>')
    out.append('</Wix>')
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
