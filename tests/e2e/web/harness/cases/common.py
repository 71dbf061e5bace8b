"""What the cases share: the game's grid of ticks found on the page, its
counter and bursts, and a press judged made in time."""

from ..errors import Failure, Inconclusive
from ..scene import LAB2, LAB6, LEFT_FLASH, LEFT_GLOVE_OUT, RED, RIGHT_GLOVE_OUT, centre


def find_grid(s):
    """Checks the page's published load tick against what it shows, as the
    desktop tests find the tick grid: the canvas stands still from its first
    paint until the tick at 1 s brings the left glove forward, and that is its
    first change. The page's own thread watches for it from the moment the
    game publishes its origin (js/helpers.js's firstChange), so a driver slow to
    reach the page misses nothing. Seen at the page's own clock, that change
    must come no earlier than 1 s after the published origin and before the
    tick at 2 s."""
    res = s.eval("__t.firstChange", timeout=60)
    painted = res["painted"] - s.origin
    left_glove_out = s.px(*LEFT_GLOVE_OUT)
    if s.eval(f"__t.snapPx('painted', {left_glove_out[0]}, {left_glove_out[1]})") == list(RED):
        # Only where the helpers run after the page's scripts (WebKit), and
        # the driver reached the page a second after its load tick.
        raise Inconclusive(f"the left glove was already forward when the page was first seen, at {painted:.0f} ms")
    if not res["ok"]:
        raise Failure(f"the canvas did not change from its first paint, seen at {painted:.0f} ms, "
                      "within 10 s of game time")
    seen, before = res["seen"] - s.origin, res["before"] - s.origin
    glove, flash = (tuple(c) for c in s.eval(
        "[%s]" % ", ".join("__t.snapPx('changed', %d, %d)" % s.px(*p) for p in (LEFT_GLOVE_OUT, LEFT_FLASH))))
    if glove != RED:
        raise Failure(f"the canvas's first change, at {seen:.1f} ms, was not the tick at 1 s: "
                      "the left glove did not come forward")
    if flash == RED:
        # The page's thread held for a second: one wake ran both ticks.
        raise Inconclusive(f"the canvas's first change, at {seen:.1f} ms, showed the left punch of 2 s landing")
    if seen < 1000:
        raise Failure(f"the left glove came forward at {seen:.1f} ms, before the tick at 1 s")
    if before >= 2000:
        raise Failure(f"the canvas was still at rest at {before:.1f} ms, after the tick at 2 s: "
                      "the published origin is not the load tick")
    return seen


def counter(s):
    return s.region(s.rect(*LAB2))


def bursts(s):
    return s.eval("window.parry.bursts.map(b => ({at: b.at, audioAt: b.audioAt, beeps: b.beeps}))")


def press_stamp(s, index=-1):
    """The game time at which the page's pointerdown number INDEX was made,
    and when it was handled."""
    p = s.eval(f"__t.presses.at({index})")
    if p is None:
        raise Failure("the page got no pointerdown")
    return p["stamp"] - s.origin, p["handled"] - s.origin


def expect_blocked(s, before, blow_at, next_tick, until_game_ms, next_what, what):
    """WHAT blocked the blow at BLOW_AT: by the next tick's picture (NEXT_TICK,
    a point and its colour) the counter still reads BEFORE, and the blow
    sounded nothing."""
    s.until([next_tick], until_game_ms, next_what)
    if counter(s) != before:
        raise Failure(f"{what} did not block it: the counter moved")
    if burst_at(s, blow_at) is not None:
        raise Failure(f"the blocked blow at {blow_at} ms sounded: {burst_at(s, blow_at)}")


# How long past a blow's due time the page waits for presses on their way
# (PageGame::kInputGraceMs).
INPUT_GRACE_MS = 8


def made_before(s, tick, what):
    """A press meant for the second before TICK must have been made before
    it, and have reached the page before the tick or within the time the
    page waits for it; on a busy machine it may not have, and nothing is
    decided: no page can place a press it has not been given."""
    stamp, handled = press_stamp(s)
    if stamp >= tick:
        raise Inconclusive(f"{what} went out at {stamp:.0f} ms, after the tick at {tick} ms")
    if handled >= tick and handled - stamp > INPUT_GRACE_MS:
        raise Inconclusive(f"{what}, made at {stamp:.1f} ms, reached the page only at {handled:.1f} ms, "
                           f"after the tick at {tick} ms")


def burst_at(s, at):
    found = [b for b in bursts(s) if abs(b["at"] - at) < 0.5]
    if len(found) > 1:
        raise Failure(f"{len(found)} bursts for the blow at {at} ms: {found}")
    return found[0] if found else None


def block_left_punch(s, what):
    """From the load: at 1 s the left-punch target shows, and a left press
    on it blocks the punch at 2 s: by the tick at 3 s (the right glove out)
    the counter is the same."""
    find_grid(s)
    before = counter(s)
    s.press(*centre(LAB6))
    made_before(s, 2000, "the press on the left-punch target")
    expect_blocked(s, before, 2000, (*RIGHT_GLOVE_OUT, RED), 5000, "the right glove coming forward", what)
