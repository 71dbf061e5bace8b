"""Only the page's own files run (csp), and the page loads again and plays
with its server gone (offline)."""

import base64
import hashlib
import http.client
import json
import os
import re

from .. import pagejs
from ..errors import Failure
from ..procs import log
from ..scene import BACK, BLUE, GREY, HEAD
from .common import block_left_punch, find_grid


# --- Only its own files.
FOREIGN = pagejs.load("foreign.js")


def style_digest(site):
    """The SHA-256 digest of the page's one inline style, as a CSP source."""
    with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
        css = re.search(r"<style>(.*?)</style>", f.read(), re.S).group(1)
    return "'sha256-" + base64.b64encode(hashlib.sha256(css.encode()).digest()).decode() + "'"


# What a driver leaves on the window of the page it drives: ChromeDriver's
# script wrapper, once it has run a script.
DRIVER_NAMES = {"ret_nodes"}


def case_csp(s):
    s.open()
    # The page's own files, its style and its wasm ran, and nothing was
    # refused while it loaded.
    if not s.helpers_early:
        log(f"{s.engine}: what the policy refused while the page loaded is not seen")
    refused = s.eval("__t.refused")
    if refused:
        hint = ""
        if any(r["directive"].startswith("style-src") for r in refused):
            hint = f"; the page's style has the digest {style_digest(s.site)}"
        raise Failure(f"the page's own policy refused {refused}{hint}")
    policy = s.eval("document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')?.content")
    if not policy or "script-src 'self'" not in policy:
        raise Failure(f"the page's policy lets scripts from elsewhere run: {policy!r}")
    # A script of another origin (the same server under another name) and an
    # inline script are refused.
    foreign = s.eval("document.querySelector('script[src]').src").replace("127.0.0.1", "localhost")
    got = s.eval(FOREIGN % json.dumps(foreign))
    if got != "refused" or s.eval("window.__inlineRan === true"):
        raise Failure(f"a script from {foreign} was {got}, the inline one "
                      f"{'ran' if s.eval('window.__inlineRan === true') else 'did not run'}")
    refused = s.eval("__t.refused")
    if not any(r["blocked"].startswith(foreign.rsplit("/", 1)[0]) for r in refused) or \
            not any(r["blocked"] == "inline" for r in refused):
        raise Failure(f"the policy's refusals do not name the foreign and the inline script: {refused}")
    # And the page still plays.
    block_left_punch(s, "a press on the left-punch target, after the foreign scripts were refused")
    # The page's script keeps its state to itself: of the names on its
    # window, beside those a blank page of the same engine has and the
    # tests' and the driver's own, only the one object the tests read.
    left = s.eval("""(() => {
      const blank = document.createElement('iframe');
      document.body.appendChild(blank);
      const own = new Set(Object.getOwnPropertyNames(blank.contentWindow));
      blank.remove();
      return Object.getOwnPropertyNames(window).filter(n => !own.has(n) && !n.startsWith('__'));
    })()""")
    left = sorted(set(left) - DRIVER_NAMES)
    if left != ["parry"]:
        raise Failure(f"the page left {left} on the window, not window.parry alone")


# --- Offline once loaded.
def case_offline(s):
    s.open()
    ready = s.eval("""Promise.race([navigator.serviceWorker.ready.then(() => true),
        new Promise(r => setTimeout(() => r(false), 30000))])""", timeout=60)
    if not ready:
        raise Failure("no service worker became active within 30 s")
    # Only the service worker's cache may serve it: the server lets nothing
    # into the HTTP cache.
    port = s.server.port
    s.stop_server()
    try:
        http.client.HTTPConnection("127.0.0.1", port, timeout=5).request("HEAD", "/")
        raise Failure("the file server still answers after being stopped")
    except OSError:
        pass
    try:
        s.reload(timeout=30)
    except Failure as e:
        raise Failure(f"with the server stopped the page did not load again: {e}")
    for (x, y), colour, what in ((BACK, BLUE, "the background"), (HEAD, GREY, "the head")):
        if s.pixel(x, y) != colour:
            raise Failure(f"offline, {what} at {x},{y} twips shows {s.pixel(x, y)}")
    find_grid(s)
