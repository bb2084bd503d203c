#!/usr/bin/python3
"""Drags from a native X11 program onto the running velunor_player.exe.

Usage: x11_drop_test.py BUILD_DIR

Wine's XDND bridge turns the drag into an OLE drop on the player's view, or,
when the view has no OLE drop target, into WM_DROPFILES for the top-level
window, which accepts files; the stand-in engine's trace shows what reached
the application on the drop channel. Runs on the test run's shared virtual
display and Wine prefix.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

BUILD_DIR = ''
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_TITLE = 'Velunor drag source'
SOURCE_AT = (900, 800)


def declared_names(*path):
    """The string constants a header declares, by name."""
    with open(os.path.join(HERE, '..', '..', *path), encoding='utf-8') as header:
        return dict(re.findall(r'inline constexpr char (k\w+)\[\] = "([^"]*)";', header.read()))


NAMES = declared_names('drop', 'drop_channel.h')
VIOLATION = declared_names('standin', 'engine', 'contract_names.h')['kContractViolationTrace']
CHANNEL = NAMES['kDropChannel']
ENTERED = NAMES['kDragEnteredMethod']
UPDATED = NAMES['kDragUpdatedMethod']
PERFORM = NAMES['kPerformOperationMethod']


def windows_path(unix_path):
    return 'Z:' + unix_path.replace('/', '\\')


def xdotool(*args, timeout=30):
    return subprocess.run(['xdotool', *args], check=True, capture_output=True, text=True,
                          timeout=timeout).stdout


def read_trace(path):
    records = []
    if os.path.exists(path):
        with open(path, encoding='utf-8') as trace:
            for line in trace:
                try:
                    records.append(json.loads(line))
                except ValueError:
                    pass  # a line still being written
    return records


def drop_events(records):
    return [r for r in records
            if r.get('fn') == 'FlutterDesktopMessengerSend' and r.get('channel') == CHANNEL]


class Player:
    """velunor_player.exe started from its bundle through the build's Wine wrapper."""

    def __init__(self, trace_path, extra_environment=None):
        env = dict(os.environ, VELUNOR_ENGINE_TRACE=windows_path(trace_path),
                   VELUNOR_RUN_TIMEOUT='120', **(extra_environment or {}))
        bundle = os.path.join(BUILD_DIR, 'bundle')
        self.process = subprocess.Popen(
            [os.path.join(BUILD_DIR, 'wine-run.sh'), os.path.join(bundle, 'velunor_player.exe')],
            cwd=bundle, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.window = xdotool('search', '--sync', '--onlyvisible', '--name',
                                  '^Velunor Player$', timeout=60).split()[0]
        except BaseException:
            self.kill()
            raise

    def origin(self):
        geometry = dict(line.split('=') for line in
                        xdotool('getwindowgeometry', '--shell', self.window).split())
        return int(geometry['X']), int(geometry['Y'])

    def close(self):
        """Closes the window (WM_CLOSE, as taskkill without /f sends) and returns the exit code."""
        subprocess.run([os.path.join(BUILD_DIR, 'wine-run.sh'), 'taskkill', '/im',
                        'velunor_player.exe'], capture_output=True, timeout=60)
        self.process.communicate(timeout=60)
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def drag(uris, to):
    """Drags uris from a GTK window to the screen point `to`, moving as a hand would."""
    source = subprocess.Popen(['/usr/bin/python3', os.path.join(HERE, 'x11_drag_source.py'),
                               SOURCE_TITLE, str(SOURCE_AT[0]), str(SOURCE_AT[1]), *uris])
    try:
        xdotool('search', '--sync', '--onlyvisible', '--name', '^' + SOURCE_TITLE + '$')
        time.sleep(0.3)
        start = (SOURCE_AT[0] + 100, SOURCE_AT[1] + 75)
        xdotool('mousemove', str(start[0]), str(start[1]))
        time.sleep(0.2)
        xdotool('mousedown', '1')
        steps = 6
        for step in range(1, steps + 1):
            x = start[0] + (to[0] - start[0]) * step // steps
            y = start[1] + (to[1] - start[1]) * step // steps
            xdotool('mousemove', str(x), str(y))
            time.sleep(0.15)
        xdotool('mousemove', str(to[0] + 2), str(to[1] + 1))
        time.sleep(0.15)
        xdotool('mousemove', str(to[0]), str(to[1]))
        time.sleep(0.15)
        xdotool('mouseup', '1')
        source.wait(timeout=15)
    finally:
        if source.poll() is None:
            source.kill()
            source.wait()


class X11DropTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='velunor-x11-drop-')
        self.trace = os.path.join(self.folder, 'trace.jsonl')

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def drop_onto_player(self, uris, extra_environment=None):
        """Returns the drop channel's events of one drag and the player's exit code."""
        player = Player(self.trace, extra_environment)
        try:
            x, y = player.origin()
            drag(uris, (x + 400, y + 300))
            deadline = time.time() + 15
            while time.time() < deadline:
                events = drop_events(read_trace(self.trace))
                if events and events[-1].get('method') == PERFORM:
                    break
                time.sleep(0.1)
            # Still alive after the drop, then ended as a user ends it.
            self.assertIsNone(player.process.poll(), 'the player ended during the drop')
            code = player.close()
        finally:
            player.kill()
        records = read_trace(self.trace)
        self.assertEqual([r for r in records if r.get('fn') == VIOLATION], [],
                         'the player broke a rule of the engine')
        return drop_events(records), code

    def assert_drop_sequence(self, events):
        """One drag, reported once: nothing arrives twice."""
        methods = [event['method'] for event in events]
        self.assertGreaterEqual(len(methods), 3, methods)
        self.assertEqual(methods[0], ENTERED, methods)
        self.assertEqual(set(methods[1:-1]), {UPDATED}, methods)
        self.assertEqual(methods[-1], PERFORM, methods)

    def test_files_arrive_as_their_wine_paths(self):
        names = ['clip one.mkv', '\u00f1and\u00fa \u65e5\u672c.mp3']
        paths = []
        for name in names:
            path = os.path.join(self.folder, name)
            open(path, 'wb').close()
            paths.append(path)
        uris = ['file://' + urllib.parse.quote(path) for path in paths]

        events, code = self.drop_onto_player(uris)
        self.assert_drop_sequence(events)
        self.assertEqual(events[-1]['args'], [windows_path(path) for path in paths])
        self.assertEqual(code, 0)

    def test_files_arrive_as_dropped_files_when_the_view_has_no_ole_target(self):
        path = os.path.join(self.folder, 'clip two.mkv')
        open(path, 'wb').close()
        uris = ['file://' + urllib.parse.quote(path)]

        ole_events, _ = self.drop_onto_player(uris)
        os.remove(self.trace)
        events, code = self.drop_onto_player(uris, {'VELUNOR_STANDIN_REFUSE_DROP_TARGETS': '1'})

        # WM_DROPFILES comes once, at the drop: entered, then updated at the
        # drop point, then the paths, in the form an OLE drop takes.
        self.assertEqual([event['method'] for event in events], [ENTERED, UPDATED, PERFORM])
        self.assertEqual(events[0]['args'], events[1]['args'])
        self.assertEqual(events[1]['args'], ole_events[-2]['args'])
        self.assertEqual(events[-1]['args'], [windows_path(path)])
        self.assertEqual(events[-1]['args'], ole_events[-1]['args'])
        self.assertEqual(code, 0)

    def test_web_link_in_a_uri_list_yields_nothing_and_does_not_crash(self):
        # Wine makes a dropped-file list without its terminator from this.
        events, code = self.drop_onto_player(['https://example.com/watch/video.mp4'])
        self.assert_drop_sequence(events)
        self.assertEqual(events[-1]['args'], [])
        self.assertEqual(code, 0)


if __name__ == '__main__':
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    display_file = os.path.join(BUILD_DIR, '.xdisplay')
    if os.path.exists(display_file):
        with open(display_file) as display:
            os.environ['DISPLAY'] = ':' + display.read().strip()
    unittest.main(verbosity=2)
