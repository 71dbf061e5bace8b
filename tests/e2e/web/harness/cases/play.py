"""Play with mouse and touch (play), and presses judged when they were made
with the page's thread busy (judge)."""

from .. import pagejs
from ..errors import Failure, Inconclusive, Unsupported
from ..procs import log
from ..scene import (BACKGROUND, BOXER, FLASH, LAB1, LAB3, LAB5, LAB6, LAB7, LOW_TARGET_EDGE, RAISED_FOOT, RED,
                     RIGHT_GLOVE_OUT, centre)
from .common import (INPUT_GRACE_MS, block_left_punch, burst_at, counter, expect_blocked, find_grid, made_before,
                     press_stamp)


# --- Play with mouse and touch.
# Each frame the page repaints in part, set beside the same frame painted
# whole on a fresh canvas of the same size: every pixel of the two alike,
# byte for byte. A whole frame starts with the back from the top-left
# corner, where a frame of changes never starts (no control lies there).
FRAME_CHECK = pagejs.load("frame_check.js")


def check_frames(s, at_least):
    """Every partial frame since FRAME_CHECK went in was the whole frame."""
    frames = s.eval("window.__frames")
    if frames["differ"]:
        raise Failure(f"{len(frames['differ'])} of {frames['partial']} partial frames differ from the whole "
                      f"frame at {s.canvas_w}x{s.canvas_h}; the first: {frames['differ'][0]}")
    if frames["partial"] < at_least:
        raise Failure(f"only {frames['partial']} frames were painted in part (and {frames['whole']} whole); "
                      f"wanted at least {at_least}")
    log(f"{frames['partial']} partial frames alike the whole, {frames['whole']} whole, "
                 f"at {s.canvas_w}x{s.canvas_h}")


# Firefox's timer thread may hold a timer for up to an eighth of its delay,
# to fire it with another due in that time, and a canvas drawn on keeps a
# timer of its own each second. Every timer the page's script sets for a
# wake-up (the clock's steps) is noted as set, against the wake it waits for:
# held an eighth of its delay, none may fire more than TIMER_SLACK_MS past
# that wake's due time. Timers set once the wake is past due (its wait for a
# held press) are not noted. A timer set by clock.arm is set before the arm
# watchers hear of the new wake, so each is judged once its task is done.
TIMER_SLACK_MS = 2


TIMER_CHECK = pagejs.load("timer_check.js") % TIMER_SLACK_MS


def check_timers(s, at_least):
    """Every wake-up's timer since TIMER_CHECK went in was short enough."""
    timers = s.eval("window.__timers")
    if timers["over"]:
        first = timers["over"][0]
        raise Failure(f"{len(timers['over'])} of the page's {timers['noted']} timers for its wake-ups could "
                      f"fire past their wake, held an eighth of their delay as Firefox may; the first, set at "
                      f"{first['at']:.1f} ms for {first['delay']:.1f} ms, for a wake due at {first['due']:.1f} "
                      f"ms, {first['past']:.1f} ms past it")
    if timers["long"] < at_least:
        raise Failure(f"only {timers['long']} of the page's {timers['noted']} timers for its wake-ups were "
                      f"100 ms or longer; wanted at least {at_least}")
    log(f"{timers['noted']} timers for wake-ups, {timers['long']} of them 100 ms or longer, "
                 "each in time if held an eighth of its delay")


