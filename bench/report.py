"""Prints bench/run's table from a run's figures (JSON lines, bench/figures.py),
its rows from bench/rows.tsv and their goals from bench/goals.tsv, and writes
the run as one JSON file: its context, then each row with its figure, floor,
ratio, unit, goal and verdict.

Usage: report.py FIGURES [--json RESULTS]
"""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# How an engine's name is printed where capitalising it is not enough.
SPELLED = {"webkit": "WebKit"}
# Units of one kind a figure is scaled between: kind, base, power.
SCALES = {"ns": ("s", 1000, -3), "us": ("s", 1000, -2), "ms": ("s", 1000, -1), "s": ("s", 1000, 0),
          "KiB": ("B", 1024, 1), "MiB": ("B", 1024, 2), "kB": ("B", 1000, 1)}
ROW = "| %-34s | %10s %-4s | %-26s | %10s %-4s | %7s | %-26s | %-6s |"
NOTE = "| %-34s | %-111s |"


def engine_name(engine):
    return SPELLED.get(engine, engine.capitalize())


class Figures:
    """Every measurement of each figure, in the order measured."""

    def __init__(self, lines):
        self.context, self.values, self.units = {}, {}, {}
        for line in lines:
            if not line.strip():
                continue
            got = json.loads(line)
            if "context" in got:
                self.context.update(got["context"])
            else:
                self.values.setdefault(got["name"], []).append(got["value"])
                self.units[got["name"]] = got.get("unit", "")

    def __contains__(self, name):
        return name in self.values

    def all(self, name, unit=None):
        return [scaled(v, self.units[name], unit) for v in self.values.get(name, [])]

    def last(self, name, unit=None):
        got = self.all(name, unit)
        return got[-1] if got else None

    def number(self, name, unit=None, default=0):
        got = self.last(name, unit)
        return got if isinstance(got, (int, float)) else default

    def median(self, name, unit=None):
        got = sorted(self.all(name, unit))
        if not got:
            return None
        m = len(got)
        return got[m // 2] if m % 2 else (got[m // 2 - 1] + got[m // 2]) / 2

    def least(self, name, unit=None):
        return min(self.all(name, unit), default=None)

    def evaluate(self, spec, unit):
        """A row's figure: terms of [median:|least:]name, added or subtracted."""
        if not spec:
            return None
        total, sign = 0, 1
        for token in spec.split():
            if token in "+-":
                sign = 1 if token == "+" else -1
                continue
            how, _, name = token.rpartition(":")
            got = {"": self.last, "median": self.median, "least": self.least}[how](name, unit)
            if got is None or isinstance(got, str):
                return got if spec == token else None
            total += sign * got
        return total


def scaled(value, unit, to):
    if to is None or not isinstance(value, (int, float)) or unit == to or unit not in SCALES or to not in SCALES:
        return value
    (kind, base, power), (to_kind, to_base, to_power) = SCALES[unit], SCALES[to]
    if (kind, base) != (to_kind, to_base):
        return value
    return value * base ** (power - to_power) if power >= to_power else value / base ** (to_power - power)


def read_table(path):
    """A TSV of a header and rows, with # comments; blank lines part groups."""
    groups, header = [[]], None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                groups.append([])
            elif header is None:
                header = line.split("\t")
            else:
                groups[-1].append(dict(zip(header, line.split("\t"))))
    return [g for g in groups if g]


def read_goals(path):
    return {g["goal"]: g for group in read_table(path) for g in group}


CONDITION = re.compile(r"(<=|>=|==|<|>)\s*(?:(-?[\d.]+)\s*(ref)?|ref\s*\+\s*([\d.]+))")
COMPARE = {"<": lambda a, b: a < b, "<=": lambda a, b: a <= b, "==": lambda a, b: a == b,
           ">": lambda a, b: a > b, ">=": lambda a, b: a >= b}


def judge(bound, figure, ref):
    """True if the figure meets every condition of the bound, False if not,
    None where a figure it needs is missing."""
    met = True
    for condition in bound.split(","):
        m = CONDITION.fullmatch(condition.strip())
        if not m:
            raise ValueError(f"a goal's bound reads '< N', '<= N ref' or '<= ref + N', not '{condition}'")
        op, n, times, plus = m.groups()
        if figure is None or ((times or plus) and ref is None):
            return None
        against = float(n) * ref if times else ref + float(plus) if plus else float(n)
        met = COMPARE[op](figure, against) and met
    return met


def engines_of(groups, figures):
    """The engines the figures name, in the order first measured."""
    patterns = []
    for group in groups:
        for row in group:
            for spec in (row.get("figure", ""), row.get("floor figure", ""), row.get("against", "")):
                for token in spec.split():
                    name = token.rpartition(":")[2]
                    if "{engine}" in name:
                        patterns.append(re.compile(re.escape(name).replace(r"\{engine\}", "([a-z0-9]+)")))
    found = []
    for name in figures.values:
        for p in patterns:
            m = p.fullmatch(name)
            if m and m.group(1) not in found:
                found.append(m.group(1))
    return found


def expand(groups, engines):
    for group in groups:
        templated = any("{engine}" in v or "{Engine}" in v for row in group for v in row.values())
        for engine in engines if templated else [None]:
            for row in group:
                yield {k: v.replace("{engine}", engine).replace("{Engine}", engine_name(engine)) if engine else v
                       for k, v in row.items()}


def rows(figures, groups, goals):
    """Each row as judged: a dict of what the table prints and the JSON keeps."""
    out = []
    for row in expand(groups, engines_of(groups, figures)):
        unit = row.get("unit", "")
        figure = figures.evaluate(row["figure"], unit)
        if isinstance(figure, str):
            out.append({"row": row["row"], "note": figure})
            continue
        if figure is None and row.get("shown") != "always":
            continue
        floor = figures.evaluate(row.get("floor figure", ""), unit)
        ref = figures.evaluate(row["against"], unit) if row.get("against") else floor
        goal = goals[row["goal"]] if row.get("goal") else None
        met = judge(goal["bound"], figure, ref) if goal else None
        out.append({"row": row["row"], "figure": figure, "unit": unit, "floor": row.get("floor", ""),
                    "floor_figure": floor,
                    "ratio": figure / floor if figure is not None and floor is not None and floor > 0 else None,
                    "goal": goal["says"] if goal else "",
                    "verdict": None if met is None else "met" if met else "MISSED"})
    return out


def line(r):
    if "note" in r:
        return NOTE % (r["row"], "not measured: " + r["note"][:97])
    shown = r["figure"] is not None
    # A floor below zero is no floor to stand beside (a drift that runs early).
    floor = r["floor_figure"] is not None and r["floor_figure"] >= 0
    return ROW % (r["row"], "%.3f" % r["figure"] if shown else "-", r["unit"] if shown else "", r["floor"],
                  "%.3f" % r["floor_figure"] if floor else "-", r["unit"] if floor else "",
                  "%.2fx" % r["ratio"] if r["ratio"] is not None else "-", r["goal"], r["verdict"] or "")


def heading(context):
    date = context.get("date", "")
    m = re.fullmatch(r"(\d{4}-\d\d-\d\d)T(\d\d:\d\d).*", date)
    return ["", f"Parry benchmarks, {f'{m[1]} {m[2]} UTC' if m else date}, commit {context.get('commit', '')}, "
                f"{context.get('machine', '')}, {context.get('mode', '')} run",
            f"Load average (1, 5, 15 min) at the start {context.get('load_start', '')}, "
            f"at the end {context.get('load_end', '')}", ""]


def footer(f, engines):
    n = f.number
    d = lambda name: "%d" % n(name)
    each = lambda name: "".join(f" {v:.2f}" for v in f.all(name))
    turns = lambda p: f"with sound{each(p + 'parry.sched_ms_per_s')}; without{each(p + 'silent.sched_ms_per_s')}"
    out = [f"\nTicks measured: game {d('game_ticks')}, bare timer {d('bare_ticks')}. "
           f"Start-ups: {len(f.all('parry.first_frame_ms'))} of each. "
           f"Empty benchmark loop: {n('logic_bench.emptyLoop', 'ns'):.2f} ns.",
           f"Tick to screen: {d('frame_game_ticks')} frames of the game, {d('frame_bare_ticks')} of the "
           f"plain widget. Presses judged: {d('judge_trials')} within 30 ms of a blow",
           f"({d('judge_on_the_tick')} more stamped on the very millisecond of the tick, left out)."]
    if "wl_judge_trials" in f:
        out.append(f"On Wayland: {d('wl_judge_trials')} presses judged within 30 ms of a blow "
                   f"({d('wl_judge_on_the_tick')} more stamped on the tick itself, left out).")
    out.append(f"Beep latency: {d('beep.latency_count')} blows of the game heard, "
               f"{d('beep_floor.latency_count')} bursts of the floor; with so few, p99 is the largest.")
    if "pw_beep.latency_count" in f:
        out.append(f"On PipeWire {f.last('pw_version') or ''}: {d('pw_beep.latency_count')} blows heard, "
                   f"{d('pw_beep_floor.latency_count')} bursts of the floor.")
    out.append(f"CPU/s of the round in each turn (ms; the table takes the least): {turns('')}")
    if "pw_parry.sched_ms_per_s" in f:
        out.append(f"The same on PipeWire: {turns('pw_')}")
    if "web_weight_kb" in f:
        judged = ", ".join(f"{n(f'web_{e}_own_judge_trials'):g}/{n(f'web_{e}_fit_judge_trials'):g} {engine_name(e)}"
                           for e in engines)
        out.append(f"Web page: {d('web_loads')} first visits of each page in each browser and size; "
                   f"presses judged per browser and size: {judged}.")
    if any(f"web_{e}_own_cpu_ms_per_s" in f for e in engines):
        out.append("Web CPU/s of play: the browser processes, from /proc in 10 ms ticks over 8 s of a round "
                   f"(the least of {d('web_rounds')} turns), less an empty page of the same size.")
    whole = [e for e in engines if n(f"reaction_{e}_clocks_whole") == 1]
    for e in whole:
        if f"web_{e}_own_ticks" in f:
            out.append(f"{engine_name(e)} gives pages its clock in whole ms: its tick rows are whole ms, "
                       "and the +0.5 ms goal is judged to the ms there.")
    reacted = [e for e in engines if f"reaction_{e}_presses" in f]
    if reacted:
        said = [f"{d(f'reaction_{e}_presses')}{' presses' if i == 0 else ''} in {engine_name(e)}"
                + (" (its clocks on whole ms: yes)" if e in whole else "") for i, e in enumerate(reacted)]
        out.append(f"Reactions: {', '.join(said)}.")
        onsets = ", ".join(f"{engine_name(e)} {n(f'reaction_{e}_onset_page_onset_median_ms'):.1f} "
                           f"({n(f'reaction_{e}_onset_drawn_median_ms'):.1f})" for e in reacted)
        out.append(f"Each target onset as the page saw it, less the screen (median ms; the drawing beside): {onsets}")
    return out


def report(figures, groups, goals):
    """The printed lines and the run's data."""
    judged = rows(figures, groups, goals)
    header = ROW.replace("%10s %-4s", "%15s") % ("Measure", "Figure", "Floor", "Floor figure", "Ratio", "Goal", "")
    rule = "|%s|%s|%s|%s|%s|%s|%s|" % tuple("-" * w for w in (36, 17, 28, 17, 9, 28, 8))
    printed = heading(figures.context) + [header, rule] + [line(r) for r in judged]
    printed += footer(figures, engines_of(groups, figures))
    return printed, {"context": figures.context, "rows": judged}


def main(args):
    if not args or args[0].startswith("-") or (args[1:2] and args[1] != "--json") or len(args) not in (1, 3):
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0]) as f:
        figures = Figures(f)
    groups = read_table(os.path.join(HERE, "rows.tsv"))
    printed, data = report(figures, groups, read_goals(os.path.join(HERE, "goals.tsv")))
    print("\n".join(printed))
    for name, values in figures.values.items():
        if name.endswith("_error") and not any(r.get("note") == values[-1] for r in data["rows"]):
            print(f"{name}: {values[-1]}", file=sys.stderr)
    if len(args) == 3:
        with open(args[2], "w") as f:
            json.dump(data, f, indent=1)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
