#!/usr/bin/python3
"""mutter_scale.py SCALE: asks the running mutter (on the session bus) to show
its first monitor at SCALE, in a mode that offers it, or at the nearest scale offered,
through its DisplayConfig D-Bus API, as GNOME's display settings do. Prints
the scales offered and the one chosen."""
import sys

import dbus

wanted = float(sys.argv[1])
bus = dbus.SessionBus()
config = dbus.Interface(bus.get_object('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig'),
                        'org.gnome.Mutter.DisplayConfig')
serial, monitors, logical, properties = config.GetCurrentState()
(connector, _vendor, _product, _serial), modes, _props = monitors[0]
# The current mode if it offers the scale, else the first that does (a
# fractional scale must leave a whole logical size of at least 800x480).
def offered(mode):
    return [float(s) for s in mode[5]]
current = next(m for m in modes if m[6].get('is-current', False))
mode = current if any(abs(s - wanted) < 0.01 for s in offered(current)) else next(
    (m for m in modes if any(abs(s - wanted) < 0.01 for s in offered(m))), current)
mode_id, scales = mode[0], offered(mode)
scale = min(scales, key=lambda s: abs(s - wanted))
print(f'mutter: monitor {connector}, mode {mode_id}, scales offered {scales}; asking for {scale}')
# method 1: temporary, as a settings panel tries a layout before keeping it
config.ApplyMonitorsConfig(serial, dbus.UInt32(1),
                           [(0, 0, dbus.Double(scale), dbus.UInt32(0), True, [(connector, mode_id, {})])], {})
