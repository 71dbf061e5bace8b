"""The game's twips on a device's pixels, as the game places them."""


def device_pixels_per_twip(scale):
    """Device pixels per twip with each of the game's pixels drawn SCALE
    device pixels wide, in the game's own order of operations, so that an
    edge on a half rounds the same way."""
    return 96 / 1440 * scale


def device_edge(twips, scale):
    """The device pixel edge of a twips coordinate, as the game places it:
    round half away from zero, like std::lround."""
    v = twips * device_pixels_per_twip(scale)
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)
