#!/usr/bin/python3
"""The web page played in a browser's window, judged by its canvas pixels.

Usage: web_test.py SITE ENGINE CASE [wayland TOOLS]
  ENGINE is chromium, firefox or webkit (browsers.py drives each). With
  "wayland TOOLS" the browser is a native client of a headless Wayland
  compositor whose output refreshes at 60 Hz (wayland_screen.py), its presses
  from a virtual pointer and its frames timed by the output's commits, with
  the tests' Wayland tools from the folder TOOLS; with "wayland mutter", a
  client of the mutter that on_mutter.sh started; else a window on an X
  screen.
  scene_ratio1, scene_ratio2
                    the scene at device pixel ratio 1 and 2: back, head, the
                    low-kick target on exactly its pixels, and silence (no
                    audio) for the blows that land before any press
  fit_ratio1, fit_ratio2
                    at ratio 1 and 2, on screens from a phone to a desktop,
                    the game fills the largest box of its shape that fits,
                    crisp, with the help where it fits and nothing to scroll;
                    fitted, a press on a target's outermost drawn pixel
                    blocks its blow and one on the pixel just outside does not
  play              a press blocks, a missed blow flashes, counts and beeps,
                    a tap blocks, a right press does not, clicks on the clock
                    count ticks, a double-click starts the next round; each
                    frame that repaints only what changed is, byte for byte,
                    the whole frame painted afresh; no timer the page
                    sets for a wake-up, held an eighth of its delay (as
                    Firefox's timer thread may), fires past that wake
  judge             real X presses judged when they were made while a timer
                    of the page's keeps its thread busy across the blow's
                    tick, and one made a few ms before a blow with the thread
                    idle
  hold              hidden behind another tab while the left-punch target
                    shows, nothing changes, ticks or sounds; shown again, the
                    target still shows and the punch lands only once the
                    time it had left has passed; hidden again while its
                    beeps sound, they stop
  csp               the page's own files, style and wasm all run under its
                    Content-Security-Policy; a script from another origin
                    and an inline one are refused, and the page still plays
  reaction          real X presses made a known time after the target's frame
                    reached the screen (by the X server's damage notices; on
                    Wayland, the virtual pointer's presses and the output's
                    commit that first showed the frame),
                    with the thread busy across the target's frame and
                    across a press: the page's reaction times are the press's
                    X time less the frame's, within REACTION_TOLERANCE_MS,
                    and the readout in the help's place shows them
  readout           after a block, the reaction shows whole, on one line and
                    large enough, on a tablet's screen (no room for the help:
                    one line) and a desktop's (the help's place); squeezed,
                    no figure parts from its unit; only frames that bring a
                    target are watched on their way to the screen
  wayland           judge, reaction and hold, one after the other in one
                    browser: for a browser on Wayland ("wayland TOOLS")
  mutter            judge, under GNOME's mutter ("wayland mutter", run by
                    on_mutter.sh, which starts it); with PARRY_SCREENSHOT set,
                    the monitor after it, as a PNG there
  offline           with the server stopped, the page loads again and plays
  release           a new release (SITE's sibling site-next/, built as a later
                    release) put up in the first one's place after a visit
                    played: the next visit runs the old release whole and
                    says beside the game that a reload brings the new one,
                    the one after runs the new one whole, and then only its
                    files stay cached; every visit's page, script and wasm
                    are of one release (each reports its own). A second tab,
                    held at a fetch while the new worker installs, runs the
                    old release whole (Firefox, WebKit)
  sound             recorded from a private PulseAudio: silent until the first
                    press, then 30 beeps from the right punch at 4 s and 3
                    from the low kick at 6 s

Presses are real X presses, stamped by the browser from the X event; a tap
is the engine's own touch input where its driver has one (Chromium, Firefox),
else a press. A case the engine's driver cannot run at all exits 77 (skipped).

Places are the game's twips; times are game time, ms after the load tick.
An attempt the machine was too busy to decide (a press that went out after
the tick it was meant for) is tried again on a fresh load, at most three
times; a wrong result is never retried.
"""

import base64
import hashlib
import http.client
import json
import math
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browsers  # noqa: E402
from browsers import BLUE, GREY, RED, Failure, Inconclusive, Unsupported  # noqa: E402

BACK = (75, 75)                  # the window's background, top left
HEAD = (2700, 1005)              # inside Shape2, clear of eyes, nose and mouth
LEFT_GLOVE_OUT = (2690, 1747)    # on the torso at rest; Shape11 once forward (1 s)
RIGHT_GLOVE_OUT = (2845, 1727)   # on the torso at rest; Shape12 once forward (3 s)
LOW_TARGET_EDGE = (2505, 3130)   # Lab3's strip left of the swollen foot (5 s)
RAISED_FOOT = (3080, 2660)       # background; Shape6 raised with Lab7 (7 s)
FLASH = (3667, 1867)             # background; inside Shape14 and Shape16 when shown
LEFT_FLASH = (1700, 1867)        # background; inside Shape13 when shown
BACKGROUND = (600, 2800)         # nothing but the window

LAB1 = (240, 120, 495, 375)      # the clock
LAB2 = (4440, 720, 495, 375)     # the hit counter
LAB3 = (2490, 3015, 285, 240)    # the low-kick target
LAB5 = (2880, 1560, 195, 315)
LAB6 = (2420, 1605, 255, 270)
LAB7 = (3000, 2600, 165, 135)
BOXER = (1920, 720, 2055, 2535)  # every shape that moves or flashes


def centre(rect):
    return (rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)


