"""The game fitted to the viewport and the scene at a device pixel ratio
(fit_ratio1, fit_ratio2, scene_ratio1, scene_ratio2), and the page held
while hidden (hold)."""

from .. import pagejs
from ..errors import Failure, Inconclusive, Unsupported
from ..procs import log
from ..scene import (BACK, BACKGROUND, BLUE, FLASH, GREY, HEAD, LAB3, LAB5, LAB6, LAB7, LEFT_FLASH,
                     LEFT_GLOVE_OUT, LOW_TARGET_EDGE, RAISED_FOOT, RED, RIGHT_GLOVE_OUT)
from .common import bursts, burst_at, counter, expect_blocked, find_grid, made_before


# --- The game fitted to the viewport.
LAYOUT = pagejs.load("layout.js")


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
            log(f"{e}: that screen is left out")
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
            log(f"{e}: the move to a screen of another ratio is left out")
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
            log(f"{s.engine}'s pointer lands on whole CSS pixels: pixel {nx},{ny} pressed for {x},{y}")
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
        hidden = s.eval("__t.lastVisibility()")
        hidden_at = hidden["at"] - s.origin
        if hidden["state"] != "hidden":
            raise Failure(f"hide() left the page {hidden['state']}")
        if hidden_at < blow - 100:
            break
        log(f"hidden at {hidden_at:.0f} ms, too close to the {name} at {blow} ms: the next blow")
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
    shown = s.eval("__t.lastVisibility()")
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
    hidden = s.eval("__t.lastVisibility()")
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
