"""A headless Wayland compositor for the browsers, as XScreen is an X screen.

Sway on wlroots' headless backend, with one 1280x1024 output at 60 Hz: the
browsers run as its native clients and their frames reach the output at its
refresh, as on a player's desktop. Presses come from a virtual pointer
(tests' virtual_pointer tool), each stamped with CLOCK_MONOTONIC ms as it is
made; a frame's moment on the screen is the time of the output commit that
first showed it, from wlroots' screen copy (tests' screen_watch tool), on the
same clock. Screenshots through grim.
"""

import json
import os
import select
import shutil
import subprocess
import tempfile
import threading
import time

from .errors import Failure, Inconclusive, Unsupported
from .png import write_png
from .procs import monotonic_ms, stop, wait_for

OUTPUT = (1280, 1024)
REFRESH_HZ = 60


class WaylandScreen:
    """Sway as nobody (sway 1.7 will not run as root) in a runtime folder of
    its own; the browsers, as root, get a folder of their own too (Firefox
    refuses one owned by another user) and reach sway by its socket's whole
    path."""

    def __init__(self, tools):
        self.tools = tools
        for tool in ("virtual_pointer", "screen_watch"):
            if not os.access(os.path.join(tools, tool), os.X_OK):
                raise Failure(f"no {tool} in {tools}")
        self.dir = tempfile.mkdtemp(prefix="parry-sway-")
        self.client_dir = tempfile.mkdtemp(prefix="parry-wl-client-")
        self.proc = self.pointer = None
        try:
            self.start_sway()
            self.pointer = subprocess.Popen([os.path.join(tools, "virtual_pointer"), *map(str, OUTPUT)],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                            env=self.env_for_tools())
            self.pointer_command("sync", "ok")
            check_clocks(self)
        except BaseException:
            self.close()
            raise

    def start_sway(self):
        with open(os.path.join(self.dir, "sway.conf"), "w") as f:
            f.write(f"output HEADLESS-1 mode {OUTPUT[0]}x{OUTPUT[1]}@{REFRESH_HZ}Hz position 0 0\n"
                    "xwayland disable\ndefault_border none\ndefault_floating_border none\n")
        as_user = []
        if os.geteuid() == 0:
            shutil.chown(self.dir, "nobody", "nogroup")
            as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        os.chmod(self.dir, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.dir, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        self.log = open(os.path.join(self.client_dir, "sway.log"), "w")
        self.proc = subprocess.Popen([*as_user, "sway", "-c", os.path.join(self.dir, "sway.conf")], cwd=self.dir,
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.socket = os.path.join(self.dir, "wayland-1")

        def ready():
            socks = [n for n in os.listdir(self.dir) if n.startswith("sway-ipc.")]
            return os.path.exists(self.socket) and socks and os.path.join(self.dir, socks[0])
        self.swaysock = wait_for("sway's sockets", 30, ready, self.proc)
        self.name = self.socket

    def env(self):
        """What a browser needs to be a client of this compositor, and of no
        X server."""
        return {"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.client_dir, "DISPLAY": None,
                "MOZ_ENABLE_WAYLAND": "1", "GDK_BACKEND": "wayland"}

    def env_for_tools(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.client_dir)
        return env

    def swaymsg(self, *args):
        return subprocess.run(["swaymsg", "-s", self.swaysock, *args], capture_output=True, text=True,
                              timeout=30).stdout

    def viewport_origin(self, width, height, canvas):
        """The output pixel at the top left corner of a WIDTH x HEIGHT
        (device pixels) viewport in the one window shown (CANVAS, the game's
        place in it, is not needed here). Window positions
        are the compositor's alone on Wayland: screenX and mozInnerScreenX
        tell nothing there. Each browser puts its toolbars above the
        viewport and nothing beside or below it."""
        tree = json.loads(self.swaymsg("-t", "get_tree"))
        views, todo = [], [tree]
        while todo:
            node = todo.pop()
            if node.get("pid") and node.get("visible"):
                views.append(node["rect"])
            todo += node.get("nodes", []) + node.get("floating_nodes", [])
        if len(views) != 1:
            raise Failure(f"not one window shown on the output but {len(views)}: {views}")
        r = views[0]
        return r["x"] + (r["width"] - width) / 2, r["y"] + r["height"] - height

    # --- The pointer.
    def pointer_command(self, line, answer=None):
        try:
            self.pointer.stdin.write(line + "\n")
            self.pointer.stdin.flush()
            if answer is None:
                return None
            ready, _, _ = select.select([self.pointer.stdout], [], [], 20)
            got = self.pointer.stdout.readline().split() if ready else []
        except OSError as e:
            raise Failure(f"the virtual pointer is gone: {e}") from e
        if not got or got[0] != answer:
            raise Failure(f"the virtual pointer answered {got} to {line!r}")
        return got

    def move(self, x, y):
        x, y = min(max(int(x), 0), OUTPUT[0] - 1), min(max(int(y), 0), OUTPUT[1] - 1)
        self.pointer_command(f"move {x} {y}")
        self.pointer_command("sync", "ok")

    def button(self, button, down):
        self.pointer_command(f"{'down' if down else 'up'} {button}")
        self.pointer_command("sync", "ok")

    def press_stamped(self, x, y, button=1):
        """A press and release at output pixel X, Y; returns the time the
        press was stamped with (CLOCK_MONOTONIC ms, as the browser receives
        it)."""
        self.move(x, y)
        return int(self.pointer_command(f"press {button}", "pressed")[1])

    # --- Pixels.
    def watch(self):
        return ScreenCopyWatch(self)

    def screenshot(self, path, rect=None):
        """The output, or the rectangle [x, y, w, h] of it, as a PNG."""
        geometry = ["-g", f"{rect[0]},{rect[1]} {rect[2]}x{rect[3]}"] if rect else []
        done = subprocess.run(["grim", *geometry, path], env=self.env_for_tools(), capture_output=True, text=True,
                              timeout=30)
        if done.returncode != 0:
            raise Failure(f"grim could not take {path}: {done.stderr.strip()}")

    def close(self):
        if self.pointer:
            try:
                self.pointer.stdin.close()
            except OSError:
                pass
            stop(self.pointer)
        if self.proc:
            stop(self.proc)
            self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.client_dir, ignore_errors=True)


class ScreenCopyWatch:
    """When a pixel of the output first shows a colour, as ScreenWatch tells
    it on X: the onset is (the commit's time, the monotonic ms its copy was
    read at), both CLOCK_MONOTONIC ms. The watcher copies the pixel at every
    commit; one that came more than a refresh and a half after the copy
    before may hide a commit unseen between them, and decides nothing."""

    def __init__(self, screen):
        self.proc = subprocess.Popen([os.path.join(screen.tools, "screen_watch")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1, env=screen.env_for_tools())
        self.cond = threading.Condition()
        self.target = self.onset = None
        self.armed = False  # the watcher has taken the last watch command
        self.unsure = None  # why the onset seen cannot be trusted
        self.lines = []
        threading.Thread(target=self.run, daemon=True).start()
        self.command("sync")
        with self.cond:
            if not self.cond.wait_for(lambda: "ok" in self.lines, 20):
                raise Failure("the screen watcher did not answer")

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def run(self):
        for line in self.proc.stdout:
            got, read = line.split(), monotonic_ms()
            with self.cond:
                if got and got[0] == "watching":
                    self.armed = True
                elif got and got[0] == "change" and self.armed and self.onset is None:
                    ready, previous, colour = float(got[1]), float(got[2]), tuple(map(int, got[3:6]))
                    if self.target[2] is None or all(abs(a - b) <= 2 for a, b in zip(colour, self.target[2])):
                        # The first copy after watch() may show a change made
                        # before it; and a gap may hide the commit that did.
                        if previous == 0:
                            self.unsure = "the pixel showed the colour at the first copy"
                        elif ready - previous > 1.5 * 1000 / REFRESH_HZ:
                            self.unsure = f"{ready - previous:.1f} ms between two copies"
                        self.onset = (ready, read)
                elif got and got[0] != "change":
                    self.lines.append(got[0])
                self.cond.notify_all()

    def expect(self, x, y, colour):
        """Watches output pixel X, Y for COLOUR (None: whatever it shows)
        from now on."""
        with self.cond:
            self.target, self.onset, self.unsure = (int(x), int(y), colour and tuple(colour)), None, None
            self.armed = False
        self.command(f"watch {int(x)} {int(y)}")

    def wait(self, timeout):
        """The onset watched for: (commit ms, monotonic ms read), or None;
        Inconclusive where a commit may have gone unseen."""
        with self.cond:
            self.cond.wait_for(lambda: self.onset is not None or self.proc.poll() is not None, timeout)
            onset, unsure = self.onset, self.unsure
        if onset is not None:
            self.command("stop")
            if unsure:
                raise Inconclusive(f"the screen watcher cannot time the frame: {unsure}")
        return onset

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        stop(self.proc)


class RemoteScreen:
    """A compositor seen and pressed through the tests' remote helper for it
    (mutter_remote.py: the compositor's own remote-desktop and screen-cast
    interfaces), which on_mutter.sh started on the descriptors named in
    PARRY_REMOTE_SCREEN, with its commands (tests/e2e/remote_screen.py).
    The compositor stamps each event itself as it takes it, and tells no
    client when: presses are not stamped here, and frames not timed."""

    def __init__(self):
        try:
            to, back = map(int, os.environ["PARRY_REMOTE_SCREEN"].split(","))
            # Each attempt's session opens them anew: they stay open for the
            # next.
            self.to = os.fdopen(to, "w", buffering=1, closefd=False)
            self.back = os.fdopen(back, closefd=False)
        except (KeyError, ValueError, OSError) as e:
            raise Failure(f"no remote screen to drive (run under on_mutter.sh): {e}") from e
        self.name = self.socket = os.environ["WAYLAND_DISPLAY"]
        self.client_dir = tempfile.mkdtemp(prefix="parry-wl-client-")

    def env(self):
        return {"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.client_dir, "DISPLAY": None,
                "MOZ_ENABLE_WAYLAND": "1", "GDK_BACKEND": "wayland"}

    def ask(self, line):
        self.to.write(line + "\n")
        ready, _, _ = select.select([self.back], [], [], 30)
        answer = self.back.readline().strip() if ready else ""
        if not answer:
            raise Failure(f"the remote screen did not answer {line!r}")
        return answer

    def move(self, x, y):
        self.to.write(f"move {int(x)} {int(y)}\n")
        self.sync()

    def button(self, button, down):
        if button != 1:
            raise Failure("the remote screen presses only the left button")
        self.to.write("down\n" if down else "up\n")
        self.sync()

    def sync(self):
        if self.ask("sync") != "ok":
            raise Failure("the remote screen lost its pointer")

    def press_stamped(self, x, y, button=1):
        raise Unsupported("the compositor tells no client when it stamped a press")

    def watch(self):
        raise Unsupported("the compositor tells no client when a frame reached the screen")

    def viewport_origin(self, width, height, canvas):
        """As WaylandScreen's, found by the game's canvas (CANVAS, its place
        in the viewport in device pixels): the box of the scene's blue in
        rows that hold a hundred such pixels or more."""
        for _ in range(100):
            box = self.ask("find 0 0 192 100").split()
            if box[1:2] != ["none"]:
                return int(box[1]) - canvas[0], int(box[2]) - canvas[1]
            time.sleep(0.1)
        raise Failure("no game's canvas on the monitor within 10 s")

    def screenshot(self, path, rect=None):
        ppm = path + ".ppm"
        answer = self.ask(f"shot {ppm}" + ("" if rect is None else " %d %d %d %d" % tuple(rect)))
        if answer != "ok":
            raise Failure(f"the remote screen took no shot: {answer}")
        with open(ppm, "rb") as f:
            magic, size, _, data = f.read().split(b"\n", 3)
        width, height = map(int, size.split())
        write_png(path, width, height, [data[r * 3 * width:(r + 1) * 3 * width] for r in range(height)])
        os.remove(ppm)

    def close(self):
        shutil.rmtree(self.client_dir, ignore_errors=True)


def check_clocks(screen):
    """Once per screen: the commit times the watcher reports and the
    pointer's stamps are both CLOCK_MONOTONIC ms, the clock this process
    reads. A commit copied now must fall within a refresh and a bit before
    the copy is read (and never after), and a press stamped between two
    reads of the clock."""
    watch = screen.watch()
    try:
        before = monotonic_ms()
        watch.expect(0, 0, None)
        with watch.cond:
            watch.cond.wait_for(lambda: watch.onset is not None, 10)
        onset = watch.onset
    finally:
        watch.close()
    first = time.clock_gettime(time.CLOCK_MONOTONIC) * 1000
    stamp = screen.press_stamped(OUTPUT[0] - 1, OUTPUT[1] - 1)
    last = time.clock_gettime(time.CLOCK_MONOTONIC) * 1000
    if onset is None or not (before - 2000 / REFRESH_HZ <= onset[0] <= onset[1]):
        raise Failure(f"the output's commit time {onset} is not on this process's monotonic clock "
                      f"(read {before:.1f} before asking)")
    if not (int(first) <= stamp <= last):
        raise Failure(f"the pointer stamped a press {stamp} ms, not between {first:.1f} and {last:.1f} ms")
