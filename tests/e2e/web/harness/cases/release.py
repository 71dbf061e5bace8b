"""A new release taking the old one's place (release)."""

import json
import os
import re
import time

from .. import pagejs
from ..errors import Failure, Unsupported
from ..procs import log
from ..scene import BACK, BLUE, GREY, HEAD
from .common import block_left_punch


# --- A new release taking the old one's place.
class Release:
    """One release of the site: its folder, its page's script and wasm (named
    by their content), and its worker's cache and the files it lists."""

    def __init__(self, site):
        self.site = site
        with open(os.path.join(site, "sw.js"), encoding="utf-8") as f:
            worker = f.read()
        self.cache = re.search(r"var CACHE = '([^']+)'", worker).group(1)
        self.files = sorted(json.loads(re.search(r"var FILES = (\[[^\]]*\])", worker).group(1).replace("'", '"')))
        self.script = next(f for f in self.files if f.endswith(".js"))
        self.wasm = next(f for f in self.files if f.endswith(".wasm"))
        with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
            self.page = f.read()


def next_site(site):
    """The later release the build makes beside SITE (site-next/)."""
    return os.path.join(os.path.dirname(os.path.abspath(site)), "site-next")


VISIT = pagejs.load("visit.js")


def visit(s, releases, what):
    """The release the visit runs, one of RELEASES: its page, its script and
    its wasm all of it. Each reports its own release: the page by the script
    it names, the script and the wasm by what each was built as."""
    got = s.eval(VISIT)
    page = next((r for r in releases if r.script == got["page"]), None)
    if page is None:
        raise Failure(f"{what}: the page names the script {got['page']}, of no release expected here")
    if not page.id:
        page.id = got["script"]
    if got["script"] != page.id or got["wasm"] != page.id:
        raise Failure(f"{what}: the page of release {page.id} runs the script of {got['script']} "
                      f"with the wasm of {got['wasm']}")
    return page, got


CACHED = pagejs.load("cached.js")


def until_cached(s, release, what):
    """Waits until the caches hold RELEASE whole under its own name and
    nothing else: what the worker keeps once no page can need the release
    before."""
    want = {release.cache: release.files}
    deadline = time.monotonic() + 60
    while (got := s.eval(CACHED)) != want:
        if time.monotonic() > deadline:
            raise Failure(f"{what}: the caches hold {got}, not release {release.id}'s files alone ({want})")
        time.sleep(0.2)


def until_newer(s, what):
    """Waits until the page says that a reload brings a newer release."""
    if not s.eval("""new Promise(resolve => { const end = performance.now() + 60000;
        const note = document.getElementById('newer');
        const poll = () => getComputedStyle(note).visibility == 'visible' ? resolve(true)
          : performance.now() > end ? resolve(false) : setTimeout(poll, 20);
        poll(); })""", timeout=90):
        workers = s.eval("""navigator.serviceWorker.getRegistration().then(r => r && {
            installing: !!r.installing, waiting: !!r.waiting, active: r.active && r.active.state })""")
        raise Failure(f"{what}: the page did not say within 60 s that a reload brings the new release; "
                      f"its workers: {workers}")


def check_note(s, before):
    """Where the page says that a reload brings a newer release: in the
    help's place, whole and beside the game, which stays where it was
    (BEFORE); on a tablet's screen, in the one line below the game."""
    after = s.eval(VISIT)
    if after["game"] != before["game"]:
        raise Failure(f"the game moved from {before['game']} to {after['game']} when the page said "
                      "that a reload brings the new release")
    for width, height in ((None, None), (1024, 768)):
        if width:
            try:
                s.set_viewport(width, height)
            except Unsupported as e:
                log(f"{e}: the note is not tried on a tablet's screen")
                continue
            after = s.eval(VISIT)
        (left, top, right, bottom), (gl, gt, gr, gb) = after["note"], after["game"]
        if not after["newer"] or after["cut"] or left < 0 or top < 0 or right > after["view"][0] or \
                bottom > after["view"][1] or (left < gr and right > gl and top < gb and bottom > gt):
            raise Failure(f"in a {after['view'][0]}x{after['view'][1]} viewport, the note "
                          f"{'(cut) ' if after['cut'] else ''}{after['note']} is not seen whole beside "
                          f"the game {after['game']}")


