#!/usr/bin/python3
"""The web page's figures in headless Chromium, each beside a floor measured
in the same run. Prints "key=value" lines for bench/run's table.

Usage: web_bench.py SITE LOADS ROUNDS
  LOADS   start-ups of the page and of the floor page, taken in turn
  ROUNDS  page loads played for the tick error and the judged presses

- Load to first frame: navigation start to the first animation frame whose
  canvas shows the dark-blue back and the grey head, on a first visit (no
  cache, no service worker), beside a page that draws one caption on a canvas
  the same size.
- Page weight: every file of the site, each compressed with gzip -9, beside
  the floor page.
- Tick error: when the clock label first shows each second's count, against
  the load tick's grid (median of the ticks run with no target shown,
  largest, and drift: the last five ticks of a round against its first five,
  each against the time it was armed for), beside a bare setTimeout chain
  armed the same way (each wake from the due time, never from the last wake)
  that draws its count at the same place. A poller on the page's own thread
  reads the label from 30 ms before each tick until it changes. Ticks run
  while a target shows wait 8 ms for presses on their way: their median
  against the grid, and against the time they were armed for.
- Presses judged right: a target pressed 1-30 ms before or after its blow's
  tick while a script keeps the page's thread busy from 40 ms before the tick
  to 0-300 ms after it. Right: blocked if made before the tick, landed if
  after (the page's record of sounded blows). Beside it, the share that
  judging at handling time would get right: blocked only if handled before
  the tick.
"""

import gzip
import os
import random
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e", "web"))
import cdp  # noqa: E402

# The floor: one Cyrillic caption on a canvas of the game's size, and a bare
# setTimeout chain that writes its count where the game's clock is.
FLOOR_PAGE = """<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>Floor</title>
<style>body{margin:0;background:#202020}canvas{display:block;margin:auto;width:335px;height:239px}</style>
</head><body><canvas id="parry"></canvas><script>
const c = document.getElementById('parry'), r = devicePixelRatio;
c.width = Math.round(335 * r); c.height = Math.round(239 * r);
const g = c.getContext('2d');
function draw(text) {
  g.fillStyle = '#0000c0'; g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#ffffff'; g.font = (18 * r) + 'px "DejaVu Sans", sans-serif'; g.textBaseline = 'top';
  g.fillText(text, 16 * r, 8 * r);
}
draw('ДОБРЫЙ ОН');
const origin = performance.now();
window.parry = { origin, bursts: [] };
let due = origin, count = 0;
function tick() {
  due += 1000; count = count === 20 ? 1 : count + 1;
  draw(String(count));
  setTimeout(tick, due + 1000 - performance.now());
}
setTimeout(tick, due + 1000 - performance.now());
</script></body></html>
"""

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

# Times each of the clock's changes: idle until 30 ms before each tick of the
# grid, then reads the label on every turn of the page's task loop (a
# MessageChannel, with no timer clamp) until it changes, for at most 500 ms.
TICK_WATCH = """
new Promise(resolve => {
  const [x, y, w, h] = %s, origin = window.parry.origin, last = %d;
  const g = document.getElementById('parry').getContext('2d');
  const read = () => g.getImageData(x, y, w, h).data;
  const same = (a, b) => { for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false; return true; };
  const seen = [], ch = new MessageChannel();
  let k = Math.max(1, Math.ceil((performance.now() - origin + 30) / 1000)), ref, from;
  const arm = () => {
    if (k > last) return resolve(seen);
    setTimeout(() => { ref = read(); from = performance.now(); ch.port2.postMessage(0); },
               Math.max(0, origin + k * 1000 - 30 - performance.now()));
  };
  ch.port1.onmessage = () => {
    const now = performance.now();
    if (!same(read(), ref)) { seen.push([k, now - origin - k * 1000]); k++; return arm(); }
    if (now - from > 500) { k++; return arm(); }
    ch.port2.postMessage(0);
  };
  arm();
})
"""

# The blows whose targets show both before and after their tick, in game ms
# of the first round: the left punch, the right punches, the low kicks.
TRIALS = [(2000, (2420, 1605, 255, 270)), (4000, (2880, 1560, 195, 315)), (6000, (2490, 3015, 285, 240)),
          (11000, (2880, 1560, 195, 315)), (14000, (2490, 3015, 285, 240)), (16000, (2880, 1560, 195, 315))]


def weight(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for name in files:
            with open(os.path.join(dirpath, name), "rb") as f:
                total += len(gzip.compress(f.read(), 9))
    return total


def first_frame(s, path, want):
    """Navigation start to the first frame showing WANT, on a first visit."""
    script = s.page.call("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_FRAME % want})["identifier"]
    s.page.call("Page.navigate", {"url": s.url + path})
    ms = s.eval("""new Promise((resolve, reject) => { const end = performance.now() + 30000;
        const poll = () => window.__first !== undefined ? resolve(window.__first)
          : performance.now() > end ? reject(new Error('no first frame')) : setTimeout(poll, 20);
        poll(); })""", timeout=60)
    s.page.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})
    s.page.call("Page.navigate", {"url": "about:blank"})
    return ms


# Notes each wake-up the game page arms (its glue's parryArm), in ms after
# the load: a tick run while a target shows is armed to wait for input.
ARM_WATCH = """
(() => {
  window.__armed = [];
  const arm = window.parryArm;
  if (arm) window.parryArm = function (dueMs) { window.__armed.push(dueMs - window.parry.origin); return arm(dueMs); };
})()
"""


