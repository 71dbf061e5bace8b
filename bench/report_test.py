"""bench/report.py's judgement of rows against their goals, on the project's
own rows.tsv and goals.tsv, and the layout of a row as bench/run prints it."""

import json
import os
import unittest

import figures
import report

HERE = os.path.dirname(os.path.abspath(__file__))
GROUPS = report.read_table(os.path.join(HERE, "rows.tsv"))
GOALS = report.read_goals(os.path.join(HERE, "goals.tsv"))


def measured(**values):
    """Figures as bench/figures.py writes them; __ in a name stands for a dot."""
    return report.Figures(json.dumps(figures.figure(name.replace("__", "."), v)) for name, v in values.items())


def printed(f):
    lines, _ = report.report(f, GROUPS, GOALS)
    return {line.split("|")[1].strip(): line for line in lines if line.startswith("| ")}


def cells(line):
    return [c.strip() for c in line.split("|")[1:-1]]


class Judgement(unittest.TestCase):
    # figures, row, its verdict
    CASES = [
        (dict(game_median_ms=0.154, bare_median_ms=1.679), "tick error, median", "met"),
        (dict(game_median_ms=0.45, bare_median_ms=0.3), "tick error, median", "MISSED"),  # over 1.2x the floor
        (dict(game_median_ms=0.6, bare_median_ms=1.0), "tick error, median", "MISSED"),  # over 0.5 ms
        (dict(beep__latency_median_ms=9.8, beep_floor__latency_median_ms=5.0), "PulseAudio: blow to beep, median",
         "met"),
        (dict(beep__latency_median_ms=10.2, beep_floor__latency_median_ms=5.0), "PulseAudio: blow to beep, median",
         "MISSED"),
        (dict(judge_trials=36, judge_right_pct=100.0, judge_by_handling_right_pct=58.3),
         "presses judged right, held 0-300ms", "met"),
        (dict(judge_trials=36, judge_right_pct=97.2, judge_by_handling_right_pct=58.3),
         "presses judged right, held 0-300ms", "MISSED"),
        (dict(web_chromium_own_drift_ms=-0.45), "Chromium own: drift 15-19 vs 1-5", "met"),
        (dict(web_chromium_own_drift_ms=-1.5), "Chromium own: drift 15-19 vs 1-5", "MISSED"),
        # At 4K against the own size's figure, not the floor.
        (dict(web_webkit_own_cpu_ms_per_s=10.0, web_webkit_4k_cpu_ms_per_s=14.0,
              web_webkit_4k_floor_cpu_ms_per_s=20.0), "WebKit 4K: CPU/s of play, added", "met"),
        (dict(web_webkit_own_cpu_ms_per_s=10.0, web_webkit_4k_cpu_ms_per_s=16.0,
              web_webkit_4k_floor_cpu_ms_per_s=20.0), "WebKit 4K: CPU/s of play, added", "MISSED"),
        # A figure missing: printed blank, not judged.
        (dict(bare_median_ms=1.679), "tick error, median", ""),
    ]

    def test_verdicts(self):
        for values, row, verdict in self.CASES:
            with self.subTest(row=row, values=values):
                self.assertEqual(cells(printed(measured(**values))[row])[-1], verdict)

    def test_a_missing_figure_prints_a_dash_and_rows_only_measured_are_left_out(self):
        rows = printed(measured(bare_median_ms=1.679))
        self.assertEqual(cells(rows["tick error, median"])[1:5], ["-", "bare PreciseTimer", "1.679 ms", "-"])
        self.assertNotIn("tick to screen, median", rows)
        self.assertFalse(any(r.startswith(("Chromium", "Firefox", "WebKit")) for r in rows))

    def test_the_layout_of_a_row_and_of_a_step_that_failed(self):
        rows = printed(measured(game_median_ms=0.154, bare_median_ms=1.679,
                               web_firefox_fit_error="TimeoutException: no frame in 60 s"))
        self.assertEqual(rows["tick error, median"],
                         "| tick error, median                 |      0.154 ms   | bare PreciseTimer          |"
                         "      1.679 ms   |   0.09x | < 0.5 ms, <= 1.2x          | met    |")
        self.assertEqual(cells(rows["Firefox 1080p: the rows left"]),
                         ["Firefox 1080p: the rows left", "not measured: TimeoutException: no frame in 60 s"])

    def test_engine_rows_follow_the_engines_in_the_order_measured(self):
        rows = list(printed(measured(reaction_firefox_presses=20, reaction_firefox_shown_median_ms=1.0,
                                    reaction_chromium_presses=20, reaction_chromium_shown_median_ms=0.3)))
        self.assertEqual([r for r in rows if "reaction error, median" in r],
                         ["Firefox: reaction error, median", "Chromium: reaction error, median"])


if __name__ == "__main__":
    unittest.main()
