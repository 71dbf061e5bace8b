#!/usr/bin/python3
"""Screenshots of the page with its reaction readout, as a player sees it:
a round played by a bot that presses each target 250-400 ms after its tick
and lets every fourth blow land, taken mid-round and at the round's
end, on a desktop's screen and a phone's held upright and sideways.

Usage: tools/web-screenshots.py SITE OUT_DIR [ENGINE...]
SIZES, if set, keeps only the viewports it names (1920x1080,360x740).
Writes OUT_DIR/<engine>-<width>x<height>-{mid,end}.png.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "web"))
import browsers  # noqa: E402

# A desktop's screen, a laptop's browser windows, a tablet's, a phone's held
# upright and sideways, and a 4K screen.
SCREENS = ((1920, 1080), (1366, 657), (1200, 762), (1024, 768), (360, 740), (740, 360), (3840, 2160))
# The round's targets: when each shows (game ms, from the load) and where
# (twips): Lab6, Lab5, Lab3, Lab7 as the boxer's cycle throws them.
LAB6, LAB5, LAB3, LAB7 = (2420, 1605, 255, 270), (2880, 1560, 195, 315), (2490, 3015, 285, 240), (3000, 2600, 165, 135)
ROUND = ((1000, LAB6), (3000, LAB5), (5000, LAB3), (7000, LAB7), (10000, LAB5), (13000, LAB3), (15000, LAB5),
         (17000, LAB7))


def play(s, rng, since, until):
    """Presses each target shown from SINCE to UNTIL game ms 250-400 ms
    after it showed, but lets every fourth blow land."""
    for n, (at, (x, y, w, h)) in enumerate(ROUND):
        if since <= at < until and n % 4 != 3:
            s.sleep_until_game(at + rng.uniform(250, 400))
            s.press(x + w // 2, y + h // 2)


def main():
    site, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    browsers.exit_on_term()
    for engine in sys.argv[3:] or browsers.ENGINES:
        s = browsers.session(engine, site, size=(3940, 2360), screen=(4040, 2460))
        try:
            only = os.environ.get("SIZES")
            for width, height in SCREENS:
                if only and f"{width}x{height}" not in only.split(","):
                    continue
                try:
                    s.set_viewport(width, height)
                except browsers.Unsupported as e:
                    browsers.log(f"{engine}: {e}")
                    continue
                s.open()
                rng = random.Random(width)
                play(s, rng, 0, 9000)
                s.sleep_until_game(9100)
                s.screenshot(os.path.join(out, f"{engine}-{width}x{height}-mid.png"), viewport_only=True)
                play(s, rng, 9000, 20000)
                s.eval("""new Promise(r => { const poll = () =>
                    document.getElementById('reactions').className == 'over'
                      ? requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))
                      : setTimeout(poll, 50);
                    poll(); })""", timeout=30)
                s.screenshot(os.path.join(out, f"{engine}-{width}x{height}-end.png"), viewport_only=True)
                text = s.eval("document.getElementById('reactions').innerText")
                browsers.log(f"{engine} {width}x{height}: {text!r}")
        finally:
            s.close()


if __name__ == "__main__":
    sys.exit(main())
