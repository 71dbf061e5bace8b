"""A browser showing the page, as the cases see it: the same in every
engine. An engine's module (engines/) supplies the browser by overriding
the methods that raise NotImplementedError, and says in its class
attributes what it needs and can do."""

import json
import os
import shutil
import tempfile
import time

from . import pagejs
from .errors import Failure, Inconclusive, Unsupported
from .procs import log, process_tree
from .twips import device_edge, device_pixels_per_twip
from .server import FileServer
from .x_screen import XScreen


# X buttons of the mouse's buttons.
X_BUTTONS = {"left": 1, "middle": 2, "right": 3}


class Session:
    """A file server for SITE and one browser showing its page on an X
    screen or a Wayland compositor's output."""

    engine = None
    # What the engine's module declares, read by the harness, tools/setup.sh
    # (through `python3 -m harness.engines`) and tests/CMakeLists.txt:
    # the Debian packages it needs beside the page's build;
    packages = ()
    # the cases ctest runs in it;
    cases = ()
    # how far the reaction the page shows may lie from the true one, the
    # press's time less the moment the target's frame reached the screen;
    reaction_tolerance_ms = None
    # whether a new release's worker, held back by the old one's fetch in
    # flight, is left waiting rather than taking over once the fetch ends;
    new_worker_waits = False
    # and whether the helpers run before the page's own scripts, and so see
    # what happens while it loads.
    helpers_early = True
    # Whether the engine's module writes the browser's own settings (a
    # session's SETTINGS) where the browser reads them.
    takes_settings = False
    # Whether in_window() reaches another window's page with no switch of
    # the driver's window (so nothing comes to the front), which lets the
    # soak call the memory floor as often as the game.
    reaches_windows_in_place = False

    def __init__(self, site, ratio=1, env=None, serve=True, size=(1200, 800), screen=(2700, 2000),
                 helpers=None, wayland=None, server=None, settings=None, undriven=None):
        # The in-page helpers: a tool that must not touch the canvas (the
        # soak) gives its own.
        self.helpers = helpers or pagejs.load("helpers.js")
        self.site = os.path.abspath(site)
        self.ratio = ratio
        # WAYLAND: the folder of the tests' Wayland tools, for a browser that
        # is a native client of a headless sway instead of X's; or "mutter",
        # for one of the mutter that on_mutter.sh started.
        self.wayland = bool(wayland)
        self.env = env
        self.size = size
        # SETTINGS: the browser's own settings beside the harness's, for a
        # diagnosis only (the freeze stress); never for a case.
        self.settings = settings or {}
        if self.settings and not self.takes_settings:
            raise Unsupported(f"the harness sets none of {self.engine}'s own settings")
        self.work = tempfile.mkdtemp(prefix=f"parry-{self.engine}-")
        # SERVER: a file server of the caller's, in place of one for SITE;
        # the session closes it.
        self.server, self.x = server, None
        self.origin = None
        try:
            if serve and not server:
                self.start_server()
            if wayland == "mutter":
                from .wayland_screen import RemoteScreen
                self.x = RemoteScreen()
            elif wayland:
                from .wayland_screen import WaylandScreen
                self.x = WaylandScreen(wayland)
            else:
                self.x = XScreen(*screen)
            env = {**os.environ, **(env or {}), **self.x.env()}
            env = {k: v for k, v in env.items() if v is not None}
            # UNDRIVEN: a path of the site that the browser opens at its
            # start with no driver at all; nothing of the page can be called.
            if undriven is None:
                self.start_browser(env)
            else:
                self.start_undriven(env, self.url + undriven)
        except BaseException:
            self.close()
            raise

    def start_server(self):
        self.server = FileServer(self.site)

    def stop_server(self):
        if self.server:
            self.server.close()

    @property
    def url(self):
        return self.server.url

    def close(self):
        try:
            self.stop_browser()
        except Exception as e:
            log(f"stopping {self.engine}: {e}")
        if self.server:
            self.server.close()
        if self.x:
            self.x.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def cpu_ms(self):
        """The CPU time, user and system, that the browser's processes have
        used so far, in ms: the process the session started and all its
        descendants (the driver's, idle between calls, among them)."""
        ticks = sum(t for _, t in process_tree(self.root_pid()).values())
        return ticks * 1000 / os.sysconf("SC_CLK_TCK")

    # --- What each engine supplies.
    def root_pid(self):
        """The process the session started its browser with."""
        raise NotImplementedError

    def start_browser(self, env):
        raise NotImplementedError

    def stop_browser(self):
        raise NotImplementedError

    def start_undriven(self, env, url):
        """Starts the browser on URL as a player starts it: no remote agent,
        no driver, nothing that could call into the page."""
        raise Unsupported(f"the harness cannot start {self.engine} without its driver")

    def navigate(self, url, timeout):
        raise NotImplementedError

    def evaluate(self, script, timeout, args=()):
        """The JSON text that SCRIPT (an expression giving a promise of a
        string) resolves to, with ARGS (numbers and strings) as the array
        `args` in it."""
        raise NotImplementedError

    def viewport_on_screen(self):
        """The X screen's pixel at the viewport's top left corner."""
        raise NotImplementedError

    def resize_viewport(self, width, height, ratio):
        """Asks for a viewport of WIDTH x HEIGHT CSS pixels at RATIO."""
        raise NotImplementedError

    def prepare_hide(self):
        """Makes ready what hide() brings in front, so that hiding is quick."""

    def hide(self):
        """Puts another tab or window in front of the page (or hides its
        window), and waits until the page is hidden."""
        raise Unsupported(f"{self.engine}'s driver cannot put another tab or window in front")

    def show(self):
        """Brings the page to the front again, and waits until it shows."""
        raise NotImplementedError

    def tap(self, tx, ty):
        raise Unsupported(f"{self.engine}'s driver has no touch input")

    def open_tab(self, url):
        """Opens URL in a new tab behind the page, not waiting for it to
        load; returns the tab, for use_tab() and close_tab()."""
        raise Unsupported(f"{self.engine}'s driver cannot open a second tab")

    def use_tab(self, tab):
        """Drives TAB (open_tab's, or the first: tab None) from now on."""
        raise NotImplementedError

    def close_tab(self, tab):
        raise NotImplementedError

    def open_window(self, url, rect, helpers):
        """Opens URL in a second window of the browser at RECT (x, y, width,
        height of the screen, where the driver can place it) with HELPERS in
        its pages; returns the window, for in_window()."""
        raise Unsupported(f"{self.engine}'s driver cannot open a second window")

    def in_window(self, window, expression, timeout=60, args=()):
        """The value of a JS expression in the page of WINDOW (as eval)."""
        raise NotImplementedError

    def memory_report(self):
        """The engine's own account of where each of its processes' memory
        goes, as it writes it (Firefox's: about:memory's reports, parsed), for
        a diagnosis; taken from outside the pages."""
        raise Unsupported(f"the harness takes no memory report of {self.engine}'s")

    def follow_console(self):
        """Starts keeping what the engine logs of its pages' consoles."""

    def console(self):
        """[(error, text)] of what the engine logged since the last call."""
        return []

    def heap_counts(self):
        """The page's JS heap and the DOM's counts after a collection, where
        the engine tells them: {heap_used, heap_total, nodes, listeners,
        documents}, else None."""
        return None

    def wayland_client_pid(self):
        """The browser's process that holds its Wayland connection."""
        raise Unsupported(f"the harness does not know which of {self.engine}'s processes talks to the compositor")

    # --- The page.
    def eval(self, expression, timeout=30, args=()):
        """The value of a JS expression (promises awaited), with ARGS as the
        array `args` in it; a thrown error fails the test. A call made again
        and again keeps one text and passes what changes as ARGS: an engine
        may keep something of each new script's text for good."""
        expression = expression.strip().rstrip(";")
        script = (f"Promise.resolve().then(() => ({expression}))"
                  ".then(v => JSON.stringify({ v: v === undefined ? null : v }),"
                  " e => JSON.stringify({ e: String(e) + (e && e.stack ? ' at ' + e.stack : '') }))")
        res = json.loads(self.evaluate(script, timeout, args))
        if "e" in res:
            raise Failure(f"the page threw on {expression[:80]!r}: {res['e']}")
        return res["v"]

    def open(self, path="", timeout=60):
        """Navigates to the page and waits for its game to publish its
        origin; returns the origin (performance.now() ms of the load tick)."""
        self.navigate(self.url + path, timeout)
        return self.wait_loaded(timeout)

    def reload(self, timeout=60):
        self.navigate(self.eval("location.href"), timeout)
        return self.wait_loaded(timeout)

    def wait_loaded(self, timeout):
        # Where the helpers could not run before the page's scripts, they are
        # installed the moment the game is seen, by the page's own thread.
        self.origin = self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + {timeout * 1000};
            const poll = () => {{
              if (window.parry && typeof window.parry.origin === 'number' && document.getElementById('parry')) {{
                if (!window.__t) {{ {self.helpers} }}
                return resolve(window.parry.origin);
              }}
              if (performance.now() > end) return resolve(null);
              setTimeout(poll, 10);
            }};
            poll();
          }})""", timeout=timeout + 10)
        if self.origin is None:
            raise Failure(f"no page with a canvas and window.parry.origin within {timeout} s")
        self.sent = 0  # pointerdowns sent to this page
        self.time_origin = self.eval("performance.timeOrigin")
        self.measure()
        return self.origin

    def measure(self):
        """Reads how the page laid the game out: the ratio, the backing
        store's size, the canvas's box in CSS pixels, and the scale (device
        pixels per pixel of the game's 335 x 239) that follows from them; and
        where the viewport is on the X screen."""
        self.dpr, self.canvas_w, self.canvas_h, self.box = self.eval(
            "(() => { const c = __t.canvas(), r = c.getBoundingClientRect();"
            " return [devicePixelRatio, c.width, c.height, [r.left, r.top, r.width, r.height]]; })()")
        self.scale = self.canvas_w / 335
        if self.wayland:
            w, h = self.eval("[innerWidth, innerHeight]")
            self.screen_origin = self.x.viewport_origin(w * self.dpr, h * self.dpr,
                                                        (self.box[0] * self.dpr, self.box[1] * self.dpr))
        else:
            self.screen_origin = self.viewport_on_screen()

    # The viewport and the page's visibility.
    def set_viewport(self, width, height, ratio=None):
        """Gives the page a viewport of WIDTH x HEIGHT CSS pixels at device
        pixel ratio RATIO (the session's if None), and waits until the page
        has laid out again for it; Unsupported where the engine cannot give
        that size or ratio. Presses land right only at the session's ratio."""
        ratio = self.ratio if ratio is None else ratio
        before = self.eval("devicePixelRatio")
        self.eval(f"window.__resized = innerWidth === {width} && innerHeight === {height} && {ratio} === {before},"
                  " addEventListener('resize', () => { window.__resized = true; }, { once: true })")
        self.resize_viewport(width, height, ratio)
        # A new size fires resize; a new ratio alone may not, and is seen
        # once the backing store is the canvas's box in the new device pixels.
        if not self.until_frame(f"""(() => {{
              const c = document.getElementById('parry'), r = c && c.getBoundingClientRect();
              return (window.__resized || ({ratio} !== {before} && c && Math.abs(r.width * {ratio} - c.width) < 0.5))
                && innerWidth === {width} && innerHeight === {height} && devicePixelRatio === {ratio};
            }})()"""):
            got = self.eval("[innerWidth, innerHeight, devicePixelRatio]")
            raise Unsupported(f"{self.engine} gave a {got[0]}x{got[1]} viewport at ratio {got[2]}, "
                              f"not {width}x{height} at {ratio}")
        if self.origin is not None:
            self.measure()

    def until_frame(self, condition, timeout_ms=10000):
        """Whether the JS expression CONDITION came to hold at an animation
        frame within TIMEOUT_MS; once it holds, one more frame is let by."""
        return self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + {timeout_ms};
            const poll = () => {{
              if ({condition}) return requestAnimationFrame(() => resolve(true));
              if (performance.now() > end) return resolve(false);
              requestAnimationFrame(poll);
            }};
            poll();
          }})""")

    def until_laid_out(self):
        """Waits until the canvas is again the size it was last measured at,
        as the page lays it out for the same viewport."""
        if not self.until_frame(f"document.getElementById('parry').width === {self.canvas_w}"
                                f" && document.getElementById('parry').height === {self.canvas_h}"):
            got = self.eval("[document.getElementById('parry').width, document.getElementById('parry').height]")
            raise Failure(f"the page did not lay out again for its viewport: its canvas is {got[0]}x{got[1]}, "
                          f"not {self.canvas_w}x{self.canvas_h}")

    def until_visibility(self, state):
        if not self.eval(f"""new Promise(resolve => {{
            const end = performance.now() + 10000;
            const poll = () => document.visibilityState === '{state}' ? resolve(true)
              : performance.now() > end ? resolve(false) : setTimeout(poll, 5);
            poll();
          }})"""):
            raise Failure(f"the page did not become {state} within 10 s")

    # Game time and the wall clock.
    def game_now(self):
        return self.eval("performance.now()") - self.origin

    def epoch_ms(self, game_ms):
        return self.time_origin + self.origin + game_ms

    def sleep_until_game(self, game_ms):
        """Waits on the wall clock until GAME_MS after the load tick: for
        making a press at a moment of game time, never for what the page
        shows."""
        left = self.epoch_ms(game_ms) / 1000 - time.time()
        if left > 0:
            time.sleep(left)

    # Places.
    def px(self, tx, ty):
        """The device pixel holding the twips point."""
        d = device_pixels_per_twip(self.scale)
        return (int(tx * d), int(ty * d))

    def rect(self, left, top, width, height):
        """[x, y, w, h] of the device pixels a control covers."""
        l, t = device_edge(left, self.scale), device_edge(top, self.scale)
        return [l, t, device_edge(left + width, self.scale) - l, device_edge(top + height, self.scale) - t]

    def twips_of_pixel(self, x, y):
        """The twips point at the centre of device pixel (x, y)."""
        d = device_pixels_per_twip(self.scale)
        return ((x + 0.5) / d, (y + 0.5) / d)

    # Device pixels between the places a press can land on.
    pointer_step = 1

    def addressable_pixel(self, x, y, dx, dy):
        """The canvas's device pixel nearest X, Y, moving by DX, DY, that a
        press can land on."""
        left, top = round(self.box[0] * self.dpr), round(self.box[1] * self.dpr)
        while (left + x) % self.pointer_step:
            x += dx
        while (top + y) % self.pointer_step:
            y += dy
        return x, y

    def css(self, tx, ty):
        """A twips point in CSS pixels of the viewport."""
        d = device_pixels_per_twip(self.scale) / self.dpr
        return (self.box[0] + tx * d, self.box[1] + ty * d)

    def screen(self, css_x, css_y):
        """The X screen pixel under a point in CSS pixels of the viewport."""
        return (int(self.screen_origin[0] + css_x * self.dpr), int(self.screen_origin[1] + css_y * self.dpr))

    def pixel(self, tx, ty):
        x, y = self.px(tx, ty)
        return tuple(self.eval(f"__t.px({x}, {y})"))

    def region(self, rect):
        return self.eval(f"__t.region({rect[0]}, {rect[1]}, {rect[2]}, {rect[3]})")

    def until(self, points, until_game_ms, what):
        """Waits until every (tx, ty, colour) shows, failing at UNTIL_GAME_MS
        of game time; returns (game ms of the read that saw it, game ms of
        the read before)."""
        pts = [[*self.px(tx, ty), list(c)] for tx, ty, c in points]
        res = self.eval(f"__t.until({json.dumps(pts)}, {self.origin + until_game_ms})",
                        timeout=max(30, (until_game_ms - self.game_now()) / 1000 + 30))
        if not res["ok"]:
            raise Failure(f"{what}: not shown by {until_game_ms:.0f} ms of game time; the pixels showed "
                          f"{res['last']}, wanted {[p[2] for p in pts]}")
        before = None if res["before"] is None else res["before"] - self.origin
        return res["at"] - self.origin, before

    def snap(self, name, rect):
        """Keeps the pixels of RECT in the page as NAME, for changes()."""
        self.eval(f"__t.snap({json.dumps(name)}, {json.dumps(rect)})")

    def changes(self, name, until_game_ms):
        """Waits until the rectangle kept as NAME changes or UNTIL_GAME_MS of
        game time passes; the game ms of the read that saw the change, or
        None."""
        res = self.watch_changes(name, until_game_ms)
        return res["at"] - self.origin if res["ok"] else None

    def until_changes(self, name, until_game_ms, what):
        """Waits until the rectangle kept as NAME changes, failing at
        UNTIL_GAME_MS; returns (game ms of the read that saw the change, game
        ms of the read before, or None)."""
        res = self.watch_changes(name, until_game_ms)
        if not res["ok"]:
            raise Failure(f"{what}: no change by {until_game_ms:.0f} ms of game time")
        return res["at"] - self.origin, None if res["before"] is None else res["before"] - self.origin

    def watch_changes(self, name, until_game_ms):
        return self.eval(f"__t.changes({json.dumps(name)}, {self.origin + until_game_ms})",
                         timeout=max(30, (until_game_ms - self.game_now()) / 1000 + 30))

    def hold(self, from_game_ms, to_game_ms):
        """Holds the page's thread busy between two moments of game time."""
        self.eval(f"__t.hold({self.origin + from_game_ms}, {self.origin + to_game_ms})")

    def held(self):
        """(from, to) in game ms that the last hold() kept the thread busy."""
        busy = self.eval("__t.busy")
        return None if busy is None else (busy["from"] - self.origin, busy["to"] - self.origin)

    # Input: real X presses on the window, wherever the page's thread is.
    # Each returns once the page has handled its pointerdowns.
    def press_screen(self, x, y, button="left", clicks=1):
        self.x.move(x, y)
        for click in range(clicks):
            # A person's clicks come tens of ms apart; Chromium takes two
            # presses with the same X time for one and makes no double-click.
            if click:
                time.sleep(0.03)
            self.x.button(X_BUTTONS[button], True)
            self.x.button(X_BUTTONS[button], False)
        self.sent += clicks
        self.wait_pressed()

    def wait_pressed(self, timeout=20):
        """Waits until the page has handled every pointerdown sent to it."""
        got = self.eval("""new Promise(resolve => { const [sent, end] = [args[0], performance.now() + args[1]];
            const poll = () => __t.presses.length >= sent || performance.now() > end
              ? resolve(__t.presses.length) : setTimeout(poll, 2);
            poll(); })""", timeout=timeout + 10, args=(self.sent, timeout * 1000))
        if got < self.sent:
            raise Failure(f"the page handled {got} of the {self.sent} pointerdowns sent to it")

    def aim(self, tx, ty):
        """Moves the pointer to a twips point ahead of a timed press."""
        self.x.move(*self.screen(*self.css(tx, ty)))

    def press(self, tx, ty, button="left"):
        """A press and release on a twips point."""
        self.press_screen(*self.screen(*self.css(tx, ty)), button)

    def click(self, tx, ty):
        self.press(tx, ty)

    def double_click(self, tx, ty):
        before = self.eval("__t.dblclicks")
        self.press_screen(*self.screen(*self.css(tx, ty)), clicks=2)
        # The browser makes a double-click of two presses only when they come
        # close enough together; a busy machine can hold the second back.
        made = self.eval("""new Promise(resolve => { const end = performance.now() + 2000;
            const poll = () => __t.dblclicks > args[0] || performance.now() > end
              ? resolve(__t.dblclicks > args[0]) : setTimeout(poll, 2);
            poll(); })""", timeout=30, args=(before,))
        if not made:
            first, second = (p["stamp"] for p in self.eval("__t.presses.slice(-2)"))
            raise Inconclusive(f"the browser made no double-click of two presses {second - first:.0f} ms apart")

    def screenshot(self, path, viewport_only=False):
        """The X screen, or only the page's viewport, as a PNG."""
        rect = None
        if viewport_only:
            w, h = self.eval("[innerWidth, innerHeight]")
            rect = [int(self.screen_origin[0]), int(self.screen_origin[1]), round(w * self.dpr), round(h * self.dpr)]
        self.x.screenshot(path, rect)
def screenshot_on_failure(session, path):
    """Saves what the screen showed, for a failed run's log."""
    try:
        session.screenshot(path)
        log(f"screenshot: {path}")
    except Exception as e:  # the failure itself is what matters
        log(f"no screenshot: {e}")
