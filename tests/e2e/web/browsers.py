"""Drives the web page in Chromium, Firefox and WebKit, as real windows.

One Session starts a virtual X screen (Xvfb), a static file server on a free
loopback port, and one browser with a profile of its own showing a window on
that screen; everything it started is stopped when the session closes,
whatever happened. Every wait is bounded and polls what the page shows
(canvas pixels read with getImageData, on the page's own thread and clock),
never a sleep standing in for it.

Presses are real X input (XTEST, through python3-xlib) into the browser's
window, so each browser stamps a press from its X event, as it does a
player's. With wayland=TOOLS the browser is instead a native client of a
headless sway (wayland_screen.py), pressed through a virtual pointer and
seen through the compositor's screen copy; with wayland="mutter", of the
mutter that on_mutter.sh started. The engines differ only in how a test reaches them:
- Chromium: chromedriver through python3-selenium, with DevTools commands
  (chromedriver's execute_cdp_cmd) for tabs and touch;
- Firefox: WebDriver BiDi, which Firefox serves itself (bidi.py);
- WebKit: WebKitGTK's MiniBrowser through WebKitWebDriver and
  python3-selenium (classic WebDriver).

Game time: the page publishes window.parry.origin, the performance.now() of
its load tick; performance.timeOrigin + performance.now() is the wall clock.
"""

import http.server
import json
import os
import re
import shutil
import signal
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import bidi

ENGINES = ("chromium", "firefox", "webkit")


class Failure(Exception):
    """A check failed; the message says what the page showed."""


class Inconclusive(Exception):
    """The machine was too busy for this attempt to decide anything."""


class Unsupported(Exception):
    """The engine's driver cannot do what the case needs."""


def device_pixels_per_twip(scale):
    """Device pixels per twip with each of the game's pixels drawn SCALE
    device pixels wide, in the game's own order of operations, so that an
    edge on a half rounds the same way."""
    return 96 / 1440 * scale


def device_edge(twips, scale):
    """The device pixel edge of a twips coordinate, as the game places it:
    round half away from zero, like std::lround."""
    v = twips * device_pixels_per_twip(scale)
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def rgb(colour):
    """&H00BBGGRR& as the game writes colours, to (r, g, b)."""
    return (colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF)


BLUE = rgb(0x00C00000)
RED = rgb(0x000000FF)
GREY = rgb(0x00E0E0E0)


def exit_on_term():
    """A test or benchmark ended by SIGTERM (ctest's timeout) still runs its
    cleanups: the browser and the servers run in sessions of their own and
    would outlive it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def stop(proc):
    """Ends a process started in a session of its own, and all it started."""
    if proc is None or proc.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
            proc.wait(10)
            return
        except ProcessLookupError:
            return
        except subprocess.TimeoutExpired:
            pass


def write_png(path, width, height, rgb_rows):
    """A plain RGB PNG from rows of bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rgb_rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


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


def monotonic_ms():
    """CLOCK_MONOTONIC in ms, the clock the X server stamps events by here."""
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1000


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

    def run(self):
        from Xlib import X
        try:
            while not self.closed:
                e = self.display.next_event()
                if e.type != self.notify:
                    continue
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


class _Handler(http.server.SimpleHTTPRequestHandler):
    # Nothing goes to the HTTP cache: a page loaded again comes from the
    # server or from its service worker, and every visit is a first one.
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        route = self.server.routes.get(self.path.split("?")[0])
        if route:
            route(self)
        else:
            super().do_GET()

    def log_message(self, *args):
        pass


class Gate:
    """Holds the requests of one path until opened, and tells when the first
    has come."""

    def __init__(self, what):
        self.what = what
        self.come = threading.Event()
        self.opened = threading.Event()

    def arrived(self, timeout=60):
        if not self.come.wait(timeout):
            raise Failure(f"{self.what}: not asked for within {timeout} s")

    def open(self):
        self.opened.set()

    def hold(self):
        self.come.set()
        self.opened.wait(120)


class FileServer:
    """A static server for a folder on a free loopback port, in a thread. The
    folder may be swapped for another (a new release going up), and a path
    held (hold()), or answered with a page of the test's (page())."""

    def __init__(self, root):
        self.root = root
        handler = lambda *a, **k: _Handler(*a, directory=self.root, **k)  # noqa: E731
        self.httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.httpd.routes = {}
        self.gates = []
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def hold(self, path, what):
        """Answers PATH (the folder's file) only once the gate it returns is
        opened."""
        gate = Gate(what)
        self.gates.append(gate)

        def route(h):
            gate.hold()
            try:
                http.server.SimpleHTTPRequestHandler.do_GET(h)
            except ConnectionError:
                pass  # the browser gave up on it
        self.httpd.routes[path] = route
        return gate

    def page(self, path, html):
        """Answers PATH with the page HTML."""
        body = html.encode()

        def route(h):
            h.send_response(200)
            h.send_header("Content-Type", "text/html; charset=utf-8")
            h.send_header("Content-Length", str(len(body)))
            h.end_headers()
            h.wfile.write(body)
        self.httpd.routes[path] = route

    def close(self):
        for gate in self.gates:
            gate.open()
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None


