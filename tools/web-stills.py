#!/usr/bin/python3
"""Still pictures of the page, the same in every run of the same page: the
viewport half a second after the first target shows, and after the first
four blows have landed unblocked, at a desktop's, a laptop's and a phone's
sizes. Two builds of the page that should look alike are compared by
taking these from each and comparing the files byte for byte.

Usage: tools/web-stills.py SITE OUT_DIR [ENGINE...]
Writes OUT_DIR/<engine>-<width>x<height>-<game ms>.png.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "web"))
import browsers  # noqa: E402

SCREENS = ((1920, 1080), (1366, 657), (1200, 762), (360, 740), (740, 360))
# Game ms from the load at which nothing moves for a while: the left-punch
# target shown (1 s to 2 s), and the boxer at rest after the high kick at
# 8 s, four hits counted (until the target at 10 s).
MOMENTS = (1500, 9500)


def main():
    site, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    browsers.exit_on_term()
    for engine in sys.argv[3:] or browsers.ENGINES:
        s = browsers.session(engine, site, size=(2000, 1300))
        try:
            for width, height in SCREENS:
                try:
                    s.set_viewport(width, height)
                except browsers.Unsupported as e:
                    browsers.log(f"{engine}: {e}")
                    continue
                s.open()
                for at in MOMENTS:
                    s.sleep_until_game(at)
                    s.screenshot(os.path.join(out, f"{engine}-{width}x{height}-{at}.png"), viewport_only=True)
        finally:
            s.close()


if __name__ == "__main__":
    sys.exit(main())
