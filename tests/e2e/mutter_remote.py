#!/usr/bin/python3
"""mutter_remote.py CONNECTOR: a pointer and a screen for tests, through the
running mutter's own D-Bus interfaces (on the session bus), as GNOME's remote
desktop uses them:

  org.gnome.Mutter.RemoteDesktop  CreateSession; its Session's
                                  NotifyPointerMotionAbsolute (x, y in the
                                  stream's logical pixels) and
                                  NotifyPointerButton (an evdev code)
  org.gnome.Mutter.ScreenCast     CreateSession with remote-desktop-session-id,
                                  so that one Start starts both; RecordMonitor
                                  on CONNECTOR with the cursor hidden; the
                                  stream's PipeWireStreamAdded gives the
                                  PipeWire node its frames come from

The frames are read with GStreamer's pipewiresrc (gstreamer1.0-pipewire) into
an appsink that keeps the newest. Only Debian-packaged clients are used (GIO's
D-Bus, GStreamer); the glue is ours because no packaged tool holds one
remote-desktop session open across commands, and a pointer that comes and goes
would leave the window under it between presses.

Commands on standard input, one a line; "ok" on standard output once ready,
and after each sync and shot ("error ..." for a shot that failed; a pointer
command that fails ends the script):

  move X Y [QX QY]  the pointer to the centre of pixel X,Y of the monitor, or
                    QX,QY quarters of a pixel into it (1, 2 or 3 each), as
                    virtual_pointer.cpp takes it
  down | up | click the left button
  sync              answered once mutter has taken every event above
  shot FILE [X Y W H]
                    the newest frame of the monitor, or its W x H area from
                    X,Y, as a binary PPM
  window FILE W H   the client area of the game's window in the newest frame,
                    as "shot" does: the W x H box of the scene's blue
                    (0,0,192) whose top row and left column are all that blue;
                    answered "ok X Y" with its place, "error ..." if there is
                    none. The window may move while it maps, so each capture
                    finds it anew.
  find R G B [N]    prints "box X0 Y0 X1 Y1", the smallest area (X1, Y1 past
                    its end) holding every pixel of that colour in the newest
                    frame, in rows that hold at least N of them (default 1),
                    or "box none"

Every event is stamped by mutter as it takes it, on the monotonic clock: the
moment the D-Bus call is handled, which this script makes at once.
"""
import re
import sys
import threading

import gi

gi.require_version('Gst', '1.0')
from gi.repository import Gio, GLib, Gst  # noqa: E402  (after require_version)

BTN_LEFT = 0x110  # linux/input-event-codes.h
RD = 'org.gnome.Mutter.RemoteDesktop'
SC = 'org.gnome.Mutter.ScreenCast'


def fail(message):
    print(f'mutter_remote: {message}', file=sys.stderr, flush=True)
    sys.exit(1)


def call(bus, name, path, interface, method, args=None, reply='()'):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 30000, None)


