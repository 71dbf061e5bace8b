"""The page's cases, grouped by what they check, and the runner that plays
one: a fresh browser for each attempt, an attempt the machine was too busy
to decide tried again, at most three times; a wrong result never is."""

import os
import sys

from ..engines import ENGINES, session
from ..errors import SKIPPED, Failure, Inconclusive, Unsupported
from ..procs import exit_on_term, log
from ..session import screenshot_on_failure
from ..sound import SoundServer
from .fit import case_fit, case_hold, case_scene
from .offline import case_csp, case_offline
from .play import case_judge, case_play
from .readout import case_reaction, case_readout
from .release import case_release
from .sound import case_sound
from .wayland import case_mutter, case_wayland

# Each case, and the device pixel ratio its browser starts at.
CASES = {
    "scene_ratio1": (case_scene, 1), "scene_ratio2": (case_scene, 2),
    "fit_ratio1": (case_fit, 1), "fit_ratio2": (case_fit, 2),
    "play": (case_play, 1), "hold": (case_hold, 1), "csp": (case_csp, 1), "judge": (case_judge, 1),
    "offline": (case_offline, 1), "sound": (case_sound, 1),
    "reaction": (case_reaction, 1), "readout": (case_readout, 1), "release": (case_release, 1),
    "wayland": (case_wayland, 1), "mutter": (case_mutter, 1),
}
# Play and hold hear their blows on the audio clock: the browser needs a
# sound server for that.
WITH_SOUND = ("play", "hold", "sound", "wayland")


def main(argv, usage):
    if (len(argv) not in (3, 5) or argv[1] not in ENGINES or argv[2] not in CASES
            or argv[3:4] not in ([], ["wayland"])):
        print(usage, file=sys.stderr)
        return 2
    site, engine, name = argv[:3]
    wayland = argv[4] if len(argv) == 5 else None
    if not os.path.isfile(os.path.join(site, "index.html")):
        print(f"FAIL: no page at {site}", file=sys.stderr)
        return 1
    exit_on_term()
    case, ratio = CASES[name]
    for attempt in range(1, 4):
        pulse = SoundServer() if name in WITH_SOUND else None
        s = session(engine, site, ratio=ratio, env=pulse and pulse.env, wayland=wayland)
        try:
            case(s, pulse) if name == "sound" else case(s)
            print(f"ok: {engine} {name}")
            return 0
        except Inconclusive as e:
            log(f"attempt {attempt} inconclusive: {e}")
        except Unsupported as e:
            print(f"SKIP: {engine} {name}: {e}")
            return SKIPPED
        except Failure as e:
            screenshot_on_failure(s, os.path.abspath(f"parry-web-{engine}-{name}.png"))
            print(f"FAIL: {engine} {name}: {e}", file=sys.stderr)
            return 1
        finally:
            s.close()
            if pulse:
                pulse.close()
    print(f"FAIL: {engine} {name}: three attempts in a row were too busy to decide", file=sys.stderr)
    return 1
