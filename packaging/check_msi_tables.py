#!/usr/bin/env python3
"""Checks an installer's tables for what an administrator would refuse.

Usage: check_msi_tables.py MSI

Reads the tables with msiinfo and prints one line a failure, "RULE: why",
exiting 1 when there is one. First, every row of a table that can change
the machine must be one that packaging/allowed_rows.txt allows, and every
table must be one that list knows:

  not-allowed     a row that no line of the allowed list allows
  unknown-table   a table the allowed list does not name
  allowed-list    the allowed list itself cannot be read

wixl runs none of Windows Installer's own consistency checks, so the ones
this package can break are here too, with the harmful rows that the
allowed list refuses already, named for what they do:

  hidden          ARPSYSTEMCOMPONENT hides the product from Programs and
                  Features; no row writes the uninstall entry itself
  not-removable   ARPNOREMOVE takes away its Remove button
  shell-wide      a registry row under Classes\\*, Directory, Folder,
                  AllFilesystemObjects or Drive (verbs on every file or folder)
  type-default    a registry row on a file type's own key (its default
                  program, content type or verbs) or the user's choice of
                  program; only the type's OpenWithProgids may be added to
  runs-code       a custom action that runs a program, a library, a script
                  or another install
  com-server      a COM class served inside the programs that use it
                  (InprocServer32, InprocHandler32) or standing in for
                  another (TreatAs), a local server that is not one of the
                  package's own files, or a verb's DropTarget naming a class
                  the package does not serve
  deletes         a RemoveFile row that deletes files, or a folder that is
                  not the package's own; any RemoveRegistry row
  system          services or environment variables
  ICE38           a component in the user's profile kept by anything but a
                  registry value under HKCU (HKMU, which is HKCU in the
                  per-user install, counts: see the README)
  ICE43           the same for a component holding a non-advertised
                  shortcut in the profile
  ICE64           a folder the package makes in the profile without a
                  RemoveFile row that removes it
  key-path        a component without a key path, or whose key path is not
                  one of its own files or registry values
  membership      a file, registry value, shortcut or RemoveFile row of a
                  missing component, a component in a missing folder or in
                  no feature
  shortcut        a shortcut whose target, folder or working folder does
                  not exist; a shortcut property of a missing shortcut
  guid            a malformed or repeated GUID among the components, the
                  product, upgrade and package codes
"""
import itertools
import os
import re
import subprocess
import sys
import tempfile
from collections import Counter

# The folders that lie in the user's profile (Windows Installer's folder
# properties); everything under them is per-user data.
PROFILE_FOLDERS = {
    'AppDataFolder', 'DesktopFolder', 'FavoritesFolder', 'LocalAppDataFolder',
    'MyPicturesFolder', 'NetHoodFolder', 'PersonalFolder', 'PrintHoodFolder',
    'ProgramMenuFolder', 'RecentFolder', 'SendToFolder', 'StartMenuFolder',
    'StartupFolder', 'TemplateFolder',
}
SHELL_WIDE_CLASSES = {'*', 'directory', 'folder', 'allfilesystemobjects', 'drive'}
# Custom action types (the low three bits) that run something: a DLL, an
# executable, JScript, VBScript, a nested install.
CODE_ACTION_TYPES = {1: 'a library', 2: 'a program', 5: 'a script', 6: 'a script',
                     7: 'another install'}
HKCU, HKMU = 1, -1
REGISTRY_KEY_PATH = 0x4
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.dirname(HERE)
# The fields of each row that the allowed list compares, in its order. A
# checked table not named here can hold no row at all.
SEQUENCE_COLUMNS = ('Action', 'Condition')
ALLOWED_COLUMNS = {
    'Registry': ('Root', 'Key', 'Name', 'Value', 'Component_'),
    'CreateFolder': ('Directory_', 'Component_'),
    'RemoveFile': ('DirProperty', 'FileName', 'Component_', 'InstallMode'),
    'Shortcut': ('Directory_', 'Name', 'Target', 'Arguments', 'Component_', 'WkDir'),
    'MsiShortcutProperty': ('Shortcut_', 'PropertyKey', 'PropVariantValue'),
    'CustomAction': ('Action', 'Type', 'Source', 'Target'),
    'InstallExecuteSequence': SEQUENCE_COLUMNS, 'InstallUISequence': SEQUENCE_COLUMNS,
    'AdminExecuteSequence': SEQUENCE_COLUMNS, 'AdminUISequence': SEQUENCE_COLUMNS,
    'AdvtExecuteSequence': SEQUENCE_COLUMNS, 'AdvtUISequence': SEQUENCE_COLUMNS,
    'Property': ('Property', 'Value'),
    'Upgrade': ('UpgradeCode', 'VersionMin', 'VersionMax', 'Attributes', 'ActionProperty'),
    'LaunchCondition': ('Condition', 'Description'),
    'AppSearch': ('Property', 'Signature_'),
    'DrLocator': ('Signature_', 'Parent', 'Path', 'Depth'),
    'Component': ('Component', 'Directory_', 'Attributes', 'Condition'),
    'Directory': ('Directory', 'Directory_Parent', 'DefaultDir'),
}
# The only fields the system compares without regard to case.
CASE_BLIND_FIELDS = {('Registry', 'Key'), ('Registry', 'Name')}
GUID = re.compile(r'^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$')


