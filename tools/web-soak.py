#!/usr/bin/python3
"""The web page played as a player plays it, for as long as asked, in each
engine, and watched from outside the page.

Usage: tools/web-soak.py [options] SITE [ENGINE...]
       tools/web-soak.py --judge RECORD
  SITE       the built site (tools/build-web.sh prints it)
  ENGINE     chromium, firefox, webkit (default: all three, one after another)
  --seconds S   how long each engine plays (default 3600)
  --load N      CPU-bound processes beside it, each `sha256sum /dev/zero`, as
                tools/busy-suite.sh runs them (default 2)
  --reads       also read the game's canvas from a script of the page's own,
                as the page tests' helpers do (a pixel every 4 ms and the
                whole canvas every 100 ms): to tell the page's own freezes
                from those the reads bring
  --seed N      the monkey's seed (default: from the clock; printed)
  --only KINDS  only these kinds of input, to tell what a leak follows
  --out DIR     keeps each engine's record there as soak-ENGINE.json

Each engine is a real window under Xvfb (tests/e2e/web/browsers.py) with a
PulseAudio of its own for the page's sound. Its input is random real X input
(XTEST): presses on the four targets and off them, right and middle presses,
double-clicks, clicks on the clock, the page hidden behind another tab (WebKit:
its window minimised) and shown, the viewport resized, and the device pixel
ratio changed where the driver can (Chromium, Firefox). Beside it, in a
second window of the same browser and from another site (so in a process of
its own), the floor page of bench/web_bench.py ticks a bare setTimeout chain
under the same load.

No script reads the game's canvas (unless --reads). What is watched, from
outside the page:
- every tick's frame on the screen: the X server's damage notices over the
  game's clock (every tick shows a new count there) and over the floor's
  window, each answered by a read of those pixels; a tick's frame is the
  first change on the screen after the wake-up the page armed for it. Ticks
  more than 100 ms late are listed, the game's beside the floor's;
- memory: the RSS of the game's content process (/proc; found as the process
  that spends the CPU of a busy loop run in the page) and, in Chromium, the
  JS heap and the DOM's counts of nodes and listeners (DevTools); the minute
  after the warm-up against the last minute (shorter runs: a fifth of the
  run each);
- the console: every error the engine logs (Chromium's browser log,
  Firefox's BiDi log events) and every error, rejection, refusal and
  console.error in the game's page and the floor's;
- the game's own count, from window.parry: each blow a left press on its
  target certainly reached in time must be blocked, each blocked blow must
  have had such a press, each landed blow has its burst and each burst its
  landed blow, and a double-click while the round is over starts a round.

Goals (the exit status is 1 when one is missed): no tick of the game later
than 100 ms unless the floor had one as late; RSS and JS heap up less than
5 %; no console error; the game's count agrees. A driver that cannot run the
soak exits 77.
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e", "web"))
sys.path.insert(0, os.path.join(here, "..", "bench"))
import browsers  # noqa: E402
from browsers import Failure, Inconclusive, Unsupported  # noqa: E402
import web_bench  # noqa: E402  (the floor page)

LATE_MS = 100
GROWTH_PCT = 5

# The game's places, in twips.
TARGETS = {"left punch": (2420, 1605, 255, 270), "right punch": (2880, 1560, 195, 315),
           "low kick": (2490, 3015, 285, 240), "high kick": (3000, 2600, 165, 135)}
CLOCK = (240, 120, 495, 375)
# Labels that swallow presses, and the clock: a press off the targets lands
# on none of them.
LABELS = [CLOCK, (4440, 720, 495, 375), (3480, 2640, 1575, 375), (120, 1440, 1215, 255)]
GAME_W, GAME_H = 5025, 3585

# The soak's helpers in every page, in place of the tests' (which read the
# canvas): what the page was given and what it said, kept until the tool
# takes it, so that nothing grows for the whole visit. Nothing here touches
# the canvas's pixels; a press is placed by the canvas's box.
SOAK_HELPERS = r"""
window.__t = {
  presses: [], clicks: [], arms: [], draws: [], visibility: [], errors: [], warnings: [],
  canvas() { return document.getElementById('parry'); },
  // What was kept since the last take; `received`, the serial of the last
  // take whose answer reached the tool: one that was lost (a driver's fault)
  // is given again with the next.
  serial: 0, sent: null,
  take(received) {
    const got = { serial: ++this.serial };
    for (const k of ['presses', 'clicks', 'arms', 'draws', 'visibility', 'errors', 'warnings']) {
      got[k] = this.sent && this.sent.serial > received ? this.sent[k].concat(this[k]) : this[k];
      this[k] = [];
    }
    this.sent = got;
    return got;
  },
  // Each wake-up the game arms, [when armed, due], and when each frame was
  // drawn, on the page's clock.
  follow() {
    if (!this.unfollow && window.parry && window.parry.on) {
      this.unfollow = window.parry.on('arm', due => this.arms.push([performance.now(), due]));
      window.parry.on('draw', () => this.draws.push(performance.now()));
    }
  },
};
(() => {
  const game = () => window.parry && typeof window.parry.origin === 'number' ? window.parry : null;
  const gameMs = t => { const p = game(); return p ? t - p.origin - p.held : null; };
  addEventListener('pointerdown', e => {
    const c = document.getElementById('parry'), r = c && c.getBoundingClientRect();
    __t.presses.push({ stamp: e.timeStamp, handled: performance.now(), game: gameMs(e.timeStamp),
                       handledGame: gameMs(performance.now()), button: e.button,
                       tx: r ? (e.clientX - r.left) / r.width * 5025 : null,
                       ty: r ? (e.clientY - r.top) / r.height * 3585 : null });
  }, true);
  addEventListener('dblclick', e => {
    const c = document.getElementById('parry'), r = c && c.getBoundingClientRect();
    __t.clicks.push({ stamp: e.timeStamp, handled: performance.now(), game: gameMs(e.timeStamp),
                      tx: r ? (e.clientX - r.left) / r.width * 5025 : null,
                      ty: r ? (e.clientY - r.top) / r.height * 3585 : null });
  }, true);
  document.addEventListener('visibilitychange', () => {
    __t.visibility.push([document.visibilityState, performance.now()]);
  }, true);
  const text = v => { try { return v instanceof Error ? `${v} ${v.stack || ''}` : String(v); } catch (e) { return '?'; } };
  addEventListener('error', e => {
    __t.errors.push(e.error ? text(e.error) : e.message || `could not load ${e.target && (e.target.src || e.target.href)}`);
  }, true);
  addEventListener('unhandledrejection', e => { __t.errors.push(`unhandled rejection: ${text(e.reason)}`); });
  document.addEventListener('securitypolicyviolation', e => {
    __t.errors.push(`refused by ${e.effectiveDirective}: ${e.blockedURI}`);
  }, true);
  for (const [level, list] of [['error', 'errors'], ['warn', 'warnings']]) {
    const inner = console[level];
    console[level] = function (...args) { __t[list].push(args.map(text).join(' ')); return inner.apply(this, args); };
  }
})();
"""

# The poll of the game's page: what the helpers kept, the round's blows and
# the bursts since the last poll.
POLL = """(() => {
  const got = __t.take(%d), p = window.parry;
  got.blows = p.reactions.map(b => [b.blow, b.at, b.blocked]);
  got.bursts = p.bursts.slice(%d).map(b => b.at);
  got.held = p.held;
  got.now = performance.now();
  return got;
})()"""

# The canvas read as the page tests' helpers read it: a pixel polled every
# 4 ms, and the whole canvas now and then (as their snaps and first-change
# watch do).
READS = """(() => {
  const c = document.getElementById('parry'), g = c.getContext('2d');
  let n = 0;
  const poll = () => {
    g.getImageData(5, 5, 1, 1);
    if (++n % 25 === 0) g.getImageData(0, 0, c.width, c.height);
    setTimeout(poll, 4);
  };
  poll();
})()"""

# The floor page of bench/web_bench.py, with an icon of its own, so that the
# browser asks the server for none it lacks.
FLOOR_PAGE = web_bench.FLOOR_PAGE.replace('<script src="first-frame.js"></script>',
                                          '<link rel="icon" href="data:,">')


def mono_ms():
    return browsers.monotonic_ms()


class Changes(browsers.ScreenWatch):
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
            while not self.closed:
                e = self.display.next_event()
                if e.type != self.notify:
                    continue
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
                browsers.log(f"the screen watch stopped: {err!r}")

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


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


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


class Soak:
    def __init__(self, engine, site, seconds, reads, seed, resize_every=None, only=None):
        self.engine, self.site, self.seconds, self.reads = engine, site, seconds, reads
        self.only = only
        self.resize_every = resize_every
        self.rng = random.Random(seed)
        self.seed = seed
        self.warmup, self.window = stretches(seconds)
        self.mem_every = min(10.0, self.window / 5)
        self.record = {"engine": engine, "calls_failed": [], "seconds": seconds, "seed": seed, "reads": reads, "actions": {},
                       "presses": [], "clicks": [], "arms": [], "draws": [], "visibility": [], "errors": [], "warnings": [],
                       "blows": {}, "rounds": {}, "bursts": [], "memory": [], "transitions": [], "unanswered": [],
                       "floor_errors": [], "stacks": []}
        self.s = self.watch = self.floor_server = self.pulse = None
        self.received = 0  # the serial of the page's last take received
        self.work = tempfile.mkdtemp(prefix="parry-soak-")

    # --- Setting up.
    def start(self):
        game, floor = os.path.join(self.work, "game"), os.path.join(self.work, "floor")
        shutil.copytree(self.site, game)
        os.mkdir(floor)
        with open(os.path.join(floor, "index.html"), "w") as f:
            f.write(FLOOR_PAGE)
        with open(os.path.join(floor, "floor.js"), "w") as f:
            f.write(web_bench.FLOOR_SCRIPT)
        self.pulse = browsers.SoundServer()
        # The floor from another site than the game's, so in a process of
        # its own in every engine.
        self.floor_server = browsers.FileServer(floor)
        self.floor_url = f"http://localhost:{self.floor_server.port}/"
        self.s = s = browsers.session(self.engine, game, env=self.pulse.env, helpers=SOAK_HELPERS,
                                      size=(1200, 900), screen=(2200, 1100))
        if self.engine == "firefox":
            s.conn.call("session.subscribe", {"events": ["log.entryAdded"]})
        s.open("")
        self.viewport_origin = s.screen_origin
        s.eval("__t.follow()")
        s.prepare_hide()
        self.game_pid = self.find_page_process()
        self.open_floor()
        # The window's width beside its viewport's, and so the zoom.
        self.frame_width = self.game_window.get_geometry().width - s.eval("innerWidth") * s.dpr
        self.measure_zoom()
        self.watch = Changes(s.x.name)
        self.watch.watch("floor", self.floor_rect)
        self.watch_clock()
        self.offset = self.calibrate(lambda js: s.eval(js))
        self.floor_origin = self.in_floor("window.parry.origin")
        self.floor_offset = self.calibrate(lambda js: self.in_floor(js))
        if self.reads:
            s.eval(READS)

    def find_page_process(self):
        """The content process of the game's page: the one that spends the
        CPU of a busy loop run in it."""
        before = browsers.process_tree(self.s.root_pid())
        self.s.eval("(() => { const end = performance.now() + 700; while (performance.now() < end); })()")
        after = browsers.process_tree(self.s.root_pid())
        spent = sorted(((after[p][1] - before[p][1], p) for p in after if p in before), reverse=True)
        ticks, pid = spent[0]
        if ticks * 1000 / os.sysconf("SC_CLK_TCK") < 350:
            raise Failure(f"no process of {self.engine}'s spent the page's busy loop: {spent[:3]}")
        browsers.log(f"{self.engine}: the game's page runs in pid {pid} ({after[pid][0]})")
        return pid

    def open_floor(self):
        s = self.s
        if self.engine == "firefox":
            self.floor_context = s.conn.call("browsingContext.create", {"type": "window"})["context"]
            s.conn.call("browsingContext.navigate", {"context": self.floor_context, "url": self.floor_url,
                                                     "wait": "complete"}, timeout=60)
        else:
            self.game_handle = s.driver.current_window_handle
            s.driver.switch_to.new_window("window")
            self.floor_handle = s.driver.current_window_handle
            s.driver.set_window_rect(1250, 0, 700, 500)
            if self.engine == "chromium":
                s.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SOAK_HELPERS})
            s.driver.get(self.floor_url)
            s.driver.switch_to.window(self.game_handle)
        self.in_floor("""new Promise(r => { const p = () => window.parry ? r(1) : setTimeout(p, 10); p(); })""")
        if self.engine == "webkit":  # its driver runs nothing before a page's own scripts
            self.in_floor(f"(() => {{ {SOAK_HELPERS} }})()")
        # Placed clear of the game's window (no window manager does it).
        d = s.x.display
        deadline = time.monotonic() + 30
        while True:
            found = [w for w, name in x_windows(d) if "Floor" in name]
            if found:
                break
            if time.monotonic() > deadline:
                raise Failure(f"no window of the floor page among {[n for _, n in x_windows(d) if n]}")
            time.sleep(0.1)
        top = found[0]
        if self.engine == "firefox":
            top.configure(x=1250, y=0, width=700, height=500)
            d.sync()
            time.sleep(1)
        self.floor_rect = place(d, top)
        games = [w for w, name in x_windows(d) if "Parry" in name]
        if not games:
            raise Failure(f"no window of the game among {[n for _, n in x_windows(d) if n]}")
        self.game_window = games[0]
        game_rect = [place(d, w) for w in games]
        browsers.log(f"{self.engine}: floor window at {self.floor_rect}, game's at {game_rect}")
        if self.floor_rect[0] < 1200:
            raise Failure(f"the floor's window stays at {self.floor_rect}, over the game's")

    def in_floor(self, js):
        s = self.s
        if self.engine == "firefox":
            res = s.conn.call("script.evaluate", {"expression": f"Promise.resolve().then(() => ({js}))"
                                                  ".then(v => JSON.stringify(v === undefined ? null : v))",
                                                  "target": {"context": self.floor_context},
                                                  "awaitPromise": True}, timeout=60)
            return json.loads(res["result"]["value"])
        s.driver.switch_to.window(self.floor_handle)
        try:
            return s.eval(js)
        finally:
            s.driver.switch_to.window(self.game_handle)

    def calibrate(self, evaluate):
        """The X server's ms less the page's performance.now(), from the call
        that came back quickest of several."""
        best = None
        for _ in range(15):
            t0 = mono_ms()
            now = evaluate("performance.now()")
            t1 = mono_ms()
            if best is None or t1 - t0 < best[0]:
                best = (t1 - t0, (t0 + t1) / 2 - now)
        browsers.log(f"{self.engine}: page clock to X clock within {best[0] / 2:.1f} ms")
        return best[1]

    def watch_clock(self):
        """Watches the game's canvas where it now lies on the screen."""
        x0, y0 = self.screen_of(0, 0)
        x1, y1 = self.screen_of(GAME_W, GAME_H)
        self.watch.watch("game", [x0 + 1, y0 + 1, max(1, x1 - x0 - 2), max(1, y1 - y0 - 2)])

    # --- The monkey.
    def screen_of(self, tx, ty):
        """The screen pixel of a twips point, at the zoom the window shows."""
        x, y = self.s.css(tx, ty)
        return (int(self.viewport_origin[0] + x * self.zoom), int(self.viewport_origin[1] + y * self.zoom))

    def click(self, x, y, button=1, times=1):
        xs = self.s.x
        xs.move(x, y)
        time.sleep(self.rng.uniform(0.01, 0.05))
        for i in range(times):
            if i:
                time.sleep(self.rng.uniform(0.05, 0.15))
            xs.button(button, True)
            time.sleep(self.rng.uniform(0.03, 0.12))
            xs.button(button, False)

    def inside(self, rect):
        x, y, w, h = rect
        return (x + self.rng.uniform(0.15, 0.85) * w, y + self.rng.uniform(0.15, 0.85) * h)

    def off_targets(self):
        while True:
            tx, ty = self.rng.uniform(30, GAME_W - 30), self.rng.uniform(30, GAME_H - 30)
            if not any(x - 30 <= tx < x + w + 30 and y - 30 <= ty < y + h + 30
                       for x, y, w, h in list(TARGETS.values()) + LABELS):
                return tx, ty

    def act(self):
        r = self.rng
        kinds = ["target"] * 40 + ["target other button"] * 4 + ["off"] * 12 + ["double-click"] * 7 + \
            ["clock"] * 8 + ["hide"] * 3 + ["resize"] * 4 + ["zoom"] * 3 + ["idle"] * 10
        if self.only:
            kinds = [k for k in kinds if k in self.only] or ["idle"]
        kind = r.choice(kinds)
        self.record["actions"][kind] = self.record["actions"].get(kind, 0) + 1
        if kind == "target":
            self.click(*self.screen_of(*self.inside(TARGETS[r.choice(list(TARGETS))])))
        elif kind == "target other button":
            self.click(*self.screen_of(*self.inside(TARGETS[r.choice(list(TARGETS))])), button=r.choice([2, 3]))
        elif kind == "off":
            self.click(*self.screen_of(*self.off_targets()), button=r.choice([1, 1, 1, 3]))
        elif kind == "double-click":
            self.click(*self.screen_of(*self.off_targets()), times=2)
        elif kind == "clock":
            self.click(*self.screen_of(*self.inside(CLOCK)))
        elif kind == "hide":
            with self.transition("hide"):
                self.s.hide()
                time.sleep(r.uniform(0.3, 4))
                self.s.show()
                self.remeasure()
        elif kind == "resize":
            self.resize(r.randint(560, 1200), r.randint(420, 900))
        elif kind == "zoom":
            # The browser's zoom, as a player sets it from the keyboard: in
            # Chromium and Firefox it is the page's device pixel ratio.
            with self.transition("zoom"):
                self.keys("Control_L", r.choice(["equal", "equal", "minus", "minus", "0"]))
                self.remeasure(wait_for="ratio")
        time.sleep(min(3, r.expovariate(1 / 0.6)) + 0.1)

    def keys(self, *names):
        from Xlib import XK
        xs = self.s.x
        # Keys go to the window with the focus: no window manager gives it.
        xs.display.set_input_focus(self.game_window, xs.X.RevertToParent, xs.X.CurrentTime)
        codes = [xs.display.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]
        for c in codes:
            xs.xtest.fake_input(xs.display, xs.X.KeyPress, c)
        for c in reversed(codes):
            xs.xtest.fake_input(xs.display, xs.X.KeyRelease, c)
        xs.display.sync()

    def resize(self, w, h):
        """The game's window resized from outside, as a window manager does."""
        with self.transition("resize"):
            self.game_window.configure(width=w, height=h)
            self.s.x.display.sync()
            self.remeasure(wait_for="size")

    def remeasure(self, wait_for=None):
        """Where the game now lies on the screen, once the page has laid
        itself out again (for a new size or ratio, within 5 s: a zoom at its
        limit changes nothing)."""
        s = self.s
        if wait_for:
            s.eval(f"""new Promise(resolve => {{
                const c = document.getElementById('parry'), box = c.getBoundingClientRect();
                const was = {json.dumps([s.box[2], s.dpr])}, end = performance.now() + 5000;
                const poll = () => {{
                  const r = c.getBoundingClientRect();
                  if ((Math.abs(r.width - was[0]) > 0.01 || devicePixelRatio !== was[1])
                      && Math.abs(r.width * devicePixelRatio - c.width) < 0.5 || performance.now() > end)
                    return requestAnimationFrame(() => resolve(true));
                  requestAnimationFrame(poll);
                }};
                poll();
              }})""")
        s.measure()
        self.measure_zoom()
        if wait_for == "ratio":
            browsers.log(f"{self.engine}: zoomed to ratio {s.dpr}, {self.zoom:.3f} screen pixels a CSS pixel")
        self.watch_clock()

    def measure_zoom(self):
        """Screen pixels a CSS pixel: the viewport's width on the screen over
        its width in CSS pixels. In Chromium and Firefox that is the device
        pixel ratio; WebKit's zoom leaves the ratio at 1."""
        width = self.game_window.get_geometry().width - self.frame_width
        self.zoom = width / self.s.eval("innerWidth")

    class _Transition:
        def __init__(self, soak, kind):
            self.soak, self.kind = soak, kind

        def __enter__(self):
            self.start = mono_ms()

        def __exit__(self, *exc):
            self.soak.record["transitions"].append([self.kind, self.start, mono_ms()])

    def transition(self, kind):
        """A change of the game's place on the screen: ticks due meanwhile are
        not timed (their count may be drawn where the watch no longer looks)."""
        return self._Transition(self, kind)

    # --- What the page tells.
    def poll(self):
        rec, s = self.record, self.s
        t0 = mono_ms()
        try:
            got = s.eval(POLL % (self.received, len(rec["bursts"])), timeout=20)
        except (Failure, Inconclusive) as e:
            if isinstance(e, Inconclusive) and "lost a script's result" in str(e):
                # WebKitWebDriver's fault, not the page's: what the page kept
                # comes with the next take.
                browsers.log(f"{self.engine}: {e}")
                return
            rec["unanswered"].append([t0, mono_ms(), str(e)])
            browsers.log(f"{self.engine}: the page did not answer: {e}")
            self.stacks(str(e))
            return
        self.received = got["serial"]
        took = mono_ms() - t0
        if took > 5000:
            rec["unanswered"].append([t0, mono_ms(), f"answered after {took:.0f} ms"])
        for k in ("presses", "clicks", "arms", "draws", "visibility", "errors", "warnings"):
            rec[k].extend(got[k])
        rec["bursts"].extend(got["bursts"])
        if got["blows"]:
            rec["rounds"][str(got["blows"][0][1])] = True
        for blow, at, blocked in got["blows"]:
            rec["blows"][str(at)] = [blow, at, blocked]
        self.console()

    def stacks(self, why):
        """Where the page's process and the browser's first process stood
        while the page did not answer: every thread's native stack (gdb),
        for the first few times."""
        if len(self.record["stacks"]) >= 3:
            return
        got = {"t": mono_ms(), "why": why}
        for label, pid in (("page", self.game_pid), ("browser", self.s.root_pid())):
            try:
                r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                                    "-ex", "thread apply all bt 20"], capture_output=True, text=True, timeout=180)
                got[label] = r.stdout[-200000:]
            except (OSError, subprocess.TimeoutExpired) as e:
                got[label] = f"no stacks: {e}"
        self.record["stacks"].append(got)
        browsers.log(f"{self.engine}: stacks taken ({len(got.get('page', ''))} characters for the page)")

    def console(self):
        rec, s = self.record, self.s
        if self.engine == "chromium":
            for entry in s.driver.get_log("browser"):
                (rec["errors"] if entry["level"] == "SEVERE" else rec["warnings"]).append(
                    f"{entry['source']}: {entry['message']}")
        elif self.engine == "firefox":
            events, s.conn.events = s.conn.events, []
            for ev in events:
                if ev.get("method") == "log.entryAdded":
                    p = ev["params"]
                    frames = (p.get("stackTrace") or {}).get("callFrames") or [{}]
                    where = frames[0].get("url") or "no script"
                    text = p.get("text") or ""
                    (rec["errors"] if p.get("level") == "error" else rec["warnings"]).append(
                        f"{p.get('type')}: {text} ({where}, {(p.get('source') or {}).get('context')})")

    def sample_memory(self, at):
        s = self.s
        m = {"t": at, "rss_kb": rss_kb(self.game_pid),
             "all_rss_kb": sum(rss_kb(p) or 0 for p in browsers.process_tree(s.root_pid()))}
        try:
            if self.engine == "chromium":
                # Counted after a collection, so that garbage not yet
                # collected (listeners of nodes gone) is not counted.
                s.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
                heap = s.driver.execute_cdp_cmd("Runtime.getHeapUsage", {})
                dom = s.driver.execute_cdp_cmd("Memory.getDOMCounters", {})
                m.update(heap_used=heap["usedSize"], heap_total=heap["totalSize"], nodes=dom["nodes"],
                         listeners=dom["jsEventListeners"], documents=dom["documents"])
            else:
                m["nodes"] = s.eval("document.getElementsByTagName('*').length", timeout=20)
            m["canvases"] = s.eval("document.getElementsByTagName('canvas').length", timeout=20)
        except (Failure, Inconclusive) as e:
            m["error"] = str(e)
            self.record["calls_failed"].append(str(e))
        self.record["memory"].append(m)
        if at >= getattr(self, "next_note", 0):
            self.next_note = at + 300
            browsers.log(f"{self.engine}: {at / 60:.0f} min: page RSS {m['rss_kb']} kB, "
                         f"{len(self.record['unanswered'])} calls unanswered, {len(self.record['errors'])} errors")

    # --- The run.
    def run(self):
        start = time.monotonic()
        self.record["started_ms"] = mono_ms()
        end = start + self.seconds
        next_poll = next_mem = start
        next_resize = start + (self.resize_every or self.seconds * 2)
        while time.monotonic() < end:
            now = time.monotonic()
            if now >= next_poll:
                self.poll()
                next_poll = now + 1.5
            if now >= next_mem:
                self.sample_memory(now - start)
                next_mem += self.mem_every
            try:
                if now >= next_resize:
                    # What leaks, leaks at a change of size or ratio: in a
                    # short run they come often.
                    next_resize = now + self.resize_every
                    self.record["actions"]["resize"] = self.record["actions"].get("resize", 0) + 1
                    self.resize(self.rng.randint(560, 1200), self.rng.randint(420, 900))
                self.act()
            except Unsupported as e:
                browsers.log(f"{self.engine}: {e}")
            except Inconclusive as e:
                if "lost a script's result" in str(e):
                    browsers.log(f"{self.engine}: {e}")
                    continue
                # Firefox's page process asleep on a lock: the freeze looked for.
                self.record["unanswered"].append([mono_ms(), mono_ms(), f"during an action: {e}"])
                browsers.log(f"{self.engine}: {e}")
                self.stacks(str(e))
            except Failure as e:
                # A driver call the page left unanswered is a finding, not the
                # end of the soak.
                self.record["unanswered"].append([mono_ms(), mono_ms(), f"during an action: {e}"])
                browsers.log(f"{self.engine}: {e}")
                self.stacks(str(e))
        self.sample_memory(time.monotonic() - start)
        # What the page holds, taken.
        time.sleep(1.5)
        self.poll()
        self.record["ended_ms"] = mono_ms()
        self.record["floor_errors"] = self.in_floor("__t.take(0).errors")
        if self.watch.failed:
            raise Failure(f"the screen watch stopped: {self.watch.failed}")
        self.record["game_changes"] = self.watch.take("game")
        self.record["game_noticed"] = self.watch.take_noticed("game")
        self.record["floor_changes"] = self.watch.take("floor")
        self.record["offset"], self.record["floor_offset"] = self.offset, self.floor_offset
        self.record["floor_origin"] = self.floor_origin
        self.record["game_pid"] = self.game_pid

    def close(self):
        for thing in (self.watch, self.s, self.floor_server, self.pulse):
            if thing:
                try:
                    thing.close()
                except Exception as e:
                    browsers.log(f"closing: {e}")
        shutil.rmtree(self.work, ignore_errors=True)