# In-page helpers, installed before the page's own scripts where the driver
# can (Chromium, Firefox), else once the page has loaded: reading pixels of the
# game's canvas, polling them on the page's own thread so that a change is
# timed by the page's clock, not by a round trip, and the page's thread held
# busy from a moment of its own clock.
PAGE_HELPERS = r"""
window.__t = {
  canvas() { return document.getElementById('parry'); },
  ctx() { return this.canvas().getContext('2d'); },
  px(x, y) { const d = this.ctx().getImageData(x, y, 1, 1).data; return [d[0], d[1], d[2]]; },
  region(x, y, w, h) { return Array.from(this.ctx().getImageData(x, y, w, h).data); },
  same(a, b) { if (a.length !== b.length) return false; for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false; return true; },
  near(p, c) { return Math.abs(p[0] - c[0]) <= 2 && Math.abs(p[1] - c[1]) <= 2 && Math.abs(p[2] - c[2]) <= 2; },
  // Resolves when every [x, y, colour] holds, or the page clock passes
  // `until`: { ok, at (performance.now() of the read that saw it), before
  // (the read just before), last (what the pixels showed) }.
  until(points, until) {
    return new Promise(resolve => {
      let before = null;
      const poll = () => {
        const now = performance.now();
        const seen = points.map(([x, y]) => this.px(x, y));
        if (seen.every((p, i) => this.near(p, points[i][2])))
          return resolve({ ok: true, at: now, before, last: seen });
        if (now > until) return resolve({ ok: false, at: now, before, last: seen });
        before = now;
        setTimeout(poll, 4);
      };
      poll();
    });
  },
  // Keeps the pixels of a rectangle under a name, for changes().
  snaps: {},
  snap(name, rect) { this.snaps[name] = { rect, data: this.ctx().getImageData(...rect).data }; },
  // Resolves when the rectangle kept as `name` differs from what it was.
  changes(name, until) {
    const { rect, data: ref } = this.snaps[name];
    return new Promise(resolve => {
      let before = null;
      const poll = () => {
        const now = performance.now();
        const r = this.ctx().getImageData(...rect).data;
        if (!this.same(r, ref)) return resolve({ ok: true, at: now, before });
        if (now > until) return resolve({ ok: false, at: now, before });
        before = now;
        setTimeout(poll, 4);
      };
      poll();
    });
  },
  // Holds the page's thread from `from` to `to` (performance.now() ms): a
  // timer of the page's own, so no driver has to wait on a busy page.
  busy: null,
  hold(from, to) {
    this.busy = null;
    setTimeout(() => {
      const start = performance.now();
      while (performance.now() < to) {}
      this.busy = { from: start, to: performance.now() };
    }, Math.max(0, from - performance.now()));
  },
  // The pixel at (x, y) of the rectangle kept as `name`.
  snapPx(name, x, y) {
    const { rect, data } = this.snaps[name], i = 4 * ((y - rect[1]) * rect[2] + (x - rect[0]));
    return [data[i], data[i + 1], data[i + 2]];
  },
  // Every pointerdown the page gets, as handled: its stamp and when.
  presses: [],
  // How many double-clicks the browser made of them.
  dblclicks: 0,
  // Every change of the page's visibility: its new state and when.
  visibility: [],
  // Everything the page's Content-Security-Policy refused.
  refused: [],
};
// The game's first frame and the canvas's first change after it, watched on
// the page's own thread from the moment these helpers run, however long a
// driver takes to reach the page: resolves to { ok, painted (the read that
// first saw the game), seen (the read that saw the change), before (the read
// before that) } in performance.now() ms, the canvas kept as the snaps
// 'painted' and 'changed'; not ok once 10 s of game time pass unchanged.
// The game draws its first frame in the same task that publishes
// window.parry, and the watcher touches the canvas only after that, so as not
// to make its context first.
__t.firstChange = new Promise(resolve => {
  let painted = null, before = null;
  const whole = () => [0, 0, __t.canvas().width, __t.canvas().height];
  const poll = () => {
    const now = performance.now();
    // (Until then window.parry is the canvas, by its id.) A page loaded with
    // no game (the benchmarks' empty page) is not watched.
    if (document.readyState === 'complete' && !document.getElementById('parry'))
      return resolve({ ok: false, painted, seen: now, before });
    if (!window.parry || typeof window.parry.origin !== 'number') return setTimeout(poll, 2);
    if (painted === null) {
      painted = now;
      __t.snap('painted', whole());
    } else {
      const rect = whole(), ref = __t.snaps.painted;
      const data = rect[2] === ref.rect[2] && rect[3] === ref.rect[3] ? __t.ctx().getImageData(...rect).data : null;
      if (!data || !__t.same(data, ref.data)) {
        __t.snap('changed', rect);
        return resolve({ ok: true, painted, seen: now, before });
      }
      if (now > window.parry.origin + window.parry.held + 10000) return resolve({ ok: false, painted, seen: now, before });
    }
    before = now;
    setTimeout(poll, 4);
  };
  poll();
});
// Every burst the page starts: when, how long it lasts, and when it was
// stopped, all on the page's clock.
__t.sources = [];
if (window.AudioBufferSourceNode) {
  const start = AudioBufferSourceNode.prototype.start, stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.start = function (...a) {
    __t.sources.push(this.__rec = { started: performance.now(), ms: this.buffer ? this.buffer.duration * 1000 : 0,
                                    stopped: null });
    return start.apply(this, a);
  };
  AudioBufferSourceNode.prototype.stop = function (...a) {
    if (this.__rec && this.__rec.stopped === null) this.__rec.stopped = performance.now();
    return stop.apply(this, a);
  };
}
document.addEventListener('securitypolicyviolation', e => {
  __t.refused.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
}, true);
document.addEventListener('visibilitychange', () => {
  __t.visibility.push({ state: document.visibilityState, at: performance.now() });
}, true);
// The canvas as it was when the page was hidden, kept as the snap 'hidden':
// read once the event has bubbled up past the page's own handler, which it
// must not hold up.
addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden' && window.parry && typeof window.parry.origin === 'number')
    __t.snap('hidden', [0, 0, __t.canvas().width, __t.canvas().height]);
});
addEventListener('dblclick', () => { __t.dblclicks++; }, true);
addEventListener('pointerdown', e => {
  __t.presses.push({ stamp: e.timeStamp, handled: performance.now(), type: e.pointerType, button: e.button });
}, true);
"""