def tick_errors(s, path):
    """[(tick, error against its second, ms it was armed to wait)]"""
    s.open(path)
    s.eval(ARM_WATCH)
    rect = s.rect(240, 120, 495, 375)
    seen = s.eval(TICK_WATCH % (rect, 19), timeout=60)
    armed = s.eval("window.__armed")
    out = []
    for k, err in seen:
        wait = [a - k * 1000 for a in armed if 0 <= a - k * 1000 < 100]
        out.append((k, err, max(wait, default=0)))
    return out


def judged_presses(s, path, rng, out):
    """One load: the six blows pressed as described above. Appends
    (right, right_by_handling) for each press made as planned."""
    s.open(path)
    busy_conn = s.connect()
    for tick, target in TRIALS:
        before = rng.random() < 0.5
        offset = -rng.uniform(1, 30) if before else rng.uniform(1, 30)
        hold = rng.uniform(0, 300)
        if s.game_now() > tick - 200:
            continue  # the machine fell behind: this blow is past
        s.sleep_until_game(tick - 60)
        busy_id = busy_conn.send("Runtime.evaluate", {
            "expression": f"(() => {{ const from = performance.now(); while (performance.now() < "
                          f"{s.origin + tick + hold}) {{}} return [from, performance.now()]; }})()",
            "returnByValue": True})
        s.sleep_until_game(tick + offset)
        x, y, w, h = target
        s.press(x + w // 2, y + h // 2, at_game_ms=tick + offset)
        busy_from, _ = busy_conn.wait(busy_id, 60)["result"]["value"]
        p = s.eval("__t.presses.at(-1)")
        stamp, handled = p["stamp"] - s.origin, p["handled"] - s.origin
        if busy_from - s.origin > min(stamp, tick) or abs(stamp - (tick + offset)) > 2:
            continue  # not made while the thread was busy, as planned
        landed = s.eval(f"""new Promise(r => {{ const end = performance.now() + 3000;
            const poll = () => performance.now() - window.parry.origin > {tick + 300}
              || performance.now() > end ? r(window.parry.bursts.some(b => Math.abs(b.at - {tick}) < 0.5))
              : setTimeout(poll, 20);
            poll(); }})""")
        right = landed == (stamp >= tick)
        by_handling = (handled >= tick) == (stamp >= tick)
        out.append((right, by_handling, stamp - tick, handled - tick))
    busy_conn.close()


def main():
    site, loads, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    cdp.exit_on_term()
    with tempfile.TemporaryDirectory() as root:
        os.symlink(os.path.abspath(site), os.path.join(root, "game"))
        os.mkdir(os.path.join(root, "floor"))
        with open(os.path.join(root, "floor", "index.html"), "w") as f:
            f.write(FLOOR_PAGE)
        print(f"web_weight_kb={weight(site) / 1000:.3f}")
        print(f"web_floor_weight_kb={weight(os.path.join(root, 'floor')) / 1000:.3f}")

        s = cdp.Session(root)
        try:
            # First visits: nothing from the cache or the service worker.
            s.page.call("Network.enable")
            s.page.call("Network.setCacheDisabled", {"cacheDisabled": True})
            s.page.call("Network.setBypassServiceWorker", {"bypass": True})
            game_want = [[75, 75, list(cdp.BLUE)], [2700, 1005, list(cdp.GREY)]]
            floor_want = [[75, 75, list(cdp.BLUE)]]
            first = {"web": [], "web_floor": []}
            for _ in range(loads):
                first["web"].append(first_frame(s, "game/", game_want))
                first["web_floor"].append(first_frame(s, "floor/", floor_want))
            for name, ms in first.items():
                print(f"{name}_first_frame_ms={statistics.median(ms):.3f}")
            print(f"web_loads={loads}")

            # Errors against the grid. A tick run while a target shows is
            # woken 8 ms late on purpose, for presses on their way: those are
            # counted apart, and also against the time they were armed for.
            # Drift is how far the last five ticks of a round sit from its
            # first five, each against the time it was armed for.
            for name, path in (("web", "game/"), ("web_floor", "floor/")):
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
                    print(f"{name}_tick_median_ms={statistics.median(free or errors):.3f}")
                    print(f"{name}_tick_max_ms={max(errors):.3f}")
                    print(f"{name}_ticks={len(errors)}")
                if held:
                    print(f"{name}_held_tick_median_ms={statistics.median(held):.3f}")
                    print(f"{name}_held_wake_median_ms={statistics.median(held_wake):.3f}")
                    print(f"{name}_held_ticks={len(held)}")
                if drifts:
                    print(f"{name}_drift_ms={statistics.median(drifts):.3f}")

            rng = random.Random(18)
            trials = []
            for _ in range(rounds * 2):
                judged_presses(s, "game/", rng, trials)
            print(f"web_judge_trials={len(trials)}")
            if trials:
                print(f"web_judge_right_pct={100 * sum(t[0] for t in trials) / len(trials):.3f}")
                print(f"web_judge_by_handling_right_pct={100 * sum(t[1] for t in trials) / len(trials):.3f}")
            for t in trials:
                if not t[0]:
                    cdp.log(f"judged wrong: stamped {t[2]:+.1f} ms from the tick, handled at {t[3]:+.1f} ms")
        finally:
            s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