# --- Judging the record.
def stretches(seconds):
    """The warm-up, and the length of the two stretches whose memory is
    compared: the one right after it and the last."""
    return min(60.0, 0.3 * seconds), min(60.0, 0.2 * seconds)


def first_at_or_after(changes, t, i=0):
    while i < len(changes) and changes[i] < t:
        i += 1
    return i


def game_dues(arms, draws):
    """The wake-ups that were due, not armed anew before, and drew a frame
    (a wake that changes no pixel draws none): page ms; and how many drew
    nothing."""
    arms, draws = sorted(arms), sorted(draws)
    out, blank, last = [], 0, None
    for i, (armed, due) in enumerate(arms):
        if due < 0 or last == due:
            continue
        later = next((a for a in arms[i + 1:] if a[1] != due), None)
        if later is None or later[0] >= due - 0.5:
            last = due
            # The wake draws its frame, then arms the next.
            j = first_at_or_after(draws, due - 0.5)
            if j < len(draws) and (later is None or draws[j] <= later[0] + 0.5):
                out.append(due)
            else:
                blank += 1
    return out, blank


def lateness(dues_x, changes, transitions, started, ended, draws=None, noticed=None):
    """[(X ms due, ms late)] of each tick timed, and [(X ms due, ms late or
    None)] of those left out because the game's place changed around them.
    A tick's frame is on the screen at the first change of its pixels after
    its due time; where the page says when it drew (DRAWS), also at the
    first damage NOTICED after that: a frame may change no pixel (a blocked
    blow's flash, shown as nothing, is such a frame). And [(X ms due, ms the
    page drew it late)] of those whose frame the screen never showed before
    the next: those are timed only by when the page drew them."""
    timed, left_out, unseen = [], [], []
    spans = sorted((a, b) for _, a, b in transitions)
    for d in sorted(dues_x):
        if d < started or d > ended - 1500:
            continue
        i = first_at_or_after(changes, d - 4)  # the X clock may tick coarsely
        seen = changes[i] if i < len(changes) else None
        if draws is not None:
            j = first_at_or_after(draws, d - 1)
            k = first_at_or_after(noticed, draws[j] - 4) if j < len(draws) else len(noticed)
            if k < len(noticed) and (seen is None or noticed[k] < seen):
                seen = noticed[k]
            # Nothing on the screen until the page drew again: a frame that
            # changed no pixel, which the screen cannot time. Only the page's
            # own drawing tells how late it was.
            if j + 1 < len(draws) and (seen is None or seen > draws[j + 1] + 1):
                unseen.append((d, draws[j] - d))
                if draws[j] - d > LATE_MS:
                    timed.append((d, draws[j] - d))
                continue
        late = None if seen is None else seen - d
        disturbed = any(a - 50 <= d <= b + 200 or (seen is not None and d < a <= seen) for a, b in spans)
        (left_out if disturbed or seen is None else timed).append((d, late))
    return timed, left_out, unseen


