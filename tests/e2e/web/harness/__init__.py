"""The web page's test harness: real browsers showing the page, driven as a
player drives it, and the cases that judge what they show.

- errors, procs, png: what every part shares (how an attempt ends,
  processes and clocks, screenshots);
- scene: the game's places and the round's blows, read from the scene the
  build writes out of scene/;
- session: a browser showing the page, the same in every engine;
  engines/: one module per engine, all that engine needs and can do;
- x_screen, wayland_screen: the screens a browser shows on (Xvfb; sway, and
  mutter through on_mutter.sh), with their input and their frames' times;
- server: the file server, with its gates; sound: the sound recorder;
- pagejs and js/: the harness's scripts for the page;
- cases/: the cases, by what they check (`python3 tests/e2e/web/web_test.py`
  runs one); soak/: the page played for as long as asked.
"""
