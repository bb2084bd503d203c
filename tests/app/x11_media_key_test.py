#!/usr/bin/python3
"""Media keys pressed on the X display reach the running velunor_player.exe.

Usage: x11_media_key_test.py BUILD_DIR

Wine turns the keyboard's media keys into WM_APPCOMMAND for the focused
window; the player sends them to the application as "mediaCommand" on the
media channel. The stand-in application is scripted to send
"setPlaybackState" first, malformed calls included, and the trace shows
every answer. Runs on the test run's shared virtual display and Wine prefix.
"""
import os
import sys
import tempfile
import time
import unittest
import shutil

import x11_drop_test as player_support
from x11_drop_test import Player, declared_names, read_trace, windows_path, xdotool

MEDIA = declared_names('media', 'media_channel.h')
CHANNEL = MEDIA['kMediaChannel']
SET_STATE = MEDIA['kSetPlaybackStateMethod']
COMMAND = MEDIA['kMediaCommandMethod']
INVALID = MEDIA['kInvalidArgumentsError']

# The application's calls, one a line (see standin/engine/media_script.h),
# with the answer each must get.
SCRIPT = [
    ('{"method": "%s", "args": {"state": "playing", "title": "Night Train", "isVideo": true,'
     ' "positionMs": 1000, "durationMs": {"$int64": 5400000}, "canNext": true}}' % SET_STATE,
     ('success', None)),
    ('{"method": "%s", "args": {"state": "playing", "positionMs": 9, "durationMs": 5}}' % SET_STATE,
     ('error', INVALID)),
    # "title": "caf\xe9", which is not UTF-8, as raw bytes.
    ('hex:' + (bytes([7, len(SET_STATE)]) + SET_STATE.encode() + bytes([13, 2, 7, 5]) + b'state'
               + bytes([7, 6]) + b'paused' + bytes([7, 5]) + b'title' + bytes([7, 4]) + b'caf\xe9'
               ).hex(),
     ('error', INVALID)),
    ('{"method": "seekTo", "args": 5}', ('not_implemented', None)),
]

# Keys as X names them, and the command each must become under Wine (which
# reports both the play and the pause key as play/pause).
KEYS = [('XF86AudioPlay', 'playPause'), ('XF86AudioPause', 'playPause'),
        ('XF86AudioStop', 'stop'), ('XF86AudioNext', 'next'), ('XF86AudioPrev', 'previous')]


def media_records(records, fn):
    return [r for r in records if r.get('fn') == fn and r.get('channel') == CHANNEL]


class X11MediaKeyTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='velunor-x11-media-')
        self.trace = os.path.join(self.folder, 'trace.jsonl')
        self.script = os.path.join(self.folder, 'script.txt')
        with open(self.script, 'w', encoding='utf-8') as script:
            script.write('# The application starts playing a film\n')
            for line, _ in SCRIPT:
                script.write(line + '\n')

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def wait_for(self, condition, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            found = condition(read_trace(self.trace))
            if found:
                return found
            time.sleep(0.1)
        return condition(read_trace(self.trace))

    def test_calls_are_answered_once_and_media_keys_become_commands(self):
        player = Player(self.trace, {'VELUNOR_STANDIN_MEDIA_SCRIPT': windows_path(self.script)})
        try:
            answers = self.wait_for(lambda records: len(media_records(
                records, 'FlutterDesktopMessengerSendResponse')) >= len(SCRIPT) and
                media_records(records, 'FlutterDesktopMessengerSendResponse'))
            xdotool('windowfocus', '--sync', player.window)
            for key, _ in KEYS:
                xdotool('key', key)
                time.sleep(0.2)
            # A key that is no media command changes nothing.
            xdotool('key', 'XF86AudioMute')
            self.wait_for(lambda records: len(media_records(
                records, 'FlutterDesktopMessengerSend')) >= len(KEYS))
            time.sleep(0.5)
            self.assertIsNone(player.process.poll(), 'the player ended')
            code = player.close()
        finally:
            player.kill()

        records = read_trace(self.trace)
        self.assertEqual([r for r in records if r.get('fn') == player_support.VIOLATION], [],
                         'the player broke a rule of the engine')
        answers = media_records(records, 'FlutterDesktopMessengerSendResponse')
        self.assertEqual([(a['reply'], a.get('code')) for a in answers],
                         [expected for _, expected in SCRIPT])
        self.assertIn('"positionMs"', answers[1]['error_message'])
        self.assertIn('"title"', answers[2]['error_message'])
        commands = media_records(records, 'FlutterDesktopMessengerSend')
        self.assertEqual([c['method'] for c in commands], [COMMAND] * len(commands))
        self.assertEqual([c['args'] for c in commands], [command for _, command in KEYS])
        self.assertEqual(code, 0)


if __name__ == '__main__':
    player_support.BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    display_file = os.path.join(player_support.BUILD_DIR, '.xdisplay')
    if os.path.exists(display_file):
        with open(display_file) as display:
            os.environ['DISPLAY'] = ':' + display.read().strip()
    unittest.main(verbosity=2)