def msiinfo(*arguments, folder=None):
    return subprocess.run(['msiinfo', *arguments], check=True, capture_output=True,
                          text=True, encoding='utf-8', cwd=folder).stdout


def read_tables(msi):
    """Every table as a list of {column: text} rows; missing ones are empty."""
    msi = os.path.abspath(msi)
    names = set(msiinfo('tables', msi).split())
    tables = {}
    # Exporting a table with a binary column writes its streams into the
    # working folder: a scratch one.
    with tempfile.TemporaryDirectory() as scratch:
        exported = {name: msiinfo('export', msi, name, folder=scratch) for name in names}
    for name, text in exported.items():
        lines = text.replace('\r', '').split('\n')
        columns = lines[0].split('\t')
        tables[name] = [dict(zip(columns, line.split('\t'))) for line in lines[3:] if line]
    return tables


class Package:
    def __init__(self, msi):
        self.tables = read_tables(msi)
        summary = msiinfo('suminfo', msi)
        found = re.search(r'^Revision number \(UUID\): (.*)$', summary, re.M)
        self.package_code = found.group(1).strip() if found else ''
        self.directories = {row['Directory']: row for row in self.rows('Directory')}
        self.components = {row['Component']: row for row in self.rows('Component')}
        self.files = {row['File']: row for row in self.rows('File')}
        self.registry = {row['Registry']: row for row in self.rows('Registry')}
        self.properties = {row['Property']: row['Value'] for row in self.rows('Property')}

    def rows(self, table):
        return self.tables.get(table, [])

    def in_profile(self, directory):
        """Whether a folder lies under the user's profile."""
        seen = set()
        while directory and directory not in seen:
            if directory in PROFILE_FOLDERS:
                return True
            seen.add(directory)
            directory = self.directories.get(directory, {}).get('Directory_Parent', '')
        return False

    def made_by_package(self, directory):
        """A folder of its own: named in the Directory table, not a system
        folder that the table only refers to."""
        row = self.directories.get(directory)
        return row is not None and row['DefaultDir'] not in ('.', 'SourceDir') and \
            directory not in PROFILE_FOLDERS

    def user_hive_key_path(self, component):
        """None when the component's key path is a registry value under HKCU
        (or HKMU), else what it is instead."""
        row = self.components[component]
        key_path = row['KeyPath']
        if not int(row['Attributes'] or 0) & REGISTRY_KEY_PATH:
            return f'file {key_path}' if key_path else 'its folder'
        value = self.registry.get(key_path)
        if value is None:
            return f'missing registry row {key_path}'
        if int(value['Root']) not in (HKCU, HKMU):
            return f'registry value {key_path} under root {value["Root"]}'
        return None


def class_path(row):
    """The registry key of a row below Classes (as HKCR sees it), or None."""
    root, key = int(row['Root']), row['Key']
    if root == 0:
        return key
    prefix = 'software\\classes\\'
    if key.lower().startswith(prefix):
        return key[len(prefix):]
    return None


def package_file_named(package, text):
    """Whether a formatted path ("[#File]" or "[FOLDER]name", quoted or not)
    names one of the package's own files."""
    text = text[1:-1] if len(text) > 1 and text[0] == text[-1] == '"' else text
    file_key = re.fullmatch(r'\[#([^\]]+)\]', text)
    if file_key:
        return file_key.group(1) in package.files
    in_folder = re.fullmatch(r'\[([^\]#!$]+)\]([^\[\]"]+)', text)
    if not in_folder:
        return False
    directory, name = in_folder.groups()
    return any(package.components.get(f['Component_'], {}).get('Directory_') == directory
               and name in f['FileName'].split('|') for f in package.files.values())


