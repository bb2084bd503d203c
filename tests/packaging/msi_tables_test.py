#!/usr/bin/python3
"""The installer's tables, read with msiinfo: the package that
scripts/package.sh made passes packaging/check_msi_tables.py, and each rule
of the check refuses a copy of it with one harmful or inconsistent row
written in with msibuild. Also the icon for Programs and Features: the build's
own images at 16, 32, 48 and 256 pixels, not the program a second time.

Usage: msi_tables_test.py BUILD_DIR (after the test_packages fixture)
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(SOURCE_DIR, 'packaging', 'check_msi_tables.py')
BUILD_DIR = None

REGISTRY_ROW = 'INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES '


def registry_row(key, name='', value='x', root=-1, row='Added'):
    return REGISTRY_ROW + f"('{row}', {root}, '{key}', '{name}', '{value}', 'OpenWith')"


OPEN_VERB_CLASS = '{FCCB0BDE-A9F5-4290-A4B2-452FCAB9306A}'
PLAYER_COMMAND = '"[#PlayerExe]" "%1"'
ADDED_ROW = 'not-allowed: Registry row Added |'

# Additions that the allowed list (packaging/allowed_rows.txt) must refuse,
# none of which the named rules below know: (what, the failure line's
# start, msibuild queries that make it).
NOT_ALLOWED_CASES = [
    ('a COM server run as the interactive user (AppID RunAs)', ADDED_ROW,
     [registry_row(f'Software\\Classes\\AppID\\{OPEN_VERB_CLASS}', 'RunAs', 'Interactive User'),
      registry_row(f'Software\\Classes\\CLSID\\{OPEN_VERB_CLASS}', 'AppID', OPEN_VERB_CLASS,
                   row='AddedAppId')]),
    ('a program started at every logon', ADDED_ROW,
     [registry_row('Software\\Microsoft\\Windows\\CurrentVersion\\Run', 'Velunor Player',
                   '[#PlayerExe]')]),
    ("a verb on another program's ProgID", ADDED_ROW,
     [registry_row('Software\\Classes\\OtherPlayer.Video\\shell\\velunor\\command', '',
                   PLAYER_COMMAND)]),
    ('a verb on every video (SystemFileAssociations)', ADDED_ROW,
     [registry_row('Software\\Classes\\SystemFileAssociations\\video\\shell\\velunor\\command',
                   '', PLAYER_COMMAND)]),
    ('a verb on every web link (http)', ADDED_ROW,
     [registry_row('Software\\Classes\\http\\shell\\open\\command', '', PLAYER_COMMAND)]),
    ("a value named * under a type's OpenWithProgids (its uninstall deletes the key's values)",
     ADDED_ROW, [registry_row('Software\\Classes\\.mkv\\OpenWithProgids', '*', '')]),
    ('ARPSYSTEMCOMPONENT set by a property custom action', 'not-allowed: CustomAction row Hide |',
     ["INSERT INTO CustomAction (Action, Type, Source, Target) "
      "VALUES ('Hide', 51, 'ARPSYSTEMCOMPONENT', '1')",
      "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('Hide', 1002)"]),
    ('Everyone given full control of the programs folder (LockPermissions)',
     'not-allowed: LockPermissions row ProgramsFolder |',
     ["CREATE TABLE `LockPermissions` (`LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, "
      "`Domain` CHAR(255), `User` CHAR(255) NOT NULL, `Permission` LONG "
      "PRIMARY KEY `LockObject`, `Table`, `Domain`, `User`)",
      "INSERT INTO `LockPermissions` (`LockObject`, `Table`, `User`, `Permission`) "
      "VALUES ('ProgramsFolder', 'CreateFolder', 'Everyone', 268435456)"]),
    ('a key hidden behind a property (Classes\\[STAR])', ADDED_ROW,
     ["INSERT INTO Property (Property, Value) VALUES ('STAR', '*')",
      registry_row('Software\\Classes\\[STAR]\\shell\\Play\\command', '', PLAYER_COMMAND)]),
    ("rows under HKU (every user's hive)", ADDED_ROW,
     [registry_row('.DEFAULT\\Software\\Velunor Player', 'Planted', '1', root=3)]),
    ('a COM class that elevates (Elevation)', ADDED_ROW,
     [registry_row(f'Software\\Classes\\CLSID\\{OPEN_VERB_CLASS}\\Elevation', 'Enabled', '#1')]),
    ('a part that stays after uninstall (permanent component)', 'not-allowed: Component row OpenWith |',
     ["UPDATE Component SET Attributes = 276 WHERE Component = 'OpenWith'"]),
    ("an allowed value in another part's component", 'not-allowed: Registry row',
     ["UPDATE Registry SET Component_ = 'OpenVerb' WHERE Name = 'FriendlyAppName'"]),
    ("a verb's command through a property that is never set ([installdir], not [INSTALLDIR])",
     'not-allowed: Registry row',
     ["UPDATE Registry SET Value = '\"[installdir]velunor_player.exe\" \"%1\"' "
      "WHERE Value = '\"[INSTALLDIR]velunor_player.exe\" \"%1\"'"]),
    ('a table the list does not know', 'unknown-table: table Extra ',
     ["CREATE TABLE `Extra` (`Name` CHAR(72) NOT NULL PRIMARY KEY `Name`)"]),
]


# (what is wrong, the rule that must refuse it, msibuild queries that make it)
CASES = [
    ('hidden from Programs and Features', 'hidden',
     ["INSERT INTO Property (Property, Value) VALUES ('ARPSYSTEMCOMPONENT', '1')"]),
    ('an uninstall entry written by hand', 'hidden',
     [registry_row('Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other', 'SystemComponent')]),
    ('no Remove button', 'not-removable',
     ["INSERT INTO Property (Property, Value) VALUES ('ARPNOREMOVE', '1')"]),
    ('a verb on every file', 'shell-wide', [registry_row('Software\\Classes\\*\\shell\\Play\\command')]),
    ('a verb on folders', 'shell-wide', [registry_row('Software\\Classes\\Directory\\shell\\Play')]),
    ('a verb on folders, per machine', 'shell-wide', [registry_row('Software\\Classes\\Folder\\shell', root=2)]),
    ('a verb on everything, through HKCR', 'shell-wide',
     [registry_row('AllFilesystemObjects\\shell\\Play', root=0)]),
    ("a type's default program", 'type-default', [registry_row('Software\\Classes\\.mkv', '', 'VelunorPlayer.Video')]),
    ("a type's content type", 'type-default', [registry_row('Software\\Classes\\.mp3', 'Content Type', 'audio/x')]),
    ("the user's choice of program", 'type-default',
     [registry_row('Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.mkv\\UserChoice', 'ProgId')]),
    ('an in-process server, loaded into every program that opens it', 'com-server',
     [registry_row('Software\\Classes\\CLSID\\{FCCB0BDE-A9F5-4290-A4B2-452FCAB9306A}\\InprocServer32',
                   '', 'C:\\x.dll')]),
    ('a class served by another program', 'com-server',
     [registry_row('Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}\\LocalServer32',
                   '', '"[SystemFolder]cmd.exe"')]),
    ('another class treated as one of ours', 'com-server',
     [registry_row('Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000002}\\TreatAs',
                   '', '{FCCB0BDE-A9F5-4290-A4B2-452FCAB9306A}')]),
    ("a verb's drop target the package does not serve", 'com-server',
     [registry_row('Software\\Classes\\VelunorPlayer.Video\\shell\\play\\DropTarget', 'CLSID',
                   '{00000000-0000-0000-0000-000000000003}')]),
    ('a custom action that runs the program', 'runs-code',
     ["INSERT INTO CustomAction (Action, Type, Source, Target) "
      "VALUES ('RunIt', 34, 'INSTALLDIR', 'velunor_player.exe')"]),
    ('a custom action that runs a script', 'runs-code',
     ["INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('Script', 38, '', 'x')"]),
    ("a deletion of the user's files", 'deletes',
     ["INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) "
      "VALUES ('Wipe', 'Program', '*.*', 'LocalAppDataFolder', 3)"]),
    ('a service', 'system',
     ["INSERT INTO ServiceInstall (ServiceInstall, Name, ServiceType, StartType, ErrorControl, "
      "Component_) VALUES ('Svc', 'VelunorService', 16, 2, 1, 'Program')"]),
    ('a component in the profile kept by a file (ICE38)', 'ICE38',
     ["UPDATE Component SET KeyPath = 'PlayerExe', Attributes = 256 WHERE Component = 'Program'"]),
    ('a component in the profile kept under HKLM (ICE38)', 'ICE38',
     ["UPDATE Registry SET Root = 2 WHERE Name = 'Program'"]),
    ("the shortcut's component kept under HKLM (ICE43)", 'ICE43',
     ["UPDATE Registry SET Root = 2 WHERE Name = 'Start menu shortcut'"]),
    ('a profile folder nothing removes (ICE64)', 'ICE64',
     ["DELETE FROM RemoveFile WHERE DirProperty = 'INSTALLDIR'"]),
    ('a component without a key path', 'key-path',
     ["UPDATE Component SET KeyPath = '' WHERE Component = 'OpenWith'"]),
    ("a key path of another component's", 'key-path',
     ["UPDATE Component SET KeyPath = 'PlayerExe', Attributes = 256 WHERE Component = 'InstallFolderFiles'"]),
    ('a file of a missing component', 'membership',
     ["UPDATE File SET Component_ = 'Missing' WHERE File = 'PlayerExe'"]),
    ('a component in no feature', 'membership', ["DELETE FROM FeatureComponents WHERE Component_ = 'OpenWith'"]),
    ('a shortcut to a missing file', 'shortcut', ["UPDATE Shortcut SET Target = '[#Missing]'"]),
    ('a shortcut in a missing folder', 'shortcut', ["UPDATE Shortcut SET WkDir = 'MissingFolder'"]),
    ('a property of a missing shortcut', 'shortcut',
     ["UPDATE MsiShortcutProperty SET Shortcut_ = 'Missing'"]),
    ('two components with one GUID', 'guid',
     ["UPDATE Component SET ComponentId = '{F877B0AF-6B15-464F-A16D-C54ABFE386BD}' "
      "WHERE Component = 'OpenWith'"]),
    ('a lower-case GUID', 'guid',
     ["UPDATE Component SET ComponentId = '{f877b0af-6b15-464f-a16d-c54abfe386bd}' "
      "WHERE Component = 'Program'"]),
]


def run_check(msi):
    result = subprocess.run([sys.executable, CHECK, msi], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def current_msi():
    with open(os.path.join(BUILD_DIR, 'version.txt')) as version:
        name = f'velunor-player-{version.read().strip()}-x64.msi'
    return os.path.join(BUILD_DIR, 'packaging-test', 'dist', name)


def icon_images(data):
    """{edge: image bytes} of an .ico file."""
    reserved, kind, count = struct.unpack_from('<HHH', data)
    assert (reserved, kind) == (0, 1), 'not an icon file'
    images = {}
    for index in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from('<BBBBHHII', data, 6 + 16 * index)
        images[width or 256] = data[offset:offset + size]
    return images


class TablesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)

    def test_the_package_passes_every_check(self):
        code, output = run_check(current_msi())
        self.assertEqual((code, output), (0, ''))

    def broken_copy(self, queries):
        broken = os.path.join(self.scratch, 'broken.msi')
        shutil.copyfile(current_msi(), broken)
        arguments = ['msibuild', broken]
        for query in queries:
            arguments += ['-q', query]
        subprocess.run(arguments, check=True, capture_output=True)
        return broken

    def test_each_rule_refuses_a_package_that_breaks_it(self):
        for what, rule, queries in CASES:
            with self.subTest(what):
                code, output = run_check(self.broken_copy(queries))
                self.assertEqual(code, 1, output)
                self.assertIn(f'{rule}: ', output)

    def test_the_allowed_list_refuses_each_row_it_does_not_name(self):
        for what, failure, queries in NOT_ALLOWED_CASES:
            with self.subTest(what):
                code, output = run_check(self.broken_copy(queries))
                self.assertEqual(code, 1, output)
                self.assertIn(failure, output)

    def test_an_older_version_or_another_build_of_this_one_is_refused_with_a_message(self):
        def rows(table):
            return [row.split('\t') for row in subprocess.run(
                ['msiinfo', 'export', current_msi(), table], check=True, capture_output=True,
                text=True).stdout.replace('\r', '').splitlines()[3:]]
        version = rows('Property')
        version = dict(row[:2] for row in version)['ProductVersion']
        upgrades = {row[6]: (row[1], row[2], int(row[4])) for row in rows('Upgrade')}
        # Only detected (2), a newer version and this very version (both
        # ends included, 256 + 512).
        self.assertEqual(upgrades['WIX_DOWNGRADE_DETECTED'], (version, '', 2))
        self.assertEqual(upgrades['SAME_VERSION_DETECTED'], (version, version, 2 + 256 + 512))
        self.assertEqual(upgrades['WIX_UPGRADE_DETECTED'], ('', version, 1))
        self.assertEqual(sorted(rows('LaunchCondition')), sorted([
            ['Installed OR NOT SAME_VERSION_DETECTED',
             f'Another build of Velunor Player {version} is already installed. '
             'Uninstall it first to install this one.'],
            ['NOT WIX_DOWNGRADE_DETECTED', 'A newer version of Velunor Player is already '
             'installed. Uninstall it first to install this version.']]))

    def test_the_start_menu_shortcut_carries_the_programs_app_user_model_id(self):
        with open(os.path.join(SOURCE_DIR, 'app', 'app_user_model_id.h'), encoding='utf-8') as header:
            app_id = re.search(r'#define VELUNOR_APP_USER_MODEL_ID "([^"]+)"', header.read()).group(1)
        rows = subprocess.run(['msiinfo', 'export', current_msi(), 'MsiShortcutProperty'],
                              check=True, capture_output=True, text=True).stdout.splitlines()[3:]
        # System.AppUserModel.ID: its format id and property number.
        self.assertEqual([row.split('\t')[1:4] for row in rows],
                         [['StartMenuShortcut', '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5', app_id]])

    def test_the_programs_list_icon_is_the_builds_small_icon(self):
        subprocess.run(['msiinfo', 'export', current_msi(), 'Icon'], cwd=self.scratch, check=True,
                       capture_output=True)
        exported = os.listdir(os.path.join(self.scratch, 'Icon'))
        self.assertEqual(exported, ['Icon.VelunorPlayer.ico'])
        with open(os.path.join(self.scratch, 'Icon', exported[0]), 'rb') as listing:
            listed = icon_images(listing.read())
        with open(os.path.join(BUILD_DIR, 'resources', 'velunor_player.ico'), 'rb') as program:
            program_images = icon_images(program.read())
        self.assertEqual(sorted(listed), [16, 32, 48, 256])
        self.assertTrue(listed[256].startswith(b'\x89PNG\r\n\x1a\n'))
        for edge, image in listed.items():
            self.assertEqual(image, program_images[edge], f'{edge} pixels')


if __name__ == '__main__':
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
