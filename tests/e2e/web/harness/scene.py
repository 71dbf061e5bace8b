"""The game's scene as the game itself describes it: scene.json, which the
build writes from scene/ (tests/support/scene_places.cpp), gives every
control's kind and colour and its place at each tick of the first round
played untouched. No control's place is written down in the harness: the
targets, the labels and the round's blows all come from here, and the points
the cases probe are checked against the scene by harness_test.py.

Places are the game's twips; times are game ms after the load tick."""

import json
import os
from dataclasses import dataclass

_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))


def _load():
    path = os.environ.get("PARRY_SCENE") or os.path.join(_ROOT, "build", "scene.json")
    try:
        with open(path) as f:
            return json.load(f)
    except OSError as e:
        raise RuntimeError(f"no scene at {path} ({e.strerror}): build it with "
                           "`cmake --build build --target scene_json`, or name it in PARRY_SCENE") from e


SCENE = _load()
GAME_W, GAME_H = SCENE["client"]
TICKS = [t["at"] for t in SCENE["ticks"]]
_PLACES = {t["at"]: t["places"] for t in SCENE["ticks"]}


def rect(name, at=0):
    """[left, top, width, height] of control NAME at the tick AT."""
    return _PLACES[at][name][:4]


def visible(name, at=0):
    return _PLACES[at][name][4]


def fill(name):
    return tuple(SCENE["controls"][name]["fill"] or ()) or None


def centre(r):
    return (r[0] + r[2] // 2, r[1] + r[3] // 2)


# --- What the scene shows.
def _inside(name, at, x, y):
    left, top, w, h = rect(name, at)
    kind = SCENE["controls"][name]["kind"]
    if kind in ("label", "rectangle"):
        return left <= x < left + w and top <= y < top + h
    if kind == "circle":  # the largest square centred in the bounds
        side = min(w, h)
        left, top, w, h = left + (w - side) / 2, top + (h - side) / 2, side, side
    cx, cy = left + w / 2, top + h / 2
    return ((x - cx) / (w / 2)) ** 2 + ((y - cy) / (h / 2)) ** 2 < 1


def colour_at(point, at=0):
    """The colour a whole frame of tick AT shows at POINT: the topmost
    visible control filled there, else the window's back (outlines aside)."""
    for name in SCENE["order"]:
        if visible(name, at) and fill(name) and _inside(name, at, *point):
            return fill(name)
    return tuple(SCENE["back"])


BLUE = tuple(SCENE["back"])
RED = fill("Lab6")
GREY = fill("Shape2")


# --- The controls.
_LABELS = [n for n in SCENE["order"] if SCENE["controls"][n]["kind"] == "label"]
# The page's names of the blows, by their targets.
BLOW_NAMES = {"Lab6": "left punch", "Lab5": "right punch", "Lab3": "low kick", "Lab7": "high kick"}

LAB1 = CLOCK = rect("Lab1")  # the clock
LAB2 = rect("Lab2")  # the hit counter
LAB3, LAB5, LAB6, LAB7 = (rect(n) for n in ("Lab3", "Lab5", "Lab6", "Lab7"))
# The targets by their blows' names, and the labels shown from the load,
# which take a press for themselves.
TARGETS = {BLOW_NAMES[n]: rect(n) for n in BLOW_NAMES}
LABELS = [rect(n) for n in _LABELS if visible(n)]


def _union(rects):
    x0, y0 = min(r[0] for r in rects), min(r[1] for r in rects)
    x1, y1 = max(r[0] + r[2] for r in rects), max(r[1] + r[3] for r in rects)
    return (x0, y0, x1 - x0, y1 - y0)


# Everything of the boxer that moves in the round.
BOXER = _union([rect(n, at) for n in SCENE["order"] for at in TICKS
                if any(rect(n, t) != rect(n) for t in TICKS)])


@dataclass(frozen=True)
class Blow:
    at: int          # the blow's tick
    target: str      # its target's label, shown from the tick before
    flash: str       # the shape that flashes as it lands
    held: bool       # whether the target still shows at the blow's tick

    @property
    def name(self):
        return BLOW_NAMES[self.target]

    @property
    def shown(self):
        return self.at - 1000


def _blows():
    hidden = [n for n in SCENE["order"] if not visible(n)]
    targets = [n for n in hidden if n in _LABELS]
    flashes = [n for n in hidden if n not in _LABELS]
    out = []
    for before, at in zip(TICKS, TICKS[1:]):
        for flash in flashes:
            if visible(flash, at) and not visible(flash, before):
                target = next(n for n in targets if visible(n, before))
                out.append(Blow(at, target, flash, visible(target, at)))
    return out


# The first round's blows, in order.
BLOWS = _blows()
FLASH_OF = {b.target: b.flash for b in BLOWS}


# --- Points the cases probe, each with what it shows; harness_test.py
# checks every claim against the scene.
BACK = (75, 75)                  # the window's back, top left
HEAD = (2700, 1005)              # the head, clear of eyes, nose and mouth
LEFT_GLOVE_OUT = (2690, 1747)    # the torso at rest; the left glove once forward
RIGHT_GLOVE_OUT = (2845, 1727)   # the torso at rest; the right glove once forward
LOW_TARGET_EDGE = (2505, 3130)   # the low-kick target's strip left of the swollen foot
RAISED_FOOT = (3080, 2660)       # the back; the foot raised for the high kick
FLASH = (3667, 1867)             # the back; the right punch's and high kick's flashes
LEFT_FLASH = (1700, 1867)        # the back; the left punch's flash
BACKGROUND = (600, 2800)         # nothing but the window

# For each target, a point its tick's frame paints red, clear of the
# target's centre where a press goes: the frame is watched there.
INDICATOR = {"Lab6": LEFT_GLOVE_OUT, "Lab5": RIGHT_GLOVE_OUT, "Lab3": LOW_TARGET_EDGE, "Lab7": RAISED_FOOT}

BLACK = fill("Shape1")
# What each probe shows at some ticks: checked by harness_test.py.
PROBE_CLAIMS = {
    "BACK": (BACK, {at: BLUE for at in TICKS}),
    "HEAD": (HEAD, {at: GREY for at in TICKS}),
    "LEFT_GLOVE_OUT": (LEFT_GLOVE_OUT, {0: BLACK, 1000: RED, 3000: BLACK}),
    "RIGHT_GLOVE_OUT": (RIGHT_GLOVE_OUT, {0: BLACK, 1000: BLACK, 3000: RED}),
    "LOW_TARGET_EDGE": (LOW_TARGET_EDGE, {0: BLUE, 4000: BLUE, 5000: RED}),
    "RAISED_FOOT": (RAISED_FOOT, {0: BLUE, 5000: BLUE, 7000: RED}),
    "FLASH": (FLASH, {0: BLUE, 2000: BLUE, 3000: BLUE, 4000: RED, 6000: BLUE, 8000: RED}),
    "LEFT_FLASH": (LEFT_FLASH, {0: BLUE, 1000: BLUE, 2000: RED, 4000: BLUE}),
    "BACKGROUND": (BACKGROUND, {at: BLUE for at in TICKS}),
}