def check_com_classes(package, fail):
    served = set()
    drop_targets = []
    for row in package.rows('Registry'):
        classes = class_path(row)
        if classes is None:
            continue
        parts = classes.split('\\')
        lowered = [part.lower() for part in parts]
        if lowered[0] == 'clsid' and len(parts) >= 3:
            server = lowered[2]
            if server in ('inprocserver32', 'inprochandler32', 'treatas', 'autotreatas'):
                fail('com-server', f'registry row {row["Registry"]} makes {parts[1]} {parts[2]}: '
                     f'{row["Value"]}')
            elif server == 'localserver32' and len(parts) == 3 and not row['Name']:
                if package_file_named(package, row['Value']):
                    served.add(parts[1].upper())
                else:
                    fail('com-server', f'registry row {row["Registry"]} serves {parts[1]} with '
                         f'{row["Value"]}, not a file of the package')
        if len(lowered) >= 4 and lowered[-3] == 'shell' and lowered[-1] == 'droptarget' and \
                row['Name'].lower() == 'clsid':
            drop_targets.append(row)
    for row in drop_targets:
        if row['Value'].upper() not in served:
            fail('com-server', f'registry row {row["Registry"]} names {row["Value"]} as the drop '
                 f'target of {row["Key"]}, a class the package does not serve')


def read_source(path, pattern):
    with open(os.path.join(SOURCES, path), encoding='utf-8') as source:
        found = re.search(pattern, source.read(), re.M)
    if not found:
        raise ValueError(f'no match for {pattern!r} in {path}')
    return found.group(1)


def source_facts(package):
    """What the allowed list's {NAMES} stand for: facts written once in the
    sources, and the package's own version and product code."""
    facts = {
        'IconId': [read_source('windowing/window_class.h',
                               r'^#define VELUNOR_APPLICATION_ICON_ID (\d+)$')],
        'AppUserModelId': [read_source('app/app_user_model_id.h',
                                       r'^#define VELUNOR_APP_USER_MODEL_ID "([^"]+)"$')],
        'OpenVerbClass': [read_source('app/open_verb_class.h',
                                      r'kOpenVerbClassId\[\] = L"(\{[0-9A-F-]{36}\})";')],
        'Version': [package.properties.get('ProductVersion', '')],
        'ProductCode': [package.properties.get('ProductCode', '')],
        'VideoType': [], 'AudioType': [],
    }
    with open(os.path.join(HERE, 'file_types.txt'), encoding='utf-8') as types:
        for line in types:
            parts = line.split()
            if parts and not parts[0].startswith('#') and len(parts) == 2:
                facts['VideoType' if parts[1] == 'video' else 'AudioType'].append(parts[0])
    return facts


def field_pattern(field):
    """A field of the allowed list as a regular expression: * within one
    part, ** across parts, neither across a property reference's brackets."""
    parts = re.split(r'(\*\*|\*)', field.strip())
    wild = {'**': r'[^\[\]]*', '*': r'[^\\\[\]]*'}
    return ''.join(wild.get(part, re.escape(part)) for part in parts)


