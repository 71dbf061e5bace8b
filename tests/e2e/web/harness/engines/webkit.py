"""WebKit: WebKitGTK's MiniBrowser, driven by WebKitWebDriver (classic
WebDriver, so nothing runs in a page before its own scripts)."""

import os
import subprocess

from ..errors import Failure
from . import EVERY_ENGINE
from .webdriver import WebDriverSession


class WebkitSession(WebDriverSession):
    engine = "webkit"
    # webkit2gtk-driver is WebKitWebDriver on Debian 12; on Debian 13 it is
    # the transitional name that brings webkitgtk-webdriver.
    packages = ("webkit2gtk-driver", "python3-selenium")
    cases = EVERY_ENGINE
    # WebKit composites on a thread of its own and puts the frame on the
    # screen some time after the page could see it go, the more so on a
    # busy machine; the page gets no timestamp tied to it.
    reaction_tolerance_ms = 100
    helpers_early = False  # classic WebDriver has no script for new documents

    def start_browser(self, env):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service
        options = Options()
        options.binary_location = webkit_minibrowser()
        options.add_argument("--automation")
        # WebKitWebDriver starts MiniBrowser with its own environment: GTK
        # takes the device pixel ratio from GDK_SCALE.
        self.service = Service("/usr/bin/WebKitWebDriver", env={**env, "GDK_SCALE": str(self.ratio)})
        self.service.start()
        self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        self.driver.set_window_rect(0, 0, *self.size)

    @property
    def pointer_step(self):
        # WebKitGTK places mouse events on whole CSS pixels.
        return round(self.dpr)

    def viewport_on_screen(self):
        # GTK reports the window's place in device pixels.
        x, y, dw, dh = self.window_frame()
        return x + dw * self.dpr, y + dh * self.dpr

    def hide(self):
        # A new tab or window of MiniBrowser's leaves the page visible (no
        # window manager raises it); a minimised window is hidden.
        self.restore = self.driver.get_window_rect()
        self.driver.minimize_window()
        self.until_visibility("hidden")

    def show(self):
        r = self.restore
        self.driver.set_window_rect(r["x"], r["y"], r["width"], r["height"])
        self.until_visibility("visible")
        # Under sway 1.10 the restored window passes through another size
        # first: the page is visible while still laid out for that one.
        self.until_laid_out()
        # And on Wayland, for an animation frame or two after it is restored,
        # WebKit's canvas may read (and show) a frame from before it was
        # hidden, though the page drew none since.
        self.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")


def webkit_minibrowser():
    """MiniBrowser, in the multiarch library folder on Debian 12 and 13."""
    arch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True).stdout
    for lib in {arch.strip() and f"/usr/lib/{arch.strip()}", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu"}:
        if lib and os.path.exists(f"{lib}/webkit2gtk-4.1/MiniBrowser"):
            return f"{lib}/webkit2gtk-4.1/MiniBrowser"
    raise Failure("no MiniBrowser under /usr/lib/<multiarch>/webkit2gtk-4.1")
