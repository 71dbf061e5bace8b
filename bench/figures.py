"""Writes a measuring tool's figures as JSON lines, one object a figure, for
bench/report.py: {"name": ..., "value": ..., "unit": ...}.

  figures.py [--prefix P] <LINES       key=value lines, each name led by P
  figures.py --gbench PREFIX <JSON     Google Benchmark's JSON: each
                                       benchmark's CPU time, named PREFIX.name
  figures.py --context key=value...    one line of the run's context

A figure's unit is what its name ends in (_ms, _ms_per_s, _pct, _kib, _kb,
_px; none for counts); a value that is not a number (why a step failed, a
version) stays text.
"""

import json
import re
import sys

UNITS = (("_ms_per_s", "ms/s"), ("_ms", "ms"), ("_pct", "%"), ("_kib", "KiB"), ("_kb", "kB"), ("_px", "px"))
NUMBER = re.compile(r"-?\d+(\.\d*)?([eE][-+]?\d+)?")


def unit(name):
    return next((u for suffix, u in UNITS if name.endswith(suffix)), "")


def value(text):
    if not NUMBER.fullmatch(text):
        return text
    return float(text) if any(c in text for c in ".eE") else int(text)


def figure(name, text, unit_=None):
    return {"name": name, "value": value(text) if isinstance(text, str) else text,
            "unit": unit(name) if unit_ is None else unit_}


def from_lines(lines, prefix=""):
    """key=value lines; a key with no value (a step that measured nothing)
    gives no figure."""
    for line in lines:
        name, _, text = line.rstrip("\n").partition("=")
        if name.strip() and text:
            yield figure(prefix + name, text)


def from_gbench(report, prefix):
    for b in report.get("benchmarks", []):
        if b.get("run_type", "iteration") == "iteration" and b.get("name"):
            yield figure(f"{prefix}.{b['name'].replace('/', '_')}", b["cpu_time"], b["time_unit"])


def main(args):
    if args[:1] == ["--context"]:
        print(json.dumps({"context": dict(a.partition("=")[::2] for a in args[1:])}))
        return 0
    if args[:1] == ["--gbench"] and len(args) == 2:
        got = from_gbench(json.load(sys.stdin), args[1])
    elif not args or (args[:1] == ["--prefix"] and len(args) == 2):
        got = from_lines(sys.stdin, args[1] if args else "")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in got:
        print(json.dumps(f))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