def process_tree(root):
    """{pid: (name, CPU ticks, user and system)} of process ROOT and all it
    started, from /proc."""
    info = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        info[int(pid)] = (int(fields[1]), stat[stat.index("(") + 1:stat.rindex(")")],
                          int(fields[11]) + int(fields[12]))
    ours, grown = {root}, True
    while grown:  # a child's pid may be lower than its parent's
        grown = False
        for pid, (ppid, _, _) in info.items():
            if ppid in ours and pid not in ours:
                ours.add(pid)
                grown = True
    return {pid: info[pid][1:] for pid in ours if pid in info}


# X buttons of the mouse's buttons.
X_BUTTONS = {"left": 1, "middle": 2, "right": 3}


class Session:
    """A file server for SITE and one browser showing its page on an X
    screen or a Wayland compositor's output: the cases' view of a browser,
    the same in every engine. An
    engine's subclass supplies the browser (the methods raising
    NotImplementedError)."""

    engine = None
    # Whether the helpers run before the page's own scripts, and so see
    # what happens while it loads.
    helpers_early = True

    def __init__(self, site, ratio=1, env=None, serve=True, size=(1200, 800), screen=(2700, 2000),
                 helpers=PAGE_HELPERS, wayland=None):
        # The in-page helpers: a tool that must not touch the canvas (the
        # soak) gives its own.
        self.helpers = helpers
        self.site = os.path.abspath(site)
        self.ratio = ratio
        # WAYLAND: the folder of the tests' Wayland tools, for a browser that
        # is a native client of a headless sway instead of X's; or "mutter",
        # for one of the mutter that on_mutter.sh started.
        self.wayland = bool(wayland)
        self.env = env
        self.size = size
        self.work = tempfile.mkdtemp(prefix=f"parry-{self.engine}-")
        self.server = self.x = None
        self.origin = None
        try:
            if serve:
                self.start_server()
            if wayland == "mutter":
                from wayland_screen import RemoteScreen
                self.x = RemoteScreen()
            elif wayland:
                from wayland_screen import WaylandScreen
                self.x = WaylandScreen(wayland)
            else:
                self.x = XScreen(*screen)
            env = {**os.environ, **(env or {}), **self.x.env()}
            self.start_browser({k: v for k, v in env.items() if v is not None})
        except BaseException:
            self.close()
            raise

    def start_server(self):
        self.server = FileServer(self.site)

    def stop_server(self):
        if self.server:
            self.server.close()

    @property
    def url(self):
        return self.server.url

    def close(self):
        try:
            self.stop_browser()
        except Exception as e:
            log(f"stopping {self.engine}: {e}")
        if self.server:
            self.server.close()
        if self.x:
            self.x.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def cpu_ms(self):
        """The CPU time, user and system, that the browser's processes have
        used so far, in ms: the process the session started and all its
        descendants (the driver's, idle between calls, among them)."""
        ticks = sum(t for _, t in process_tree(self.root_pid()).values())
        return ticks * 1000 / os.sysconf("SC_CLK_TCK")

    # --- What each engine supplies.
    def root_pid(self):
        """The process the session started its browser with."""
        raise NotImplementedError

    def start_browser(self, env):
        raise NotImplementedError

    def stop_browser(self):
        raise NotImplementedError

    def navigate(self, url, timeout):
        raise NotImplementedError

    def evaluate(self, script, timeout):
        """The JSON text that SCRIPT (an expression giving a promise of a
        string) resolves to."""
        raise NotImplementedError

    def viewport_on_screen(self):
        """The X screen's pixel at the viewport's top left corner."""
        raise NotImplementedError

    def resize_viewport(self, width, height, ratio):
        """Asks for a viewport of WIDTH x HEIGHT CSS pixels at RATIO."""
        raise NotImplementedError

    def prepare_hide(self):
        """Makes ready what hide() brings in front, so that hiding is quick."""

    def hide(self):
        """Puts another tab or window in front of the page (or hides its
        window), and waits until the page is hidden."""
        raise Unsupported(f"{self.engine}'s driver cannot put another tab or window in front")

    def show(self):
        """Brings the page to the front again, and waits until it shows."""
        raise NotImplementedError

    def tap(self, tx, ty):
        raise Unsupported(f"{self.engine}'s driver has no touch input")

    def open_tab(self, url):
        """Opens URL in a new tab behind the page, not waiting for it to
        load; returns the tab, for use_tab() and close_tab()."""
        raise Unsupported(f"{self.engine}'s driver cannot open a second tab")

    def use_tab(self, tab):
        """Drives TAB (open_tab's, or the first: tab None) from now on."""
        raise NotImplementedError

    def close_tab(self, tab):
        raise NotImplementedError

    # --- The page.
    def eval(self, expression, timeout=30):
        """The value of a JS expression (promises awaited); a thrown error
        fails the test."""
        expression = expression.strip().rstrip(";")
        script = (f"Promise.resolve().then(() => ({expression}))"
                  ".then(v => JSON.stringify({ v: v === undefined ? null : v }),"
                  " e => JSON.stringify({ e: String(e) + (e && e.stack ? ' at ' + e.stack : '') }))")
        res = json.loads(self.evaluate(script, timeout))
        if "e" in res:
            raise Failure(f"the page threw on {expression[:80]!r}: {res['e']}")
        return res["v"]

    def open(self, path="", timeout=60):
        """Navigates to the page and waits for its game to publish its
        origin; returns the origin (performance.now() ms of the load tick)."""
        self.navigate(self.url + path, timeout)
        return self.wait_loaded(timeout)

    def reload(self, timeout=60):
        self.navigate(self.eval("location.href"), timeout)
        return self.wait_loaded(timeout)

    def wait_loaded(self, timeout):
        # Where the helpers could not run before the page's scripts, they are
        # installed the moment the game is seen, by the page's own thread.
        self.origin = self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + {timeout * 1000};
            const poll = () => {{
              if (window.parry && typeof window.parry.origin === 'number' && document.getElementById('parry')) {{
                if (!window.__t) {{ {self.helpers} }}
                return resolve(window.parry.origin);
              }}
              if (performance.now() > end) return resolve(null);
              setTimeout(poll, 10);
            }};
            poll();
          }})""", timeout=timeout + 10)
        if self.origin is None:
            raise Failure(f"no page with a canvas and window.parry.origin within {timeout} s")
        self.sent = 0  # pointerdowns sent to this page
        self.time_origin = self.eval("performance.timeOrigin")
        self.measure()
        return self.origin

    def measure(self):
        """Reads how the page laid the game out: the ratio, the backing
        store's size, the canvas's box in CSS pixels, and the scale (device
        pixels per pixel of the game's 335 x 239) that follows from them; and
        where the viewport is on the X screen."""
        self.dpr, self.canvas_w, self.canvas_h, self.box = self.eval(
            "(() => { const c = __t.canvas(), r = c.getBoundingClientRect();"
            " return [devicePixelRatio, c.width, c.height, [r.left, r.top, r.width, r.height]]; })()")
        self.scale = self.canvas_w / 335
        if self.wayland:
            w, h = self.eval("[innerWidth, innerHeight]")
            self.screen_origin = self.x.viewport_origin(w * self.dpr, h * self.dpr,
                                                        (self.box[0] * self.dpr, self.box[1] * self.dpr))
        else:
            self.screen_origin = self.viewport_on_screen()

    # The viewport and the page's visibility.
    def set_viewport(self, width, height, ratio=None):
        """Gives the page a viewport of WIDTH x HEIGHT CSS pixels at device
        pixel ratio RATIO (the session's if None), and waits until the page
        has laid out again for it; Unsupported where the engine cannot give
        that size or ratio. Presses land right only at the session's ratio."""
        ratio = self.ratio if ratio is None else ratio
        before = self.eval("devicePixelRatio")
        self.eval(f"window.__resized = innerWidth === {width} && innerHeight === {height} && {ratio} === {before},"
                  " addEventListener('resize', () => { window.__resized = true; }, { once: true })")
        self.resize_viewport(width, height, ratio)
        # A new size fires resize; a new ratio alone may not, and is seen
        # once the backing store is the canvas's box in the new device pixels.
        if not self.until_frame(f"""(() => {{
              const c = document.getElementById('parry'), r = c && c.getBoundingClientRect();
              return (window.__resized || ({ratio} !== {before} && c && Math.abs(r.width * {ratio} - c.width) < 0.5))
                && innerWidth === {width} && innerHeight === {height} && devicePixelRatio === {ratio};
            }})()"""):
            got = self.eval("[innerWidth, innerHeight, devicePixelRatio]")
            raise Unsupported(f"{self.engine} gave a {got[0]}x{got[1]} viewport at ratio {got[2]}, "
                              f"not {width}x{height} at {ratio}")
        if self.origin is not None:
            self.measure()

    def until_frame(self, condition, timeout_ms=10000):
        """Whether the JS expression CONDITION came to hold at an animation
        frame within TIMEOUT_MS; once it holds, one more frame is let by."""
        return self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + {timeout_ms};
            const poll = () => {{
              if ({condition}) return requestAnimationFrame(() => resolve(true));
              if (performance.now() > end) return resolve(false);
              requestAnimationFrame(poll);
            }};
            poll();
          }})""")

    def until_laid_out(self):
        """Waits until the canvas is again the size it was last measured at,
        as the page lays it out for the same viewport."""
        if not self.until_frame(f"document.getElementById('parry').width === {self.canvas_w}"
                                f" && document.getElementById('parry').height === {self.canvas_h}"):
            got = self.eval("[document.getElementById('parry').width, document.getElementById('parry').height]")
            raise Failure(f"the page did not lay out again for its viewport: its canvas is {got[0]}x{got[1]}, "
                          f"not {self.canvas_w}x{self.canvas_h}")

    def until_visibility(self, state):
        if not self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + 10000;
            const poll = () => document.visibilityState === '{state}' ? resolve(true)
              : performance.now() > end ? resolve(false) : setTimeout(poll, 5);
            poll();
          }})"""):
            raise Failure(f"the page did not become {state} within 10 s")

    # Game time and the wall clock.
    def game_now(self):
        return self.eval("performance.now()") - self.origin

    def epoch_ms(self, game_ms):
        return self.time_origin + self.origin + game_ms

    def sleep_until_game(self, game_ms):
        """Waits on the wall clock until GAME_MS after the load tick: for
        making a press at a moment of game time, never for what the page
        shows."""
        left = self.epoch_ms(game_ms) / 1000 - time.time()
        if left > 0:
            time.sleep(left)

    # Places.
    def px(self, tx, ty):
        """The device pixel holding the twips point."""
        d = device_pixels_per_twip(self.scale)
        return (int(tx * d), int(ty * d))

    def rect(self, left, top, width, height):
        """[x, y, w, h] of the device pixels a control covers."""
        l, t = device_edge(left, self.scale), device_edge(top, self.scale)
        return [l, t, device_edge(left + width, self.scale) - l, device_edge(top + height, self.scale) - t]

    def twips_of_pixel(self, x, y):
        """The twips point at the centre of device pixel (x, y)."""
        d = device_pixels_per_twip(self.scale)
        return ((x + 0.5) / d, (y + 0.5) / d)

    # Device pixels between the places a press can land on.
    pointer_step = 1

    def addressable_pixel(self, x, y, dx, dy):
        """The canvas's device pixel nearest X, Y, moving by DX, DY, that a
        press can land on."""
        left, top = round(self.box[0] * self.dpr), round(self.box[1] * self.dpr)
        while (left + x) % self.pointer_step:
            x += dx
        while (top + y) % self.pointer_step:
            y += dy
        return x, y

    def css(self, tx, ty):
        """A twips point in CSS pixels of the viewport."""
        d = device_pixels_per_twip(self.scale) / self.dpr
        return (self.box[0] + tx * d, self.box[1] + ty * d)

    def screen(self, css_x, css_y):
        """The X screen pixel under a point in CSS pixels of the viewport."""
        return (int(self.screen_origin[0] + css_x * self.dpr), int(self.screen_origin[1] + css_y * self.dpr))

    def pixel(self, tx, ty):
        x, y = self.px(tx, ty)
        return tuple(self.eval(f"__t.px({x}, {y})"))

    def region(self, rect):
        return self.eval(f"__t.region({rect[0]}, {rect[1]}, {rect[2]}, {rect[3]})")

    def until(self, points, until_game_ms, what):
        """Waits until every (tx, ty, colour) shows, failing at UNTIL_GAME_MS
        of game time; returns (game ms of the read that saw it, game ms of
        the read before)."""
        pts = [[*self.px(tx, ty), list(c)] for tx, ty, c in points]
        res = self.eval(f"__t.until({json.dumps(pts)}, {self.origin + until_game_ms})",
                        timeout=max(30, (until_game_ms - self.game_now()) / 1000 + 30))
        if not res["ok"]:
            raise Failure(f"{what}: not shown by {until_game_ms:.0f} ms of game time; the pixels showed "
                          f"{res['last']}, wanted {[p[2] for p in pts]}")
        before = None if res["before"] is None else res["before"] - self.origin
        return res["at"] - self.origin, before

    def snap(self, name, rect):
        """Keeps the pixels of RECT in the page as NAME, for changes()."""
        self.eval(f"__t.snap({json.dumps(name)}, {json.dumps(rect)})")

    def changes(self, name, until_game_ms):
        """Waits until the rectangle kept as NAME changes or UNTIL_GAME_MS of
        game time passes; the game ms of the read that saw the change, or
        None."""
        res = self.watch_changes(name, until_game_ms)
        return res["at"] - self.origin if res["ok"] else None

    def until_changes(self, name, until_game_ms, what):
        """Waits until the rectangle kept as NAME changes, failing at
        UNTIL_GAME_MS; returns (game ms of the read that saw the change, game
        ms of the read before, or None)."""
        res = self.watch_changes(name, until_game_ms)
        if not res["ok"]:
            raise Failure(f"{what}: no change by {until_game_ms:.0f} ms of game time")
        return res["at"] - self.origin, None if res["before"] is None else res["before"] - self.origin

    def watch_changes(self, name, until_game_ms):
        return self.eval(f"__t.changes({json.dumps(name)}, {self.origin + until_game_ms})",
                         timeout=max(30, (until_game_ms - self.game_now()) / 1000 + 30))

    def hold(self, from_game_ms, to_game_ms):
        """Holds the page's thread busy between two moments of game time."""
        self.eval(f"__t.hold({self.origin + from_game_ms}, {self.origin + to_game_ms})")

    def held(self):
        """(from, to) in game ms that the last hold() kept the thread busy."""
        busy = self.eval("__t.busy")
        return None if busy is None else (busy["from"] - self.origin, busy["to"] - self.origin)

    # Input: real X presses on the window, wherever the page's thread is.
    # Each returns once the page has handled its pointerdowns.
    def press_screen(self, x, y, button="left", clicks=1):
        self.x.move(x, y)
        for click in range(clicks):
            # A person's clicks come tens of ms apart; Chromium takes two
            # presses with the same X time for one and makes no double-click.
            if click:
                time.sleep(0.03)
            self.x.button(X_BUTTONS[button], True)
            self.x.button(X_BUTTONS[button], False)
        self.sent += clicks
        self.wait_pressed()

    def wait_pressed(self, timeout=20):
        """Waits until the page has handled every pointerdown sent to it."""
        got = self.eval(f"""new Promise(resolve => {{ const end = performance.now() + {timeout * 1000};
            const poll = () => __t.presses.length >= {self.sent} || performance.now() > end
              ? resolve(__t.presses.length) : setTimeout(poll, 2);
            poll(); }})""", timeout=timeout + 10)
        if got < self.sent:
            raise Failure(f"the page handled {got} of the {self.sent} pointerdowns sent to it")

    def aim(self, tx, ty):
        """Moves the pointer to a twips point ahead of a timed press."""
        self.x.move(*self.screen(*self.css(tx, ty)))

    def press(self, tx, ty, button="left"):
        """A press and release on a twips point."""
        self.press_screen(*self.screen(*self.css(tx, ty)), button)

    def click(self, tx, ty):
        self.press(tx, ty)

    def double_click(self, tx, ty):
        before = self.eval("__t.dblclicks")
        self.press_screen(*self.screen(*self.css(tx, ty)), clicks=2)
        # The browser makes a double-click of two presses only when they come
        # close enough together; a busy machine can hold the second back.
        made = self.eval(f"""new Promise(resolve => {{ const end = performance.now() + 2000;
            const poll = () => __t.dblclicks > {before} || performance.now() > end
              ? resolve(__t.dblclicks > {before}) : setTimeout(poll, 2);
            poll(); }})""", timeout=30)
        if not made:
            first, second = (p["stamp"] for p in self.eval("__t.presses.slice(-2)"))
            raise Inconclusive(f"the browser made no double-click of two presses {second - first:.0f} ms apart")

    def screenshot(self, path, viewport_only=False):
        """The X screen, or only the page's viewport, as a PNG."""
        rect = None
        if viewport_only:
            w, h = self.eval("[innerWidth, innerHeight]")
            rect = [int(self.screen_origin[0]), int(self.screen_origin[1]), round(w * self.dpr), round(h * self.dpr)]
        self.x.screenshot(path, rect)


