"""What a case's attempt can come to, besides passing."""


class Failure(Exception):
    """A check failed; the message says what the page showed."""


class Lost(Failure):
    """The browser lost the page (its process crashed, or its session went):
    nothing more can be asked of it."""


class Inconclusive(Exception):
    """The machine was too busy for this attempt to decide anything."""


class Unsupported(Exception):
    """The engine's driver cannot do what the case needs."""


# ctest's SKIP_RETURN_CODE: the engine's driver cannot run the case.
SKIPPED = 77
