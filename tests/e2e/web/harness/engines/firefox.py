"""Firefox ESR, driven through the WebDriver BiDi it serves itself (bidi.py):
its own remote agent, no driver process between."""

import glob
import gzip
import json
import os
import re
import signal
import subprocess
import tempfile

from .. import bidi
from ..errors import Failure
from ..procs import stop, wait_for
from ..session import Session
from . import EVERY_ENGINE


class FirefoxSession(Session):
    engine = "firefox"
    packages = ("firefox-esr", "python3-websocket")
    # And under GNOME's mutter, Debian's default desktop (on_mutter.sh).
    cases = EVERY_ENGINE + ("mutter",)
    # Firefox stamps a press on whole ms and shows a frame two refreshes
    # after the update that drew it, now and then one sooner.
    reaction_tolerance_ms = 40
    proc = conn = None
    takes_settings = True
    # BiDi names the context of each call.
    reaches_windows_in_place = True

    def root_pid(self):
        return self.proc.pid

    PREFS = {
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "browser.aboutwelcome.enabled": False,
    }

    def launch(self, env, args):
        profile = os.path.join(self.work, "profile")
        os.mkdir(profile)
        prefs = {**self.PREFS, "layout.css.devPixelsPerPx": str(self.ratio), **self.settings}
        with open(os.path.join(profile, "user.js"), "w") as f:
            for k, v in prefs.items():
                f.write(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n")
        self.log_path = os.path.join(self.work, "firefox.log")
        with open(self.log_path, "w") as logf:
            self.proc = subprocess.Popen(
                ["firefox-esr", "--no-remote", "--profile", profile, f"--width={self.size[0]}",
                 f"--height={self.size[1]}", *args], env=env, stdout=logf, stderr=subprocess.STDOUT,
                start_new_session=True)

    def start_undriven(self, env, url):
        self.launch(env, [url])

    def start_browser(self, env):
        self.launch(env, ["--remote-debugging-port", "0", "about:blank"])

        def listening():
            with open(self.log_path) as f:
                m = re.search(r"WebDriver BiDi listening on (ws://\S+)", f.read())
            return m and m.group(1)
        url = wait_for("Firefox's WebDriver BiDi", 90, listening, self.proc)
        self.conn = bidi.Connection(url + "/session")
        self.conn.call("session.new", {"capabilities": {}})
        self.context = self.conn.call("browsingContext.getTree", {"maxDepth": 0})["contexts"][0]["context"]
        self.conn.call("script.addPreloadScript", {"functionDeclaration": f"() => {{ {self.helpers} }}"})

    def stop_browser(self):
        if self.conn:
            try:
                self.conn.call("session.end", timeout=10)
            except Exception:
                pass
            self.conn.close()
        stop(self.proc)

    def navigate(self, url, timeout):
        self.conn.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"},
                       timeout=timeout)

    def evaluate(self, script, timeout, args=()):
        try:
            res = self.conn.call("script.callFunction", {
                "functionDeclaration": f"(...args) => {script}", "target": {"context": self.context},
                "arguments": [{"type": "number" if isinstance(a, (int, float)) else "string", "value": a}
                              for a in args],
                "awaitPromise": True}, timeout=timeout)
        except bidi.BidiError as e:
            answered, said = self.unanswered()
            # A page process asleep on a lock of Firefox's own fails too: the
            # one seen was Firefox's audio deadlocked on a call of the page's,
            # which a player meets with no driver (docs/notes/firefox-freeze.md).
            raise Failure(f"{e}; the page {'answered' if answered else 'did not answer'} a trivial call; "
                          f"Firefox's main and busy threads (name:state:wait): {', '.join(said)}")
        if res.get("type") != "success":
            raise Failure(f"Firefox could not run a script: {res.get('exceptionDetails', {}).get('text')}")
        return res["result"]["value"]

    def unanswered(self):
        """For a call Firefox left unanswered: whether a second, trivial call
        is answered, and where each of Firefox's processes' main threads, any
        thread not asleep, and the canvas's renderer stood ("name:state:wait
        channel")."""
        try:
            self.conn.call("script.evaluate", {"expression": "1", "target": {"context": self.context},
                                               "awaitPromise": False}, timeout=10)
            answered = True
        except bidi.BidiError:
            answered = False
        threads = []
        for pid in subprocess.run(["pgrep", "-s", str(os.getsid(self.proc.pid))], capture_output=True,
                                  text=True).stdout.split():
            try:
                for tid in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{tid}/stat") as f:
                        stat = f.read()
                    name, state = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2]
                    with open(f"/proc/{pid}/task/{tid}/wchan") as f:
                        wchan = f.read()
                    # Each process's main thread, any thread not asleep, and
                    # the parent's CanvasRenderer, which draws the page's
                    # canvas and answers each of its reads synchronously.
                    if tid == pid or state != "S" or name.startswith("Canvas"):
                        threads.append(f"{name}:{state}:{wchan}")
            except OSError:
                pass
        return answered, threads

    def viewport_on_screen(self):
        x, y = self.eval("[mozInnerScreenX, mozInnerScreenY]")
        return x * self.dpr, y * self.dpr

    def resize_viewport(self, width, height, ratio):
        self.conn.call("browsingContext.setViewport", {
            "context": self.context, "viewport": {"width": width, "height": height},
            "devicePixelRatio": None if ratio == self.ratio else ratio})

    front = None

    def prepare_hide(self):
        # As Chromium's.
        if self.front is None:
            self.front = self.conn.call("browsingContext.create", {"type": "tab", "background": True})["context"]

    def hide(self):
        self.prepare_hide()
        self.conn.call("browsingContext.activate", {"context": self.front})
        self.until_visibility("hidden")

    def show(self):
        self.conn.call("browsingContext.activate", {"context": self.context})
        self.until_visibility("visible")

    def open_tab(self, url):
        tab = self.conn.call("browsingContext.create", {"type": "tab", "background": True})["context"]
        self.conn.call("browsingContext.navigate", {"context": tab, "url": url, "wait": "none"})
        return tab

    first_tab = None

    def use_tab(self, tab):
        if self.first_tab is None:
            self.first_tab = self.context
        self.context = tab or self.first_tab

    def close_tab(self, tab):
        self.conn.call("browsingContext.close", {"context": tab})

    def tap(self, tx, ty):
        x, y = self.css(tx, ty)
        self.conn.call("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "finger", "parameters": {"pointerType": "touch"},
            "actions": [{"type": "pointerMove", "x": int(x), "y": int(y)}, {"type": "pointerDown", "button": 0},
                        {"type": "pointerUp", "button": 0}]}]})
        self.sent += 1
        self.wait_pressed()

    def open_window(self, url, rect, helpers):
        # The preload script runs in every context; BiDi cannot place a
        # window, so RECT is left to the caller.
        window = self.conn.call("browsingContext.create", {"type": "window"})["context"]
        self.conn.call("browsingContext.navigate", {"context": window, "url": url, "wait": "complete"}, timeout=60)
        return window

    def in_window(self, window, expression, timeout=60, args=()):
        here, self.context = self.context, window
        try:
            return self.eval(expression, timeout, args)
        finally:
            self.context = here

    def follow_console(self):
        self.conn.call("session.subscribe", {"events": ["log.entryAdded"]})

    def console(self):
        out = []
        events, self.conn.events = self.conn.events, []
        for ev in events:
            if ev.get("method") == "log.entryAdded":
                p = ev["params"]
                frames = (p.get("stackTrace") or {}).get("callFrames") or [{}]
                where = frames[0].get("url") or "no script"
                out.append((p.get("level") == "error", f"{p.get('type')}: {p.get('text') or ''} "
                            f"({where}, {(p.get('source') or {}).get('context')})"))
        return out

    def memory_report(self, timeout=120):
        # Firefox's memory-info dumper answers SIGRTMIN on Linux: the parent
        # gathers about:memory's reports of every process into one file in
        # its temp directory. No setting, and nothing of the page is called.
        pattern = os.path.join(tempfile.gettempdir(), f"unified-memory-report-*-{self.proc.pid}.json.gz")
        before = set(glob.glob(pattern))
        os.kill(self.proc.pid, signal.SIGRTMIN)
        path = wait_for("Firefox's memory report", timeout, lambda: sorted(set(glob.glob(pattern)) - before),
                        self.proc)[0]
        try:
            with gzip.open(path) as f:
                return json.load(f)
        finally:
            os.remove(path)

    def wayland_client_pid(self):
        return self.root_pid()