def wait_for(what, timeout, probe, proc=None):
    """Polls PROBE until it gives something, failing after TIMEOUT s or when
    PROC ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = probe()
        if got:
            return got
        if proc is not None and proc.poll() is not None:
            raise Failure(f"{what}: the process ended with {proc.returncode}")
        time.sleep(0.05)
    raise Failure(f"{what}: nothing within {timeout} s")


class SeleniumSession(Session):
    """Chromium and WebKit: classic WebDriver through python3-selenium."""

    driver = None

    def root_pid(self):
        return self.service.process.pid

    def stop_browser(self):
        if self.driver:
            try:
                self.driver.quit()
            except Exception:
                pass
        if getattr(self, "service", None):
            self.service.stop()

    def navigate(self, url, timeout):
        self.driver.set_page_load_timeout(timeout)
        self.driver.get(url)

    def evaluate(self, script, timeout):
        if getattr(self, "script_timeout", None) != timeout:
            self.driver.set_script_timeout(timeout)
            self.script_timeout = timeout
        from selenium.common.exceptions import WebDriverException
        try:
            return self.driver.execute_async_script(f"{script}.then(arguments[arguments.length - 1]);")
        except WebDriverException as e:
            # WebKitWebDriver, on a busy machine, now and then loses the
            # reply of a script that returned a plain string (seen once in
            # some 30 runs of the page's cases): the driver's fault, which
            # decides nothing about the page.
            if "Could not parse script result" in str(e):
                raise Inconclusive(f"the driver lost a script's result: {e.msg}") from e
            raise

    def open_tab(self, url):
        first = self.driver.current_window_handle
        before = set(self.driver.window_handles)
        self.driver.switch_to.new_window("tab")
        tab = (set(self.driver.window_handles) - before).pop()
        # Navigated by the page itself, so that nothing waits for its load.
        self.driver.execute_script("location.href = arguments[0];", url)
        self.driver.switch_to.window(first)
        return tab

    first_tab = None

    def use_tab(self, tab):
        if self.first_tab is None:
            self.first_tab = self.driver.current_window_handle
        self.driver.switch_to.window(tab or self.first_tab)

    def close_tab(self, tab):
        here = self.driver.current_window_handle
        self.driver.switch_to.window(tab)
        self.driver.close()
        if here != tab:
            self.driver.switch_to.window(here)

    frame = None

    def window_frame(self):
        """The window's place and the viewport's offset inside it, in CSS
        pixels: the browser's toolbar sits above the viewport. Read once,
        before any viewport of the test's own."""
        if self.frame is None:
            self.frame = self.eval("[screenX, screenY, outerWidth - innerWidth, outerHeight - innerHeight]")
        return self.frame

    def viewport_on_screen(self):
        x, y, dw, dh = self.window_frame()
        return (x + dw) * self.dpr, (y + dh) * self.dpr

    def resize_viewport(self, width, height, ratio):
        if ratio != self.ratio:
            raise Unsupported(f"{self.engine}'s window keeps the ratio it started with")
        x, y, dw, dh = self.window_frame()
        self.driver.set_window_rect(x, y, width + dw, height + dh)


