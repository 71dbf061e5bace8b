#!/usr/bin/python3
"""The web page's figures in Chromium, Firefox and WebKit, each beside a floor
page measured in the same browser and the same run. Prints "key=value" lines
for bench/run's table; the keys of one engine and viewport start with
web_<engine>_<size>_ (size: own, the game at its own 335x239; fit, the game
fitted to a 1920x1080 viewport, about 1.6 million pixels a frame; 4k, fitted
to 3840x2160, four times as many). An engine and size it could not measure
prints web_<engine>_<size>_error=<why>, and the others still run.

Usage: web_bench.py SITE LOADS ROUNDS [--wayland TOOLS] [ENGINE...]
  LOADS   start-ups of the page and of the floor page, taken in turn
  ROUNDS  page loads played for the tick error and the judged presses
  --wayland TOOLS
          each browser a native client of a headless Wayland compositor at
          60 Hz instead (tests/e2e/web/harness/wayland_screen.py, the tests' Wayland
          tools from the folder TOOLS), its window as the compositor tiles
          it on a 1280x1024 output: the first frame, the ticks and the
          judged presses, keys web_<engine>_wayland_

Each browser is a real window under Xvfb (tests/e2e/web/harness/), and
every press a real X press.
- Load to first frame: navigation start to the first animation frame whose
  canvas shows the dark-blue back and the grey head, on a first visit (each
  load from a new origin: no cache, no service worker), beside a page that
  draws one caption on a canvas fitted the same way.
- Page weight: every file of the site, each compressed with gzip -9, beside
  the floor page.
- Tick error: when the frame that shows each second's count is drawn
  (TICK_WATCH), against the load tick's grid (median of the ticks run with
  no target shown, largest, and drift: the last five ticks of a round
  against its first five, each against the time it was armed for), beside a
  bare setTimeout chain armed the same way (each wake from the due time,
  never from the last wake) that draws its count at the same place. Ticks
  run while a target shows wait 8 ms for presses on their way: their median
  against the grid, and against the time they were armed for.
- CPU per second of play (own and 4k): the CPU time of the browser's
  processes from /proc over CPU_SECONDS of a round, from 2 s into it, with
  the game, with the floor page, and with an empty page of the same size;
  the game's and the floor's figures are given less the empty page's.
- Presses judged right: a target pressed 1-30 ms before or after its blow's
  tick while a timer of the page's own keeps its thread busy from 40 ms
  before the tick to 0-300 ms after it. Right: blocked if made before the
  tick, landed if after (the page's record of sounded blows). Beside it, the
  share that judging at handling time would get right: blocked only if
  handled before the tick.
"""

import gzip
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

from harness import pagejs
from harness.engines import ENGINES, session
from harness.procs import exit_on_term, log
from harness.scene import BLOWS, BLUE, GREY, rect
from harness.server import FileServer

