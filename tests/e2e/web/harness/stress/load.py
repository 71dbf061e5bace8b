"""One load of the freeze stress: the page shown once, played, and watched
for a freeze from its own record; run by the stress (__main__.py) in a
process of its own, under on_mutter.sh for mutter's display.

Usage: python3 -m harness.stress.load SITE ENGINE DISPLAY SCENARIO OUT
           [--tools DIR] [--seconds S] [--setting NAME=JSON]... [--page VARIANT]
           [--no-resize] [--seed N] [--browsers B] [--given-sound]
  B browsers one after the other on the one display (under mutter, as a
  case's attempts run: one mutter for all), each on a fresh copy of the
  page; writes what each saw to OUT (a JSON list) and the stacks beside it.
  --given-sound: the sound server named in PULSE_SERVER, for every scenario.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from .. import pagejs
from ..cases.play import case_judge
from ..cases.wayland import case_mutter, case_wayland
from ..engines import session
from ..errors import Failure, Inconclusive, Unsupported
from ..procs import exit_on_term, log
from ..scene import GAME_H, GAME_W, TARGETS
from ..server import FileServer
from ..soak.player import SOAK_HELPERS
from ..sound import SoundServer

# No post from the page's record for this long is a silence: a freeze when a
# content process's main thread waits on a lock meanwhile, else quiet.
FREEZE_S = 5
# The test case each display runs (as ctest runs it there).
CASE_OF = {"x": case_judge, "sway": case_wayland, "mutter": case_mutter}
# What the stress may change in the page's script, to tell the trigger: the
# text in the built bundle (esbuild's) and what takes its place.
PAGE_VARIANTS = {
    # The game's context made for frequent reads.
    "read-frequently": ('getContext("2d",{alpha:!1})', 'getContext("2d",{alpha:!1,willReadFrequently:!0})'),
}


class Record:
    """What the page posts, as it arrives, and each stretch with none: the
    first such is a freeze, and its stacks are taken while it lasts."""

    def __init__(self, stacks):
        self.posts, self.stretches = [], []
        # The call the page's thread was in, as its watching worker last
        # posted, and each one it posted while the page was silent.
        self.call, self.calls_in_silence, self.call_posts = None, [], 0
        self.cond = threading.Condition()
        self.stacks = stacks
        self.taken = False
        self.stopped = False
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def take(self, body):
        with self.cond:
            now = time.monotonic()
            if self.posts and now - self.posts[-1][0] > FREEZE_S:
                self.stretches.append([round(self.posts[-1][0] - self.t0, 1), round(now - self.t0, 1)])
            self.posts.append((now, json.loads(body)))
            if len(self.posts) == 1:
                self.t0 = now

    def take_call(self, body):
        with self.cond:
            self.call = json.loads(body)["in"]
            self.call_posts += 1
            if self.posts and time.monotonic() - self.posts[-1][0] > FREEZE_S \
                    and self.call not in self.calls_in_silence:
                self.calls_in_silence.append(self.call)

    def silent_for(self):
        with self.cond:
            return time.monotonic() - self.posts[-1][0] if self.posts else 0

    def watch(self):
        while not self.stopped:
            time.sleep(0.5)
            if not self.taken and self.silent_for() > FREEZE_S:
                self.taken = True
                log(f"stress: the page silent for {self.silent_for():.0f} s: stacks")
                self.stacks("page silent")

    def stop(self):
        self.stopped = True
        self.thread.join()

    def summary(self):
        bodies = [b for _, b in self.posts]
        stalls = [s for b in bodies for s in b["stalls"]]
        return {"posts": len(bodies), "worst_late_ms": max((b["worst"] for b in bodies), default=None),
                "page_stalls_ms": stalls, "silences_s": self.stretches,
                "silent_at_end_s": round(self.silent_for(), 1), "calls_in_silence": self.calls_in_silence,
                "call_posts": self.call_posts}


def page_copy(site, reads, variant):
    """The site, with the stress's record in its page, and its script
    changed as VARIANT says."""
    work = tempfile.mkdtemp(prefix="parry-stress-")
    copy = os.path.join(work, "site")
    shutil.copytree(site, copy)
    with open(os.path.join(copy, "stress-record.js"), "w") as f:
        f.write(pagejs.load("stress_record.js") % {"reads": "true" if reads else "false"})
    for name in ("stress_calls.js", "stress_calls_worker.js"):
        with open(os.path.join(copy, name.replace("_", "-")), "w") as f:
            f.write(pagejs.load(name))
    index = os.path.join(copy, "index.html")
    with open(index) as f:
        html = f.read()
    at = html.index("<script")
    with open(index, "w") as f:
        f.write(html[:at] + '<script src="stress-record.js"></script>\n<script src="stress-calls.js"></script>\n'
                + html[at:])
    if variant:
        old, new = PAGE_VARIANTS[variant]
        for name in os.listdir(copy):
            if name.endswith(".js") and name.startswith("parry."):
                path = os.path.join(copy, name)
                with open(path) as f:
                    text = f.read()
                if old not in text:
                    raise Failure(f"no {old!r} in the page's script to change")
                with open(path, "w") as f:
                    f.write(text.replace(old, new))
    return work, copy


def main_thread_waits(s):
    """[[name, wait channel]] of the main thread of each of the browser's
    processes but its first, as /proc tells."""
    got = []
    sid = os.getsid(s.root_pid())
    for pid in subprocess.run(["pgrep", "-s", str(sid)], capture_output=True, text=True).stdout.split():
        if int(pid) == s.root_pid():
            continue
        try:
            with open(f"/proc/{pid}/comm") as f, open(f"/proc/{pid}/wchan") as w:
                got.append([f.read().strip(), w.read()])
        except OSError:
            pass
    return got


def gdb_stacks(s, out_prefix, why):
    """Every thread's native stack of each of the browser's processes, each in
    a file OUT_PREFIX-PID.txt; returns [[pid, name of its main thread]]."""
    got = []
    sid = os.getsid(s.root_pid())
    for pid in subprocess.run(["pgrep", "-s", str(sid)], capture_output=True, text=True).stdout.split():
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        try:
            r = subprocess.run(["gdb", "-p", pid, "-batch", "-nx", "-ex", "set pagination off",
                                "-ex", "thread apply all bt 40"], capture_output=True, text=True, timeout=120)
            text = r.stdout
        except (OSError, subprocess.TimeoutExpired) as e:
            text = f"no stacks: {e}"
        with open(f"{out_prefix}-{pid}.txt", "w") as f:
            f.write(f"# {name} (pid {pid}), taken because: {why}\n{text}")
        got.append([int(pid), name])
    return got


def play(s, seconds, rng, resizes=True):
    """Presses on the targets and off them, a double-click now and then (a
    round over starts another), the viewport resized every few seconds, and
    a trivial call each second, for SECONDS."""
    s.open()
    end = time.monotonic() + seconds
    next_resize = time.monotonic() + 3
    names = list(TARGETS)
    while time.monotonic() < end:
        x, y, w, h = TARGETS[rng.choice(names)]
        s.press(x + w / 2, y + h / 2)
        if rng.random() < 0.15:
            s.press_screen(*s.screen(*s.css(GAME_W * 0.5, GAME_H * 0.1)), clicks=2)
        s.eval("1")
        if resizes and time.monotonic() > next_resize:
            next_resize = time.monotonic() + 3
            s.set_viewport(rng.randint(560, 1200), rng.randint(420, 800))
        time.sleep(rng.uniform(0.2, 1.0))


def play_undriven(s, display, seconds, rng, resizes=True):
    """As play(), with nothing of the page called: presses where the game
    lies in the window's middle, and the window resized from outside where
    the display can (X and sway)."""
    end = time.monotonic() + seconds
    next_resize = time.monotonic() + 3
    time.sleep(3)
    while time.monotonic() < end:
        s.x.move(rng.randint(300, 900), rng.randint(250, 600))
        s.x.button(1, True)
        s.x.button(1, False)
        if rng.random() < 0.15:
            time.sleep(0.05)
            s.x.button(1, True)
            s.x.button(1, False)
        if resizes and time.monotonic() > next_resize:
            next_resize = time.monotonic() + 3
            w, h = rng.randint(560, 1200), rng.randint(420, 800)
            if display == "x":
                from ..x_screen import x_windows
                for win, name in x_windows(s.x.display):
                    if "Parry" in name:
                        win.configure(width=w, height=h)
                s.x.display.sync()
            elif display == "sway":
                s.x.swaymsg(f"[pid={s.root_pid()}] floating enable, resize set {w} {h}")
        time.sleep(rng.uniform(0.2, 1.0))


def one_browser(a, settings, rng, prefix):
    """One browser on a fresh copy of the page, played as the scenario says;
    what it saw."""
    reads = a.scenario.endswith("-reads")
    work, copy = page_copy(a.site, reads, a.page)
    result = {"scenario": a.scenario, "display": a.display, "settings": settings, "page": a.page,
              "outcome": None, "why": None, "stacks": []}
    server = FileServer(copy)
    s = None
    stacks_lock = threading.Lock()

    def stacks(why):
        with stacks_lock:
            if not result["stacks"] and s is not None:
                result["waits"] = main_thread_waits(s)
                result["stacks"] = gdb_stacks(s, prefix, why)

    record = Record(stacks)
    server.receive("/stress-record", record.take)
    server.receive("/stress-calls", record.take_call)
    # Cross-origin isolated, so that the page's thread and the worker that
    # watches its calls share memory.
    server.add_header("Cross-Origin-Opener-Policy", "same-origin")
    server.add_header("Cross-Origin-Embedder-Policy", "require-corp")
    # A sound server as ctest gives each case, or the one the stress started
    # (GIVEN_SOUND: named in PULSE_SERVER); else, (the wayland case's own under
    # sway, mutter's PipeWire under mutter, none for the judge on X), and one
    # of the harness's for play and bare on X and sway.
    own_sound = a.display == "sway" or (a.display == "x" and a.scenario != "case")
    pulse = SoundServer() if own_sound and not a.given_sound else None
    wayland = {"x": None, "sway": a.tools, "mutter": "mutter"}[a.display]
    started = time.monotonic()
    try:
        bare = a.scenario.startswith("bare")
        s = session(a.engine, copy, env=pulse and pulse.env, wayland=wayland, server=server, settings=settings,
                    undriven="" if bare else None,
                    helpers=None if a.scenario == "case" else SOAK_HELPERS)
        if a.scenario == "case":
            CASE_OF[a.display](s)
        elif bare:
            play_undriven(s, a.display, a.seconds, rng, not a.no_resize)
        else:
            play(s, a.seconds, rng, not a.no_resize)
        result["outcome"] = "pass"
    except Inconclusive as e:
        result["outcome"], result["why"] = "inconclusive", str(e)
    except Unsupported as e:
        result["outcome"], result["why"] = "unsupported", str(e)
    except Failure as e:
        result["outcome"], result["why"] = "fail", str(e)
    except Exception as e:  # the stress counts what ended a load, whatever it was
        result["outcome"], result["why"] = "error", f"{type(e).__name__}: {e}"
    finally:
        result["seconds"] = round(time.monotonic() - started, 1)
        if s is not None and "no answer to" in (result["why"] or ""):
            stacks("a call unanswered: " + result["why"])
        record.stop()
        result.update(record.summary())
        if record.stretches or record.taken or "no answer to" in (result["why"] or ""):
            # A page whose process's main thread waits on a lock froze; one
            # whose threads all wait for work only went quiet (a window the
            # browser took for hidden throttles all its page's timers).
            stuck = any("futex" in w for _, w in result.get("waits", []))
            result["outcome"] = "freeze" if stuck else "quiet"
        if s is not None:
            s.close()
        else:
            server.close()
        if pulse:
            pulse.close()
        shutil.rmtree(work, ignore_errors=True)
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument("site")
    p.add_argument("engine")
    p.add_argument("display", choices=["x", "sway", "mutter"])
    p.add_argument("scenario", choices=["case", "play", "play-reads", "bare", "bare-reads"])
    p.add_argument("out")
    p.add_argument("--tools")
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--setting", action="append", default=[])
    p.add_argument("--page", choices=list(PAGE_VARIANTS))
    p.add_argument("--no-resize", action="store_true")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--browsers", type=int, default=1)
    p.add_argument("--given-sound", action="store_true")
    a = p.parse_args()
    exit_on_term()
    settings = {}
    for kv in a.setting:
        k, v = kv.split("=", 1)
        settings[k] = json.loads(v)
    rng = random.Random(a.seed)
    prefix = os.path.splitext(a.out)[0]
    results = []
    try:
        for n in range(1, a.browsers + 1):
            results.append(one_browser(a, settings, rng, f"{prefix}.{n}"))
    finally:
        with open(a.out, "w") as f:
            json.dump(results, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