# Once the new release's worker has installed: whether it took over at once
# (true), or waits (false); null if neither within 60 s.
TAKEN_OVER = pagejs.load("taken_over.js")


def case_release(s):
    old, new = Release(s.site), Release(next_site(s.site))
    old.id = new.id = None
    if old.script == new.script or old.wasm == new.wasm:
        raise Failure(f"the two releases share a script or a wasm: {old.files} and {new.files}")
    server = s.server
    # The first visit, played; its worker keeps the release.
    s.open()
    visit(s, (old,), "the first visit")
    block_left_punch(s, "a press on the left-punch target, on the first visit")
    until_cached(s, old, "after the first visit")
    # The new release goes up in the old one's place. Its worker's fetch of
    # its wasm is held, so that it installs only once a second tab has begun
    # to load the old page.
    installed = server.hold(f"/{new.wasm}", "the new release's wasm")
    server.root = new.site
    s.reload()
    _, before = visit(s, (old, new), "the next visit, the new release on the server")
    next_visit_new = before["page"] == new.script
    if not next_visit_new and s.new_worker_waits:
        # An engine that leaves the new worker waiting once the old one's
        # fetch has held it back (its session's new_worker_waits) gets no
        # second tab: the new release would not come within the case.
        log(f"{s.engine}: no second tab held while it loads")
        installed.arrived()
        installed.open()
        until_newer(s, "the next visit, once the new release was fetched")
        check_note(s, before)
        s.reload()
    elif not next_visit_new:
        installed.arrived()
        # A second tab loads the old page, held at a script of the test's
        # before its own script and wasm: the old worker asks the server for
        # it, and the server holds it. Then the new worker is let fetch its
        # wasm.
        split = old.page.index('<link rel="preload"')
        server.page("/loading.html", old.page[:split] + '<script src="held.js"></script>\n' + old.page[split:])
        loading = server.hold("/held.js", "the script that holds the second tab")
        tab = s.open_tab(server.url + "loading.html")
        loading.arrived()
        # Where the game is with the second tab open (MiniBrowser shows its
        # tabs' bar from then on).
        before = s.eval(VISIT)
        installed.open()
        # Firefox and WebKit hold it back while the old worker still fetches
        # for the second tab, and let it take over as that tab goes on
        # loading; one that let it take over at once would have the tab ask
        # the new worker for its script and wasm.
        took_over = s.eval(TAKEN_OVER, timeout=90)
        if took_over is None:
            raise Failure("the new release's worker was neither active nor waiting 60 s after it was let "
                          "fetch its files")
        log("the new worker took over while the second tab was held" if took_over
                     else "the new worker waits while the old one fetches the second tab's held script")
        if not took_over:
            loading.open()
        until_newer(s, "the next visit, once the new release was fetched")
        check_note(s, before)
        loading.open()
        s.use_tab(tab)
        try:
            s.wait_loaded(60)
        except Failure as e:
            raise Failure(f"the second tab, loading the old page when the new release was let in, "
                          f"did not run: {e}")
        visit(s, (old,), "the second tab, loading the old page when the new release took over")
        until_newer(s, "the second tab")
        for (x, y), colour, part in ((BACK, BLUE, "the background"), (HEAD, GREY, "the head")):
            if s.pixel(x, y) != colour:
                raise Failure(f"the second tab's {part} at {x},{y} twips shows {s.pixel(x, y)}")
        s.use_tab(None)
        s.close_tab(tab)
        s.reload()
    # By the visit after the next at the latest, the new release, whole and
    # played; and once it is the only page open, the old one's files are
    # gone.
    _, last = visit(s, (new,), "the visit after the next" if not next_visit_new else "the next visit")
    if last["newer"]:
        raise Failure("the new release's page says that a reload brings a newer one")
    if new.id == old.id:
        raise Failure(f"the two releases report the same build, {new.id}")
    block_left_punch(s, "a press on the left-punch target, on the new release")
    until_cached(s, new, "with the new release alone open")
    log(f"releases {old.id} ({old.script}, {old.wasm}) then {new.id} ({new.script}, {new.wasm}); "
                 f"the next visit ran {'the new' if next_visit_new else 'the old'} one")