# The viewports: one where the game fits at its own 335x239 (WebKit's window
# is never narrower than 447 CSS pixels), a desktop's, and a 4K screen's.
SIZES = {"own": (447, 239), "fit": (1920, 1080), "4k": (3840, 2160)}
# What is measured at each: the first frame and the presses where they have
# goals, the CPU where the game's cost at 4K is set against its own size's.
FIRST_FRAME_SIZES = ("own", "fit")
JUDGE_SIZES = ("own", "fit")
CPU_SIZES = ("own", "4k")
CPU_SECONDS = 8
EMPTY_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Empty</title>
<style>html,body{margin:0;height:100%;background:#202020}</style></head><body></body></html>
"""

# The floor: one Cyrillic caption on a canvas fitted to the viewport as the
# game's is, and a bare setTimeout chain that writes its count where the
# game's clock is (the harness's floor page, which the soak plays too).
FLOOR_PAGE = pagejs.load("floor.html")
FLOOR_SCRIPT = pagejs.load("floor.js")

# Records in __first the performance.now() of the first animation frame whose
# canvas shows the given points (twips, colour within 2), placed at the scale
# the canvas is drawn at: its width over the game's 335 pixels.
FIRST_FRAME = """
(() => {
  const want = %s;
  const frame = () => {
    const c = document.getElementById('parry');
    if (c && c.width > 0) {
      const g = c.getContext('2d'), k = c.width / 335 / 15;
      if (want.every(([x, y, col]) => {
            const d = g.getImageData(Math.floor(x * k), Math.floor(y * k), 1, 1).data;
            return col.every((v, i) => Math.abs(d[i] - v) <= 2); })) {
        window.__first = performance.now();
        return;
      }
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();
"""

# Times each tick's frame: the page's own drawing is followed (the game's
# through window.parry.on, the floor's draw wrapped), and the first frame
# drawn from half a second before each second of the grid is that tick's (a
# floor's timer, its delay cut to whole ms, may fire a hair early); the
# pixels it draws can be read the moment it returns. No watcher runs
# meanwhile: a page that keeps posting itself messages across a tick (as a
# reader of the canvas polling on every turn of the task loop does) holds
# Firefox's timers back (docs/notes/firefox-held-timers.md).
TICK_WATCH = """
new Promise(resolve => {
  const origin = window.parry.origin, last = %d, seen = [];
  let k = Math.max(1, Math.ceil((performance.now() - origin) / 1000)), done = false, unfollow;
  const end = () => { if (!done) { done = true; unfollow(); resolve(seen); } };
  const drawn = () => {
    const t = performance.now() - origin;
    if (t >= k * 1000 - 500) {
      seen.push([k, t - k * 1000]);
      k = Math.round(t / 1000) + 1;
      if (k > last) end();
    }
  };
  if (window.parry.on) {
    unfollow = window.parry.on('draw', drawn);
  } else {
    const inner = window.draw;
    window.draw = function (...args) { const result = inner.apply(this, args); drawn(); return result; };
    unfollow = () => { window.draw = inner; };
  }
  setTimeout(end, Math.max(0, origin + (last + 1) * 1000 + 500 - performance.now()));
})
"""

# The blows whose targets show both before and after their tick, in game ms
# of the first round: the left punch, the right punches, the low kicks.
TRIALS = [(b.at, rect(b.target)) for b in BLOWS if b.held]


def weight(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for name in files:
            with open(os.path.join(dirpath, name), "rb") as f:
                total += len(gzip.compress(f.read(), 9))
    return total


def first_frame(s, root, path):
    """Navigation start to the first frame showing the page's first-frame
    pixels, on a first visit: from an origin the browser has never seen."""
    server = FileServer(root)
    try:
        s.navigate(server.url + path, 60)
        ms = s.eval("""new Promise((resolve, reject) => { const end = performance.now() + 30000;
            const poll = () => window.__first !== undefined ? resolve(window.__first)
              : performance.now() > end ? reject(new Error('no first frame')) : setTimeout(poll, 20);
            poll(); })""", timeout=60)
        s.navigate("about:blank", 60)
    finally:
        server.close()
    return ms


# Notes each wake-up the game page arms, in ms after the load: a tick run
# while a target shows is armed to wait for input.
ARM_WATCH = """
(() => {
  window.__armed = [];
  if (window.parry.on) window.parry.on('arm', dueMs => { window.__armed.push(dueMs - window.parry.origin); });
})()
"""


def tick_errors(s, path):
    """[(tick, error against its second, ms it was armed to wait)]"""
    s.open(path)
    s.eval(ARM_WATCH)
    seen = s.eval(TICK_WATCH % 19, timeout=60)
    armed = s.eval("window.__armed")
    out = []
    for k, err in seen:
        wait = [a - k * 1000 for a in armed if 0 <= a - k * 1000 < 100]
        out.append((k, err, max(wait, default=0)))
    return out


def judged_presses(s, path, rng, out):
    """One load: the six blows pressed as described above, with real X
    presses. Appends (right, right_by_handling, stamp, handled) for each
    press made while the thread was busy, as planned."""
    s.open(path)
    for tick, target in TRIALS:
        before = rng.random() < 0.5
        offset = -rng.uniform(1, 30) if before else rng.uniform(1, 30)
        hold = rng.uniform(0, 300)
        if s.game_now() > tick - 200:
            continue  # the machine fell behind: this blow is past
        x, y, w, h = target
        s.aim(x + w // 2, y + h // 2)
        s.hold(tick - 40, tick + hold)
        s.sleep_until_game(tick + offset)
        s.press(x + w // 2, y + h // 2)
        p = s.eval("__t.presses.at(-1)")
        stamp, handled = p["stamp"] - s.origin, p["handled"] - s.origin
        busy = s.held()
        if busy is None or busy[0] > min(stamp, tick):
            continue  # not made while the thread was busy, as planned
        landed = s.eval(f"""new Promise(r => {{ const end = performance.now() + 3000;
            const poll = () => performance.now() - window.parry.origin > {tick + 300}
              || performance.now() > end ? r(window.parry.bursts.some(b => Math.abs(b.at - {tick}) < 0.5))
              : setTimeout(poll, 20);
            poll(); }})""")
        right = landed == (stamp >= tick)
        by_handling = (handled >= tick) == (stamp >= tick)
        out.append((right, by_handling, stamp - tick, handled - tick))


def cpu_per_second(s, path):
    """The browser's CPU ms per second over CPU_SECONDS, from 2 s after PATH
    loaded (the game's and the floor's time 0 is their load)."""
    if path == "empty/":
        s.navigate(s.url + path, 60)
    else:
        s.open(path)
    time.sleep(2)
    before, at = s.cpu_ms(), time.monotonic()
    time.sleep(CPU_SECONDS)
    return (s.cpu_ms() - before) / (time.monotonic() - at)


def measure(engine, size, root, loads, rounds, wayland=None):
    """The rows of one engine at one viewport size (on Wayland, the one the
    compositor gives its window)."""
    key = f"web_{engine}_{size}"
    # A window the viewport fits in, so that presses land on it.
    w, h = SIZES.get(size, (0, 0))
    s = session(engine, root, size=(max(2000, w + 100), max(1300, h + 200)),
                         screen=(max(2700, w + 200), max(2000, h + 300)), wayland=wayland)
    try:
        s.navigate(s.url + "floor/", 60)
        if not wayland:
            s.set_viewport(w, h)
        if size in FIRST_FRAME_SIZES + ("wayland",):
            first = {"": [], "_floor": []}
            for _ in range(loads):
                first[""].append(first_frame(s, root, "game/"))
                first["_floor"].append(first_frame(s, root, "floor/"))
            for name, ms in first.items():
                print(f"{key}{name}_first_frame_ms={statistics.median(ms):.3f}", flush=True)
        s.open("game/")
        print(f"{key}_canvas_px={s.canvas_w * s.canvas_h}")

        # The CPU of play: each page in turn, the least of each kept (what
        # else the machine ran can only add to a figure).
        if size in CPU_SIZES:
            cpu = {"game/": [], "floor/": [], "empty/": []}
            for _ in range(rounds):
                for path in cpu:
                    cpu[path].append(cpu_per_second(s, path))
            empty = min(cpu["empty/"])
            print(f"{key}_empty_cpu_ms_per_s={empty:.3f}")
            print(f"{key}_cpu_ms_per_s={min(cpu['game/']) - empty:.3f}")
            print(f"{key}_floor_cpu_ms_per_s={min(cpu['floor/']) - empty:.3f}", flush=True)

        # Errors against the grid. A tick run while a target shows is
        # woken 8 ms late on purpose, for presses on their way: those are
        # counted apart, and also against the time they were armed for.
        # Drift is how far the last five ticks of a round sit from its
        # first five, each against the time it was armed for.
        for name, path in (("", "game/"), ("_floor", "floor/")):
            free, held, held_wake, drifts = [], [], [], []
            for _ in range(rounds):
                seen = {k: (err, wait) for k, err, wait in tick_errors(s, path)}
                for err, wait in seen.values():
                    (held if wait > 0 else free).append(err)
                    if wait > 0:
                        held_wake.append(err - wait)
                head = [seen[k][0] - seen[k][1] for k in range(1, 6) if k in seen]
                tail = [seen[k][0] - seen[k][1] for k in range(15, 20) if k in seen]
                if head and tail:
                    drifts.append(statistics.mean(tail) - statistics.mean(head))
            errors = free + held
            if errors:
                print(f"{key}{name}_tick_median_ms={statistics.median(free or errors):.3f}")
                print(f"{key}{name}_tick_max_ms={max(errors):.3f}")
                print(f"{key}{name}_ticks={len(errors)}")
            if held:
                print(f"{key}{name}_held_tick_median_ms={statistics.median(held):.3f}")
                print(f"{key}{name}_held_wake_median_ms={statistics.median(held_wake):.3f}")
                print(f"{key}{name}_held_ticks={len(held)}")
            if drifts:
                print(f"{key}{name}_drift_ms={statistics.median(drifts):.3f}", flush=True)

        if size not in JUDGE_SIZES + ("wayland",):
            return
        rng = random.Random(18)
        trials = []
        for _ in range(rounds * 2):
            judged_presses(s, "game/", rng, trials)
        print(f"{key}_judge_trials={len(trials)}")
        if trials:
            print(f"{key}_judge_right_pct={100 * sum(t[0] for t in trials) / len(trials):.3f}")
            print(f"{key}_judge_by_handling_right_pct={100 * sum(t[1] for t in trials) / len(trials):.3f}")
        for t in trials:
            if not t[0]:
                log(f"judged wrong ({engine}, {size}): stamped {t[2]:+.1f} ms from the tick, "
                             f"handled at {t[3]:+.1f} ms")
        sys.stdout.flush()
    finally:
        s.close()


def main():
    site, loads, rounds, args, wayland = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:], None
    if args[:1] == ["--wayland"]:
        wayland, args = args[1], args[2:]
    engines = args or list(ENGINES)
    exit_on_term()
    with tempfile.TemporaryDirectory() as root:
        game, floor = os.path.join(root, "game"), os.path.join(root, "floor")
        shutil.copytree(site, game)
        os.mkdir(floor)
        with open(os.path.join(floor, "index.html"), "w") as f:
            f.write(FLOOR_PAGE)
        with open(os.path.join(floor, "floor.js"), "w") as f:
            f.write(FLOOR_SCRIPT)
        if not wayland:
            print(f"web_weight_kb={weight(site) / 1000:.3f}")
            print(f"web_floor_weight_kb={weight(floor) / 1000:.3f}")
        # The first-frame watcher, loaded before anything else of the page.
        with open(os.path.join(game, "index.html")) as f:
            page = f.read()
        with open(os.path.join(game, "index.html"), "w") as f:
            f.write(page.replace("<head>", '<head>\n<script src="first-frame.js"></script>', 1))
        for folder, want in ((game, [[75, 75, list(BLUE)], [2700, 1005, list(GREY)]]),
                             (floor, [[75, 75, list(BLUE)]])):
            with open(os.path.join(folder, "first-frame.js"), "w") as f:
                f.write(FIRST_FRAME % want)
        if not wayland:
            print(f"web_loads={loads}")
            print(f"web_rounds={rounds}")
        empty = os.path.join(root, "empty")
        os.mkdir(empty)
        with open(os.path.join(empty, "index.html"), "w") as f:
            f.write(EMPTY_PAGE)
        # One engine's failure costs only the rows of that engine and size
        # not yet printed; the reason is printed in their place.
        for engine in engines:
            for size in ["wayland"] if wayland else SIZES:
                try:
                    measure(engine, size, root, loads, rounds, wayland)
                except Exception as e:  # noqa: BLE001 - every failure is reported, and the next size goes on
                    why = " ".join(f"{type(e).__name__}: {e}".split())[:300]
                    log(f"{engine} at {size}: {why}")
                    print(f"web_{engine}_{size}_error={why}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
