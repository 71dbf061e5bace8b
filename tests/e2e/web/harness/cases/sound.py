"""What the player hears (sound)."""

import time

from ..errors import Failure, Inconclusive
from ..procs import log
from ..scene import BACKGROUND, LEFT_FLASH, RAISED_FOOT, RED
from ..sound import bursts_heard
from .common import press_stamp


# --- What the player hears, recorded from a private PulseAudio's null sink.


def case_sound(s, pulse):
    s.open()
    pulse.mark()
    # The left punch at 2 s lands before any press: the page has no sound yet.
    s.until([(*LEFT_FLASH, RED)], 4000, "the flash of the left punch at 2 s")
    # A press on the background resumes the audio, and blocks nothing.
    s.press(*BACKGROUND)
    if s.game_now() >= 3800:
        raise Inconclusive(f"the press on the background came at {s.game_now():.0f} ms")
    # The right punch at 4 s and the low kick at 6 s land, beeping 30 and 3
    # times; the recording is read up to 7.9 s, before the kick at 8 s.
    s.until([(*RAISED_FOOT, RED)], 10000, "the foot raised at 7 s")
    s.sleep_until_game(7900)
    deadline = time.monotonic() + 20
    while pulse.recorded_until() < s.epoch_ms(7900):
        if time.monotonic() > deadline:
            raise Failure("the recording fell behind the game by more than 20 s")
        time.sleep(0.05)
    heard = [[a - s.epoch_ms(0), b - s.epoch_ms(0), n, q, short]
             for a, b, n, q, short in bursts_heard(pulse.loud_ms())]
    heard = [h for h in heard if h[0] < 7900]
    log("bursts heard (start ms, end ms, beeps, longest quiet inside, shortest beep): "
            + ", ".join(f"{a:.0f} {b:.0f} {n} {q:.0f} {short}" for a, b, n, q, short in heard))
    # A browser starved of the CPU sounds a burst with holes in it: quiet
    # longer than between two beeps, a burst cut in two, or a beep cut in two
    # (each piece shorter than a beep). That recording decides nothing.
    for (a, b, n, q, short), later in zip(heard, heard[1:] + [None]):
        if q > 20 or short < 16 or (later and later[0] - b < 500):
            raise Inconclusive(f"the recording has holes: {heard}")
    press, _ = press_stamp(s)
    if heard and heard[0][0] < press:
        raise Failure(f"sound at {heard[0][0]:.0f} ms, before the first press at {press:.0f} ms")
    if [h[2] for h in heard] != [30, 3]:
        raise Failure(f"heard {[h[2] for h in heard]} beeps in bursts, wanted 30 (right punch) then 3 (low kick)")
    # The recording is placed on the wall clock to its latency, a few tens of
    # ms; a busy machine may run the tick late.
    for (start, end, *_), at in zip(heard, (4000, 6000)):
        if not at - 50 <= start < at + 600:
            raise Failure(f"the burst of the blow at {at} ms starts at {start:.0f} ms")
    if heard[0][1] - heard[0][0] >= 1000:
        raise Failure(f"30 beeps lasted {heard[0][1] - heard[0][0]:.0f} ms")
