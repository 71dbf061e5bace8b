"""The soak's player: the game's page and the floor's in two windows of one
browser, random real X input on the game's, and what each page says,
polled."""

import gzip
import json
import os
import random
import shutil
import subprocess
import tempfile
import time

from .. import pagejs, smaps
from ..engines import session
from ..errors import Failure, Inconclusive, Lost, Unsupported
from ..procs import log, monotonic_ms, private_kb, process_tree, rss_kb, wait_for
from ..scene import CLOCK, GAME_H, GAME_W, LABELS, TARGETS
from ..server import FileServer
from ..sound import SoundServer
from ..x_screen import DamageChanges, place, x_windows
from .judge import stretches

# The soak's helpers in every page, in place of the tests' (which read the
# canvas): what the page was given and what it said, kept until the tool
# takes it, so that nothing grows for the whole visit. Nothing here touches
# the canvas's pixels; a press is placed by the canvas's box.
SOAK_HELPERS = pagejs.load("soak_helpers.js") % {"w": GAME_W, "h": GAME_H}
# The poll of the game's page: what the helpers kept, the round's blows and
# the bursts since the last poll.
POLL = pagejs.load("soak_poll.js")
# The canvas read as the page tests' helpers read it: a pixel polled every
# 4 ms, and the whole canvas now and then (as their snaps and first-change
# watch do).
READS = pagejs.load("soak_reads.js")
# The floor page, with an icon of its own, so that the browser asks the
# server for none it lacks.
FLOOR_PAGE = pagejs.load("floor.html").replace('<script src="first-frame.js"></script>',
                                                 '<link rel="icon" href="data:,">')
# Where the floor's window stands on the screen, clear of the game's.
FLOOR_RECT = (1250, 0, 700, 500)
# The memory floor (js/calls_floor.*): a round of the game's calls, recorded
# from its page (soak/record.py), made again in a loop, from a third site; its
# window below the floor's.
CALLS_FLOOR = ("calls_floor.html", "calls_floor.js", "calls_round.json")
CALLS_FLOOR_RECT = (1250, 560, 700, 500)
# The game's window as it opens.
GAME_SIZE = (1200, 900)


