"""Drives the web page in headless Chromium over the DevTools protocol.

One Session starts a static file server on a free loopback port for the site,
a headless Chromium with a profile of its own, and opens the page; everything
it started is stopped when the session closes, whatever happened. Every wait
is bounded and polls what the page shows (canvas pixels read with
getImageData, on the page's own thread and clock), never a sleep standing in
for it.

Game time: the page publishes window.parry.origin, the performance.now() of
its load tick. A press is stamped on the browser's wall clock (seconds since
the epoch), which the page sees on performance.timeOrigin + performance.now().
"""

import base64
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import websocket

TWIPS_PER_PIXEL = 15
CLIENT_TWIPS = (5025, 3585)


class Failure(Exception):
    """A check failed; the message says what the page showed."""


class Inconclusive(Exception):
    """The machine was too busy for this attempt to decide anything."""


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
BLACK = (0, 0, 0)


def exit_on_term():
    """A test or benchmark ended by SIGTERM (ctest's timeout) still runs its
    cleanups: the browser and the servers run in sessions of their own and
    would outlive it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def log(*args):
    print(*args, file=sys.stderr, flush=True)


class Connection:
    """One DevTools websocket: commands and their answers, events queued."""

    def __init__(self, url, timeout=30):
        self.ws = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.lock = threading.Lock()

    def send(self, method, params=None):
        with self.lock:
            self.next_id += 1
            msg_id = self.next_id
        self.ws.send(json.dumps({"id": msg_id, "method": method, "params": params or {}}))
        return msg_id

    def wait(self, msg_id, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"no answer from the browser within {timeout} s (command {msg_id})")
            self.ws.settimeout(left)
            try:
                msg = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise Failure(f"no answer from the browser within {timeout} s (command {msg_id})")
            if msg.get("id") == msg_id:
                if "error" in msg:
                    raise Failure(f"the browser refused command {msg_id}: {msg['error']}")
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def call(self, method, params=None, timeout=30):
        return self.wait(self.send(method, params), timeout)

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass


# In-page helpers, installed with the page: reading pixels of the game's
# canvas, and polling them on the page's own thread so that a change is timed
# by the page's clock, not by a round trip.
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
        if (!this.canvas()) { before = performance.now(); setTimeout(poll, 4); return; }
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
  // Every pointerdown the page gets, as handled: its stamp and when.
  presses: [],
  // Every change of the page's visibility: its new state and when.
  visibility: [],
  // Everything the page's Content-Security-Policy refused.
  refused: [],
};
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
addEventListener('pointerdown', e => {
  __t.presses.push({ stamp: e.timeStamp, handled: performance.now(), type: e.pointerType, button: e.button });
}, true);
"""


def free_profile_port_file(profile):
    return os.path.join(profile, "DevToolsActivePort")