def find_grid(s):
    """Checks the page's published load tick against what it shows, as the
    desktop tests find the tick grid: the canvas stands still from its first
    paint until the tick at 1 s brings the left glove forward, and that is its
    first change. The page's own thread watches for it from the moment the
    game publishes its origin (browsers.py's firstChange), so a driver slow to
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


# --- The game fitted to the viewport.
LAYOUT = """(() => {
  const c = __t.canvas(), r = c.getBoundingClientRect(), root = document.documentElement;
  const help = document.getElementById('help'), h = help.getBoundingClientRect();
  return { vw: root.clientWidth, vh: root.clientHeight, scrollW: root.scrollWidth, scrollH: root.scrollHeight,
           help: getComputedStyle(help).display == 'none' ? null : [h.left, h.top, h.right, h.bottom] };
})()"""


def check_fit(s, what):
    """The canvas is the largest box of the game's shape that fits the
    viewport, or at least 90 % of it to leave room for the help; its backing
    store is its box in device pixels, its corner on a device pixel; the help,
    when shown, lies clear of the game inside the viewport; nothing scrolls."""
    lay = s.eval(LAYOUT)
    r, left, top, w, h = s.dpr, *s.box
    largest = min(int(lay["vw"] * r + 1e-6), int(int(lay["vh"] * r + 1e-6) * 335 / 239))
    where = f"{what} ({lay['vw']}x{lay['vh']} at ratio {r}):"
    # Within the browser's layout unit, 1/64 of a pixel.
    near = r / 64 + 1e-6
    if abs(w * r - s.canvas_w) > near or abs(h * r - s.canvas_h) > near:
        raise Failure(f"{where} a canvas of {w}x{h} CSS pixels holds {s.canvas_w}x{s.canvas_h} device pixels")
    if abs(left * r - round(left * r)) > near or abs(top * r - round(top * r)) > near:
        raise Failure(f"{where} the canvas's corner {left},{top} is not on a device pixel")
    if s.canvas_h != -(-239 * s.canvas_w // 335):
        raise Failure(f"{where} {s.canvas_w}x{s.canvas_h} device pixels is not the game's shape")
    want = largest if lay["help"] is None else 0.9 * largest
    if not want <= s.canvas_w <= largest:
        raise Failure(f"{where} the canvas is {s.canvas_w} device pixels wide; the largest that fits is {largest}"
                      f" (help {'left out' if lay['help'] is None else 'shown'})")
    if left < 0 or top < 0 or left + w > lay["vw"] + 1e-6 or top + h > lay["vh"] + 1e-6:
        raise Failure(f"{where} the canvas {s.box} is not inside the viewport")
    if lay["help"]:
        hl, ht, hr, hb = lay["help"]
        if hl < 0 or ht < 0 or hr > lay["vw"] or hb > lay["vh"]:
            raise Failure(f"{where} the help {lay['help']} is not inside the viewport")
        if hl < left + w and hr > left and ht < top + h and hb > top:
            raise Failure(f"{where} the help {lay['help']} covers the game {s.box}")
    if lay["scrollW"] > lay["vw"] or lay["scrollH"] > lay["vh"]:
        raise Failure(f"{where} the page scrolls: {lay['scrollW']}x{lay['scrollH']}")
    for (x, y), colour, part in ((BACK, BLUE, "the background"), (HEAD, GREY, "the head")):
        got = s.pixel(x, y)
        if got != colour:
            raise Failure(f"{where} {part} at {x},{y} twips shows {got}, not {colour}")


def check_lab3_pixels(s):
    """The low-kick target shows on exactly the pixels its twips give at the
    page's scale: its own rectangle red, the column left of it and the row
    below it the background's blue."""
    x, y, w, h = s.rect(*LAB3)
    inside = s.region([x, y, w, h])
    left = s.region([x - 1, y, 1, h])
    below = s.region([x, y + h, w, 1])
    px = lambda data: {tuple(data[i:i + 3]) for i in range(0, len(data), 4)}
    if px(inside) != {RED}:
        raise Failure(f"Lab3's {w}x{h} pixels at {x},{y} are not all red: {sorted(px(inside))[:6]}")
    if px(left) != {BLUE} or px(below) != {BLUE}:
        raise Failure(f"the red of Lab3 spills past its pixels: column {x - 1} {sorted(px(left))}, "
                      f"row {y + h} {sorted(px(below))}")


# Screens from a phone held upright or sideways to a desktop, in CSS pixels.
SCREENS = ((1920, 1080), (1366, 657), (1280, 800), (1200, 762), (1024, 768), (800, 600), (360, 740), (740, 360),
           (320, 568), (568, 320))
# Screens where the reaction readout must have a place, the help's or its
# one line: a desktop's, laptops' browser windows, a tablet's, a phone's.
READOUT_SCREENS = {(1920, 1080), (1366, 657), (1280, 800), (1200, 762), (1024, 768), (360, 740), (740, 360)}


