#!/usr/bin/python3
"""kwin_remote.py VIRTUAL_POINTER WIDTH HEIGHT SCALE: a pointer and a screen
for tests under the running KWin (on the session bus and $WAYLAND_DISPLAY):

  pixels   org.kde.KWin.ScreenShot2's CaptureActiveScreen, at the screen's
           native resolution, written raw into a pipe: KWin grabs the frame
           at its next repaint, so each shot is the screen as it is then
  pointer  the virtual_pointer tool built beside the game, which presses
           through KWin's org_kde_kwin_fake_input (KWin stamps each event as
           it handles it); WIDTH, HEIGHT and SCALE are the screen's pixels
           and scale, which it needs to place the pointer in logical pixels.
           "move X Y" aims a quarter of a pixel into X,Y, not at its centre

KWin serves both only to clients it trusts; the test starts it with
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS and KWIN_WAYLAND_NO_PERMISSION_CHECKS.
The commands, on standard input and output, are remote_screen.py's. GIO's
D-Bus is Debian's; the glue is ours because no packaged tool captures through
ScreenShot2 but KDE's Spectacle, which saves files through its own window.
"""
import os
import subprocess
import sys

from gi.repository import Gio, GLib

from remote_screen import fail, serve

SS = 'org.kde.KWin.ScreenShot2'
FORMAT_ARGB32 = (4, 5, 6)  # QImage's RGB32, ARGB32 and its premultiplied form: B G R A bytes


def main():
    tool, width, height, scale = sys.argv[1:5]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def capture():
        read, write = os.pipe()
        try:
            # The list owns the write end: dropped with it, once KWin holds
            # its own.
            fds = Gio.UnixFDList.new_from_array([write])
            reply, _ = bus.call_with_unix_fd_list_sync(
                SS, '/org/kde/KWin/ScreenShot2', SS, 'CaptureActiveScreen',
                GLib.Variant('(a{sv}h)', ({'native-resolution': GLib.Variant('b', True)}, 0)),
                GLib.VariantType('(a{sv})'), Gio.DBusCallFlags.NONE, 30000, fds, None)
            del fds
            meta = reply.unpack()[0]
            if meta.get('type') != 'raw' or meta.get('format') not in FORMAT_ARGB32:
                raise RuntimeError(f'ScreenShot2 gave an image of {meta}')
            size = meta['stride'] * meta['height']
            data = bytearray()
            while len(data) < size:
                chunk = os.read(read, size - len(data))
                if not chunk:
                    raise RuntimeError(f'ScreenShot2 wrote {len(data)} of {size} bytes')
                data += chunk
        finally:
            os.close(read)
        w, h, stride = meta['width'], meta['height'], meta['stride']
        if stride != 4 * w:
            raise RuntimeError(f'ScreenShot2 gave rows of {stride} bytes for {w} pixels')
        rgb = bytearray(3 * w * h)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return w, h, 3 * w, bytes(rgb)

    # KWin takes its names on the bus a while after its socket shows.
    deadline = GLib.get_monotonic_time() + 60 * 1000000
    while True:
        try:
            capture()
            break
        except (GLib.Error, RuntimeError) as error:
            if GLib.get_monotonic_time() > deadline:
                fail('kwin_remote', f'no screenshot from KWin within 60 s: {error}')
            GLib.usleep(100000)

    pointer = subprocess.Popen([tool, width, height, scale], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def press(words):
        # KWin 5.27 rounds fake input's position to whole logical pixels, so
        # a pixel's centre, X + 1/2, would land on the next pixel: at scale 1
        # a quarter into it rounds back to X, inside it.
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
