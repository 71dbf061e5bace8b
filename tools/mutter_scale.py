#!/usr/bin/python3
"""mutter_scale.py SCALE: asks the running mutter (on the session bus) to show
its first monitor at SCALE, or at the nearest scale it offers for the mode,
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
current = next(m for m in modes if m[6].get('is-current', False))
mode_id, scales = current[0], [float(s) for s in current[5]]
scale = min(scales, key=lambda s: abs(s - wanted))
print(f'mutter: monitor {connector}, mode {mode_id}, scales offered {scales}; asking for {scale}')
# method 1: temporary, as a settings panel tries a layout before keeping it
config.ApplyMonitorsConfig(serial, dbus.UInt32(1),
                           [(0, 0, dbus.Double(scale), dbus.UInt32(0), True, [(connector, mode_id, {})])], {})