class ChromiumSession(SeleniumSession):
    engine = "chromium"


    def start_browser(self, env):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        # The pages' console, for driver.get_log("browser").
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        for arg in ("--no-sandbox", f"--user-data-dir={os.path.join(self.work, 'profile')}", "--no-first-run",
                    "--no-default-browser-check", "--password-store=basic", "--disable-gpu",
                    f"--window-size={self.size[0]},{self.size[1]}", f"--force-device-scale-factor={self.ratio}",
                    *(["--ozone-platform=wayland"] if self.wayland else [])):
            options.add_argument(arg)
        self.service = Service("/usr/bin/chromedriver", env=env)
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": self.helpers})

    def resize_viewport(self, width, height, ratio):
        # The window cannot be narrower than 500 px; an emulated viewport
        # sits at the window's viewport's corner.
        self.window_frame()
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})

    front = None

    def prepare_hide(self):
        # The tab is made once, behind the page, and brought to the front
        # each time: making one can take a second on a busy machine.
        if self.front is None:
            self.front = self.driver.execute_cdp_cmd("Target.createTarget",
                                                     {"url": "about:blank", "background": True})["targetId"]

    def hide(self):
        self.prepare_hide()
        self.driver.execute_cdp_cmd("Target.activateTarget", {"targetId": self.front})
        self.until_visibility("hidden")

    def show(self):
        self.driver.execute_cdp_cmd("Target.activateTarget", {"targetId": self.driver.current_window_handle})
        self.until_visibility("visible")

    def open_tab(self, url):
        # chromedriver waits for a tab's navigation before its next command
        # there; DevTools opens it loading.
        tab = self.driver.execute_cdp_cmd("Target.createTarget", {"url": url, "background": True})["targetId"]
        handles = [h for h in self.driver.window_handles if tab in h]
        if not handles:
            raise Failure(f"the new tab {tab} is not among chromedriver's {self.driver.window_handles}")
        return handles[0]

    def tap(self, tx, ty):
        x, y = self.css(tx, ty)
        stamp = time.time()
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": "touchStart", "touchPoints": [{"x": x, "y": y}], "timestamp": stamp})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": "touchEnd", "touchPoints": [], "timestamp": stamp})
        self.sent += 1
        self.wait_pressed()