def case_fit(s):
    s.open()
    fitted, given = 0, None
    for width, height in SCREENS:
        try:
            s.set_viewport(width, height, s.ratio)
        except Unsupported as e:
            browsers.log(f"{e}: that screen is left out")
            continue
        check_fit(s, f"{width}x{height}")
        if (width, height) in READOUT_SCREENS and s.eval(LAYOUT)["help"] is None:
            raise Failure(f"at {width}x{height} the reaction readout has no place")
        fitted += 1
        given = (width, height)
    if fitted < 3:
        raise Unsupported(f"{s.engine} gave only {fitted} of the screens")
    # The same window on a screen of another ratio, or zoomed: laid out
    # again for its device pixels.
    for ratio in (1.5 * s.ratio, s.ratio):
        try:
            s.set_viewport(*given, ratio)
        except Unsupported as e:
            browsers.log(f"{e}: the move to a screen of another ratio is left out")
            break
        check_fit(s, f"{given[0]}x{given[1]} moved to a screen of ratio {ratio}")
    # Fitted to the window, each target is pressed on its outermost drawn
    # pixel, or on the pixel just outside it.
    s.set_viewport(800, 600, s.ratio)
    s.open()
    check_fit(s, "800x600, loaded")
    find_grid(s)

    def press_pixel(x, y, away):
        """A press on device pixel X, Y; where the engine's pointer cannot
        land on it, on the nearest one it can, moved by AWAY (a step that
        keeps it on the same side of the target's edge)."""
        nx, ny = s.addressable_pixel(x, y, *away)
        if (nx, ny) != (x, y):
            browsers.log(f"{s.engine}'s pointer lands on whole CSS pixels: pixel {nx},{ny} pressed for {x},{y}")
        s.press(*s.twips_of_pixel(nx, ny))

    # 1 s: the left-punch target; its top-left pixel blocks the punch at 2 s.
    x, y, w, h = s.rect(*LAB6)
    before = counter(s)
    press_pixel(x, y, (1, 1))
    made_before(s, 2000, f"the press on the left-punch target's top-left pixel {x},{y}")
    expect_blocked(s, before, 2000, (*RIGHT_GLOVE_OUT, RED), 5000, "the right glove coming forward",
                   f"a press on the left-punch target's top-left pixel {x},{y}")
    # 3 s: the right-punch target; the column just right of it does not block.
    x, y, w, h = s.rect(*LAB5)
    before = counter(s)
    press_pixel(x + w, y + h // 2, (1, 1))
    made_before(s, 4000, "the press just right of the right-punch target")
    s.until([(FLASH[0], FLASH[1], RED)], 6000, "the flash of the right punch at 4 s")
    if counter(s) == before:
        raise Failure(f"a press on pixel {x + w},{y + h // 2}, just right of the right-punch target's "
                      f"{x}..{x + w - 1}, blocked it")
    # 5 s: the low-kick target, drawn on exactly its pixels; its bottom-right
    # pixel blocks the kick at 6 s.
    s.until([(*LOW_TARGET_EDGE, RED)], 7000, "the low-kick target")
    check_lab3_pixels(s)
    x, y, w, h = s.rect(*LAB3)
    before = counter(s)
    press_pixel(x + w - 1, y + h - 1, (-1, -1))
    made_before(s, 6000, "the press on the low-kick target's bottom-right pixel")
    expect_blocked(s, before, 6000, (*RAISED_FOOT, RED), 9000, "the foot raised for the high kick",
                   f"a press on the low-kick target's bottom-right pixel {x + w - 1},{y + h - 1}")
    # 7 s: the high-kick target; the row just below it does not block.
    x, y, w, h = s.rect(*LAB7)
    before = counter(s)
    press_pixel(x + w // 2, y + h, (1, 1))
    made_before(s, 8000, "the press just below the high-kick target")
    s.until([(FLASH[0], FLASH[1], RED)], 10000, "the flash of the high kick at 8 s")
    if counter(s) == before:
        raise Failure(f"a press on pixel {x + w // 2},{y + h}, just below the high-kick target's "
                      f"{y}..{y + h - 1}, blocked it")


# --- The scene at a device pixel ratio.
def case_scene(s):
    s.open()
    check_fit(s, "the browser's window")
    for (x, y), colour, what in ((BACK, BLUE, "the background"), (HEAD, GREY, "the head"),
                                 (LOW_TARGET_EDGE, BLUE, "the hidden low-kick target")):
        got = s.pixel(x, y)
        if got != colour:
            raise Failure(f"{what} at {x},{y} twips shows {got}, not {colour}")
    # The low-kick target comes at 5 s, on exactly the pixels its twips give:
    # its own rectangle red, the column left of it and the row below it the
    # background's blue.
    s.until([(*LOW_TARGET_EDGE, RED)], 7000, "the low-kick target")
    check_lab3_pixels(s)
    for (x, y), colour, what in ((BACK, BLUE, "the background"), (HEAD, GREY, "the head")):
        if s.pixel(x, y) != colour:
            raise Failure(f"{what} at {x},{y} twips shows {s.pixel(x, y)} at 5 s")
    # No press yet, so no sound: the punches at 2 and 4 s landed silently.
    for at in (2000, 4000):
        b = burst_at(s, at)
        if b is None or b["beeps"] != 30 or b["audioAt"] is not None:
            raise Failure(f"the punch at {at} ms before any press: burst {b}, wanted 30 beeps with no audio")


def block_left_punch(s, what):
    """From the load: at 1 s the left-punch target shows, and a left press
    on it blocks the punch at 2 s: by the tick at 3 s (the right glove out)
    the counter is the same."""
    find_grid(s)
    before = counter(s)
    s.press(*centre(LAB6))
    made_before(s, 2000, "the press on the left-punch target")
    expect_blocked(s, before, 2000, (*RIGHT_GLOVE_OUT, RED), 5000, "the right glove coming forward", what)


# --- Play with mouse and touch.
# Each frame the page repaints in part, set beside the same frame painted
# whole on a fresh canvas of the same size: every pixel of the two alike,
# byte for byte. A whole frame starts with the back from the top-left
# corner, where a frame of changes never starts (no control lies there).
FRAME_CHECK = r"""
(() => {
  const shown = document.getElementById('parry'), whole = document.createElement('canvas');
  const check = window.__frames = { partial: 0, whole: 0, differ: [] };
  let again = false;
  window.parry.on('draw', ops => {
    if (again) return;
    if (ops[0] === 0 && ops[1] === 0 && ops[2] === 0) { check.whole++; return; }
    check.partial++;
    const w = shown.width, h = shown.height;
    whole.width = w; whole.height = h;
    again = true;
    try { window.parry.paintWhole(whole); } finally { again = false; }
    const a = new Uint32Array(shown.getContext('2d').getImageData(0, 0, w, h).data.buffer);
    const b = new Uint32Array(whole.getContext('2d').getImageData(0, 0, w, h).data.buffer);
    let n = 0, first = -1;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) { if (first < 0) first = i; n++; }
    if (n) check.differ.push({ frame: check.partial, pixels: n, x: first % w, y: Math.floor(first / w),
                               partial: a[first].toString(16), whole: b[first].toString(16) });
  });
})()
"""


def check_frames(s, at_least):
    """Every partial frame since FRAME_CHECK went in was the whole frame."""
    frames = s.eval("window.__frames")
    if frames["differ"]:
        raise Failure(f"{len(frames['differ'])} of {frames['partial']} partial frames differ from the whole "
                      f"frame at {s.canvas_w}x{s.canvas_h}; the first: {frames['differ'][0]}")
    if frames["partial"] < at_least:
        raise Failure(f"only {frames['partial']} frames were painted in part (and {frames['whole']} whole); "
                      f"wanted at least {at_least}")
    browsers.log(f"{frames['partial']} partial frames alike the whole, {frames['whole']} whole, "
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
TIMER_CHECK = r"""
(() => {
  const set = window.setTimeout, page = document.querySelector('script[src^="parry."][src$=".js"]').src;
  const origin = window.parry.origin, check = window.__timers = { noted: 0, long: 0, over: [] };
  let due = -1;
  window.parry.on('arm', dueMs => { due = dueMs; });
  window.setTimeout = function (fn, delay, ...rest) {
    if ((new Error().stack || '').includes(page)) {
      const at = performance.now(), ms = Math.max(0, Number(delay) || 0);
      queueMicrotask(() => {
        if (due < 0 || at > due) return;
        check.noted++;
        if (ms >= 100) check.long++;
        const past = at + ms * 9 / 8 - due;
        if (past > %d) check.over.push({ at: at - origin, delay: ms, due: due - origin, past });
      });
    }
    return set.call(this, fn, delay, ...rest);
  };
})()
""" % TIMER_SLACK_MS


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
    browsers.log(f"{timers['noted']} timers for wake-ups, {timers['long']} of them 100 ms or longer, "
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
        browsers.log(f"{e}: a press in place of the tap")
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


# --- Each block's reaction time.
# How far the reaction the page shows may lie from the true one, the press's
# time less the time at which the target's frame reached the screen (on X the
# X server's, on Wayland the virtual pointer's and the output commit's), in
# each engine. bench/reaction_bench.py, 24 presses a case, measured at most
# 0.9 ms (Chromium), 13 (Firefox) and 12 (WebKit) under X, and 18, 15 and 11
# under Wayland at 60 Hz, where Chromium's frame waits up to a refresh for
# the output unseen; earlier, beside two busy processes and a build,
# WebKit's own process put the frame on the screen up to 73 ms after the
# page could see it go. A page that timed the press when it was handled, or
# the target from its tick's due time, is 150 ms and more off in the blow
# made for it.
REACTION_TOLERANCE_MS = {"chromium": 30, "firefox": 40, "webkit": 100}


def react(s, watch, indicator, target, after_ms):
    """Watches the screen for the frame that turns INDICATOR (a twips point
    the target's frame paints red) red, and presses TARGET AFTER_MS after
    that frame reached the screen, as a player would; returns the true
    reaction, the press's X time less the frame's, and the press's stamp."""
    watch.expect(*s.screen(*s.css(*indicator)), RED)
    onset = watch.wait(10)
    if onset is None:
        raise Failure(f"the frame that paints {indicator} red never reached the screen")
    left = onset[1] + after_ms - browsers.monotonic_ms()
    if left > 0:
        time.sleep(left / 1000)
    pressed = s.x.press_stamped(*s.screen(*s.css(*centre(target))))
    s.sent += 1
    s.wait_pressed()
    stamp, handled = press_stamp(s)
    browsers.log(f"frame on the screen at {onset[0]} (read at {onset[1] % 2**32:.1f} monotonic), "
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
    browsers.log(f"reactions: {got}; busy {busy_first} and {busy_second}")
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
        if r["ms"] is None or abs(r["ms"] - true) > REACTION_TOLERANCE_MS[s.engine]:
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
LINES_OF = r"""const linesOf = e => {
  const range = document.createRange();
  range.selectNodeContents(e);
  let lines = 0, bottom = -Infinity;
  for (const b of Array.from(range.getClientRects()).filter(b => b.width > 0).sort((a, b) => a.top - b.top))
    if (b.top >= bottom - 1) { lines++; bottom = b.bottom; } else bottom = Math.max(bottom, b.bottom);
  return lines;
};"""

FIGURE = r"""(selector => {
  """ + LINES_OF + r"""
  const e = document.querySelector(selector), help = document.getElementById('help');
  if (!e || !e.textContent.trim()) return null;
  const r = e.getBoundingClientRect(), c = document.getElementById('parry').getBoundingClientRect();
  const inside = (a, b) => a.left >= b.left - 0.5 && a.top >= b.top - 0.5 && a.right <= b.right + 0.5 && a.bottom <= b.bottom + 0.5;
  let cut = null;
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement)
    if (getComputedStyle(p).overflow !== 'visible' && !inside(r, p.getBoundingClientRect())) cut = p.id || p.tagName;
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return { place: help.className.split(' ').filter(k => ['beside', 'below', 'line'].includes(k)).join(),
           text: e.textContent, px: parseFloat(getComputedStyle(e).fontSize), lines: linesOf(e),
           shown: e.checkVisibility ? e.checkVisibility({ visibilityProperty: true }) : getComputedStyle(e).visibility === 'visible',
           inViewport: inside(r, { left: 0, top: 0, right: innerWidth, bottom: innerHeight }),
           onGame: r.left < c.right && r.right > c.left && r.top < c.bottom && r.bottom > c.top,
           cut, seen: !!hit && (hit === e || e.contains(hit)) };
})(%s)"""

# Every figure of the readout, squeezed into a place a tenth as wide as its
# own, so that its lines must wrap: the figures that then lie on more than
# one line, which a player would read apart from their unit.
SPLIT_FIGURES = r"""(() => {
  """ + LINES_OF + r"""
  const help = document.getElementById('help'), width = help.style.width;
  help.style.width = parseFloat(width) / 10 + 'px';
  try {
    return Array.from(document.querySelectorAll('#help .figure')).filter(f => linesOf(f) > 1)
      .map(f => f.textContent);
  } finally { help.style.width = width; }
})()"""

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
    browsers.log(f"{where}: {got}")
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
    browsers.log(f"by 9.5 s: {frames} frames drawn, {watches} watched on their way to the screen")
    if watches > 4:
        raise Failure(f"{watches} of {frames} frames were watched on their way to the screen by 9.5 s; "
                      "four brought a target")


# --- Held while hidden.
# Blows whose target a hold may fall on: where the target's tick shows, the
# blow's flash, and the blow's ms (its target shows from a second before).
HOLD_BLOWS = (("left punch", LEFT_GLOVE_OUT, LEFT_FLASH, 2000),
              ("right punch", RIGHT_GLOVE_OUT, FLASH, 4000),
              ("high kick", RAISED_FOOT, FLASH, 8000))


def case_hold(s):
    s.open()
    # What hides the page is made ready first: on a busy machine making a tab
    # takes a second, as long as a target shows.
    s.prepare_hide()
    # A press on the background starts the page's sound, and blocks nothing.
    s.press(*BACKGROUND)
    find_grid(s)
    # While a target shows, another tab comes in front. The page keeps its
    # canvas as it was the moment it was hidden. Hidden too late for one
    # blow, the page is shown again and the next blow's target is waited for:
    # the game's time stood still meanwhile, so the grid holds.
    held_before = s.eval("window.parry.held")
    for name, shown_at, flash, blow in HOLD_BLOWS:
        s.until([(*shown_at, RED)], blow + 1000, f"the {name}'s target")
        s.hide()
        hidden = s.eval("__t.visibility.at(-1)")
        hidden_at = hidden["at"] - s.origin
        if hidden["state"] != "hidden":
            raise Failure(f"hide() left the page {hidden['state']}")
        if hidden_at < blow - 100:
            break
        browsers.log(f"hidden at {hidden_at:.0f} ms, too close to the {name} at {blow} ms: the next blow")
        s.show()
        held = s.eval("window.parry.held")
        s.origin += held - held_before
        held_before = held
    else:
        raise Inconclusive("each hide came too close to its blow")
    target = s.px(*shown_at)
    if tuple(s.eval(f"__t.snapPx('hidden', {target[0]}, {target[1]})")) != RED:
        raise Failure(f"the {name}'s target is not shown when the page is hidden")
    # Hidden for 3 s, across the blow and the ticks after it: nothing may
    # change or sound.
    sounded = len(bursts(s))
    moved = s.changes("hidden", hidden_at + 3000)
    if moved is not None:
        raise Failure(f"hidden at {hidden_at:.0f} ms, the page changed at {moved:.0f} ms")
    if len(bursts(s)) != sounded:
        raise Failure(f"hidden, the page sounded: {bursts(s)[sounded:]}")
    s.show()
    shown = s.eval("__t.visibility.at(-1)")
    held = s.eval("window.parry.held") - held_before
    if abs(held - (shown["at"] - hidden["at"])) > 1:
        raise Failure(f"the page says it was held {held:.0f} ms, hidden at {hidden['at']:.0f} "
                      f"and shown at {shown['at']:.0f}")
    # The game's time stood still while hidden.
    s.origin += held
    if s.pixel(*shown_at) != RED or s.pixel(*flash) == RED:
        raise Failure(f"shown again, the {name}'s target is gone")
    seen, _ = s.until([(*flash, RED)], blow + 3000, f"the {name}'s flash after the hold")
    # Hidden again at once, while the blow's beeps sound: they stop.
    s.hide()
    hidden = s.eval("__t.visibility.at(-1)")
    burst = s.eval("__t.sources.at(-1)")
    s.show()
    if seen < blow:
        raise Failure(f"the {name} landed {seen - hidden_at:.0f} ms of game time after the hold "
                      f"began at {hidden_at:.0f} ms: its target had {blow - hidden_at:.0f} ms left")
    if burst_at(s, blow) is None:
        raise Failure(f"the {name} landed without its burst: {bursts(s)}")
    if burst is None:
        raise Failure(f"the {name} sounded nothing, after a press had started the sound")
    if hidden["at"] >= burst["started"] + burst["ms"]:
        raise Inconclusive(f"the burst had ended {hidden['at'] - burst['started'] - burst['ms']:.0f} ms "
                           "before the page was hidden")
    if burst["stopped"] is None or burst["stopped"] < hidden["at"]:
        raise Failure(f"a burst sounding when the page was hidden went on: {burst}, hidden at {hidden['at']:.0f}")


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


# --- Only its own files.
FOREIGN = """new Promise(resolve => {
  const foreign = document.createElement('script');
  foreign.src = %s;
  foreign.onload = () => resolve('loaded');
  foreign.onerror = () => resolve('refused');
  document.head.appendChild(foreign);
  const inline = document.createElement('script');
  inline.textContent = 'window.__inlineRan = true;';
  document.head.appendChild(inline);
})"""


def style_digest(site):
    """The SHA-256 digest of the page's one inline style, as a CSP source."""
    with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
        css = re.search(r"<style>(.*?)</style>", f.read(), re.S).group(1)
    return "'sha256-" + base64.b64encode(hashlib.sha256(css.encode()).digest()).decode() + "'"


# What a driver leaves on the window of the page it drives: ChromeDriver's
# script wrapper, once it has run a script.
DRIVER_NAMES = {"ret_nodes"}


def case_csp(s):
    s.open()
    # The page's own files, its style and its wasm ran, and nothing was
    # refused while it loaded.
    if not s.helpers_early:
        browsers.log(f"{s.engine}: what the policy refused while the page loaded is not seen")
    refused = s.eval("__t.refused")
    if refused:
        hint = ""
        if any(r["directive"].startswith("style-src") for r in refused):
            hint = f"; the page's style has the digest {style_digest(s.site)}"
        raise Failure(f"the page's own policy refused {refused}{hint}")
    policy = s.eval("document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')?.content")
    if not policy or "script-src 'self'" not in policy:
        raise Failure(f"the page's policy lets scripts from elsewhere run: {policy!r}")
    # A script of another origin (the same server under another name) and an
    # inline script are refused.
    foreign = s.eval("document.querySelector('script[src]').src").replace("127.0.0.1", "localhost")
    got = s.eval(FOREIGN % json.dumps(foreign))
    if got != "refused" or s.eval("window.__inlineRan === true"):
        raise Failure(f"a script from {foreign} was {got}, the inline one "
                      f"{'ran' if s.eval('window.__inlineRan === true') else 'did not run'}")
    refused = s.eval("__t.refused")
    if not any(r["blocked"].startswith(foreign.rsplit("/", 1)[0]) for r in refused) or \
            not any(r["blocked"] == "inline" for r in refused):
        raise Failure(f"the policy's refusals do not name the foreign and the inline script: {refused}")
    # And the page still plays.
    block_left_punch(s, "a press on the left-punch target, after the foreign scripts were refused")
    # The page's script keeps its state to itself: of the names on its
    # window, beside those a blank page of the same engine has and the
    # tests' and the driver's own, only the one object the tests read.
    left = s.eval("""(() => {
      const blank = document.createElement('iframe');
      document.body.appendChild(blank);
      const own = new Set(Object.getOwnPropertyNames(blank.contentWindow));
      blank.remove();
      return Object.getOwnPropertyNames(window).filter(n => !own.has(n) && !n.startsWith('__'));
    })()""")
    left = sorted(set(left) - DRIVER_NAMES)
    if left != ["parry"]:
        raise Failure(f"the page left {left} on the window, not window.parry alone")


# --- Offline once loaded.
def case_offline(s):
    s.open()
    ready = s.eval("""Promise.race([navigator.serviceWorker.ready.then(() => true),
        new Promise(r => setTimeout(() => r(false), 30000))])""", timeout=60)
    if not ready:
        raise Failure("no service worker became active within 30 s")
    # Only the service worker's cache may serve it: the server lets nothing
    # into the HTTP cache.
    port = s.server.port
    s.stop_server()
    try:
        http.client.HTTPConnection("127.0.0.1", port, timeout=5).request("HEAD", "/")
        raise Failure("the file server still answers after being stopped")
    except OSError:
        pass
    try:
        s.reload(timeout=30)
    except Failure as e:
        raise Failure(f"with the server stopped the page did not load again: {e}")
    for (x, y), colour, what in ((BACK, BLUE, "the background"), (HEAD, GREY, "the head")):
        if s.pixel(x, y) != colour:
            raise Failure(f"offline, {what} at {x},{y} twips shows {s.pixel(x, y)}")
    find_grid(s)


# --- A new release taking the old one's place.
class Release:
    """One release of the site: its folder, its page's script and wasm (named
    by their content), and its worker's cache and the files it lists."""

    def __init__(self, site):
        self.site = site
        with open(os.path.join(site, "sw.js"), encoding="utf-8") as f:
            worker = f.read()
        self.cache = re.search(r"var CACHE = '([^']+)'", worker).group(1)
        self.files = sorted(json.loads(re.search(r"var FILES = (\[[^\]]*\])", worker).group(1).replace("'", '"')))
        self.script = next(f for f in self.files if f.endswith(".js"))
        self.wasm = next(f for f in self.files if f.endswith(".wasm"))
        with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
            self.page = f.read()


def next_site(site):
    """The later release the build makes beside SITE (site-next/)."""
    return os.path.join(os.path.dirname(os.path.abspath(site)), "site-next")


VISIT = """(() => {
  const help = document.getElementById('help'), note = document.getElementById('newer');
  const n = note.getBoundingClientRect(), c = __t.canvas().getBoundingClientRect();
  return { page: document.querySelector('script[defer]').src.split('/').pop(),
           script: window.parry.release.script, wasm: window.parry.release.wasm,
           newer: getComputedStyle(help).display != 'none' && getComputedStyle(note).visibility == 'visible',
           note: [n.left, n.top, n.right, n.bottom], game: [c.left, c.top, c.right, c.bottom],
           cut: note.scrollWidth > note.clientWidth || note.scrollHeight > note.clientHeight,
           view: [innerWidth, innerHeight] };
})()"""


def visit(s, releases, what):
    """The release the visit runs, one of RELEASES: its page, its script and
    its wasm all of it. Each reports its own release: the page by the script
    it names, the script and the wasm by what each was built as."""
    got = s.eval(VISIT)
    page = next((r for r in releases if r.script == got["page"]), None)
    if page is None:
        raise Failure(f"{what}: the page names the script {got['page']}, of no release expected here")
    if not page.id:
        page.id = got["script"]
    if got["script"] != page.id or got["wasm"] != page.id:
        raise Failure(f"{what}: the page of release {page.id} runs the script of {got['script']} "
                      f"with the wasm of {got['wasm']}")
    return page, got


CACHED = """(async () => {
  const out = {};
  for (const name of await caches.keys())
    out[name] = (await (await caches.open(name)).keys()).map(r => new URL(r.url).pathname.slice(1) || './').sort();
  return out;
})()"""


def until_cached(s, release, what):
    """Waits until the caches hold RELEASE whole under its own name and
    nothing else: what the worker keeps once no page can need the release
    before."""
    want = {release.cache: release.files}
    deadline = time.monotonic() + 60
    while (got := s.eval(CACHED)) != want:
        if time.monotonic() > deadline:
            raise Failure(f"{what}: the caches hold {got}, not release {release.id}'s files alone ({want})")
        time.sleep(0.2)


def until_newer(s, what):
    """Waits until the page says that a reload brings a newer release."""
    if not s.eval("""new Promise(resolve => { const end = performance.now() + 60000;
        const note = document.getElementById('newer');
        const poll = () => getComputedStyle(note).visibility == 'visible' ? resolve(true)
          : performance.now() > end ? resolve(false) : setTimeout(poll, 20);
        poll(); })""", timeout=90):
        workers = s.eval("""navigator.serviceWorker.getRegistration().then(r => r && {
            installing: !!r.installing, waiting: !!r.waiting, active: r.active && r.active.state })""")
        raise Failure(f"{what}: the page did not say within 60 s that a reload brings the new release; "
                      f"its workers: {workers}")


def check_note(s, before):
    """Where the page says that a reload brings a newer release: in the
    help's place, whole and beside the game, which stays where it was
    (BEFORE); on a tablet's screen, in the one line below the game."""
    after = s.eval(VISIT)
    if after["game"] != before["game"]:
        raise Failure(f"the game moved from {before['game']} to {after['game']} when the page said "
                      "that a reload brings the new release")
    for width, height in ((None, None), (1024, 768)):
        if width:
            try:
                s.set_viewport(width, height)
            except Unsupported as e:
                browsers.log(f"{e}: the note is not tried on a tablet's screen")
                continue
            after = s.eval(VISIT)
        (left, top, right, bottom), (gl, gt, gr, gb) = after["note"], after["game"]
        if not after["newer"] or after["cut"] or left < 0 or top < 0 or right > after["view"][0] or \
                bottom > after["view"][1] or (left < gr and right > gl and top < gb and bottom > gt):
            raise Failure(f"in a {after['view'][0]}x{after['view'][1]} viewport, the note "
                          f"{'(cut) ' if after['cut'] else ''}{after['note']} is not seen whole beside "
                          f"the game {after['game']}")


# Once the new release's worker has installed: whether it took over at once
# (true), or waits (false); null if neither within 60 s.
TAKEN_OVER = """navigator.serviceWorker.getRegistration().then(reg => new Promise(resolve => {
  const end = performance.now() + 60000, note = document.getElementById('newer');
  const poll = () => getComputedStyle(note).visibility == 'visible' ? resolve(true)
    : reg.waiting && reg.waiting.state == 'installed' ? resolve(false)
    : performance.now() > end ? resolve(null) : setTimeout(poll, 20);
  poll();
}))"""


def case_release(s):
    old, new = Release(s.site), Release(next_site(s.site))
    old.id = new.id = None
    if old.script == new.script or old.wasm == new.wasm:
        raise Failure(f"the two releases share a script or a wasm: {old.files} and {new.files}")
    server = s.server
    # The first visit, played; its worker keeps the release.
    s.open()
    visit(s, (old,), "the first visit")
    block_left_punch(s, "a press on the left-punch target, on the first visit")
    until_cached(s, old, "after the first visit")
    # The new release goes up in the old one's place. Its worker's fetch of
    # its wasm is held, so that it installs only once a second tab has begun
    # to load the old page.
    installed = server.hold(f"/{new.wasm}", "the new release's wasm")
    server.root = new.site
    s.reload()
    _, before = visit(s, (old, new), "the next visit, the new release on the server")
    next_visit_new = before["page"] == new.script
    if not next_visit_new and s.engine == "chromium":
        # Chromium 156 holds the new worker back while the old one still
        # fetches for the second tab, and then leaves it waiting (for over
        # 150 s in each of five runs; its own code waits for the old worker
        # to fall idle, or 5 minutes): no second tab there.
        browsers.log("chromium: no second tab held while it loads")
        installed.arrived()
        installed.open()
        until_newer(s, "the next visit, once the new release was fetched")
        check_note(s, before)
        s.reload()
    elif not next_visit_new:
        installed.arrived()
        # A second tab loads the old page, held at a script of the test's
        # before its own script and wasm: the old worker asks the server for
        # it, and the server holds it. Then the new worker is let fetch its
        # wasm.
        split = old.page.index('<link rel="preload"')
        server.page("/loading.html", old.page[:split] + '<script src="held.js"></script>\n' + old.page[split:])
        loading = server.hold("/held.js", "the script that holds the second tab")
        tab = s.open_tab(server.url + "loading.html")
        loading.arrived()
        # Where the game is with the second tab open (MiniBrowser shows its
        # tabs' bar from then on).
        before = s.eval(VISIT)
        installed.open()
        # Firefox and WebKit hold it back while the old worker still fetches
        # for the second tab, and let it take over as that tab goes on
        # loading; one that let it take over at once would have the tab ask
        # the new worker for its script and wasm.
        took_over = s.eval(TAKEN_OVER, timeout=90)
        if took_over is None:
            raise Failure("the new release's worker was neither active nor waiting 60 s after it was let "
                          "fetch its files")
        browsers.log("the new worker took over while the second tab was held" if took_over
                     else "the new worker waits while the old one fetches the second tab's held script")
        if not took_over:
            loading.open()
        until_newer(s, "the next visit, once the new release was fetched")
        check_note(s, before)
        loading.open()
        s.use_tab(tab)
        try:
            s.wait_loaded(60)
        except Failure as e:
            raise Failure(f"the second tab, loading the old page when the new release was let in, "
                          f"did not run: {e}")
        visit(s, (old,), "the second tab, loading the old page when the new release took over")
        until_newer(s, "the second tab")
        for (x, y), colour, part in ((BACK, BLUE, "the background"), (HEAD, GREY, "the head")):
            if s.pixel(x, y) != colour:
                raise Failure(f"the second tab's {part} at {x},{y} twips shows {s.pixel(x, y)}")
        s.use_tab(None)
        s.close_tab(tab)
        s.reload()
    # By the visit after the next at the latest, the new release, whole and
    # played; and once it is the only page open, the old one's files are
    # gone.
    _, last = visit(s, (new,), "the visit after the next" if not next_visit_new else "the next visit")
    if last["newer"]:
        raise Failure("the new release's page says that a reload brings a newer one")
    if new.id == old.id:
        raise Failure(f"the two releases report the same build, {new.id}")
    block_left_punch(s, "a press on the left-punch target, on the new release")
    until_cached(s, new, "with the new release alone open")
    browsers.log(f"releases {old.id} ({old.script}, {old.wasm}) then {new.id} ({new.script}, {new.wasm}); "
                 f"the next visit ran {'the new' if next_visit_new else 'the old'} one")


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
             for a, b, n, q, short in browsers.bursts_heard(pulse.loud_ms())]
    heard = [h for h in heard if h[0] < 7900]
    browsers.log("bursts heard (start ms, end ms, beeps, longest quiet inside, shortest beep): "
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


CASES = {
    "scene_ratio1": (case_scene, 1), "scene_ratio2": (case_scene, 2),
    "fit_ratio1": (case_fit, 1), "fit_ratio2": (case_fit, 2),
    "play": (case_play, 1), "hold": (case_hold, 1), "csp": (case_csp, 1), "judge": (case_judge, 1), "offline": (case_offline, 1), "sound": (case_sound, 1),
    "reaction": (case_reaction, 1), "readout": (case_readout, 1), "release": (case_release, 1),
    "wayland": (case_wayland, 1), "mutter": (case_mutter, 1),
}


def main():
    if (len(sys.argv) not in (4, 6) or sys.argv[2] not in browsers.ENGINES or sys.argv[3] not in CASES
            or sys.argv[4:5] not in ([], ["wayland"])):
        print(__doc__, file=sys.stderr)
        return 2
    site, engine, name = sys.argv[1:4]
    wayland = sys.argv[5] if len(sys.argv) == 6 else None
    if not os.path.isfile(os.path.join(site, "index.html")):
        print(f"FAIL: no page at {site}", file=sys.stderr)
        return 1
    browsers.exit_on_term()
    case, ratio = CASES[name]
    for attempt in range(1, 4):
        # Play and hold hear their blows on the audio clock: the browser
        # needs a sound server for that.
        pulse = browsers.SoundServer() if name in ("play", "hold", "sound", "wayland") else None
        s = browsers.session(engine, site, ratio=ratio, env=pulse and pulse.env, wayland=wayland)
        try:
            case(s, pulse) if name == "sound" else case(s)
            print(f"ok: {engine} {name}")
            return 0
        except Inconclusive as e:
            browsers.log(f"attempt {attempt} inconclusive: {e}")
        except Unsupported as e:
            print(f"SKIP: {engine} {name}: {e}")
            return SKIPPED
        except Failure as e:
            browsers.screenshot_on_failure(s, os.path.abspath(f"parry-web-{engine}-{name}.png"))
            print(f"FAIL: {engine} {name}: {e}", file=sys.stderr)
            return 1
        finally:
            s.close()
            if pulse:
                pulse.close()
    print(f"FAIL: {engine} {name}: three attempts in a row were too busy to decide", file=sys.stderr)
    return 1


# ctest's SKIP_RETURN_CODE: the engine's driver cannot run the case.
SKIPPED = 77


if __name__ == "__main__":
    sys.exit(main())
