"""Classic WebDriver through python3-selenium, as Chromium's and WebKit's
drivers speak it."""

from ..errors import Inconclusive, Lost, Unsupported
from ..session import Session


class WebDriverSession(Session):
    """Chromium and WebKit: classic WebDriver through python3-selenium."""

    driver = None

    def root_pid(self):
        return self.service.process.pid

    def stop_browser(self):
        if self.driver:
            try:
                self.driver.quit()
            except Exception:
                pass
        if getattr(self, "service", None):
            self.service.stop()

    def navigate(self, url, timeout):
        self.driver.set_page_load_timeout(timeout)
        self.driver.get(url)

    def evaluate(self, script, timeout, args=()):
        from selenium.common.exceptions import InvalidSessionIdException, WebDriverException
        try:
            if getattr(self, "script_timeout", None) != timeout:
                self.driver.set_script_timeout(timeout)
                self.script_timeout = timeout
            return self.driver.execute_async_script(
                f"const args = [...arguments].slice(0, -1); {script}.then(arguments[arguments.length - 1]);", *args)
        except InvalidSessionIdException as e:
            raise Lost(f"the browser lost the page: {e.msg}") from e
        except WebDriverException as e:
            # WebKitWebDriver, on a busy machine, may lose the reply of a
            # script that returned a plain string: the driver's fault, which
            # decides nothing about the page.
            if "Could not parse script result" in str(e):
                raise Inconclusive(f"the driver lost a script's result: {e.msg}") from e
            raise

    def open_tab(self, url):
        first = self.driver.current_window_handle
        before = set(self.driver.window_handles)
        self.driver.switch_to.new_window("tab")
        tab = (set(self.driver.window_handles) - before).pop()
        # Navigated by the page itself, so that nothing waits for its load.
        self.driver.execute_script("location.href = arguments[0];", url)
        self.driver.switch_to.window(first)
        return tab

    first_tab = None

    def use_tab(self, tab):
        if self.first_tab is None:
            self.first_tab = self.driver.current_window_handle
        self.driver.switch_to.window(tab or self.first_tab)

    def close_tab(self, tab):
        here = self.driver.current_window_handle
        self.driver.switch_to.window(tab)
        self.driver.close()
        if here != tab:
            self.driver.switch_to.window(here)

    def open_window(self, url, rect, helpers):
        here = self.driver.current_window_handle
        self.driver.switch_to.new_window("window")
        window = self.driver.current_window_handle
        self.driver.set_window_rect(*rect)
        self.before_documents(helpers)
        self.driver.get(url)
        self.driver.switch_to.window(here)
        return window

    def before_documents(self, helpers):
        """Has HELPERS run before the scripts of each page this tab loads
        from now on, where the driver can."""

    def in_window(self, window, expression, timeout=60, args=()):
        here = self.driver.current_window_handle
        self.driver.switch_to.window(window)
        try:
            return self.eval(expression, timeout, args)
        finally:
            self.driver.switch_to.window(here)

    frame = None

    def window_frame(self):
        """The window's place and the viewport's offset inside it, in CSS
        pixels: the browser's toolbar sits above the viewport. Read once,
        before any viewport of the test's own."""
        if self.frame is None:
            self.frame = self.eval("[screenX, screenY, outerWidth - innerWidth, outerHeight - innerHeight]")
        return self.frame

    def viewport_on_screen(self):
        x, y, dw, dh = self.window_frame()
        return (x + dw) * self.dpr, (y + dh) * self.dpr

    def resize_viewport(self, width, height, ratio):
        if ratio != self.ratio:
            raise Unsupported(f"{self.engine}'s window keeps the ratio it started with")
        x, y, dw, dh = self.window_frame()
        self.driver.set_window_rect(x, y, width + dw, height + dh)