class Session:
    """A static server for SITE and a headless Chromium showing its page."""

    def __init__(self, site, ratio=1, extra_args=(), serve=True, env=None):
        self.site = os.path.abspath(site)
        self.ratio = ratio
        self.env = env
        self.work = tempfile.mkdtemp(prefix="parry-web-")
        self.server = None
        self.browser = None
        self.conns = []
        self.page = None
        self.origin = None
        try:
            if serve:
                self.start_server()
            self.start_browser(extra_args)
        except BaseException:
            self.close()
            raise

    # --- The static server.
    def start_server(self, port=0):
        log_path = os.path.join(self.work, "server.log")
        self.server_log = open(log_path, "w+")
        self.server = subprocess.Popen(
            ["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", self.site,
             str(port)],
            stdout=self.server_log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(log_path) as f:
                m = re.search(r"port (\d+)", f.read())
            if m:
                self.port = int(m.group(1))
                break
            if self.server.poll() is not None:
                raise Failure(f"the file server ended: {open(log_path).read()}")
            time.sleep(0.05)
        else:
            raise Failure("the file server gave no port within 30 s")
        # Serving once it answers.
        while time.monotonic() < deadline:
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
                c.request("HEAD", "/")
                c.getresponse()
                c.close()
                return
            except OSError:
                time.sleep(0.05)
        raise Failure("the file server does not answer")

    def stop_server(self):
        if self.server and self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGTERM)
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait(10)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    # --- The browser.
    def start_browser(self, extra_args):
        profile = os.path.join(self.work, "profile")
        os.mkdir(profile)
        args = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={profile}",
                "--remote-debugging-port=0", "--no-first-run", "--no-default-browser-check",
                "--window-size=800,600", f"--force-device-scale-factor={self.ratio}", *extra_args,
                "about:blank"]
        self.browser_log = open(os.path.join(self.work, "browser.log"), "w")
        self.browser = subprocess.Popen(args, stdout=self.browser_log, stderr=subprocess.STDOUT,
                                        start_new_session=True, env={**os.environ, **(self.env or {})})
        port_file = free_profile_port_file(profile)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                with open(port_file) as f:
                    lines = f.read().split()
                if len(lines) >= 2:
                    self.devtools_port = int(lines[0])
                    break
            except FileNotFoundError:
                pass
            if self.browser.poll() is not None:
                raise Failure(f"chromium ended with {self.browser.returncode}: "
                              f"{open(self.browser_log.name).read()[-2000:]}")
            time.sleep(0.05)
        else:
            raise Failure("chromium gave no DevTools port within 60 s")
        # The tab it opened with about:blank.
        while time.monotonic() < deadline:
            targets = self.http_json("/json/list")
            pages = [t for t in targets if t.get("type") == "page"]
            if pages:
                self.target = pages[0]
                break
            time.sleep(0.05)
        else:
            raise Failure("chromium opened no tab within 60 s")
        self.page = self.connect()
        self.page.call("Page.enable")
        self.page.call("Runtime.enable")
        self.page.call("Page.addScriptToEvaluateOnNewDocument", {"source": PAGE_HELPERS})

    def http_json(self, path):
        c = http.client.HTTPConnection("127.0.0.1", self.devtools_port, timeout=10)
        c.request("GET", path)
        body = c.getresponse().read()
        c.close()
        return json.loads(body)

    def connect(self):
        """A new DevTools connection to the page."""
        conn = Connection(f"ws://127.0.0.1:{self.devtools_port}/devtools/page/{self.target['id']}")
        self.conns.append(conn)
        return conn

    def close(self):
        for c in self.conns:
            c.close()
        for proc in (self.browser, self.server):
            if proc and proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(10)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait(10)
                    except (ProcessLookupError, subprocess.TimeoutExpired):
                        pass
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- The page.
    def eval(self, expression, timeout=30, conn=None):
        """The value of a JS expression (promises awaited); a thrown error
        fails the test."""
        res = (conn or self.page).call("Runtime.evaluate", {
            "expression": expression, "returnByValue": True, "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in res:
            d = res["exceptionDetails"]
            raise Failure(f"the page threw on {expression[:80]!r}: "
                          f"{d.get('exception', {}).get('description', d.get('text'))}")
        return res["result"].get("value")

    def open(self, path="", timeout=60):
        """Navigates to the page and waits for its game to publish its
        origin; returns the origin (performance.now() ms of the load tick)."""
        self.page.call("Page.navigate", {"url": self.url + path}, timeout=timeout)
        return self.wait_loaded(timeout)

    def reload(self, timeout=60):
        self.page.call("Page.reload", {"ignoreCache": False}, timeout=timeout)
        return self.wait_loaded(timeout)

    def wait_loaded(self, timeout):
        self.origin = self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + {timeout * 1000};
            const poll = () => {{
              if (window.parry && typeof window.parry.origin === 'number' && window.__t && __t.canvas())
                return resolve(window.parry.origin);
              if (performance.now() > end) return resolve(null);
              setTimeout(poll, 10);
            }};
            poll();
          }})""", timeout=timeout + 10)
        if self.origin is None:
            raise Failure(f"no page with a canvas and window.parry.origin within {timeout} s")
        self.time_origin = self.eval("performance.timeOrigin")
        self.measure()
        return self.origin

    def measure(self):
        """Reads how the page laid the game out: the ratio, the backing
        store's size, the canvas's box in CSS pixels, and the scale (device
        pixels per pixel of the game's 335 x 239) that follows from them."""
        self.dpr, self.canvas_w, self.canvas_h, self.box = self.eval(
            "(() => { const c = __t.canvas(), r = c.getBoundingClientRect();"
            " return [devicePixelRatio, c.width, c.height, [r.left, r.top, r.width, r.height]]; })()")
        self.scale = self.canvas_w / 335

    # The viewport and the page's visibility.
    def set_viewport(self, width, height, ratio):
        """Gives the page a viewport of WIDTH x HEIGHT CSS pixels at device
        pixel ratio RATIO, and waits until the page has laid out again for
        it (the canvas's backing store at its new size)."""
        self.eval("__t.resized = false, addEventListener('resize', () => { __t.resized = true; }, { once: true })")
        before = self.dpr
        self.page.call("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})
        # A new size fires resize; a new ratio alone may not, and is seen
        # once the backing store is the canvas's box in the new device pixels.
        if not self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + 10000;
            const poll = () => {{
              const c = __t.canvas(), r = c.getBoundingClientRect();
              if ((__t.resized || ({ratio} !== {before} && Math.abs(r.width * {ratio} - c.width) < 0.5))
                  && innerWidth === {width} && innerHeight === {height} && devicePixelRatio === {ratio})
                return requestAnimationFrame(() => resolve(true));
              if (performance.now() > end) return resolve(false);
              requestAnimationFrame(poll);
            }};
            poll();
          }})"""):
            raise Failure(f"no resize to {width}x{height} at ratio {ratio} within 10 s")
        self.measure()

    def hide(self):
        """Puts another tab in front of the page: the page is hidden. The tab
        is made once, behind the page, and brought to the front each time, as
        making a tab can take a second on a busy machine."""
        if getattr(self, "front", None) is None:
            self.front = self.page.call("Target.createTarget", {"url": "about:blank", "background": True})["targetId"]
        self.page.call("Target.activateTarget", {"targetId": self.front})
        self.until_visibility("hidden")

    def show(self):
        """Brings the page to the front again."""
        self.page.call("Target.activateTarget", {"targetId": self.target["id"]})
        self.until_visibility("visible")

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

    def css(self, tx, ty):
        """A twips point in CSS pixels of the viewport, for input."""
        d = device_pixels_per_twip(self.scale) / self.dpr
        return (self.box[0] + tx * d, self.box[1] + ty * d)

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
        res = self.eval(f"__t.changes({json.dumps(name)}, {self.origin + until_game_ms})",
                        timeout=max(30, (until_game_ms - self.game_now()) / 1000 + 30))
        return res["at"] - self.origin if res["ok"] else None

    def until_changes(self, name, until_game_ms, what):
        """Waits until the rectangle kept as NAME changes, failing at
        UNTIL_GAME_MS; returns (game ms of the read that saw the change, game
        ms of the read before, or None)."""
        res = self.eval(f"__t.changes({json.dumps(name)}, {self.origin + until_game_ms})",
                        timeout=max(30, (until_game_ms - self.game_now()) / 1000 + 30))
        if not res["ok"]:
            raise Failure(f"{what}: no change by {until_game_ms:.0f} ms of game time")
        return res["at"] - self.origin, None if res["before"] is None else res["before"] - self.origin

    # Input: a press or tap on a twips point, stamped at a moment of game time
    # (default: now).
    def mouse(self, kind, tx, ty, button="left", at_game_ms=None, click_count=1, conn=None, wait=True):
        x, y = self.css(tx, ty)
        params = {"type": kind, "x": x, "y": y, "button": button, "clickCount": click_count,
                  "buttons": {"left": 1, "right": 2, "middle": 4}[button] if kind == "mousePressed" else 0}
        params["timestamp"] = (self.epoch_ms(at_game_ms) if at_game_ms is not None else time.time() * 1000) / 1000
        c = conn or self.page
        msg_id = c.send("Input.dispatchMouseEvent", params)
        if wait:
            c.wait(msg_id, 30)
        return msg_id

    def press(self, tx, ty, button="left", at_game_ms=None):
        self.mouse("mousePressed", tx, ty, button, at_game_ms)
        self.mouse("mouseReleased", tx, ty, button, at_game_ms)

    def click(self, tx, ty, click_count=1):
        self.mouse("mousePressed", tx, ty, "left", click_count=click_count)
        self.mouse("mouseReleased", tx, ty, "left", click_count=click_count)

    def double_click(self, tx, ty):
        self.click(tx, ty, 1)
        self.click(tx, ty, 2)

    def tap(self, tx, ty):
        x, y = self.css(tx, ty)
        stamp = time.time()
        self.page.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}],
                                                    "timestamp": stamp})
        self.page.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": [], "timestamp": stamp})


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
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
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
    """Saves what the page showed, for a failed run's log."""
    try:
        data = session.page.call("Page.captureScreenshot", {"format": "png"}, timeout=10)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        log(f"screenshot: {path}")
    except Exception as e:  # the failure itself is what matters
        log(f"no screenshot: {e}")
