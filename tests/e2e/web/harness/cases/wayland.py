"""The cases a native Wayland client runs in one browser (wayland), and the
judge under GNOME's mutter (mutter)."""

import os

from ..errors import Unsupported
from .play import case_judge
from .readout import case_reaction
from .fit import case_hold


# --- Where the browser is a native Wayland client, under a compositor that
# shows frames at its refresh: the cases that time and judge presses, one
# after the other in one browser, as each would run on its own (a browser
# and a compositor started once, not three times). The reaction case stops
# before the round's end, whose summary is the page's own and no different
# here.
def case_wayland(s):
    for case in (case_judge, lambda s: case_reaction(s, round_end=False), case_hold):
        try:
            case(s)
        except Unsupported as e:
            # (WebKit's driver hides a page by minimising its window, which
            # a compositor may refuse.)
            if case is not case_hold:
                raise
            print(f"SKIP: {s.engine} hold on Wayland: {e}")


# Under GNOME's mutter, which tells no client when it stamped a press or
# showed a frame: presses judged when they were made, and a look at the page.
def case_mutter(s):
    case_judge(s)
    if os.environ.get("PARRY_SCREENSHOT"):
        s.screenshot(os.environ["PARRY_SCREENSHOT"])
