#!/usr/bin/python3
"""How true the page's reaction times are, in Chromium, Firefox and WebKit:
each beside the usual web way of timing the same presses. Prints "key=value"
lines for bench/run's table; the keys of one engine start with
reaction_<engine>_.

Usage: reaction_bench.py SITE LOADS [--wayland TOOLS] [ENGINE...]
  LOADS   page loads played; each offers the targets at 1, 3, 5 and 7 s
  --wayland TOOLS
          the browsers as native clients of a headless Wayland compositor
          at 60 Hz instead (tests/e2e/web/harness/wayland_screen.py, with the tests'
          Wayland tools from the folder TOOLS): a frame's moment is the
          output commit that first showed it, a press's the virtual
          pointer's stamp, both CLOCK_MONOTONIC ms; the keys start with
          reaction_<engine>_wayland_

The player is this script, with the page in a real browser window under
Xvfb (tests/e2e/web/harness/). It watches the screen through the X
server's damage notices for the frame that shows each target (a pixel the
moving glove or foot covers in that frame turns red), and presses the target
through XTEST 150-400 ms after that frame landed. A third of the presses come
with the page's thread held busy for 0-300 ms across the target's frame, and
a third with it busy across the press.

- True: the press's X time less the X time at which the target's frame
  landed on the screen (both on the X server's clock, whole ms).
- Shown: what the page says (window.parry.reactions).
- Floor: the usual web way, the time the page's handler ran less the time
  the script drew the target (a wrapper around the page's drawing).
Each row gives the median and the largest |value - true|. Where the engine
stamps on whole ms (Firefox), the row says so.

The page's clock is put on the X server's by each press: its stamp less its
X time, which is the same for every press of a load where the engine stamps
input by its X time. So the candidates for the moment a frame reached the
screen (the drawing, each of the three animation frames after it, and the
task after each) are also printed against the screen, signed: below 0, the
page's moment comes before the frame landed.
"""

import os
import random
import statistics
import sys
import time

from harness.engines import ENGINES, session
from harness.errors import Failure, Inconclusive, Unsupported
from harness.procs import exit_on_term, log, monotonic_ms
from harness.scene import BLOWS, INDICATOR, RED, rect

# Each target of the first four blows: its tick (ms of game time), a twips
# point its frame paints red (the glove or foot moving under it, or the
# target itself), and the target.
TARGETS = tuple((b.shown, INDICATOR[b.target], rect(b.target)) for b in BLOWS[:4])

# Follows the page's drawing: for the frame that first paints the watched
# device pixel red, the moment it was drawn, and for each of the next three
# animation frames the callback's timestamp, its clock, and the clock in the
# task after it.
HELPER = r"""(() => {
  window.__r = { frames: [], watch(x, y) { this.frames.push(this.w = { x, y, f: null }); } };
  window.parry.on('draw', () => {
    const w = __r.w;
    if (!w || w.f) return;
    const now = performance.now(), d = __t.ctx().getImageData(w.x, w.y, 1, 1).data;
    if (d[0] !== 255 || d[1] !== 0 || d[2] !== 0) return;
    const f = w.f = { drawn: now };
    const chain = k => requestAnimationFrame(ts => {
      f['raf' + k] = ts;
      f['rafNow' + k] = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { f['task' + k] = performance.now(); };
      ch.port2.postMessage(0);
      if (k < 3) chain(k + 1);
    });
    chain(1);
  });
  return true;
})()"""

CANDIDATES = ("drawn", "raf1", "rafNow1", "task1", "raf2", "rafNow2", "task2", "raf3", "rafNow3", "task3")