def median_in(samples, key, lo, hi):
    vals = [m[key] for m in samples if lo <= m["t"] <= hi and m.get(key) is not None]
    return statistics.median(vals) if vals else None


def judge(rec):
    """Prints the figures; returns the goals missed."""
    e = rec["engine"]
    missed = []
    out = {}
    started, ended = rec["started_ms"], rec["ended_ms"]

    # Ticks on the screen.
    drew, blank = game_dues(rec["arms"], rec["draws"])
    dues = [d + rec["offset"] for d in drew]
    out["game_wakes_drawing_nothing"] = blank
    timed, left_out, unseen = lateness(dues, rec["game_changes"], rec["transitions"], started + 2000, ended,
                               sorted(t + rec["offset"] for t in rec["draws"]), rec.get("game_noticed", []))
    fo = rec["floor_origin"]
    floor_dues = [fo + k * 1000 + rec["floor_offset"] for k in range(1, int((ended - fo) / 1000) + 2)]
    floor_timed, _, _ = lateness(floor_dues, rec["floor_changes"], [], started + 2000, ended)
    for name, ticks in (("game", timed), ("floor", floor_timed)):
        lates = [late for _, late in ticks]
        out[f"{name}_ticks"] = len(ticks)
        out[f"{name}_late_ticks"] = sum(late > LATE_MS for late in lates)
        out[f"{name}_late_max_ms"] = round(max(lates), 1) if lates else None
        out[f"{name}_late_median_ms"] = round(statistics.median(lates), 1) if lates else None
        for d, late in ticks:
            if late > LATE_MS:
                why = ""
                if name == "game":
                    # What the page did against what the screen showed.
                    drawn = [t + rec["offset"] for t in rec["draws"] if d - 1 <= t + rec["offset"] <= d + late]
                    noticed = [t for t in rec.get("game_noticed", []) if d - 4 <= t <= d + late]
                    why = (f" (drawn {', '.join(f'{t - d:+.0f}' for t in drawn) or 'never'} ms from its due time;"
                           f" damage noticed at {', '.join(f'{t - d:+.0f}' for t in noticed) or 'none'})")
                browsers.log(f"{e}: {name} tick due at {(d - started) / 1000:.1f} s came {late:.0f} ms late{why}")
    out["game_ticks_left_out"] = len(left_out)
    out["game_ticks_unseen"] = len(unseen)
    worst_out = max((late for _, late in left_out if late is not None), default=None)
    out["game_left_out_late_max_ms"] = None if worst_out is None else round(worst_out, 1)
    if not timed or not floor_timed:
        missed.append(f"no ticks timed (game {len(timed)}, floor {len(floor_timed)})")
    else:
        floor_max = out["floor_late_max_ms"]
        if out["game_late_max_ms"] > max(LATE_MS, floor_max):
            missed.append(f"a tick's frame came {out['game_late_max_ms']:.0f} ms late, the floor's at most "
                          f"{floor_max:.0f} ms")
    if worst_out is not None and worst_out > 5000:
        missed.append(f"a tick around a change of place came {worst_out:.0f} ms late")

    # Memory.
    mem = rec["memory"]
    warmup, window = stretches(rec["seconds"])
    w0, w1 = warmup, warmup + window
    l0, l1 = rec["seconds"] - window, rec["seconds"] + 60
    for key in ("rss_kb", "all_rss_kb", "heap_used", "nodes", "listeners", "canvases"):
        a, b = median_in(mem, key, w0, w1), median_in(mem, key, l0, l1)
        if a is None or b is None:
            continue
        out[f"{key}_start"], out[f"{key}_end"] = a, b
        growth = 100 * (b - a) / a if a else 0
        out[f"{key}_growth_pct"] = round(growth, 2)
        # All the browser's processes' RSS is only told: the browser starts
        # a process for a tab as it first shows it.
        # Under ten minutes, what the warm-up of code and caches adds is as
        # large as what a leak adds: such a run judges only counts.
        if key in ("rss_kb", "heap_used") and growth >= GROWTH_PCT and rec["seconds"] >= 600:
            missed.append(f"{key} grew {growth:.1f} % ({a:.0f} to {b:.0f})")
        if key in ("listeners", "canvases") and b > a:
            missed.append(f"{key} grew from {a:.0f} to {b:.0f}")
    errors_mem = [m["error"] for m in mem if "error" in m]
    if errors_mem:
        browsers.log(f"{e}: memory samples the page did not answer: {errors_mem[:3]}")

    # The console.
    # Firefox also logs an error that one of the soak's own calls into the
    # page threw and the soak took back (seen once: both counts of a memory
    # sample, "Permission denied to access property", in one of some 80
    # runs): the soak's, not the page's.
    def soaks_own(x):
        text = x.split(": ", 1)[-1].rsplit(" (", 1)[0]
        return any(text and text in f for f in rec.get("calls_failed", []))
    # And an error from no script that comes alike in more than one window
    # (seen on a fresh Debian 12, in the game's and the floor's at the
    # start) is the browser's: the page runs in one.
    def contexts(x):
        text = x.rsplit(" (", 1)[0]
        return {y.rsplit(", ", 1)[-1] for y in rec["errors"] if y.rsplit(" (", 1)[0] == text}

    def browsers_own(x):
        return "(no script, " in x and len(contexts(x)) > 1
    errors = [x for x in rec["errors"] if not soaks_own(x) and not browsers_own(x)] + \
        [f"floor: {x}" for x in rec["floor_errors"]]
    out["console_errors"] = len(errors)
    out["console_warnings"] = len(rec["warnings"])
    for x in errors[:10]:
        browsers.log(f"{e}: console error: {x[:300]}")
    for x in rec["warnings"][:5]:
        browsers.log(f"{e}: console warning: {x[:300]}")
    if errors:
        missed.append(f"{len(errors)} console errors, the first: {errors[0][:200]}")

    # The game's own count.
    blows = sorted(rec["blows"].values(), key=lambda b: b[1])
    presses = [p for p in rec["presses"] if p["game"] is not None and p["button"] == 0 and p["tx"] is not None]
    wrong = []
    decided_blocks = undecided = 0

    def on(p, rect, margin):
        x, y, w, h = rect
        return x + margin <= p["tx"] < x + w - margin and y + margin <= p["ty"] < y + h - margin

    m = 30  # twips and ms of doubt at an edge
    for i, (blow, at, blocked) in enumerate(blows):
        rect = TARGETS[blow]
        certain = [p for p in presses if on(p, rect, m) and at - 1000 + m < p["game"] < at - m]
        if certain:
            if all(p["handledGame"] >= at for p in certain):
                undecided += 1  # no page can count a press it was given after the tick
            else:
                decided_blocks += 1
                if not blocked:
                    wrong.append(f"the {blow} at {at} ms landed though pressed at "
                                 f"{min(p['game'] for p in certain):.0f} ms")
        if blocked:
            since = blows[i - 1][1] if i else at - 1000
            if not any(on(p, rect, -m) and since - m <= p["game"] <= at + m for p in presses):
                wrong.append(f"the {blow} at {at} ms was blocked with no press on its target")
    landed = {at for _, at, blocked in blows if not blocked}
    first_blow = blows[0][1] if blows else None
    bursts = [b for b in rec["bursts"] if first_blow is not None and b >= first_blow]
    # A round's last blows may go unseen: the next round's list can replace
    # its own between two polls. A burst after the last blow seen of its
    # round, before the next round's first, is not judged.
    firsts = sorted(float(k) for k in rec["rounds"])
    seen_ats = [at for _, at, _ in blows]

    def unseen_end(b):
        k = max((f for f in firsts if f <= b), default=None)
        later = min((f for f in firsts if f > b), default=None)
        last = max((at for at in seen_ats if (k is None or at >= k) and (later is None or at < later)), default=None)
        return last is not None and b > last and later is not None
    for b in bursts:
        if b not in landed and not unseen_end(b):
            wrong.append(f"a burst at {b} ms with no blow landed then")
    last_seen = blows[-1][1] if blows else None
    for at in sorted(landed):
        if at not in rec["bursts"] and at <= (last_seen or 0):
            wrong.append(f"the blow landed at {at} ms sounded no burst")
    # A double-click while the round is over (nothing armed, the page shown)
    # starts the next: a wake-up is armed after it.
    arms = sorted(rec["arms"])
    vis = sorted((t, st) for st, t in rec["visibility"])
    no_round = 0
    for c in rec["clicks"]:
        t = c["handled"]
        # Only one on the window starts a round: a label takes its own (a
        # target's two quick presses make one too).
        where = c if c.get("tx") is not None else next(
            (p for p in reversed(rec["presses"]) if p["handled"] <= t and p["tx"] is not None), None)
        if where is None or any(on(where, rect, -m) for rect in list(TARGETS.values()) + LABELS):
            continue
        before = [a for a in arms if a[0] < c["stamp"]]
        shown = all(st == "visible" for st in [st for vt, st in vis if vt < t][-1:])
        after = [a for a in arms if t - 1 <= a[0] <= t + 3000]
        if before and before[-1][1] < 0 and shown and not any(a[1] >= 0 for a in after):
            no_round += 1
            wrong.append(f"a double-click at {c['game']:.0f} ms, the round over, started none")
    out["blows"] = len(blows)
    out["blows_blocked"] = sum(b[2] for b in blows)
    out["presses_on_targets_decided"] = decided_blocks
    out["presses_undecided"] = undecided
    out["rounds"] = len(rec["rounds"])
    out["count_disagreements"] = len(wrong)
    for w in wrong[:10]:
        browsers.log(f"{e}: count: {w}")
    if wrong:
        missed.append(f"the game's count disagrees with the presses: {wrong[0]}")
    out["unanswered"] = len(rec["unanswered"])
    if rec["unanswered"]:
        a, b, why = rec["unanswered"][0]
        missed.append(f"the page left {len(rec['unanswered'])} calls unanswered, the first at "
                      f"{(a - started) / 1000:.0f} s: {why[:200]}")
    for a, b, why in rec["unanswered"][:10]:
        browsers.log(f"{e}: unanswered from {(a - started) / 1000:.1f} s for {(b - a) / 1000:.1f} s: {why[:400]}")
    out["actions"] = rec["actions"]
    for k, v in out.items():
        print(f"soak_{e}_{k}={v}", flush=True)
    return missed


