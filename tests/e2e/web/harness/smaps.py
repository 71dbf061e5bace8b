"""A process's private memory by kind of mapping, from /proc/PID/smaps: what
grows, told apart from what does not.

  python3 -m harness.smaps BEFORE AFTER   each kind's private dirty memory
                                          in two kept snapshots, and growth

The kinds: each file mapped (by name; memfd's and deleted files by their
whole name), the main heap ([heap]) and glibc's thread arenas (blocks of
64 MB, each mapped at a multiple of 64 MB with its unused tail left
inaccessible), writable and executable mappings (the JIT's code), mappings
of a GB or more (the engines' reservations, cages and fast wasm memories),
and the other anonymous mappings (in WebKit, its own allocator's, libpas's,
where the JS heap's blocks lie too).
"""

import re
import sys
from collections import defaultdict

HEAD = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")
ARENA = 64 << 20
HUGE = 1 << 30


def snapshot(pid):
    """The text of /proc/PID/smaps, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            return f.read()
    except OSError:
        return None


def mappings(text):
    maps = []
    for line in text.splitlines():
        m = HEAD.match(line)
        if m:
            maps.append({"start": int(m[1], 16), "end": int(m[2], 16), "perm": m[3], "path": m[4].strip()})
        elif maps and line.startswith("Private_Dirty:"):
            maps[-1]["private_dirty_kb"] = int(line.split()[1])
    return maps


def kinds(text):
    """{kind: private dirty kB} of one snapshot."""
    maps = mappings(text)
    # An arena's tail: inaccessible, ending on a 64 MB boundary, inside the
    # block it ends, not starting it.
    arenas = {m["end"] // ARENA - 1 for m in maps
              if not m["path"] and m["perm"] == "---p" and m["end"] % ARENA == 0
              and m["start"] % ARENA and m["start"] // ARENA == (m["end"] - 1) // ARENA}

    def kind(m):
        path = m["path"]
        if path and not path.startswith("[anon"):
            return path if "(deleted)" in path or path.startswith("[") else path.rsplit("/", 1)[-1]
        if m["start"] // ARENA in arenas:
            return "glibc's thread arenas"
        if m["perm"].startswith("rwx"):
            return "writable code (the JIT's)"
        if m["end"] - m["start"] >= HUGE:
            return "reservations of a GB or more"
        return "other anonymous"

    got = defaultdict(int)
    for m in maps:
        got[kind(m)] += m.get("private_dirty_kb", 0)
    return dict(got)


def growth(before, after, rows=12):
    """Lines: each kind's private dirty kB before and after, the largest
    changes first, and the total."""
    a, b = kinds(before), kinds(after)
    names = sorted((k for k in set(a) | set(b) if a.get(k, 0) != b.get(k, 0)),
                   key=lambda k: -abs(b.get(k, 0) - a.get(k, 0)))
    lines = [f"{a.get(k, 0):9d} -> {b.get(k, 0):9d} kB  {b.get(k, 0) - a.get(k, 0):+8d} kB  {k}" for k in names[:rows]]
    lines.append(f"{sum(a.values()):9d} -> {sum(b.values()):9d} kB  {sum(b.values()) - sum(a.values()):+8d} kB  in all")
    return lines


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f, open(sys.argv[2]) as g:
        print("\n".join(growth(f.read(), g.read())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
