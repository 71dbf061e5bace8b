#!/usr/bin/python3
"""What a press's stamp costs where the browser stamps it on receipt: each
engine a native Wayland client of headless sway (tests/e2e/web/harness/
wayland_screen.py), pressed through the virtual pointer, whose stamp is the
moment the press was made (CLOCK_MONOTONIC ms). Prints "key=value" lines;
the keys of one engine start with stamp_<engine>_.

Usage: press_stamp_bench.py SITE TOOLS PRESSES [ENGINE...]
  TOOLS    the folder of the tests' Wayland tools (virtual_pointer,
           screen_watch)
  PRESSES  presses of each kind

Each press's lag is its event.timeStamp less the pointer's stamp, on the
page's clock put on the compositor's by the least of the idle presses (so the
least idle lag is 0 by construction). Kinds:
- idle: nothing else runs in the browser;
- page busy: the page's thread held busy 100 ms across the press;
- browser held: the browser's own process (the one that talks to the
  compositor; not the page's) stopped with SIGSTOP for 100 ms across it,
  as a browser busy with another tab or its own work would be.
A browser that stamps a press by the compositor's event time shows 0 for
all three; one that stamps it on receipt shows the wait in the third.
"""

import os
import signal
import statistics
import sys
import time

from harness.engines import session, supporting
from harness.errors import Failure, Inconclusive, Unsupported
from harness.procs import exit_on_term
from harness.scene import BACKGROUND

HOLD_MS = 100




def measure(engine, site, tools, presses):
    s = session(engine, site, wayland=tools)
    lags = {"idle": [], "page": [], "browser": []}
    try:
        s.open()
        pid = s.wayland_client_pid()
        x, y = s.screen(*s.css(*BACKGROUND))
        # The pointer enters the window first: a press that comes with the
        # enter may reach no page.
        s.x.move(x, y)
        time.sleep(0.3)
        for _ in range(presses):
            for kind in lags:
                if kind == "page":
                    now = s.game_now()
                    s.hold(now + 150, now + 150 + HOLD_MS)
                    time.sleep(0.2)
                    made = s.x.press_stamped(x, y)
                elif kind == "browser":
                    os.kill(pid, signal.SIGSTOP)
                    try:
                        time.sleep(HOLD_MS / 2000)
                        made = s.x.press_stamped(x, y)
                        time.sleep(HOLD_MS / 2000)
                    finally:
                        os.kill(pid, signal.SIGCONT)
                else:
                    made = s.x.press_stamped(x, y)
                s.sent += 1
                s.wait_pressed()
                stamp = s.eval("__t.presses.at(-1).stamp") + s.origin
                lags[kind].append(stamp - made)
                time.sleep(0.1)
    finally:
        s.close()
    least = min(lags["idle"])
    key = f"stamp_{engine}"
    print(f"{key}_presses={presses}")
    for kind, got in lags.items():
        got = [g - least for g in got]
        print(f"{key}_{kind}_median_ms={statistics.median(got):.3f}")
        print(f"{key}_{kind}_max_ms={max(got):.3f}", flush=True)


def main():
    site, tools, presses = sys.argv[1], sys.argv[2], int(sys.argv[3])
    exit_on_term()
    for engine in sys.argv[4:] or supporting("wayland_client_pid"):
        try:
            measure(engine, site, tools, presses)
        except (Failure, Unsupported, Inconclusive) as e:
            print(f"stamp_{engine}_error={str(e).splitlines()[0][:200]}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