def soak_engine(engine, args, seed):
    """0 when every goal holds, 1 when one is missed, None when too busy to
    decide, 77 when the engine's driver cannot."""
    soak = Soak(engine, args.site, args.seconds, args.reads, seed, args.resize_every,
                args.only and args.only.split(","))
    try:
        soak.start()
        soak.run()
    except Unsupported as e:
        print(f"SKIP: {engine}: {e}")
        return 77
    except Exception:
        if soak.s:
            browsers.screenshot_on_failure(soak.s, os.path.abspath(f"parry-soak-{engine}.png"))
        raise
    finally:
        # Whatever ended it, ctest's timeout among them: the browser and the
        # servers run in sessions of their own.
        soak.close()
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, f"soak-{engine}.json"), "w") as f:
            json.dump(soak.record, f)
    missed = judge(soak.record)
    for m in missed:
        print(f"FAIL: {engine}: {m}", file=sys.stderr)
    return 1 if missed else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("site", nargs="?")
    p.add_argument("engines", nargs="*", metavar="ENGINE")
    p.add_argument("--seconds", type=float, default=3600)
    p.add_argument("--short", action="store_true",
                   help="the short form: 25 s, with the viewport resized or zoomed every 3 s")
    p.add_argument("--resize-every", type=float, default=None)
    p.add_argument("--only", metavar="KINDS", help="plays only these kinds of input (target, target other button, "
                   "off, double-click, clock, hide, resize, zoom, idle), comma-separated: to tell what a leak follows")
    p.add_argument("--load", type=int, default=2)
    p.add_argument("--reads", action="store_true")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--out")
    p.add_argument("--judge", metavar="RECORD", help="judges a record kept by --out again, and plays nothing")
    args = p.parse_args()
    if args.judge:
        with open(args.judge) as f:
            rec = json.load(f)
        missed = judge(rec)
        for m in missed:
            print(f"FAIL: {rec['engine']}: {m}", file=sys.stderr)
        return 1 if missed else 0
    if args.short:
        args.seconds, args.resize_every = 25, args.resize_every or 3
    if not args.site:
        p.error("a site to play")
    if any(e not in browsers.ENGINES for e in args.engines):
        p.error(f"engines are {', '.join(browsers.ENGINES)}")
    if not os.path.isfile(os.path.join(args.site, "index.html")):
        print(f"FAIL: no page at {args.site}", file=sys.stderr)
        return 2
    browsers.exit_on_term()
    seed = args.seed if args.seed is not None else int(time.time())
    print(f"soak_seed={seed}", flush=True)
    loaders = [subprocess.Popen(["sha256sum", "/dev/zero"], stdout=subprocess.DEVNULL) for _ in range(args.load)]
    worst = 0
    try:
        for engine in args.engines or browsers.ENGINES:
            rc = soak_engine(engine, args, seed)
            print(f"{'ok' if rc == 0 else 'SKIP' if rc == 77 else 'FAIL'}: {engine} soak", flush=True)
            worst = max(worst, rc) if rc != 77 else worst or 77
    finally:
        for proc in loaders:
            proc.kill()
            proc.wait()
    return worst


if __name__ == "__main__":
    sys.exit(main())
