#!/usr/bin/python3
"""The CPU the page costs per second of play, two builds of it side by side:
for telling what a change to the page saves or costs, which two runs of
web_bench.py, minutes apart on a shared machine, cannot.

Usage: web_cpu_compare.py SITE_BEFORE SITE_AFTER ROUNDS [ENGINE...]

In each engine, at the game's own size and at 4K (web_bench.py's SIZES),
each round plays the two builds, the floor page and an empty page in turn,
CPU_SECONDS each from 2 s after the load, in one browser window; taken in
turn, they share whatever else the machine is doing. Prints one markdown row
per engine and size: the least of each build's rounds and the floor's, each
less the empty page's least, and that least itself (web_bench.py's way:
what else ran can only add to a figure), then the median of the rounds.
"""

import os
import shutil
import statistics
import sys
import tempfile

import web_bench
from harness.engines import ENGINES, session
from harness.procs import exit_on_term

PAGES = ("before/", "after/", "floor/", "empty/")


def measure(engine, size, root, rounds):
    w, h = web_bench.SIZES[size]
    s = session(engine, root, size=(max(2000, w + 100), max(1300, h + 200)),
                         screen=(max(2700, w + 200), max(2000, h + 300)))
    try:
        s.navigate(s.url + "floor/", 60)
        s.set_viewport(w, h)
        cpu = {page: [] for page in PAGES}
        for _ in range(rounds):
            for page in PAGES:
                cpu[page].append(web_bench.cpu_per_second(s, page))
    finally:
        s.close()
    empty = min(cpu["empty/"])
    least = [min(cpu[p]) - empty for p in PAGES[:3]]
    middle = [statistics.median(cpu[p]) - statistics.median(cpu["empty/"]) for p in PAGES[:3]]
    cells = [f"{v:.1f}" for v in least] + [f"{empty:.1f}"] + [f"{v:.1f}" for v in middle]
    print(f"| {engine} | {size} | " + " | ".join(cells) + " |", flush=True)


def main():
    before, after, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    engines = sys.argv[4:] or list(ENGINES)
    exit_on_term()
    with tempfile.TemporaryDirectory() as root:
        shutil.copytree(before, os.path.join(root, "before"))
        shutil.copytree(after, os.path.join(root, "after"))
        for name, page in (("floor", web_bench.FLOOR_PAGE), ("empty", web_bench.EMPTY_PAGE)):
            os.mkdir(os.path.join(root, name))
            with open(os.path.join(root, name, "index.html"), "w") as f:
                f.write(page)
        with open(os.path.join(root, "floor", "floor.js"), "w") as f:
            f.write(web_bench.FLOOR_SCRIPT)
        # The floor page loads the first-frame watcher; here it watches nothing.
        with open(os.path.join(root, "floor", "first-frame.js"), "w") as f:
            f.write("")
        print(f"CPU ms per second of play, {rounds} rounds of {web_bench.CPU_SECONDS} s, less the empty page's")
        print("| Engine | Size | Before, least | After, least | Floor, least | Empty page | Before, median "
              "| After, median | Floor, median |")
        print("|---|---|---|---|---|---|---|---|---|")
        for engine in engines:
            for size in web_bench.CPU_SIZES:
                try:
                    measure(engine, size, root, rounds)
                except Exception as e:  # noqa: BLE001 - every failure is reported, and the next size goes on
                    print(f"| {engine} | {size} | error: {' '.join(str(e).split())[:200]} |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
