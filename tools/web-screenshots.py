#!/usr/bin/python3
"""Screenshots of the page as a player sees it, at a desktop's screen,
laptops' browser windows, a tablet's, a phone's held upright and sideways,
and a 4K screen.

Usage: tools/web-screenshots.py [--stills] SITE OUT_DIR [ENGINE...]
  By default, with its reaction readout: a round played by a bot that
  presses each target 250-400 ms after its tick and lets every fourth blow
  land, taken mid-round and at the round's end; writes
  OUT_DIR/<engine>-<width>x<height>-{mid,end}.png.
  --stills: moments that are the same in every run of the same page, as
  nothing is pressed (the first target shown, four hits counted), so that
  two builds that should look alike are compared byte for byte; writes
  OUT_DIR/<engine>-<width>x<height>-<game ms>.png.
SIZES, if set, keeps only the viewports it names (1920x1080,360x740).
"""

import os
import random
import sys

from harness.engines import ENGINES, session
from harness.errors import Unsupported
from harness.procs import exit_on_term, log
from harness.scene import BLOWS, rect

SCREENS = ((1920, 1080), (1366, 657), (1200, 762), (1024, 768), (360, 740), (740, 360), (3840, 2160))
# The round's targets: when each shows (game ms, from the load) and where
# (twips), as the boxer's cycle throws them.
ROUND = tuple((b.shown, rect(b.target)) for b in BLOWS)
# Game ms from the load at which nothing moves for a while: the left-punch
# target shown (1 s to 2 s), and the boxer at rest after the high kick at
# 8 s, four hits counted (until the target at 10 s).
STILLS = (1500, 9500)


def play(s, rng, since, until):
    """Presses each target shown from SINCE to UNTIL game ms 250-400 ms
    after it showed, but lets every fourth blow land."""
    for n, (at, (x, y, w, h)) in enumerate(ROUND):
        if since <= at < until and n % 4 != 3:
            s.sleep_until_game(at + rng.uniform(250, 400))
            s.press(x + w // 2, y + h // 2)


def each_viewport(site, engines):
    """Each engine's window at each viewport it can give, the page loaded."""
    only = os.environ.get("SIZES")
    for engine in engines:
        s = session(engine, site, size=(3940, 2360), screen=(4040, 2460))
        try:
            for width, height in SCREENS:
                if only and f"{width}x{height}" not in only.split(","):
                    continue
                try:
                    s.set_viewport(width, height)
                except Unsupported as e:
                    log(f"{engine}: {e}")
                    continue
                s.open()
                yield s, f"{engine}-{width}x{height}"
        finally:
            s.close()


def round_played(s, out, name, width):
    rng = random.Random(width)
    play(s, rng, 0, 9000)
    s.sleep_until_game(9100)
    s.screenshot(os.path.join(out, f"{name}-mid.png"), viewport_only=True)
    play(s, rng, 9000, 20000)
    s.eval("""new Promise(r => { const poll = () =>
        document.getElementById('reactions').className == 'over'
          ? requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))
          : setTimeout(poll, 50);
        poll(); })""", timeout=30)
    s.screenshot(os.path.join(out, f"{name}-end.png"), viewport_only=True)
    text = s.eval("document.getElementById('reactions').innerText")
    log(f"{name}: {text!r}")


def main():
    args = sys.argv[1:]
    stills = args[:1] == ["--stills"]
    site, out, engines = *args[stills:stills + 2], args[stills + 2:] or ENGINES
    os.makedirs(out, exist_ok=True)
    exit_on_term()
    for s, name in each_viewport(site, engines):
        if stills:
            for at in STILLS:
                s.sleep_until_game(at)
                s.screenshot(os.path.join(out, f"{name}-{at}.png"), viewport_only=True)
        else:
            round_played(s, out, name, s.eval("innerWidth"))


if __name__ == "__main__":
    sys.exit(main())
