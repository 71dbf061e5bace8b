"""The freeze stress: the page shown in one engine, load after load, each on
a display of its own, beside CPU-bound processes, and the loads in which it
froze counted (a stretch of more than 5 s in which the page's own record,
posted to the harness's server each second, did not come; or a driver's call
left unanswered). At the first freeze of a load, every thread's native stack
of each of the browser's processes is taken (gdb) while it lasts.

Usage: tools/freeze-stress [options] SITE ENGINE DISPLAY SCENARIO
  SITE      the built site (tools/build-web.sh prints it)
  DISPLAY   x (Xvfb), sway (headless, the browser a native Wayland client;
            needs --tools) or mutter (headless, through on_mutter.sh)
  SCENARIO  case        the case ctest runs on that display: judge on X,
                        wayland under sway, mutter under mutter (the
                        harness's helpers read the canvas)
            play        the driver presses the targets, double-clicks now and
                        then, resizes the viewport every 3 s and calls the
                        page each second; no script reads the canvas
            play-reads  play, with the canvas read by the page's own script
                        as the harness's helpers read it
            bare        no driver at all: the browser started on the page
                        with no remote agent, pressed at random in its
                        window, the window resized from outside (X, sway)
            bare-reads  bare, with the canvas read as in play-reads
  --sound SERVER   on X and sway, the page's sound through a private
                   pulseaudio or pipewire (with_sound_server.sh) in place of
                   the harness's PulseAudio (mutter brings its PipeWire);
                   without it the judge case on X has none, as in ctest
  --loads N        how many loads (default 20)
  --browsers B     browsers one after the other on each load's display
                   (default 1): under mutter, as a case's attempts run, all
                   under one mutter; each browser is counted
  --load K         CPU-bound processes beside them, `sha256sum /dev/zero`
                   (default 2)
  --cpus LIST      runs the loads and the busy processes on these CPUs only
                   (os.sched_setaffinity), as on a smaller machine
  --seconds S      how long play and bare play (default 20)
  --no-resize      play and bare resize nothing
  --setting NAME=JSON  one of the browser's own settings, for a diagnosis
                   (Firefox: a pref in the test profile); repeatable
  --page VARIANT   the page's script changed, for a diagnosis
                   (load.PAGE_VARIANTS)
  --out DIR        keeps each load's record (load-N.json) and the stacks
                   (load-N-PID.txt) there (default: a new folder in /tmp)

Prints each load's outcome (pass, freeze, quiet, fail, inconclusive) and
the count of freezes in all; exits 1 when any load froze. A silence in which
no content process's main thread waits on a lock is quiet, not a freeze (a
page the browser took for hidden runs its timers seldom).
"""
