"""The browser engines, a module each: everything an engine needs and can
do, in its Session class's table and methods. Adding an engine is its module
here and its name in ENGINES.

  python3 -m harness.engines names      the engines, a line each
  python3 -m harness.engines cases      "ENGINE CASE" for each case ctest runs
  python3 -m harness.engines packages   the Debian packages they need
"""

import importlib

ENGINES = ("chromium", "firefox", "webkit")

# The cases every engine runs in ctest; an engine's `cases` may add more.
EVERY_ENGINE = ("fit_ratio1", "fit_ratio2", "play", "judge", "hold", "csp", "reaction", "readout", "release",
                "wayland", "soak")


def session_class(engine):
    module = importlib.import_module(f"{__name__}.{engine}")
    return next(v for v in vars(module).values()
                if isinstance(v, type) and getattr(v, "engine", None) == engine)


def session(engine, site, **kwargs):
    """A Session of ENGINE showing SITE (session.Session's arguments)."""
    return session_class(engine)(site, **kwargs)


def supporting(method):
    """The engines whose module gives METHOD of a Session its own way."""
    from ..session import Session
    return [e for e in ENGINES if getattr(session_class(e), method) is not getattr(Session, method)]
