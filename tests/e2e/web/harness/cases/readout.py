"""Each block's reaction time against the screen's and the press's own
times (reaction), and the readout as the player sees it (readout)."""

import json
import math
import re
import time

from .. import pagejs
from ..errors import Failure, Inconclusive
from ..procs import log, monotonic_ms
from ..scene import LAB3, LAB6, LAB7, LOW_TARGET_EDGE, RAISED_FOOT, RED, RIGHT_GLOVE_OUT, centre
from .common import counter, expect_blocked, find_grid, made_before, press_stamp


def react(s, watch, indicator, target, after_ms):
    """Watches the screen for the frame that turns INDICATOR (a twips point
    the target's frame paints red) red, and presses TARGET AFTER_MS after
    that frame reached the screen, as a player would; returns the true
    reaction, the press's X time less the frame's, and the press's stamp."""
    watch.expect(*s.screen(*s.css(*indicator)), RED)
    onset = watch.wait(10)
    if onset is None:
        raise Failure(f"the frame that paints {indicator} red never reached the screen")
    left = onset[1] + after_ms - monotonic_ms()
    if left > 0:
        time.sleep(left / 1000)
    pressed = s.x.press_stamped(*s.screen(*s.css(*centre(target))))
    s.sent += 1
    s.wait_pressed()
    stamp, handled = press_stamp(s)
    log(f"frame on the screen at {onset[0]} (read at {onset[1] % 2**32:.1f} monotonic), "
                 f"press at {pressed} on the same clock, stamped {stamp:.1f} and handled {handled:.1f} ms of game time")
    return (pressed - onset[0]) % 2**32, stamp, handled


def case_reaction(s, round_end=True):
    watch = s.x.watch()
    try:
        s.open()
        # Everything said to a screen reader, from the load on.
        s.eval("""window.__said = [], new MutationObserver(() => __said.push(document.getElementById('said')
            .textContent)).observe(document.getElementById('said'), { childList: true, characterData: true,
            subtree: true })""")
        if s.game_now() > 4850:
            raise Inconclusive(f"the page was reached at {s.game_now():.0f} ms, too late to hold it across 5 s")
        # The low kick (its target at 5 s): the thread busy across the
        # target's tick, so its frame reaches the screen some 200 ms after
        # the tick's due time; pressed 250 ms after it did.
        s.hold(4900, 5200)
        true_first, stamp_first, _ = react(s, watch, LOW_TARGET_EDGE, LAB3, 250)
        busy_first = s.held()
        # The high kick (its target at 7 s): pressed 300 ms after its frame
        # showed, while the thread is busy, so the press is handled some
        # 200 ms after it was made.
        s.hold(7150, 7500)
        true_second, stamp, handled = react(s, watch, RAISED_FOOT, LAB7, 300)
        busy_second = s.held()
    finally:
        watch.close()
    s.until([(*RIGHT_GLOVE_OUT, RED)], 12000, "the right glove coming forward at 10 s")
    got = {r["at"]: r for r in s.eval("window.parry.reactions")}
    log(f"reactions: {got}; busy {busy_first} and {busy_second}")
    if sorted(got) != [2000, 4000, 6000, 8000] or any(got[at]["blocked"] or got[at]["ms"] is not None
                                                      for at in (2000, 4000)):
        raise Failure(f"the page's record of the blows at 2, 4, 6 and 8 s is not the punches landing first: {got}")
    if not (got[6000]["blocked"] and got[8000]["blocked"]):
        raise Failure(f"the low and the high kick, pressed in time, were not both blocked: {got}")
    # The frame's time on the game's clock, by the press's stamp (which the
    # engines take from its X time) less the true reaction.
    shown = stamp_first - true_first
    if busy_first is None or not (busy_first[0] < 5000 and shown >= busy_first[1] - 1):
        raise Inconclusive(f"the thread was busy {busy_first}, not across the tick at 5 s: the frame reached "
                           f"the screen at {shown:.1f} ms")
    if busy_second is None or not busy_second[0] < stamp < busy_second[1] <= handled:
        raise Inconclusive(f"the press at {stamp:.1f} ms, handled at {handled:.1f}, was not made while the "
                           f"thread was busy {busy_second}")
    for what, r, true in (("the low kick, its target's frame late", got[6000], true_first),
                          ("the high kick, its press handled late", got[8000], true_second)):
        if r["ms"] is None or abs(r["ms"] - true) > s.reaction_tolerance_ms:
            raise Failure(f"{what}: the page says {r['ms']} ms, the screen and the press {true} ms")
    # The readout beside the game shows each blow, and the help gave way to it.
    text = s.eval("document.getElementById('blows').textContent")
    want = ["hit", "hit"] + [str(math.floor(got[at]["ms"] + 0.5)) for at in (6000, 8000)]
    if re.findall(r"hit|\d+", text) != want:
        raise Failure(f"the readout says {text!r}, not the blows {want}")
    if not s.eval("getComputedStyle(document.getElementById('reactions')).visibility == 'visible'"
                  " && getComputedStyle(document.getElementById('howto')).visibility == 'hidden'"):
        raise Failure("the readout is not shown in the help's place after a block")
    if not round_end:
        return
    # At the round's end (20 s) the round's median and best, said once; no
    # other blow is pressed, so its blocks are the two kicks.
    if not s.eval("""new Promise(r => { const end = performance.now() + 30000, poll = () =>
        document.getElementById('reactions').className == 'over' ? r(true)
          : performance.now() > end ? r(false) : setTimeout(poll, 20); poll(); })""", timeout=40):
        raise Failure("the readout did not show the round's end")
    ms = sorted(got[at]["ms"] for at in (6000, 8000))
    # (rounded as the page rounds, half up; each figure and its unit joined)
    want = f"median {math.floor((ms[0] + ms[1]) / 2 + 0.5)}\u00a0ms, best {math.floor(ms[0] + 0.5)}\u00a0ms"
    said = [t for t in s.eval("__said") if t]
    if len(said) != 1 or want not in said[0]:
        raise Failure(f"a screen reader was told {said}, not once that the {want}")