def case_play(s):
    s.open()
    s.eval(FRAME_CHECK)
    s.eval(TIMER_CHECK)
    block_left_punch(s, "a left press on the shown left-punch target")

    # 3 s: nothing pressed; the right punch lands at 4 s: the flash shows and
    # the counter moves, and the beeps (the audio resumed at the press above)
    # start at the blow: not before its tick, and no later than the flash was
    # seen, but for the audio's own start-up.
    before = counter(s)
    seen, _ = s.until([(FLASH[0], FLASH[1], RED)], 6000, "the flash of the right punch at 4 s")
    if counter(s) == before:
        raise Failure("the right punch at 4 s flashed but the counter did not move")
    b = burst_at(s, 4000)
    if b is None or b["beeps"] != 30 or b["audioAt"] is None:
        raise Failure(f"the right punch at 4 s after a press: burst {b}, wanted 30 beeps on the audio clock")
    audio = b["audioAt"] - s.origin
    if not 4000 <= audio <= seen + 100:
        raise Failure(f"the right punch's beeps start at {audio:.1f} ms: the blow fell at 4000 ms and its "
                      f"flash was seen at {seen:.1f} ms")

    # 5 s: the low-kick target shows; a tap on it blocks the kick at 6 s: by
    # the tick at 7 s (the foot raised) the counter is the same, no beeps.
    s.until([(*LOW_TARGET_EDGE, RED)], 7000, "the low-kick target")
    before = counter(s)
    try:
        s.tap(*centre(LAB3))
        kind = "touch"
    except Unsupported as e:
        log(f"{e}: a press in place of the tap")
        s.press(*centre(LAB3))
        kind = "mouse"
    made_before(s, 6000, "the tap on the low-kick target")
    if s.eval("__t.presses.at(-1).type") != kind:
        raise Failure(f"the {kind} press reached the page as a " + s.eval("__t.presses.at(-1).type"))
    expect_blocked(s, before, 6000, (*RAISED_FOOT, RED), 9000, "the foot raised for the high kick",
                   "a tap on the shown low-kick target")

    # 7 s: a right-button press on the high-kick target blocks nothing: the
    # kick at 8 s flashes, counts and sounds 3 beeps.
    before = counter(s)
    s.press(*centre(LAB7), button="right")
    made_before(s, 8000, "the right press on the high-kick target")
    s.until([(FLASH[0], FLASH[1], RED)], 10000, "the flash of the high kick at 8 s, pressed with the right button")
    if counter(s) == before:
        raise Failure("a right press blocked the high kick at 8 s: the counter did not move")
    b = burst_at(s, 8000)
    if b is None or b["beeps"] != 3:
        raise Failure(f"the high kick at 8 s: burst {b}, wanted 3 beeps")

    # Twelve clicks on the clock count twelve ticks: with the clock at 8 or
    # 9, the round is over and nothing moves, long before its 20 s. (At 8,
    # one more tick before the last click makes that click count 1 of a
    # round that has not started; two more would start it.)
    for _ in range(12):
        s.click(*centre(LAB1))
    last, _ = press_stamp(s)
    if last >= 10000:
        raise Inconclusive(f"the twelve clicks on the clock lasted until {last:.0f} ms")
    s.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    s.snap("still", [0, 0, s.canvas_w, s.canvas_h])
    start = s.game_now()
    if start > 17000:
        raise Inconclusive(f"the clicks on the clock took until {start:.0f} ms")
    moved = s.changes("still", start + 2500)
    if moved is not None:
        raise Failure(f"twelve clicks on the clock did not end the round: the page changed at {moved:.0f} ms")

    # A double-click on the background starts the next round: the clock
    # ticks again, and then the boxer moves.
    s.snap("boxer", s.rect(*BOXER))
    s.snap("clock", s.rect(*LAB1))
    s.double_click(*BACKGROUND)
    now = s.game_now()
    s.until_changes("clock", now + 3000, "the clock after a double-click")
    s.until_changes("boxer", now + 4000, "the boxer after a double-click")
    # Ten ticks, the presses and the clicks, and two frames of the next round.
    check_frames(s, 20)
    # A wait of most of a second before each of the ten ticks.
    check_timers(s, 8)


# --- Presses judged when they were made, the page's thread busy.
def busy_press(s, target, tick, offset):
    """Keeps the page's thread busy from 400 ms before TICK to 400 ms after
    it, and presses TARGET (a real X press) OFFSET ms from TICK. Returns the
    press's stamp and handling time; Inconclusive unless the press was made
    on the side of the tick it was meant for, while the thread was busy
    across the tick, and handled after it, as the test needs."""
    s.hold(tick - 400, tick + 400)
    s.aim(*centre(target))
    s.sleep_until_game(tick + offset)
    s.press(*centre(target))
    stamp, handled = press_stamp(s)
    busy = s.held()
    if (stamp < tick) != (offset < 0):
        raise Inconclusive(f"the press meant for {tick + offset} ms was made at {stamp:.1f} ms")
    if busy is None or not (busy[0] < min(tick, stamp) and busy[1] > tick and handled > max(tick, stamp)):
        raise Inconclusive(f"busy {busy}, press made at {stamp:.0f} ms and handled at {handled:.0f} ms: "
                           f"not across the tick at {tick} ms")
    return stamp, handled


def case_judge(s):
    s.open()
    find_grid(s)
    # The left punch at 2 s, pressed 80 ms before its tick: blocked, so by
    # the tick at 3 s the counter is the same.
    before = counter(s)
    busy_press(s, LAB6, 2000, -80)
    s.until([(*RIGHT_GLOVE_OUT, RED)], 5000, "the right glove coming forward")
    if counter(s) != before:
        raise Failure("a press made 80 ms before the left punch's tick, handled after it, did not block it")
    # The right punch at 4 s, pressed 80 ms after its tick: it lands and
    # counts; by the tick at 5 s (the low-kick target) the counter has moved.
    before = counter(s)
    stamp, _ = busy_press(s, LAB5, 4000, 80)
    # How much later than it was sent a press is stamped (WebKit: a few ms).
    lag = min(max(stamp - 4080, 0), 10)
    s.until([(*LOW_TARGET_EDGE, RED)], 7000, "the low-kick target")
    if counter(s) == before:
        raise Failure("a press made 80 ms after the right punch's tick blocked it: the counter did not move")
    # The low kick at 6 s, pressed just before its tick with the thread idle:
    # the press reaches the page after the tick fell due, and still blocks it.
    before = counter(s)
    if s.game_now() > 5900:
        raise Inconclusive(f"the low-kick target was seen at {s.game_now():.0f} ms")
    s.aim(*centre(LAB3))
    s.sleep_until_game(5996 - lag)
    s.press(*centre(LAB3))
    stamp, handled = press_stamp(s)
    if stamp >= 6000:
        raise Inconclusive(f"the press meant for 5996 ms was made at {stamp:.1f} ms")
    # The page waits for presses on their way; a slower one it cannot place
    # before the tick.
    if handled - stamp > INPUT_GRACE_MS:
        raise Inconclusive(f"the press made at {stamp:.1f} ms reached the page at {handled:.1f} ms")
    expect_blocked(s, before, 6000, (*RAISED_FOOT, RED), 9000, "the foot raised at 7 s",
                   f"a press made at {stamp:.1f} ms and handled at {handled:.1f} ms")
