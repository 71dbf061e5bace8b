"""An X screen under Xvfb for the browsers' windows: real input through
XTEST, and the screen's changes through the X server's damage notices."""

import os
import subprocess
import threading

from .errors import Failure, Unsupported
from .png import write_png
from .procs import log, monotonic_ms, stop


class XScreen:
    """A virtual X screen with XTEST: the browsers' windows and their input."""

    def __init__(self, width=2700, height=2000):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            stop(self.proc)
            raise Failure("Xvfb gave no display")
        self.name = f":{number}"
        from Xlib import X, display
        from Xlib.ext import xtest
        self.X, self.xtest = X, xtest
        self.display = display.Display(self.name)
        if not self.display.has_extension("XTEST"):
            raise Failure("the X server has no XTEST")

    def env(self):
        return {"DISPLAY": self.name}

    def watch(self):
        return ScreenWatch(self.name)

    def move(self, x, y):
        self.xtest.fake_input(self.display, self.X.MotionNotify, x=int(x), y=int(y))
        self.display.sync()

    def button(self, button, down):
        self.xtest.fake_input(self.display, self.X.ButtonPress if down else self.X.ButtonRelease, button)
        self.display.sync()

    def press_stamped(self, x, y, button=1):
        """A press and release at screen pixel X, Y; returns the press's own
        time on the X server's clock (ms, as the browser receives it). The
        server stamps a fake press as it takes it in; a property changed on a
        window of ours in the same batch is stamped in the same dispatch, and
        its notice tells the time."""
        X = self.X
        if not getattr(self, "stamp_window", None):
            root = self.display.screen().root
            self.stamp_window = root.create_window(0, 0, 1, 1, 0, 0, X.InputOnly, X.CopyFromParent,
                                                   event_mask=X.PropertyChangeMask)
            self.stamp_atom = self.display.intern_atom("PARRY_PRESS_TIME")
        self.move(x, y)
        self.xtest.fake_input(self.display, X.ButtonPress, button)
        self.stamp_window.change_property(self.stamp_atom, self.stamp_atom, 8, b"")
        self.display.sync()
        stamp = None
        while stamp is None:
            e = self.display.next_event()
            if e.type == X.PropertyNotify and e.window == self.stamp_window:
                stamp = e.time
        self.xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()
        return stamp

    def screenshot(self, path, rect=None):
        """The screen, or the rectangle [x, y, w, h] of it, as a PNG."""
        root = self.display.screen().root
        geo = root.get_geometry()
        x0, y0, width, height = rect or (0, 0, geo.width, geo.height)
        width, height = min(width, geo.width - x0), min(height, geo.height - y0)
        rows = []
        for y in range(y0, y0 + height, 64):
            h = min(64, y0 + height - y)
            data = root.get_image(x0, y, width, h, self.X.ZPixmap, 0xFFFFFFFF).data
            for r in range(h):
                line = data[r * width * 4:(r + 1) * width * 4]
                rgb_line = bytearray(width * 3)
                rgb_line[0::3], rgb_line[1::3], rgb_line[2::3] = line[2::4], line[1::4], line[0::4]
                rows.append(bytes(rgb_line))
        write_png(path, width, height, rows)

    def close(self):
        try:
            self.display.close()
        except Exception:
            pass
        stop(self.proc)


class ScreenWatch:
    """When a pixel of the X screen first shows a colour, by the X server's
    damage notices: a thread of its own on a connection of its own reads the
    pixel on each notice of a change that covers it. The onset is the X time
    of the first notice after which the pixel showed the colour, and the
    monotonic ms it was read at."""

    def __init__(self, name):
        from Xlib import display
        from Xlib.ext import damage
        self.display = display.Display(name)
        if not self.display.has_extension("DAMAGE"):
            raise Unsupported("the X server has no DAMAGE")
        self.display.damage_query_version()
        self.root = self.display.screen().root
        self.root.damage_create(damage.DamageReportRawRectangles)
        self.notify = self.display.extension_event.DamageNotify
        self.cond = threading.Condition()
        self.target = None  # (x, y, colour) watched for
        self.onset = None  # (X ms, monotonic ms)
        self.closed = False
        threading.Thread(target=self.run, daemon=True).start()

    def notices(self):
        """Each damage notice, until the watch is closed."""
        while not self.closed:
            e = self.display.next_event()
            if e.type == self.notify:
                yield e

    def run(self):
        from Xlib import X
        try:
            for e in self.notices():
                with self.cond:
                    target = self.target if self.onset is None else None
                if not target:
                    continue
                x, y, colour = target
                a = e.area
                if not (a.x <= x < a.x + a.width and a.y <= y < a.y + a.height):
                    continue
                d = self.root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
                if (d[2], d[1], d[0]) == tuple(colour):
                    with self.cond:
                        if self.target == target:
                            self.onset = (e.timestamp, monotonic_ms())
                            self.cond.notify_all()
        except Exception:
            pass

    def expect(self, x, y, colour):
        """Watches screen pixel X, Y for COLOUR from now on."""
        with self.cond:
            self.target, self.onset = (x, y, tuple(colour)), None

    def wait(self, timeout):
        """The onset watched for: (X ms, monotonic ms), or None."""
        with self.cond:
            self.cond.wait_for(lambda: self.onset is not None, timeout)
            return self.onset

    def close(self):
        self.closed = True
        try:
            self.display.close()
        except Exception:
            pass


