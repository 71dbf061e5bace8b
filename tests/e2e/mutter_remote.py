#!/usr/bin/python3
"""mutter_remote.py CONNECTOR [SCALE]: a pointer and a screen for tests,
through the running mutter's own D-Bus interfaces (on the session bus), as
GNOME's remote desktop uses them:

  org.gnome.Mutter.RemoteDesktop  CreateSession; its Session's
                                  NotifyPointerMotionAbsolute (x, y in the
                                  stream's logical pixels) and
                                  NotifyPointerButton (an evdev code)
  org.gnome.Mutter.ScreenCast     CreateSession with remote-desktop-session-id,
                                  so that one Start starts both; RecordMonitor
                                  on CONNECTOR with the cursor hidden; the
                                  stream's PipeWireStreamAdded gives the
                                  PipeWire node its frames come from
  org.gnome.Mutter.DisplayConfig  with SCALE, first ApplyMonitorsConfig:
                                  CONNECTOR's current mode at that scale, as
                                  GNOME's display settings set it (the mode
                                  must offer it)

The frames are read with GStreamer's pipewiresrc (gstreamer1.0-pipewire) into
an appsink that keeps the newest. Only Debian-packaged clients are used (GIO's
D-Bus, GStreamer); the glue is ours because no packaged tool holds one
remote-desktop session open across commands, and a pointer that comes and goes
would leave the window under it between presses.

The commands, on standard input and output, are remote_screen.py's.

Every event is stamped by mutter as it takes it, on the monotonic clock: the
moment the D-Bus call is handled, which this script makes at once.
"""
import sys
import threading

import gi

gi.require_version('Gst', '1.0')
from gi.repository import Gio, GLib, Gst  # noqa: E402  (after require_version)

from remote_screen import serve  # noqa: E402

BTN_LEFT = 0x110  # linux/input-event-codes.h
RD = 'org.gnome.Mutter.RemoteDesktop'
SC = 'org.gnome.Mutter.ScreenCast'
DC = 'org.gnome.Mutter.DisplayConfig'


def fail(message):
    print(f'mutter_remote: {message}', file=sys.stderr, flush=True)
    sys.exit(1)


def call(bus, name, path, interface, method, args=None, reply='()'):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 30000, None)


def set_scale(bus, connector, scale):
    """Shows CONNECTOR's current mode at SCALE, temporarily (method 1), as a
    settings panel tries a layout before keeping it."""
    serial, monitors, _logical, _properties = call(bus, DC, '/org/gnome/Mutter/DisplayConfig', DC,
                                                   'GetCurrentState', None,
                                                   '(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})')
    for (name, _vendor, _product, _serial), modes, _props in monitors:
        if name != connector:
            continue
        mode = next(m for m in modes if m[6].get('is-current', False))
        if not any(abs(offered - scale) < 0.001 for offered in mode[5]):
            fail(f'{connector} in mode {mode[0]} offers the scales {list(mode[5])}, not {scale}')
        call(bus, DC, '/org/gnome/Mutter/DisplayConfig', DC, 'ApplyMonitorsConfig',
             GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})',
                          (serial, 1, [(0, 0, scale, 0, True, [(connector, mode[0], {})])], {})))
        return
    fail(f'mutter has no monitor {connector}')


def main():
    connector = sys.argv[1] if len(sys.argv) > 1 else 'Meta-0'
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    Gst.init(None)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    # mutter takes its names on the bus a while after it starts.
    deadline = GLib.get_monotonic_time() + 60 * 1000000
    while not all(call(bus, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
                       GLib.Variant('(s)', (name,)), '(b)')[0] for name in (RD, SC, DC)):
        if GLib.get_monotonic_time() > deadline:
            fail('mutter took no RemoteDesktop, ScreenCast and DisplayConfig names on the session bus within 60 s')
        GLib.usleep(100000)
    if scale != 1.0:
        set_scale(bus, connector, scale)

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

    def press(words):
        if words[0] == 'move':
            x, y = int(words[1]), int(words[2])
            qx, qy = (int(words[3]), int(words[4])) if len(words) == 5 else (2, 2)
            rd('NotifyPointerMotionAbsolute', '(sdd)', stream, x + qx / 4, y + qy / 4)
        elif words[0] in ('down', 'click'):
            rd('NotifyPointerButton', '(ib)', BTN_LEFT, True)
        if words[0] in ('up', 'click'):
            rd('NotifyPointerButton', '(ib)', BTN_LEFT, False)
        # Each call above returned once mutter had taken its event: a sync
        # has nothing more to wait for.

    serve('mutter_remote', frame, press)
    pipeline.set_state(Gst.State.NULL)


main()