class WebkitSession(SeleniumSession):
    engine = "webkit"
    helpers_early = False  # classic WebDriver has no script for new documents

    def start_browser(self, env):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service
        options = Options()
        options.binary_location = webkit_minibrowser()
        options.add_argument("--automation")
        # WebKitWebDriver starts MiniBrowser with its own environment: GTK
        # takes the device pixel ratio from GDK_SCALE.
        self.service = Service("/usr/bin/WebKitWebDriver", env={**env, "GDK_SCALE": str(self.ratio)})
        self.service.start()
        self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        self.driver.set_window_rect(0, 0, *self.size)

    @property
    def pointer_step(self):
        # WebKitGTK places mouse events on whole CSS pixels.
        return round(self.dpr)

    def viewport_on_screen(self):
        # GTK reports the window's place in device pixels.
        x, y, dw, dh = self.window_frame()
        return x + dw * self.dpr, y + dh * self.dpr

    def hide(self):
        # A new tab or window of MiniBrowser's leaves the page visible (no
        # window manager raises it); a minimised window is hidden.
        self.restore = self.driver.get_window_rect()
        self.driver.minimize_window()
        self.until_visibility("hidden")

    def show(self):
        r = self.restore
        self.driver.set_window_rect(r["x"], r["y"], r["width"], r["height"])
        self.until_visibility("visible")
        # Under sway 1.10 the restored window passes through another size
        # first: the page is visible while still laid out for that one.
        self.until_laid_out()
        # And on Wayland, for an animation frame or two after it is restored,
        # WebKit's canvas reads (and shows) a frame from before it was hidden,
        # though the page drew none since: seen with the target gone and back
        # again one frame later, in one restore of two.
        self.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")