class AllowedRows:
    """packaging/allowed_rows.txt read with the facts it refers to."""

    def __init__(self, text, facts):
        self.checked, self.inert, self.rows = set(), set(), {}
        facts = {name: list(values) for name, values in facts.items()}
        for number, line in enumerate(text.splitlines(), 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            keyword, _, rest = line.partition(' ')
            if keyword in ('checked', 'inert'):
                (self.checked if keyword == 'checked' else self.inert).update(rest.split())
                continue
            for expanded in self._expand(rest, facts, number):
                if keyword == 'set':
                    name, equals, value = expanded.partition('=')
                    if not equals or not re.fullmatch(r'[A-Za-z]+', name.strip()):
                        raise ValueError(f'line {number}: set NAME = VALUE')
                    facts.setdefault(name.strip(), []).append(value.strip())
                elif keyword == 'row':
                    table, *fields = [field.strip() for field in expanded.split('|')]
                    columns = ALLOWED_COLUMNS.get(table)
                    if table not in self.checked or columns is None or len(fields) != len(columns):
                        raise ValueError(f'line {number}: a row of {table} has '
                                         f'{len(columns or ())} fields, as the checker reads it')
                    # Windows Installer tells property names, conditions,
                    # directories and actions apart by case; only the
                    # registry's keys and value names ignore it.
                    self.rows.setdefault(table, []).append(re.compile('\t'.join(
                        f'(?i:{field_pattern(field)})'
                        if (table, column) in CASE_BLIND_FIELDS else field_pattern(field)
                        for column, field in zip(columns, fields))))
                else:
                    raise ValueError(f'line {number}: unknown line {keyword!r}')

    @staticmethod
    def _expand(text, facts, number):
        names = sorted(set(re.findall(r'\{([A-Za-z]+)\}', text)))
        for name in names:
            if name not in facts:
                raise ValueError(f'line {number}: unknown {{{name}}}')
        for choice in itertools.product(*(facts[name] for name in names)):
            expanded = text
            for name, value in zip(names, choice):
                expanded = expanded.replace('{' + name + '}', value)
            yield expanded

    def allows(self, table, row):
        text = '\t'.join(row.get(column, '') for column in ALLOWED_COLUMNS.get(table, ()))
        return table in ALLOWED_COLUMNS and any(
            pattern.fullmatch(text) for pattern in self.rows.get(table, ()))


def check_allowed_rows(package, fail):
    try:
        with open(os.path.join(HERE, 'allowed_rows.txt'), encoding='utf-8') as listing:
            allowed = AllowedRows(listing.read(), source_facts(package))
    except (OSError, ValueError) as error:
        fail('allowed-list', str(error))
        return
    for table in sorted(package.tables):
        if table not in allowed.checked and table not in allowed.inert:
            fail('unknown-table', f'table {table} ({len(package.rows(table))} rows) is not on the '
                 'allowed list')
        elif table in allowed.checked:
            for row in package.rows(table):
                if not allowed.allows(table, row):
                    fail('not-allowed', f'{table} row ' + ' | '.join(row.values()))


def check(package):
    failures = []

    def fail(rule, message):
        failures.append(f'{rule}: {message}')

    check_allowed_rows(package, fail)

    properties = package.properties
    if properties.get('ARPSYSTEMCOMPONENT'):
        fail('hidden', 'ARPSYSTEMCOMPONENT hides the player from Programs and Features')
    if properties.get('ARPNOREMOVE'):
        fail('not-removable', 'ARPNOREMOVE takes away the Remove button in Programs and Features')

    for row in package.rows('Registry'):
        key = row['Key']
        if '\\currentversion\\uninstall\\' in key.lower() + '\\':
            fail('hidden', f'registry row {row["Registry"]} writes an uninstall entry: {key}')
        if '\\fileexts\\' in key.lower():
            fail('type-default', f'registry row {row["Registry"]} writes a choice of program: {key}')
        classes = class_path(row)
        if classes is None:
            continue
        parts = classes.split('\\')
        if parts[0].lower() in SHELL_WIDE_CLASSES:
            fail('shell-wide', f'registry row {row["Registry"]} writes under Classes\\{parts[0]}: {key}')
        if parts[0].startswith('.') and (len(parts) < 2 or parts[1].lower() != 'openwithprogids'):
            what = f'value {row["Name"]!r} of' if row['Name'] else 'the default of'
            fail('type-default', f'registry row {row["Registry"]} sets {what} the type {key}')

    check_com_classes(package, fail)

    for row in package.rows('CustomAction'):
        kind = CODE_ACTION_TYPES.get(int(row['Type']) & 0x7)
        if kind:
            fail('runs-code', f'custom action {row["Action"]} runs {kind} ({row["Source"]} {row["Target"]})')

    for row in package.rows('RemoveFile'):
        if row['FileName']:
            fail('deletes', f'RemoveFile row {row["FileKey"]} deletes files {row["FileName"]!r} '
                 f'in {row["DirProperty"]}')
        elif not package.made_by_package(row['DirProperty']):
            fail('deletes', f'RemoveFile row {row["FileKey"]} removes {row["DirProperty"]}, '
                 'a folder the package does not make')
    for row in package.rows('RemoveRegistry'):
        fail('deletes', f'RemoveRegistry row {row["RemoveRegistry"]} deletes {row["Key"]}')
    for table in ('ServiceInstall', 'ServiceControl', 'Environment'):
        for row in package.rows(table):
            fail('system', f'{table} row {next(iter(row.values()))}')

    removed_folders = {row['DirProperty'] for row in package.rows('RemoveFile') if not row['FileName']}
    for name, row in sorted(package.components.items()):
        if package.in_profile(row['Directory_']):
            instead = package.user_hive_key_path(name)
            if instead:
                fail('ICE38', f'component {name} installs into the user\'s profile '
                     f'({row["Directory_"]}) but is kept by {instead}, not by a value under HKCU')
    for row in package.rows('Shortcut'):
        component = row['Component_']
        if row['Target'].startswith('[') and package.in_profile(row['Directory_']) and \
                component in package.components:
            instead = package.user_hive_key_path(component)
            if instead:
                fail('ICE43', f'shortcut {row["Shortcut"]} is in the user\'s profile but its '
                     f'component {component} is kept by {instead}, not by a value under HKCU')
    for directory in sorted(package.directories):
        if package.made_by_package(directory) and package.in_profile(directory) and \
                directory not in removed_folders:
            fail('ICE64', f'folder {directory} is made in the user\'s profile and no RemoveFile '
                 'row removes it')

    feature_components = {row['Component_'] for row in package.rows('FeatureComponents')}
    for name, row in sorted(package.components.items()):
        key_path = row['KeyPath']
        if not key_path:
            fail('key-path', f'component {name} has no key path')
        elif int(row['Attributes'] or 0) & REGISTRY_KEY_PATH:
            if package.registry.get(key_path, {}).get('Component_') != name:
                fail('key-path', f'component {name} is kept by registry row {key_path}, '
                     'which is not one of its own')
        elif package.files.get(key_path, {}).get('Component_') != name:
            fail('key-path', f'component {name} is kept by file {key_path}, which is not one of its own')
        if row['Directory_'] not in package.directories:
            fail('membership', f'component {name} is in the missing folder {row["Directory_"]}')
        if name not in feature_components:
            fail('membership', f'component {name} belongs to no feature')
    for table, key in (('File', 'File'), ('Registry', 'Registry'), ('Shortcut', 'Shortcut'),
                       ('RemoveFile', 'FileKey'), ('CreateFolder', 'Directory_'),
                       ('FeatureComponents', 'Feature_')):
        for row in package.rows(table):
            if row['Component_'] not in package.components:
                fail('membership', f'{table} row {row[key]} belongs to the missing component '
                     f'{row["Component_"]}')

    features = {row['Feature'] for row in package.rows('Feature')}
    shortcuts = {row['Shortcut'] for row in package.rows('Shortcut')}
    for row in package.rows('MsiShortcutProperty'):
        if row['Shortcut_'] not in shortcuts:
            fail('shortcut', f'shortcut property {row["MsiShortcutProperty"]} is of the missing '
                 f'shortcut {row["Shortcut_"]}')
    for row in package.rows('Shortcut'):
        name, target = row['Shortcut'], row['Target']
        file_target = re.fullmatch(r'\[[#!]([^\]]+)\]', target)
        folder_target = re.fullmatch(r'\[([^\]#!$]+)\](.+)', target)
        if file_target:
            if file_target.group(1) not in package.files:
                fail('shortcut', f'shortcut {name} points at the missing file {file_target.group(1)}')
        elif folder_target:
            directory, file_name = folder_target.groups()
            if not any(package.components.get(f['Component_'], {}).get('Directory_') == directory
                       and file_name in f['FileName'].split('|') for f in package.files.values()):
                fail('shortcut', f'shortcut {name} points at {target}, which the package does not install')
        elif target not in features:
            fail('shortcut', f'shortcut {name} points at {target}, neither a file nor a feature')
        for column in ('Directory_', 'WkDir'):
            if row[column] and row[column] not in package.directories:
                fail('shortcut', f'shortcut {name} names the missing folder {row[column]}')

    codes = [(f'component {name}', row['ComponentId']) for name, row in package.components.items()]
    codes += [('the product code', properties.get('ProductCode', '')),
              ('the upgrade code', properties.get('UpgradeCode', '')),
              ('the package code', package.package_code)]
    for owner, code in codes:
        if not GUID.match(code):
            fail('guid', f'{owner} has the malformed GUID {code!r}')
    counts = Counter(code for _, code in codes if code)
    for owner, code in codes:
        if counts[code] > 1:
            fail('guid', f'{owner} shares its GUID {code} with another')
    return failures


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    failures = check(Package(sys.argv[1]))
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
