#!/usr/bin/python3
"""kwin_remote.py VIRTUAL_POINTER WIDTH HEIGHT HOST: a pointer and a
screen for tests under the running KWin (on $WAYLAND_DISPLAY), nested in the
headless sway whose socket is HOST:

  pixels   grim's copy of sway's output, which shows KWin's screen whole and
           one for one: KWin without a GPU composites with QPainter (KWin 6)
           or llvmpipe, and KWin 6's own screenshot interface (ScreenShot2)
           needs OpenGL
  pointer  the virtual_pointer tool built beside the game, which presses
           through KWin's org_kde_kwin_fake_input (KWin stamps each event as
           it handles it); WIDTH and HEIGHT are KWin's screen's pixels, at
           scale 1. "move X Y" aims a quarter of a pixel into X,Y, not at its
           centre

KWin lets only clients it trusts use fake input; the test starts it with
KWIN_WAYLAND_NO_PERMISSION_CHECKS. The commands, on standard input and
output, are remote_screen.py's.
"""
import os
import subprocess
import sys

from remote_screen import serve


def main():
    tool, width, height, host = sys.argv[1:5]
    grim = dict(os.environ, WAYLAND_DISPLAY=host)

    def capture():
        shot = subprocess.run(['grim', '-t', 'ppm', '-'], env=grim, capture_output=True)
        if shot.returncode != 0:
            raise RuntimeError(f'grim failed: {shot.stderr.decode(errors="replace").strip()}')
        # grim writes "P6\nW H\n255\n" and the pixels.
        magic, size, depth, data = shot.stdout.split(b'\n', 3)
        w, h = map(int, size.split())
        if magic != b'P6' or depth != b'255' or len(data) != 3 * w * h:
            raise RuntimeError('grim gave no whole picture')
        return w, h, 3 * w, data

    pointer = subprocess.Popen([tool, width, height], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def press(words):
        # KWin rounds fake input's position to whole logical pixels, so a
        # pixel's centre, X + 1/2, would land on the next pixel; a quarter
        # into it rounds back to X, inside it.
        if words[0] == 'move' and len(words) == 3:
            words = words + ['1', '1']
        pointer.stdin.write(' '.join(words) + '\n')
        pointer.stdin.flush()
        if words[0] == 'sync' and pointer.stdout.readline().strip() != 'ok':
            raise RuntimeError('the virtual pointer stopped answering')

    press(['sync'])
    serve('kwin_remote', capture, press)
    pointer.stdin.close()
    pointer.wait()


main()