def webkit_minibrowser():
    """MiniBrowser, in the multiarch library folder on Debian 12 and 13."""
    arch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True).stdout
    for lib in {arch.strip() and f"/usr/lib/{arch.strip()}", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu"}:
        if lib and os.path.exists(f"{lib}/webkit2gtk-4.1/MiniBrowser"):
            return f"{lib}/webkit2gtk-4.1/MiniBrowser"
    raise Failure("no MiniBrowser under /usr/lib/<multiarch>/webkit2gtk-4.1")


class FirefoxSession(Session):
    engine = "firefox"
    proc = conn = None

    def root_pid(self):
        return self.proc.pid

    PREFS = {
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "browser.aboutwelcome.enabled": False,
    }

    def start_browser(self, env):
        profile = os.path.join(self.work, "profile")
        os.mkdir(profile)
        prefs = {**self.PREFS, "layout.css.devPixelsPerPx": str(self.ratio)}
        with open(os.path.join(profile, "user.js"), "w") as f:
            for k, v in prefs.items():
                f.write(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n")
        self.log_path = os.path.join(self.work, "firefox.log")
        with open(self.log_path, "w") as logf:
            self.proc = subprocess.Popen(
                ["firefox-esr", "--no-remote", "--profile", profile, "--remote-debugging-port", "0",
                 f"--width={self.size[0]}", f"--height={self.size[1]}", "about:blank"],
                env=env, stdout=logf, stderr=subprocess.STDOUT, start_new_session=True)

        def listening():
            with open(self.log_path) as f:
                m = re.search(r"WebDriver BiDi listening on (ws://\S+)", f.read())
            return m and m.group(1)
        url = wait_for("Firefox's WebDriver BiDi", 90, listening, self.proc)
        self.conn = bidi.Connection(url + "/session")
        self.conn.call("session.new", {"capabilities": {}})
        self.context = self.conn.call("browsingContext.getTree", {"maxDepth": 0})["contexts"][0]["context"]
        self.conn.call("script.addPreloadScript", {"functionDeclaration": f"() => {{ {self.helpers} }}"})

    def stop_browser(self):
        if self.conn:
            try:
                self.conn.call("session.end", timeout=10)
            except Exception:
                pass
            self.conn.close()
        stop(self.proc)

    def navigate(self, url, timeout):
        self.conn.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"},
                       timeout=timeout)

    def evaluate(self, script, timeout):
        try:
            res = self.conn.call("script.evaluate", {"expression": script, "target": {"context": self.context},
                                                     "awaitPromise": True}, timeout=timeout)
        except bidi.BidiError as e:
            answered, said = self.unanswered()
            # Seen beside a busy machine: the page's content process asleep
            # on a lock of Firefox's own for 40 s and more, answering nothing
            # (its script cannot sleep; a page's loop would be running). The
            # browser hung, not the page: that attempt decides nothing. Any
            # other silence fails.
            if not answered and any(t.startswith("Isolated Web Co:S:futex") for t in said):
                raise Inconclusive(f"Firefox's page process hung: {e}; {', '.join(said)}")
            raise Failure(f"{e}; the page {'answered' if answered else 'did not answer'} a trivial call; "
                          f"Firefox's main and busy threads (name:state:wait): {', '.join(said)}")
        if res.get("type") != "success":
            raise Failure(f"Firefox could not run a script: {res.get('exceptionDetails', {}).get('text')}")
        return res["result"]["value"]

    def unanswered(self):
        """For a call Firefox left unanswered: whether a second, trivial call
        is answered, and where each of Firefox's processes' main threads, any
        thread not asleep, and the canvas's renderer stood ("name:state:wait
        channel")."""
        try:
            self.conn.call("script.evaluate", {"expression": "1", "target": {"context": self.context},
                                               "awaitPromise": False}, timeout=10)
            answered = True
        except bidi.BidiError:
            answered = False
        threads = []
        for pid in subprocess.run(["pgrep", "-s", str(os.getsid(self.proc.pid))], capture_output=True,
                                  text=True).stdout.split():
            try:
                for tid in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{tid}/stat") as f:
                        stat = f.read()
                    name, state = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2]
                    with open(f"/proc/{pid}/task/{tid}/wchan") as f:
                        wchan = f.read()
                    # Each process's main thread, any thread not asleep, and
                    # the parent's CanvasRenderer, which draws the page's
                    # canvas and answers each of its reads synchronously.
                    if tid == pid or state != "S" or name.startswith("Canvas"):
                        threads.append(f"{name}:{state}:{wchan}")
            except OSError:
                pass
        return answered, threads

    def viewport_on_screen(self):
        x, y = self.eval("[mozInnerScreenX, mozInnerScreenY]")
        return x * self.dpr, y * self.dpr

    def resize_viewport(self, width, height, ratio):
        self.conn.call("browsingContext.setViewport", {
            "context": self.context, "viewport": {"width": width, "height": height},
            "devicePixelRatio": None if ratio == self.ratio else ratio})

    front = None

    def prepare_hide(self):
        # As Chromium's.
        if self.front is None:
            self.front = self.conn.call("browsingContext.create", {"type": "tab", "background": True})["context"]

    def hide(self):
        self.prepare_hide()
        self.conn.call("browsingContext.activate", {"context": self.front})
        self.until_visibility("hidden")

    def show(self):
        self.conn.call("browsingContext.activate", {"context": self.context})
        self.until_visibility("visible")

    def open_tab(self, url):
        tab = self.conn.call("browsingContext.create", {"type": "tab", "background": True})["context"]
        self.conn.call("browsingContext.navigate", {"context": tab, "url": url, "wait": "none"})
        return tab

    first_tab = None

    def use_tab(self, tab):
        if self.first_tab is None:
            self.first_tab = self.context
        self.context = tab or self.first_tab

    def close_tab(self, tab):
        self.conn.call("browsingContext.close", {"context": tab})

    def tap(self, tx, ty):
        x, y = self.css(tx, ty)
        self.conn.call("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "finger", "parameters": {"pointerType": "touch"},
            "actions": [{"type": "pointerMove", "x": int(x), "y": int(y)}, {"type": "pointerDown", "button": 0},
                        {"type": "pointerUp", "button": 0}]}]})
        self.sent += 1
        self.wait_pressed()


