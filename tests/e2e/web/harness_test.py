"""The harness's places and probes against the scene the game describes,
and its twips maths against the game's rounding: no browser."""

import json
import os
import subprocess
import unittest

from harness import scene
from harness.twips import device_edge, device_pixels_per_twip


class TheScene(unittest.TestCase):
    def test_is_the_one_the_game_describes_now(self):
        # A scene.json left from an older build would place every press
        # where the game no longer draws.
        tool = os.environ.get("PARRY_SCENE_TOOL")
        if not tool:
            self.skipTest("PARRY_SCENE_TOOL names no scene_places")
        now = json.loads(subprocess.run([tool], capture_output=True, text=True, check=True).stdout)
        self.assertEqual(now, scene.SCENE)

    def test_first_blows_are_those_the_cases_press(self):
        # The cases press each target in the second before its blow, by these
        # times: the left punch at 2 s, the right punch at 4 s, the low kick
        # at 6 s, the high kick at 8 s.
        first = [(b.at, b.target) for b in scene.BLOWS[:4]]
        self.assertEqual(first, [(2000, "Lab6"), (4000, "Lab5"), (6000, "Lab3"), (8000, "Lab7")])
        self.assertEqual({b.target for b in scene.BLOWS}, set(scene.BLOW_NAMES))

    def test_each_target_takes_the_press_at_its_centre(self):
        # While a target shows, the point a case presses is inside it and
        # under no other label shown above it.
        labels = [n for n in scene.SCENE["order"] if scene.SCENE["controls"][n]["kind"] == "label"]
        for b in scene.BLOWS:
            x, y = scene.centre(scene.rect(b.target, b.shown))
            topmost = next(n for n in labels if scene.visible(n, b.shown) and scene._inside(n, b.shown, x, y))
            self.assertEqual(topmost, b.target, f"the press on {b.target} at {b.shown} ms")


class TheProbes(unittest.TestCase):
    # A probe is read as the device pixel holding it, at the page's scale.
    SCALES = (1, 1.25, 1.5, 2, 3)

    def pixels(self, x, y):
        """The twips corners of the device pixel holding X, Y at each scale."""
        for scale in self.SCALES:
            d = device_pixels_per_twip(scale)
            px, py = int(x * d), int(y * d)
            yield scale, [(cx / d, cy / d) for cx in (px, px + 0.999) for cy in (py, py + 0.999)]

    def test_show_what_the_cases_say_they_show(self):
        for name, ((x, y), claims) in scene.PROBE_CLAIMS.items():
            for scale, corners in self.pixels(x, y):
                for at, colour in claims.items():
                    with self.subTest(probe=name, at=at, scale=scale):
                        self.assertEqual({scene.colour_at(c, at) for c in corners}, {colour})

    def test_lie_clear_of_every_outline(self):
        # Eyes, nose and mouth are drawn as lines the scene's colours do not
        # tell; a line is a device pixel or two wide.
        for name, ((x, y), _) in scene.PROBE_CLAIMS.items():
            for scale, corners in self.pixels(x, y):
                m = 2 / device_pixels_per_twip(scale)
                for control in scene.SCENE["order"]:
                    if scene.SCENE["controls"][control]["fill"] is not None:
                        continue
                    for at in scene.TICKS:
                        left, top, w, h = scene.rect(control, at)
                        with self.subTest(probe=name, outline=control, at=at, scale=scale):
                            self.assertFalse(any(left - m <= cx < left + w + m and top - m <= cy < top + h + m
                                                 for cx, cy in corners))


class Twips(unittest.TestCase):
    def test_edges_round_half_away_from_zero_as_the_game_does(self):
        cases = [(3075, 1.5, 308),   # Lab5's right edge: 307.5 device pixels
                 (3075, 1, 205), (2490, 2, 332), (15, 1, 1), (7, 1, 0), (-15, 1.5, -2), (0, 2, 0)]
        for twips, scale, edge in cases:
            with self.subTest(twips=twips, scale=scale):
                self.assertEqual(device_edge(twips, scale), edge)


if __name__ == "__main__":
    unittest.main()
