#!/usr/bin/python3
"""What makes a release rebuildable, checked on every run on the packages
that scripts/package.sh made (the test_packages fixture): every binary the
zip ships carries no time stamp (file header, export table, resources, debug
directory), no path of this checkout or build tree, no debug information
or symbol table, and a debug link to its symbols file in the symbols archive, whose checksum
matches; the symbols are neither in the zip nor in the MSI. The version is
the commit count's and the version resource names the commit.

The other half, two clones built at two paths giving the same bytes, is
scripts/reproduce.sh (two full builds, too long for every run).

Usage: release_binaries_test.py BUILD_DIR SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

BUILD_DIR = SOURCE_DIR = None


class PortableExecutable:
    """The parts of a PE file that can hold a time stamp."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from('<I', data, 0x3c)[0]
        assert data[pe:pe + 4] == b'PE\0\0', 'not a PE file'
        self.time_stamp, self.symbol_table, self.symbol_count = struct.unpack_from(
            '<III', data, pe + 8)
        sections, optional_size = struct.unpack_from('<H', data, pe + 6)[0], \
            struct.unpack_from('<H', data, pe + 20)[0]
        optional = pe + 24
        assert struct.unpack_from('<H', data, optional)[0] == 0x20b, 'not a 64-bit PE file'
        count = struct.unpack_from('<I', data, optional + 108)[0]
        self.directories = [struct.unpack_from('<II', data, optional + 112 + 8 * index)
                            for index in range(count)]
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            raw_name, virtual_size, address, raw_size, raw_offset = struct.unpack_from(
                '<8sIIII', data, table + 40 * index)
            name = raw_name.rstrip(b'\0').decode()
            if name.startswith('/'):  # a long name, in the string table
                symbols, symbol_count = struct.unpack_from('<II', data, pe + 12)
                strings = symbols + 18 * symbol_count
                start = strings + int(name[1:])
                name = data[start:data.index(b'\0', start)].decode()
            self.sections.append((name, address, max(virtual_size, raw_size), raw_offset, raw_size))

    def offset(self, address):
        for _, start, size, raw_offset, raw_size in self.sections:
            if start <= address < start + size and address - start < raw_size:
                return raw_offset + address - start
        raise ValueError(f'address {address:#x} is in no section')

    def directory_time_stamps(self):
        """{what: time stamp} of the export, resource and debug directories."""
        stamps = {}
        for index, what in ((0, 'export table'), (2, 'resource directory')):
            address, size = self.directories[index] if index < len(self.directories) else (0, 0)
            if size:
                stamps[what] = struct.unpack_from('<I', self.data, self.offset(address) + 4)[0]
        address, size = self.directories[6] if len(self.directories) > 6 else (0, 0)
        for entry in range(size // 28 if size else 0):
            stamps[f'debug directory entry {entry}'] = struct.unpack_from(
                '<I', self.data, self.offset(address) + 28 * entry + 4)[0]
        return stamps

    def section(self, name):
        for section_name, _, _, raw_offset, raw_size in self.sections:
            if section_name == name:
                return self.data[raw_offset:raw_offset + raw_size]
        return None


def version():
    with open(os.path.join(BUILD_DIR, 'version.txt')) as text:
        return text.read().strip()


def package(suffix):
    return os.path.join(BUILD_DIR, 'packaging-test', 'dist', f'velunor-player-{version()}-x64{suffix}')


def shipped_binaries():
    """{name: bytes} of every program and library in the zip."""
    with zipfile.ZipFile(package('.zip')) as archive:
        return {name.split('/')[-1]: archive.read(name) for name in archive.namelist()
                if name.lower().endswith(('.exe', '.dll'))}


def build_paths():
    """This checkout's and this build's folders, as the binaries could hold
    them (resolved and as given, narrow and wide)."""
    paths = set()
    for folder in (SOURCE_DIR, BUILD_DIR):
        for form in (folder, os.path.realpath(folder)):
            paths.add(form)
            # As Wine or a Windows build would write it.
            paths.add('Z:' + form.replace('/', '\\'))
    found = set()
    for path in paths:
        found.add(path.encode())
        found.add(path.encode('utf-16-le'))
    return found


class ReleaseBinariesTest(unittest.TestCase):
    def test_the_zip_ships_the_program_the_engine_and_the_plugins(self):
        binaries = shipped_binaries()
        self.assertIn('velunor_player.exe', binaries)
        self.assertIn('flutter_windows.dll', binaries)
        self.assertGreaterEqual(len(binaries), 9, sorted(binaries))

    def test_no_shipped_binary_carries_a_time_stamp(self):
        for name, data in shipped_binaries().items():
            with self.subTest(name):
                image = PortableExecutable(data)
                self.assertEqual(image.time_stamp, 0, 'file header')
                for what, stamp in image.directory_time_stamps().items():
                    self.assertEqual(stamp, 0, what)

    def test_no_shipped_binary_names_the_build_folders(self):
        paths = build_paths()
        for name, data in shipped_binaries().items():
            with self.subTest(name):
                self.assertEqual([path for path in paths if path in data], [])

    def test_shipped_binaries_are_stripped_and_linked_to_their_symbols(self):
        with zipfile.ZipFile(package('-symbols.zip')) as archive:
            symbols = {name.split('/')[-1]: archive.read(name) for name in archive.namelist()
                       if not name.endswith('/')}
        for name, data in shipped_binaries().items():
            with self.subTest(name):
                image = PortableExecutable(data)
                self.assertEqual([section[0] for section in image.sections
                                  if section[0].startswith('.debug')], [])
                self.assertEqual(image.symbol_count, 0, 'symbol table')
                link = image.section('.gnu_debuglink')
                self.assertIsNotNone(link, 'no debug link')
                file_name = link[:link.index(b'\0')].decode()
                self.assertEqual(file_name, name + '.debug')
                crc_offset = (len(file_name) + 1 + 3) // 4 * 4
                crc = struct.unpack_from('<I', link, crc_offset)[0]
                self.assertIn(file_name, symbols)
                self.assertEqual(crc, zlib.crc32(symbols[file_name]), 'checksum of the symbols file')
                # The symbols file holds the debug information, with no
                # build path either.
                self.assertIsNotNone(PortableExecutable(symbols[file_name]).section('.debug_info'))
                self.assertEqual([path for path in build_paths() if path in symbols[file_name]], [])

    def test_symbols_are_neither_in_the_zip_nor_in_the_msi(self):
        with zipfile.ZipFile(package('.zip')) as archive:
            self.assertEqual([name for name in archive.namelist() if name.endswith('.debug')], [])
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(['msiextract', '-C', scratch, package('.msi')], check=True,
                           capture_output=True)
            extracted = [os.path.join(folder, name) for folder, _, names in os.walk(scratch)
                         for name in names]
            self.assertGreaterEqual(len(extracted), 9)
            self.assertEqual([name for name in extracted if name.endswith('.debug')], [])
            for name in extracted:
                if name.lower().endswith(('.exe', '.dll')):
                    with open(name, 'rb') as binary:
                        self.assertIsNone(PortableExecutable(binary.read()).section('.debug_info'),
                                          name)

    def test_the_version_is_the_commit_counts_and_names_the_commit(self):
        git = ['git', '-C', SOURCE_DIR]
        if subprocess.run(git + ['rev-parse', 'HEAD'], capture_output=True).returncode != 0:
            self.skipTest('no git history here')
        count = subprocess.run(git + ['rev-list', '--count', 'HEAD'], check=True,
                               capture_output=True, text=True).stdout.strip()
        commit = subprocess.run(git + ['rev-parse', 'HEAD'], check=True, capture_output=True,
                                text=True).stdout.strip()
        with open(os.path.join(BUILD_DIR, 'generated', 'velunor_version.h')) as header:
            configured = header.read()
        if f'"{commit}"' not in configured:
            self.skipTest('the build tree was configured at another commit')
        major, minor, build, tweak = version().split('.')
        self.assertEqual((build, tweak), (count, '0'))
        player = shipped_binaries()['velunor_player.exe']
        self.assertIn(commit.encode('utf-16-le'), player)
        self.assertIn(f'{major}.{minor}.{count}+{commit[:12]}'.encode('utf-16-le'), player)


if __name__ == '__main__':
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    SOURCE_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