SESSIONS = {"chromium": ChromiumSession, "firefox": FirefoxSession, "webkit": WebkitSession}


def session(engine, site, **kwargs):
    return SESSIONS[engine](site, **kwargs)


class SoundServer:
    """A private PulseAudio with a mono null sink, its monitor recorded from
    the start; clients reach it through env (PULSE_SERVER) only."""

    RATE = 44100

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="parry-pulse-")
        self.procs = []
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        home, runtime = os.path.join(self.work, "home"), os.path.join(self.work, "runtime")
        os.mkdir(home, 0o700)
        os.mkdir(runtime, 0o700)
        socket = os.path.join(runtime, "native")
        self.env = {"PULSE_SERVER": f"unix:{socket}", "PULSE_COOKIE": os.path.join(home, "cookie")}
        env = {**os.environ, "HOME": home, "XDG_RUNTIME_DIR": runtime,
               "PULSE_RUNTIME_PATH": os.path.join(runtime, "pulse")}
        self.procs.append(subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--log-level=error",
             "-F", "/dev/null", f"--load=module-null-sink sink_name=parry rate={self.RATE} channels=1",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        client_env = {**os.environ, **self.env}
        deadline = time.monotonic() + 30
        while subprocess.run(["pactl", "info"], env=client_env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline or self.procs[0].poll() is not None:
                raise Failure("pulseaudio did not start")
            time.sleep(0.1)
        # A short latency keeps the idle null sink running in small steps,
        # so the recording follows the wall clock sample for sample.
        self.rec_path = os.path.join(self.work, "rec.raw")
        self.rec_file = open(self.rec_path, "wb")
        self.procs.append(subprocess.Popen(
            ["parec", "--latency-msec=20", "-d", "parry.monitor", "--format=s16le", f"--rate={self.RATE}",
             "--channels=1", "--raw"], env=client_env, stdout=self.rec_file, start_new_session=True))
        while os.path.getsize(self.rec_path) == 0:
            if time.monotonic() > deadline:
                raise Failure("the sink's monitor records nothing")
            time.sleep(0.05)

    def mark(self):
        """(byte offset, epoch ms) of the recording now: later samples are
        placed on the wall clock from here."""
        self.offset, self.marked = os.path.getsize(self.rec_path), time.time() * 1000

    def recorded_until(self):
        """The epoch ms the recording has reached."""
        return self.marked + (os.path.getsize(self.rec_path) - self.offset) / (2 * self.RATE / 1000)

    def loud_ms(self, threshold=3000):
        """The epoch ms (whole, from the mark) of every millisecond whose peak
        reaches THRESHOLD."""
        import array
        with open(self.rec_path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        samples = array.array("h", data[:len(data) // 2 * 2])
        per_ms = self.RATE / 1000
        loud = sorted({int(i / per_ms) for i, v in enumerate(samples) if abs(v) >= threshold})
        return [self.marked + ms for ms in loud]

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)
        shutil.rmtree(self.work, ignore_errors=True)


def bursts_heard(loud_ms, gap=30):
    """Bursts from loud milliseconds: [start, end, beeps, longest quiet
    inside, shortest beep]; a beep is a run of loud milliseconds, and beeps
    less than GAP ms apart make one burst."""
    out = []
    prev = None
    for ms in loud_ms:
        if prev is None or ms - prev > gap:
            if out:
                out[-1][4] = min(out[-1][4], prev - beep_on + 1)
            out.append([ms, ms, 1, 0, gap])
            beep_on = ms
        else:
            if ms - prev > 3:
                out[-1][2] += 1
                out[-1][3] = max(out[-1][3], ms - prev - 1)
                out[-1][4] = min(out[-1][4], prev - beep_on + 1)
                beep_on = ms
            out[-1][1] = ms
        prev = ms
    if out:
        out[-1][4] = min(out[-1][4], prev - beep_on + 1)
    return out


def screenshot_on_failure(session, path):
    """Saves what the screen showed, for a failed run's log."""
    try:
        session.screenshot(path)
        log(f"screenshot: {path}")
    except Exception as e:  # the failure itself is what matters
        log(f"no screenshot: {e}")