def play_load(s, watch, rng, out):
    """One load: each target still ahead pressed as a player would. Appends
    a dict per press: true, shown, floor and the candidates against the
    screen."""
    s.open()
    s.eval(HELPER)
    pressed = []
    for tick, indicator, target in TARGETS:
        if s.game_now() > tick - 150:
            continue
        delay, busy, mode = rng.uniform(150, 400), rng.uniform(0, 300), rng.choice(("idle", "frame", "press"))
        s.eval("__r.watch(%d, %d)" % s.px(*indicator))
        watch.expect(*s.screen(*s.css(*indicator)), RED)
        if mode == "frame":
            s.hold(tick - 20, tick + busy)
        elif mode == "press":
            s.hold(tick + delay - 60, tick + delay - 60 + busy)
        try:
            onset = watch.wait(10)
        except Inconclusive as e:
            log(f"{s.engine}: the target of {tick} ms: {e}")
            continue
        if onset is None:
            log(f"{s.engine}: no frame showed the target of {tick} ms")
            continue
        left = onset[1] + delay - monotonic_ms()
        if left > 0:
            time.sleep(left / 1000)
        x_time = s.x.press_stamped(*s.screen(*s.css(target[0] + target[2] // 2, target[1] + target[3] // 2)))
        s.sent += 1
        s.wait_pressed()
        p = s.eval("__t.presses.at(-1)")
        pressed.append((tick, onset[0], x_time, p["stamp"], p["handled"], mode))
    if not pressed:
        return
    # Every blow pressed has fallen by 1.2 s after its target's tick.
    last = pressed[-1][0] + 1200
    s.eval(f"""new Promise(r => {{ const poll = () => performance.now() - window.parry.origin - window.parry.held
        > {last} ? r(true) : setTimeout(poll, 20); poll(); }})""", timeout=30)
    blows = {r["at"]: r for r in s.eval("window.parry.reactions")}
    frames = s.eval("__r.frames.map(w => w.f)")
    for (tick, onset_x, x_time, stamp, handled, mode), frame in zip(pressed, frames):
        blow = blows.get(tick + 1000)
        if not blow or not blow["blocked"] or blow["ms"] is None or not frame:
            log(f"{s.engine}: the blow of {tick + 1000} ms: {blow}, frame {frame}")
            continue
        true = (x_time - onset_x) % 2**32
        offset = stamp - x_time  # the page's clock less the X server's
        row = {"true": true, "shown": blow["ms"], "floor": handled - frame["drawn"], "mode": mode,
               "whole": all(float(v).is_integer() for v in (stamp, handled, blow["shownAt"]))}
        row["page_onset"] = blow["shownAt"] - offset - onset_x
        for c in CANDIDATES:
            if c in frame:
                row[c] = frame[c] - offset - onset_x
        out.append(row)
        log(f"{s.engine} {tick} ms ({mode}): true {true}, shown {blow['ms']:.1f}, "
                     f"floor {row['floor']:.1f}, the page's onset {row['page_onset']:+.1f} ms from the screen's")


def measure(engine, site, loads, wayland):
    s = session(engine, site, wayland=wayland)
    watch = s.x.watch()
    rows = []
    try:
        rng = random.Random(27)
        for _ in range(loads):
            play_load(s, watch, rng, rows)
    finally:
        watch.close()
        s.close()
    if os.environ.get("PARRY_REACTION_ROWS"):  # every press, for a closer look
        import json
        with open(f"{os.environ['PARRY_REACTION_ROWS']}-{engine}{'-wayland' if wayland else ''}.json", "w") as f:
            json.dump(rows, f)
    key = f"reaction_{engine}" + ("_wayland" if wayland else "")
    print(f"{key}_presses={len(rows)}")
    if not rows:
        return
    for name in ("shown", "floor"):
        errors = [abs(r[name] - r["true"]) for r in rows]
        print(f"{key}_{name}_median_ms={statistics.median(errors):.3f}")
        print(f"{key}_{name}_max_ms={max(errors):.3f}")
    print(f"{key}_clocks_whole={int(all(r['whole'] for r in rows))}")
    for c in ("page_onset",) + CANDIDATES:
        got = [r[c] for r in rows if c in r]
        if got:
            print(f"{key}_onset_{c}_median_ms={statistics.median(got):.3f}")
            print(f"{key}_onset_{c}_spread_ms={max(got) - min(got):.3f}")
    sys.stdout.flush()


def main():
    site, loads, args, wayland = sys.argv[1], int(sys.argv[2]), sys.argv[3:], None
    if args[:1] == ["--wayland"]:
        wayland, args = args[1], args[2:]
    engines = args or list(ENGINES)
    exit_on_term()
    for engine in engines:
        try:
            measure(engine, site, loads, wayland)
        except (Failure, Unsupported, Inconclusive) as e:
            print(f"reaction_{engine}{'_wayland' if wayland else ''}_error={str(e).splitlines()[0][:200]}", flush=True)
            log(f"{engine}: {e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
