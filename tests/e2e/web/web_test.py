#!/usr/bin/python3
"""The web page played in a browser's window, judged by its canvas pixels.

Usage: web_test.py SITE ENGINE CASE [wayland TOOLS]
  ENGINE is one of harness.engines' (harness/engines/ drives each). With
  "wayland TOOLS" the browser is a native client of a headless Wayland
  compositor whose output refreshes at 60 Hz (harness/wayland_screen.py), its presses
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
                    X time less the frame's, within the engine's
                    reaction_tolerance_ms, and the readout in the help's place
                    shows them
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

import sys

from harness.cases import main

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], __doc__))
