"""Chromium, driven by chromedriver (classic WebDriver) with DevTools
commands for what WebDriver lacks: tabs made behind the page, touch, an
emulated viewport, the JS heap and the DOM's counters."""

import os
import time

from ..errors import Failure
from . import EVERY_ENGINE
from .webdriver import WebDriverSession


class ChromiumSession(WebDriverSession):
    engine = "chromium"
    packages = ("chromium", "chromium-driver", "python3-selenium")
    # The scene at ratios 1 and 2, the service worker offline and the sound
    # are tried here alone, to keep ./check short; the fit cases stand for
    # the scene ones in the other engines.
    cases = EVERY_ENGINE + ("scene_ratio1", "scene_ratio2", "offline", "sound")
    # Chromium stamps a press from its X event and shows a frame as soon as
    # it has drawn it; on Wayland the frame waits up to a refresh for the
    # output, unseen by the page.
    reaction_tolerance_ms = 30
    # Chromium leaves a new release's worker waiting once an old worker's
    # fetch has held it back: its code waits for the old worker to fall idle.
    new_worker_waits = True

    def start_browser(self, env):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        # The pages' console, for driver.get_log("browser").
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        # Chromium will not start as root with its sandbox.
        for arg in (*(["--no-sandbox"] if os.geteuid() == 0 else []), f"--user-data-dir={os.path.join(self.work, 'profile')}", "--no-first-run",
                    "--no-default-browser-check", "--password-store=basic", "--disable-gpu",
                    f"--window-size={self.size[0]},{self.size[1]}", f"--force-device-scale-factor={self.ratio}",
                    *(["--ozone-platform=wayland"] if self.wayland else [])):
            options.add_argument(arg)
        self.service = Service("/usr/bin/chromedriver", env=env)
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": self.helpers})

    def resize_viewport(self, width, height, ratio):
        # The window cannot be narrower than 500 px; an emulated viewport
        # sits at the window's viewport's corner.
        self.window_frame()
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})

    front = None

    def prepare_hide(self):
        # The tab is made once, behind the page, and brought to the front
        # each time: making one can take a second on a busy machine.
        if self.front is None:
            self.front = self.driver.execute_cdp_cmd("Target.createTarget",
                                                     {"url": "about:blank", "background": True})["targetId"]

    def hide(self):
        self.prepare_hide()
        self.driver.execute_cdp_cmd("Target.activateTarget", {"targetId": self.front})
        self.until_visibility("hidden")

    def show(self):
        self.driver.execute_cdp_cmd("Target.activateTarget", {"targetId": self.driver.current_window_handle})
        self.until_visibility("visible")

    def open_tab(self, url):
        # chromedriver waits for a tab's navigation before its next command
        # there; DevTools opens it loading.
        tab = self.driver.execute_cdp_cmd("Target.createTarget", {"url": url, "background": True})["targetId"]
        handles = [h for h in self.driver.window_handles if tab in h]
        if not handles:
            raise Failure(f"the new tab {tab} is not among chromedriver's {self.driver.window_handles}")
        return handles[0]

    def tap(self, tx, ty):
        x, y = self.css(tx, ty)
        stamp = time.time()
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": "touchStart", "touchPoints": [{"x": x, "y": y}], "timestamp": stamp})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": "touchEnd", "touchPoints": [], "timestamp": stamp})
        self.sent += 1
        self.wait_pressed()

    def before_documents(self, helpers):
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": helpers})

    def console(self):
        # The pages' console, kept since the driver started (goog:loggingPrefs).
        return [(e["level"] == "SEVERE", f"{e['source']}: {e['message']}") for e in self.driver.get_log("browser")]

    def heap_counts(self):
        # Counted after a collection, so that garbage not yet collected
        # (listeners of nodes gone) is not counted.
        self.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
        heap = self.driver.execute_cdp_cmd("Runtime.getHeapUsage", {})
        dom = self.driver.execute_cdp_cmd("Memory.getDOMCounters", {})
        return {"heap_used": heap["usedSize"], "heap_total": heap["totalSize"], "nodes": dom["nodes"],
                "listeners": dom["jsEventListeners"], "documents": dom["documents"]}

    def wayland_client_pid(self):
        # The browser process chromedriver started: its children (renderers,
        # the GPU process) carry a --type.
        root = self.root_pid()
        for pid in (int(p) for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if parent == root and b"--type=" not in b" ".join(args):
                return pid
        raise Failure(f"no browser process under {root}")