class Soak:
    def __init__(self, engine, site, seconds, reads, seed, resize_every=None, only=None, smaps=None,
                 memory_reports=None):
        self.engine, self.site, self.seconds, self.reads = engine, site, seconds, reads
        # SMAPS: a folder for the page's and the floor's /proc/PID/smaps, kept
        # as the warm-up ends and at the end: what grew, mapping by mapping
        # (python3 -m harness.smaps), with no change to the page.
        self.smaps, self.smaps_kept = smaps, False
        self.memory_reports = memory_reports
        self.only = only
        self.resize_every = resize_every
        self.rng = random.Random(seed)
        self.seed = seed
        self.warmup, self.window = stretches(seconds)
        self.mem_every = min(10.0, self.window / 5)
        self.record = {"engine": engine, "calls_failed": [], "seconds": seconds, "seed": seed, "reads": reads, "actions": {},
                       "presses": [], "clicks": [], "arms": [], "draws": [], "visibility": [], "errors": [], "warnings": [],
                       "blows": {}, "rounds": {}, "bursts": [], "memory": [], "transitions": [], "unanswered": [],
                       "floor_errors": [], "stacks": []}
        self.s = self.watch = self.floor_server = self.calls_server = self.pulse = None
        self.received = 0  # the serial of the page's last take received
        self.floor_received = 0  # and the memory floor's
        self.floor_taken_errors = []  # what the floor's polls took
        self.work = tempfile.mkdtemp(prefix="parry-soak-")

    # --- Setting up.
    def start(self):
        game, floor = os.path.join(self.work, "game"), os.path.join(self.work, "floor")
        shutil.copytree(self.site, game)
        os.mkdir(floor)
        with open(os.path.join(floor, "index.html"), "w") as f:
            f.write(FLOOR_PAGE)
        with open(os.path.join(floor, "floor.js"), "w") as f:
            f.write(pagejs.load("floor.js"))
        calls = os.path.join(self.work, "calls")
        os.mkdir(calls)
        for name in CALLS_FLOOR:
            shutil.copy(os.path.join(pagejs.DIR, name), os.path.join(calls, "index.html" if name.endswith("html") else name))
        self.pulse = SoundServer()
        # The floor from another site than the game's, so in a process of
        # its own in every engine.
        self.floor_server = FileServer(floor)
        self.floor_url = f"http://localhost:{self.floor_server.port}/"
        self.calls_server = FileServer(calls, host="127.0.0.2")
        self.s = s = session(self.engine, game, env=self.pulse.env, helpers=SOAK_HELPERS,
                             size=GAME_SIZE, screen=(2200, 1100))
        s.follow_console()
        s.open("")
        if not s.helpers_early:
            # The listener count began after the page's start, and the page
            # replaces its zoom's listener at each fit: one fit now, so that
            # the first resize does not look like a listener added.
            s.eval("dispatchEvent(new Event('resize'))")
        self.viewport_origin = s.screen_origin
        s.eval("__t.follow()")
        s.prepare_hide()
        self.game_pid = self.find_page_process(s.eval)
        self.open_floor()
        self.open_calls_floor()
        # The window's width beside its viewport's, and so the zoom.
        self.frame_width = self.game_window.get_geometry().width - s.eval("innerWidth") * s.dpr
        self.measure_zoom()
        self.watch = DamageChanges(s.x.name)
        self.watch.watch("floor", self.floor_rect)
        self.watch_clock()
        self.offset = self.calibrate(lambda js: s.eval(js))
        self.floor_origin = self.in_floor("window.parry.origin")
        self.floor_offset = self.calibrate(lambda js: self.in_floor(js))
        if self.reads:
            s.eval(READS)

    def find_page_process(self, evaluate, what="the game's page"):
        """The content process of a page: the one that spends the CPU of a
        busy loop run in it by EVALUATE."""
        before = process_tree(self.s.root_pid())
        evaluate("(() => { const end = performance.now() + 700; while (performance.now() < end); })()")
        after = process_tree(self.s.root_pid())
        spent = sorted(((after[p][1] - before[p][1], p) for p in after if p in before), reverse=True)
        ticks, pid = spent[0]
        if ticks * 1000 / os.sysconf("SC_CLK_TCK") < 350:
            raise Failure(f"no process of {self.engine}'s spent the busy loop of {what}: {spent[:3]}")
        log(f"{self.engine}: {what} runs in pid {pid} ({after[pid][0]})")
        return pid

    def open_calls_floor(self):
        """The memory floor in a window of its own, given the press that lets
        a page sound."""
        s = self.s
        self.calls_window = s.open_window(self.calls_server.url, CALLS_FLOOR_RECT, SOAK_HELPERS)
        in_calls = lambda js, timeout=60, args=(): s.in_window(self.calls_window, js, timeout, args)  # noqa: E731
        in_calls("""new Promise(r => { const p = () => window.parry ? r(1) : setTimeout(p, 10); p(); })""")
        if not s.helpers_early:
            in_calls(f"(() => {{ {SOAK_HELPERS} }})()")
        d = s.x.display
        top = wait_for("the memory floor's window", 30,
                       lambda: next((w for w, name in x_windows(d) if "Calls floor" in name), None))
        if place(d, top) != list(CALLS_FLOOR_RECT):
            top.configure(x=CALLS_FLOOR_RECT[0], y=CALLS_FLOOR_RECT[1], width=CALLS_FLOOR_RECT[2],
                          height=CALLS_FLOOR_RECT[3])
            d.sync()
            wait_for("the memory floor's window in its place", 10, lambda: place(d, top) == list(CALLS_FLOOR_RECT))
        self.calls_top = top
        x, y, w, h = place(d, top)
        self.click(x + w // 4, y + h // 2)
        self.calls_pid = self.find_page_process(in_calls, "the memory floor")
        if self.calls_pid in (self.game_pid,):
            raise Failure(f"the memory floor runs in the game's process {self.calls_pid}")
        self.in_calls = in_calls

    def open_floor(self):
        s = self.s
        self.floor_window = s.open_window(self.floor_url, FLOOR_RECT, SOAK_HELPERS)
        self.in_floor("""new Promise(r => { const p = () => window.parry ? r(1) : setTimeout(p, 10); p(); })""")
        if not s.helpers_early:
            self.in_floor(f"(() => {{ {SOAK_HELPERS} }})()")
        d = s.x.display
        deadline = time.monotonic() + 30
        while True:
            found = [w for w, name in x_windows(d) if "Floor" in name]
            if found:
                break
            if time.monotonic() > deadline:
                raise Failure(f"no window of the floor page among {[n for _, n in x_windows(d) if n]}")
            time.sleep(0.1)
        top = found[0]
        # Placed clear of the game's window, where the driver could not
        # place it (no window manager does it).
        if place(d, top) != list(FLOOR_RECT):
            top.configure(x=FLOOR_RECT[0], y=FLOOR_RECT[1], width=FLOOR_RECT[2], height=FLOOR_RECT[3])
            d.sync()
            wait_for("the floor's window in its place", 10, lambda: place(d, top) == list(FLOOR_RECT))
        self.floor_rect = place(d, top)
        games = [w for w, name in x_windows(d) if "Parry" in name]
        if not games:
            raise Failure(f"no window of the game among {[n for _, n in x_windows(d) if n]}")
        self.game_window = games[0]
        game_rect = [place(d, w) for w in games]
        log(f"{self.engine}: floor window at {self.floor_rect}, game's at {game_rect}")
        if self.floor_rect[0] < 1200:
            raise Failure(f"the floor's window stays at {self.floor_rect}, over the game's")

    def in_floor(self, js):
        return self.s.in_window(self.floor_window, js)

    def calibrate(self, evaluate):
        """The X server's ms less the page's performance.now(), from the call
        that came back quickest of several."""
        best = None
        for _ in range(15):
            t0 = monotonic_ms()
            now = evaluate("performance.now()")
            t1 = monotonic_ms()
            if best is None or t1 - t0 < best[0]:
                best = (t1 - t0, (t0 + t1) / 2 - now)
        log(f"{self.engine}: page clock to X clock within {best[0] / 2:.1f} ms")
        return best[1]

    def watch_clock(self):
        """Watches the game's canvas where it now lies on the screen."""
        x0, y0 = self.screen_of(0, 0)
        x1, y1 = self.screen_of(GAME_W, GAME_H)
        self.watch.watch("game", [x0 + 1, y0 + 1, max(1, x1 - x0 - 2), max(1, y1 - y0 - 2)])

    # --- The monkey.
    def screen_of(self, tx, ty):
        """The screen pixel of a twips point, at the zoom the window shows."""
        x, y = self.s.css(tx, ty)
        return (int(self.viewport_origin[0] + x * self.zoom), int(self.viewport_origin[1] + y * self.zoom))

    def click(self, x, y, button=1, times=1):
        xs = self.s.x
        xs.move(x, y)
        time.sleep(self.rng.uniform(0.01, 0.05))
        for i in range(times):
            if i:
                time.sleep(self.rng.uniform(0.05, 0.15))
            xs.button(button, True)
            time.sleep(self.rng.uniform(0.03, 0.12))
            xs.button(button, False)

    def inside(self, rect):
        x, y, w, h = rect
        return (x + self.rng.uniform(0.15, 0.85) * w, y + self.rng.uniform(0.15, 0.85) * h)

    def off_targets(self):
        while True:
            tx, ty = self.rng.uniform(30, GAME_W - 30), self.rng.uniform(30, GAME_H - 30)
            if not any(x - 30 <= tx < x + w + 30 and y - 30 <= ty < y + h + 30
                       for x, y, w, h in list(TARGETS.values()) + LABELS):
                return tx, ty

    def act(self):
        r = self.rng
        kinds = ["target"] * 40 + ["target other button"] * 4 + ["off"] * 12 + ["double-click"] * 7 + \
            ["clock"] * 8 + ["hide"] * 3 + ["resize"] * 4 + ["zoom"] * 3 + ["idle"] * 10
        if self.only:
            kinds = [k for k in kinds if k in self.only] or ["idle"]
        kind = r.choice(kinds)
        self.record["actions"][kind] = self.record["actions"].get(kind, 0) + 1
        if kind == "target":
            self.click(*self.screen_of(*self.inside(TARGETS[r.choice(list(TARGETS))])))
        elif kind == "target other button":
            self.click(*self.screen_of(*self.inside(TARGETS[r.choice(list(TARGETS))])), button=r.choice([2, 3]))
        elif kind == "off":
            self.click(*self.screen_of(*self.off_targets()), button=r.choice([1, 1, 1, 3]))
        elif kind == "double-click":
            self.click(*self.screen_of(*self.off_targets()), times=2)
        elif kind == "clock":
            self.click(*self.screen_of(*self.inside(CLOCK)))
        elif kind == "hide":
            with self.transition("hide"):
                self.s.hide()
                time.sleep(r.uniform(0.3, 4))
                self.s.show()
                self.remeasure()
        elif kind == "resize":
            self.resize(r.randint(560, 1200), r.randint(420, 900))
        elif kind == "zoom":
            # The browser's zoom, as a player sets it from the keyboard: in
            # Chromium and Firefox it is the page's device pixel ratio.
            with self.transition("zoom"):
                self.keys("Control_L", r.choice(["equal", "equal", "minus", "minus", "0"]))
                self.remeasure(wait_for="ratio")
        time.sleep(min(3, r.expovariate(1 / 0.6)) + 0.1)

    def keys(self, *names):
        from Xlib import XK
        xs = self.s.x
        # Keys go to the window with the focus: no window manager gives it.
        xs.display.set_input_focus(self.game_window, xs.X.RevertToParent, xs.X.CurrentTime)
        codes = [xs.display.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]
        for c in codes:
            xs.xtest.fake_input(xs.display, xs.X.KeyPress, c)
        for c in reversed(codes):
            xs.xtest.fake_input(xs.display, xs.X.KeyRelease, c)
        xs.display.sync()

    def resize(self, w, h):
        """The game's window resized from outside, as a window manager does."""
        with self.transition("resize"):
            self.game_window.configure(width=w, height=h)
            # The memory floor's window alike, in proportion to its own
            # place, which keeps it clear of the others.
            self.calls_top.configure(width=round(CALLS_FLOOR_RECT[2] * w / GAME_SIZE[0]),
                                     height=round(CALLS_FLOOR_RECT[3] * h / GAME_SIZE[1]))
            self.s.x.display.sync()
            self.remeasure(wait_for="size")

    def remeasure(self, wait_for=None):
        """Where the game now lies on the screen, once the page has laid
        itself out again (for a new size or ratio, within 5 s: a zoom at its
        limit changes nothing)."""
        s = self.s
        if wait_for:
            s.eval("""new Promise(resolve => {
                const c = document.getElementById('parry'), box = c.getBoundingClientRect();
                const was = args, end = performance.now() + 5000;
                const poll = () => {
                  const r = c.getBoundingClientRect();
                  if ((Math.abs(r.width - was[0]) > 0.01 || devicePixelRatio !== was[1])
                      && Math.abs(r.width * devicePixelRatio - c.width) < 0.5 || performance.now() > end)
                    return requestAnimationFrame(() => resolve(true));
                  requestAnimationFrame(poll);
                };
                poll();
              })""", args=(s.box[2], s.dpr))
        s.measure()
        self.measure_zoom()
        if wait_for == "ratio":
            log(f"{self.engine}: zoomed to ratio {s.dpr}, {self.zoom:.3f} screen pixels a CSS pixel")
        self.watch_clock()

    def measure_zoom(self):
        """Screen pixels a CSS pixel: the viewport's width on the screen over
        its width in CSS pixels. In Chromium and Firefox that is the device
        pixel ratio; WebKit's zoom leaves the ratio at 1."""
        width = self.game_window.get_geometry().width - self.frame_width
        self.zoom = width / self.s.eval("innerWidth")

    class _Transition:
        def __init__(self, soak, kind):
            self.soak, self.kind = soak, kind

        def __enter__(self):
            self.start = monotonic_ms()

        def __exit__(self, *exc):
            self.soak.record["transitions"].append([self.kind, self.start, monotonic_ms()])

    def transition(self, kind):
        """A change of the game's place on the screen: ticks due meanwhile are
        not timed (their count may be drawn where the watch no longer looks)."""
        return self._Transition(self, kind)

    # --- What the page tells.
    def poll(self):
        rec, s = self.record, self.s
        t0 = monotonic_ms()
        try:
            got = s.eval(POLL, timeout=20, args=(self.received, len(rec["bursts"])))
        except Lost:
            raise
        except (Failure, Inconclusive) as e:
            if isinstance(e, Inconclusive) and "lost a script's result" in str(e):
                # WebKitWebDriver's fault, not the page's: what the page kept
                # comes with the next take.
                log(f"{self.engine}: {e}")
                return
            rec["unanswered"].append([t0, monotonic_ms(), str(e)])
            log(f"{self.engine}: the page did not answer: {e}")
            self.stacks(str(e))
            return
        self.received = got["serial"]
        took = monotonic_ms() - t0
        if s.reaches_windows_in_place:
            self.poll_floor()
        if took > 5000:
            rec["unanswered"].append([t0, monotonic_ms(), f"answered after {took:.0f} ms"])
        for k in ("presses", "clicks", "arms", "draws", "visibility", "errors", "warnings"):
            rec[k].extend(got[k])
        rec["bursts"].extend(got["bursts"])
        if got["blows"]:
            rec["rounds"][str(got["blows"][0][1])] = True
        for blow, at, blocked in got["blows"]:
            rec["blows"][str(at)] = [blow, at, blocked]
        self.console()

    def poll_floor(self):
        # The memory floor gets the game's calls from the driver as well as
        # its page's: each call the engine answers costs its process memory,
        # and the judge compares the two processes. Only where the driver
        # reaches its window in place: a switch of windows at every poll
        # could bring it to the front.
        try:
            got = self.in_calls(POLL, timeout=20, args=(self.floor_received, 0))
        except (Failure, Inconclusive) as e:
            self.record["calls_failed"].append(f"the memory floor's poll: {e}")
            return
        self.floor_received = got["serial"]
        self.floor_taken_errors.extend(got["errors"])

    def stacks(self, why):
        """Where the page's process and the browser's first process stood
        while the page did not answer: every thread's native stack (gdb),
        for the first few times."""
        if len(self.record["stacks"]) >= 3:
            return
        got = {"t": monotonic_ms(), "why": why}
        for label, pid in (("page", self.game_pid), ("browser", self.s.root_pid())):
            try:
                r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                                    "-ex", "thread apply all bt 20"], capture_output=True, text=True, timeout=180)
                got[label] = r.stdout[-200000:]
            except (OSError, subprocess.TimeoutExpired) as e:
                got[label] = f"no stacks: {e}"
        self.record["stacks"].append(got)
        log(f"{self.engine}: stacks taken ({len(got.get('page', ''))} characters for the page)")

    def console(self):
        for error, text in self.s.console():
            self.record["errors" if error else "warnings"].append(text)

    def keep_smaps(self, when):
        os.makedirs(self.smaps, exist_ok=True)
        for name, pid in (("page", self.game_pid), ("floor", self.calls_pid)):
            text = smaps.snapshot(pid)
            if text:
                with open(os.path.join(self.smaps, f"smaps-{self.engine}-{name}-{when}.txt"), "w") as f:
                    f.write(text)

    def sample_memory(self, at, last=False):
        if self.smaps and (last or at >= self.warmup and not self.smaps_kept):
            self.smaps_kept = True
            self.keep_smaps("end" if last else "start")
        s = self.s
        m = {"t": at, "rss_kb": rss_kb(self.game_pid), "floor_rss_kb": rss_kb(self.calls_pid),
             "all_rss_kb": sum(rss_kb(p) or 0 for p in process_tree(s.root_pid()))}
        for name, pid in (("", self.game_pid), ("floor_", self.calls_pid)):
            for k, v in (private_kb(pid) or {}).items():
                m[name + k] = v
        try:
            m.update(s.heap_counts() or {})
            m.update(s.eval("__t.counts()", timeout=20))
            if s.reaches_windows_in_place:
                self.in_calls("__t.counts()", timeout=20)
        except Lost:
            raise
        except (Failure, Inconclusive) as e:
            m["error"] = str(e)
            self.record["calls_failed"].append(str(e))
        self.record["memory"].append(m)
        if at >= getattr(self, "next_note", 0):
            self.next_note = at + 300
            log(f"{self.engine}: {at / 60:.0f} min: page RSS {m['rss_kb']} kB, "
                         f"{len(self.record['unanswered'])} calls unanswered, {len(self.record['errors'])} errors")

    def take_memory_report(self, at):
        os.makedirs(self.memory_reports, exist_ok=True)
        with open(os.path.join(self.memory_reports, f"{self.engine}-memory-pids.json"), "w") as f:
            json.dump({"game": self.game_pid, "floor": self.calls_pid}, f)
        with gzip.open(os.path.join(self.memory_reports, f"{self.engine}-memory-{at:.0f}.json.gz"), "wt") as f:
            json.dump(self.s.memory_report(), f)
        log(f"{self.engine}: memory report taken at {at:.0f} s")

    # --- The run.
    def run(self):
        start = time.monotonic()
        self.record["started_ms"] = monotonic_ms()
        end = start + self.seconds
        next_poll = next_mem = start
        next_resize = start + (self.resize_every or self.seconds * 2)
        next_report = start + self.warmup if self.memory_reports else end + 1
        while time.monotonic() < end:
            now = time.monotonic()
            if now >= next_report:
                self.take_memory_report(now - start)
                next_report = now + 300
            if now >= next_poll:
                self.poll()
                next_poll = now + 1.5
            if now >= next_mem:
                self.sample_memory(now - start)
                next_mem += self.mem_every
            try:
                if now >= next_resize:
                    # What leaks, leaks at a change of size or ratio: in a
                    # short run they come often.
                    next_resize = now + self.resize_every
                    self.record["actions"]["resize"] = self.record["actions"].get("resize", 0) + 1
                    self.resize(self.rng.randint(560, 1200), self.rng.randint(420, 900))
                self.act()
            except Unsupported as e:
                log(f"{self.engine}: {e}")
            except Inconclusive as e:
                if "lost a script's result" in str(e):
                    log(f"{self.engine}: {e}")
                    continue
                # Anything else a call could not decide is kept as unanswered.
                self.record["unanswered"].append([monotonic_ms(), monotonic_ms(), f"during an action: {e}"])
                log(f"{self.engine}: {e}")
                self.stacks(str(e))
            except Lost:
                raise
            except Failure as e:
                # A driver call the page left unanswered is a finding, not the
                # end of the soak.
                self.record["unanswered"].append([monotonic_ms(), monotonic_ms(), f"during an action: {e}"])
                log(f"{self.engine}: {e}")
                self.stacks(str(e))
        self.sample_memory(time.monotonic() - start, last=True)
        if self.memory_reports:
            self.take_memory_report(time.monotonic() - start)
        # What the page holds, taken.
        time.sleep(1.5)
        self.poll()
        self.record["ended_ms"] = monotonic_ms()
        self.record["floor_errors"] = self.in_floor("__t.take(0).errors") + \
            [f"memory floor: {x}" for x in self.floor_taken_errors + self.in_calls("__t.take(0).errors")]
        if self.watch.failed:
            raise Failure(f"the screen watch stopped: {self.watch.failed}")
        self.record["game_changes"] = self.watch.take("game")
        self.record["game_noticed"] = self.watch.take_noticed("game")
        self.record["floor_changes"] = self.watch.take("floor")
        self.record["offset"], self.record["floor_offset"] = self.offset, self.floor_offset
        self.record["floor_origin"] = self.floor_origin
        self.record["game_pid"] = self.game_pid

    def close(self):
        for thing in (self.watch, self.s, self.floor_server, self.calls_server, self.pulse):
            if thing:
                try:
                    thing.close()
                except Exception as e:
                    log(f"closing: {e}")
        shutil.rmtree(self.work, ignore_errors=True)
