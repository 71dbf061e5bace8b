"""The web page played as a player plays it, for as long as asked, in each
engine, and watched from outside the page.

Usage: tools/web-soak [options] SITE [ENGINE...]
       tools/web-soak --judge RECORD
  SITE       the built site (tools/build-web.sh prints it)
  ENGINE     one of harness.engines' (default: each, one after another)
  --seconds S   how long each engine plays (default 3600)
  --load N      CPU-bound processes beside it, each `sha256sum /dev/zero`, as
                tools/busy-suite.sh runs them (default 2)
  --reads       also read the game's canvas from a script of the page's own,
                as the page tests' helpers do (a pixel every 4 ms and the
                whole canvas every 100 ms): to tell the page's own freezes
                from those the reads bring
  --seed N      the monkey's seed (default: from the clock; printed)
  --only KINDS  only these kinds of input, to tell what a leak follows
  --out DIR     keeps each engine's record there as soak-ENGINE.json
  --smaps       with --out: keeps there the page's and the memory floor's
                /proc/PID/smaps as the warm-up ends and at the end, as
                smaps-ENGINE-{page,floor}-{start,end}.txt; python3 -m
                harness.smaps BEFORE AFTER says which kind of mapping grew
  --memory-reports DIR
                keeps there the engine's own account of its processes' memory
                (Session.memory_report; Firefox's about:memory reports), taken
                at the warm-up's end, every 5 minutes and at the end, as
                ENGINE-memory-SECONDS.json.gz, and the pids of the game's and
                the floor's processes in ENGINE-memory-pids.json: to tell
                what grows

Each engine is a real window under Xvfb (the harness's session) with a
PulseAudio of its own for the page's sound. Its input is random real X input
(XTEST): presses on the four targets and off them, right and middle presses,
double-clicks, clicks on the clock, the page hidden (as the engine's session
hides it) and shown, the viewport resized, and the browser's zoom changed.
Beside it, in a second window of the same browser and from another site (so in
a process of its own), the floor page (js/floor.html, bench/web_bench.py's
floor too) ticks a bare setTimeout chain under the same load.

No script reads the game's canvas (unless --reads). What is watched, from
outside the page:
- every tick's frame on the screen: the X server's damage notices over the
  game's clock (every tick shows a new count there) and over the floor's
  window, each answered by a read of those pixels; a tick's frame is the
  first change on the screen after the wake-up the page armed for it. Ticks
  more than 100 ms late are listed, the game's beside the floor's;
- memory: the RSS of the game's content process (/proc; found as the process
  that spends the CPU of a busy loop run in the page) and, where the engine
  tells them (Session.heap_counts), the JS heap and the DOM's counts; in
  every engine, what the page counts itself (js/soak_helpers.js): its
  canvases, its elements outside the readout's figures, and its listeners
  (addEventListener less removeEventListener, wrapped by the helpers); the
  minute after the warm-up against the last minute (shorter runs: a fifth of
  the run each);
- the console: every error the engine logs (Session.console) and every
  error, rejection, refusal and console.error in the game's page and the
  floor's;
- the game's own count, from window.parry: each blow a left press on its
  target certainly reached in time must be blocked, each blocked blow must
  have had such a press, each landed blow has its burst and each burst its
  landed blow, and a double-click while the round is over starts a round.

Goals (the exit status is 1 when one is missed): no tick of the game later
than 100 ms unless the floor had one as late; RSS and JS heap up less than
5 % (runs of ten minutes or more); no count (listeners, canvases, elements
outside the readout's figures) higher at the end, in any run; no console
error; the game's count agrees. A driver that cannot run the soak exits 77.
"""