def main():
    connector = sys.argv[1] if len(sys.argv) > 1 else 'Meta-0'
    Gst.init(None)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    # mutter takes its names on the bus a while after it starts.
    deadline = GLib.get_monotonic_time() + 60 * 1000000
    while not all(call(bus, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
                       GLib.Variant('(s)', (name,)), '(b)')[0] for name in (RD, SC)):
        if GLib.get_monotonic_time() > deadline:
            fail('mutter took no RemoteDesktop and ScreenCast names on the session bus within 60 s')
        GLib.usleep(100000)

    rd_path = call(bus, RD, '/org/gnome/Mutter/RemoteDesktop', RD, 'CreateSession', None, '(o)')[0]
    session_id = call(bus, RD, rd_path, 'org.freedesktop.DBus.Properties', 'Get',
                      GLib.Variant('(ss)', (RD + '.Session', 'SessionId')), '(v)')[0]
    sc_path = call(bus, SC, '/org/gnome/Mutter/ScreenCast', SC, 'CreateSession',
                   GLib.Variant('(a{sv})', ({'remote-desktop-session-id': GLib.Variant('s', session_id)},)),
                   '(o)')[0]
    # cursor-mode 0: hidden, so the pointer never shows in a frame.
    stream = call(bus, SC, sc_path, SC + '.Session', 'RecordMonitor',
                  GLib.Variant('(sa{sv})', (connector, {'cursor-mode': GLib.Variant('u', 0)})), '(o)')[0]

    node = []
    bus.signal_subscribe(SC, SC + '.Stream', 'PipeWireStreamAdded', stream, None, Gio.DBusSignalFlags.NONE,
                         lambda *args: node.append(args[5][0]))
    call(bus, RD, rd_path, RD + '.Session', 'Start')
    context = GLib.MainContext.default()
    deadline = GLib.get_monotonic_time() + 30 * 1000000
    while not node and GLib.get_monotonic_time() < deadline:
        context.iteration(False) or GLib.usleep(10000)
    if not node:
        fail('the screen cast gave no PipeWire node within 30 s')

    pipeline = Gst.parse_launch(
        f'pipewiresrc path={node[0]} always-copy=true do-timestamp=true ! videoconvert ! '
        'video/x-raw,format=RGB ! appsink name=sink emit-signals=true max-buffers=1 drop=true sync=false')
    sink = pipeline.get_by_name('sink')
    lock = threading.Lock()
    newest = {'sample': None}
    arrived = threading.Condition(lock)

    def on_sample(appsink):
        sample = appsink.emit('pull-sample')
        with lock:
            newest['sample'] = sample
            arrived.notify_all()
        return Gst.FlowReturn.OK

    sink.connect('new-sample', on_sample)
    if pipeline.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE:
        fail('the GStreamer pipeline would not play')
    # The first frame: the stream is up and the tests can look.
    with lock:
        if not arrived.wait_for(lambda: newest['sample'] is not None, 30):
            fail('no frame from the screen cast within 30 s')

    def rd(method, signature, *args):
        call(bus, RD, rd_path, RD + '.Session', method, GLib.Variant(signature, args))

    def frame():
        """The newest frame: its width, height, bytes a row and RGB bytes."""
        with lock:
            sample = newest['sample']
        caps = sample.get_caps().get_structure(0)
        width, height = caps.get_value('width'), caps.get_value('height')
        buffer = sample.get_buffer()
        ok, info = buffer.map(Gst.MapFlags.READ)
        if not ok:
            raise RuntimeError('could not map the frame')
        try:
            data = bytes(info.data)
        finally:
            buffer.unmap(info)
        # GStreamer pads each RGB row to four bytes.
        return width, height, (3 * width + 3) & ~3, data

    def save(path, area):
        width, height, stride, data = frame()
        x, y, w, h = area or (0, 0, width, height)
        if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > width or y + h > height:
            raise RuntimeError(f'{w}x{h} from {x},{y} is not inside the {width}x{height} frame')
        with open(path + '.part', 'wb') as out:
            out.write(b'P6\n%d %d\n255\n' % (w, h)
                      + b''.join(data[r * stride + 3 * x:r * stride + 3 * (x + w)] for r in range(y, y + h)))
        Gio.File.new_for_path(path + '.part').move(Gio.File.new_for_path(path), Gio.FileCopyFlags.OVERWRITE)

    blue = b'\x00\x00\xc0'

    def window(w, h):
        """The top-left of the game's client area (see "window" above)."""
        width, height, stride, data = frame()

        def pixel(x, y):
            return data[y * stride + 3 * x:y * stride + 3 * x + 3]

        at = data.find(blue * w)
        while at >= 0:
            x, y = at % stride // 3, at // stride
            # A run in step with the pixels, within one row, not part of a
            # longer one, and the top of a column of the blue as high as the
            # area.
            if (at % stride % 3 == 0 and x + w <= width and y + h <= height
                    and (x == 0 or pixel(x - 1, y) != blue) and (x + w == width or pixel(x + w, y) != blue)
                    and all(pixel(x, y + k) == blue for k in range(h))):
                return x, y
            at = data.find(blue * w, at + 1)
        raise RuntimeError(f'no {w}x{h} window of the scene\'s blue in the frame')

    def find(colour, least):
        width, height, stride, data = frame()
        box = None
        pattern = re.compile(re.escape(colour))
        for y in range(height):
            row = data[y * stride:y * stride + 3 * width]
            # Only matches on a pixel's first byte are that colour's pixels.
            xs = [m.start() // 3 for m in pattern.finditer(row) if m.start() % 3 == 0]
            if len(xs) >= max(least, 1):
                x0, x1 = min(xs), max(xs) + 1
                box = [x0, y, x1, y + 1] if box is None else [min(box[0], x0), box[1], max(box[2], x1), y + 1]
        return 'box none' if box is None else 'box %d %d %d %d' % tuple(box)

    print('ok', flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == 'move':
                x, y = int(words[1]), int(words[2])
                qx, qy = (int(words[3]), int(words[4])) if len(words) == 5 else (2, 2)
                rd('NotifyPointerMotionAbsolute', '(sdd)', stream, x + qx / 4, y + qy / 4)
            elif words[0] in ('down', 'up', 'click'):
                if words[0] != 'up':
                    rd('NotifyPointerButton', '(ib)', BTN_LEFT, True)
                if words[0] != 'down':
                    rd('NotifyPointerButton', '(ib)', BTN_LEFT, False)
            elif words[0] == 'sync':
                # Each call above returned once mutter had taken its event.
                print('ok', flush=True)
            elif words[0] == 'shot':
                save(words[1], [int(word) for word in words[2:6]])
                print('ok', flush=True)
            elif words[0] == 'window':
                width, height = int(words[2]), int(words[3])
                x, y = window(width, height)
                save(words[1], [x, y, width, height])
                print(f'ok {x} {y}', flush=True)
            elif words[0] == 'find':
                print(find(bytes(int(word) for word in words[1:4]), int((words[4:5] or [1])[0])), flush=True)
            else:
                print(f'error: unknown command {words[0]}', flush=True)
        except (GLib.Error, RuntimeError, IndexError, ValueError, OSError) as error:
            # A pointer command has no answer of its own: its failure ends the
            # script, and the caller's next sync finds it gone.
            if words[0] in ('shot', 'window', 'find'):
                print(f'error: {line.strip()}: {error}', flush=True)
            else:
                fail(f'{line.strip()}: {error}')
    pipeline.set_state(Gst.State.NULL)


main()
