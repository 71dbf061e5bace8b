"""Records a round of the game's calls for the memory floor: the game's page
in Chromium with js/calls_recorder.js before its scripts, each target of the
first round pressed 300 ms after it shows but every fourth left to land, so
that the round has blocks, hits and bursts; writes what the page called, the
calls of the round after its load, as JSON.

Usage: python3 -m harness.soak.record SITE OUT.json"""

import json
import sys

from .. import pagejs
from ..engines import session
from ..scene import BLOWS, TARGETS, centre
from ..sound import SoundServer
from .player import GAME_SIZE, SOAK_HELPERS


def record(site):
    pulse = SoundServer()
    s = session("chromium", site, env=pulse.env, helpers=pagejs.load("calls_recorder.js") + SOAK_HELPERS,
                size=GAME_SIZE, screen=(2200, 1100))
    try:
        s.open("")
        for n, blow in enumerate(BLOWS):
            if n % 4 != 3:
                s.sleep_until_game(blow.shown + 300)
                s.press(*centre(TARGETS[blow.name]))
        s.sleep_until_game(BLOWS[-1].at + 1500)
        got = s.eval("({ calls: __calls.calls, samples: __calls.samples, origin: window.parry.origin, "
                     "end: performance.now() })", timeout=120)
    finally:
        s.close()
        pulse.close()
    # From the load tick on: what came before is the page's start, made once.
    start = [c for c in got["calls"] if c[0] < got["origin"]]
    loop = [c for c in got["calls"] if c[0] >= got["origin"]]
    base = got["origin"]
    return {"start": [[0] + c[1:] for c in start], "loop": [[round(c[0] - base, 1)] + c[1:] for c in loop],
            "length_ms": round(got["end"] - base), "samples": got["samples"]}


if __name__ == "__main__":
    site, out = sys.argv[1:3]
    rec = record(site)
    with open(out, "w") as f:
        json.dump(rec, f, separators=(",", ":"))
    print(f"{len(rec['start'])} calls at the start, {len(rec['loop'])} in {rec['length_ms']} ms, "
          f"{len(rec['samples'])} bursts' samples")