class DamageChanges(ScreenWatch):
    """Changes of the screen's pixels in named rectangles, by the X server's
    damage notices: on each notice, the part of a rectangle it covers is read
    and set against what that part showed before; a notice that changed a
    pixel is a change, at its X time (ms, CLOCK_MONOTONIC here). A browser
    may report damage that changes nothing; the pointer's moves report none
    (Xvfb draws the cursor apart)."""

    def __init__(self, name):
        self.lock = threading.Lock()
        self.rects = {}  # name -> [x, y, w, h]
        self.last = {}  # name -> the pixels last read
        self.seen = {}  # name -> [X ms of each change]
        self.noticed = {}  # name -> [X ms of each notice that touched it]
        self.failed = None  # why the watch stopped, if it did
        from Xlib import X, display
        self.X = X
        # Reads the baseline of a rectangle the moment it is watched.
        self.reader = display.Display(name)
        super().__init__(name)

    def watch(self, key, rect):
        g = self.reader.screen().root.get_geometry()
        x, y, w, h = (int(v) for v in rect)
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(g.width, x + w), min(g.height, y + h)
        rect = [x0, y0, max(1, x1 - x0), max(1, y1 - y0)]
        with self.lock:
            self.rects[key] = rect
            self.last[key] = bytearray(self.reader.screen().root.get_image(*rect, self.X.ZPixmap, 0xFFFFFFFF).data)
            self.seen.setdefault(key, [])
            self.noticed.setdefault(key, [])

    def run(self):
        try:
            for e in self.notices():
                a = e.area
                with self.lock:
                    rects = dict(self.rects)
                for key, (x, y, w, h) in rects.items():
                    x0, y0 = max(a.x, x), max(a.y, y)
                    x1, y1 = min(a.x + a.width, x + w), min(a.y + a.height, y + h)
                    if x0 >= x1 or y0 >= y1:
                        continue
                    data = self.root.get_image(x0, y0, x1 - x0, y1 - y0, self.X.ZPixmap, 0xFFFFFFFF).data
                    with self.lock:
                        if self.rects.get(key) != [x, y, w, h]:
                            continue
                        copy = self.last[key]
                        noticed = self.noticed[key]
                        if not noticed or noticed[-1] != e.timestamp:
                            noticed.append(e.timestamp)
                        # The damaged part against what the rectangle showed.
                        changed, row = False, (x1 - x0) * 4
                        for r in range(y1 - y0):
                            at = ((y0 - y + r) * w + (x0 - x)) * 4
                            part = data[r * row:(r + 1) * row]
                            if copy[at:at + row] != part:
                                copy[at:at + row] = part
                                changed = True
                        if changed:
                            self.seen[key].append(e.timestamp)
        except Exception as err:  # the display closed at the end
            if not self.closed:
                self.failed = repr(err)
                log(f"the screen watch stopped: {err!r}")

    def take(self, key):
        with self.lock:
            return list(self.seen.get(key, []))

    def take_noticed(self, key):
        with self.lock:
            return list(self.noticed.get(key, []))

    def close(self):
        super().close()
        try:
            self.reader.close()
        except Exception:
            pass


def x_windows(display):
    """Every window under the root, two levels down, with its name."""
    out = []
    for top in display.screen().root.query_tree().children:
        for w in [top] + list(top.query_tree().children):
            try:
                name = w.get_wm_name() or ""
                if not name:
                    prop = w.get_full_property(display.intern_atom("_NET_WM_NAME"), 0)
                    name = prop.value.decode() if prop else ""
            except Exception:
                name = ""
            out.append((w, str(name)))
    return out


def place(display, w):
    g = w.get_geometry()
    t = w.translate_coords(display.screen().root, 0, 0)
    return [-t.x, -t.y, g.width, g.height]