# --- The readout, seen as the player sees it.
# What a figure of the readout looks like on the page: where the help's
# place is, the figure's box and text size, whether it is shown, whether a
# box it lies in cuts it off or the game covers it, and whether what the
# player sees at its middle is the figure itself.
# The lines an element's text lies on: its boxes, those that overlap in
# height counted as one line (a figure's smaller unit sits lower).
FIGURE = pagejs.load("figure.js")


# Every figure of the readout, squeezed into a place a tenth as wide as its
# own, so that its lines must wrap: the figures that then lie on more than
# one line, which a player would read apart from their unit.
SPLIT_FIGURES = pagejs.load("split_figures.js")


# The least size of the reaction a block shows: in the help's place, three
# times the page's own 15 px text, the largest text on the page but the
# game's, to be read at a glance from the corner of an eye on the boxer;
# on the one line where the help has no place, the page's own text, the size
# it is read at all.
LEAST_FIGURE_PX = {"place": 45, "line": 15}


def check_readout(s, selector, places, least, what):
    """After a block, the readout's reaction (SELECTOR) shows in one of
    PLACES, whole, uncovered, on one line and at least LEAST px high."""
    got = s.eval(f"""new Promise(r => {{ const end = performance.now() + 3000, poll = () => {{
        const f = {FIGURE % json.dumps(selector)};
        f || performance.now() > end ? r(f) : setTimeout(poll, 20); }}; poll(); }})""")
    where = f"{what} at {s.eval('innerWidth')}x{s.eval('innerHeight')}"
    if got is None:
        raise Failure(f"{where}: the readout shows no reaction after a block ({selector} is empty or missing)")
    log(f"{where}: {got}")
    if got["place"] not in places:
        raise Failure(f"{where}: the readout is in the place {got['place']!r}, not {places}")
    if not (got["shown"] and got["seen"] and got["inViewport"]) or got["cut"] or got["onGame"]:
        raise Failure(f"{where}: the reaction {got['text']!r} is not seen whole: {got}")
    if got["lines"] != 1:
        raise Failure(f"{where}: the reaction {got['text']!r} lies on {got['lines']} lines")
    if got["px"] < least:
        raise Failure(f"{where}: the reaction {got['text']!r} is {got['px']} px, under {least}")


def block_as_a_player(s):
    """The left-punch target (1 s to 2 s) pressed a third of a second after
    it showed, as a player would: a press before the page saw the target
    reach the screen times nothing."""
    find_grid(s)
    before = counter(s)
    s.sleep_until_game(1350)
    s.press(*centre(LAB6))
    made_before(s, 2000, "the press on the left-punch target")
    expect_blocked(s, before, 2000, (*RIGHT_GLOVE_OUT, RED), 5000, "the right glove coming forward",
                   "a press on the left-punch target")


def case_readout(s):
    # A window of a tablet's shape: no room for the help, so the one line.
    s.set_viewport(1024, 768)
    s.open()
    block_as_a_player(s)
    check_readout(s, "#line .figure", ("line",), LEAST_FIGURE_PX["line"], "with no room for the help")
    # A desktop's screen: the help's place beside the game.
    s.set_viewport(1920, 1080)
    s.open()
    block_as_a_player(s)
    check_readout(s, "#latest-ms", ("beside", "below"), LEAST_FIGURE_PX["place"], "beside the game")
    split = s.eval(SPLIT_FIGURES)
    if split:
        raise Failure(f"squeezed, the readout parts figures from their units: {split}")
    # Only the frames that bring a target are watched on their way to the
    # screen: by 9.5 s four targets have shown, at 1, 3, 5 and 7 s.
    s.sleep_until_game(9500)
    frames, watches = s.eval("[window.parry.frames, window.parry.watches]")
    log(f"by 9.5 s: {frames} frames drawn, {watches} watched on their way to the screen")
    if watches > 4:
        raise Failure(f"{watches} of {frames} frames were watched on their way to the screen by 9.5 s; "
                      "four brought a target")
