import argparse
import json
import os
import subprocess
import sys
import time

from . import __doc__ as USAGE
from ..engines import ENGINES
from ..errors import SKIPPED, Lost, Unsupported
from ..procs import exit_on_term
from ..session import screenshot_on_failure
from .judge import judge
from .player import Soak


def soak_engine(engine, args, seed):
    """0 when every goal holds, 1 when one is missed, None when too busy to
    decide, 77 when the engine's driver cannot."""
    soak = Soak(engine, args.site, args.seconds, args.reads, seed, args.resize_every,
                args.only and args.only.split(","), args.out if args.smaps else None, args.memory_reports)
    try:
        soak.start()
        soak.run()
    except Unsupported as e:
        print(f"SKIP: {engine}: {e}")
        return SKIPPED
    except Lost as e:
        screenshot_on_failure(soak.s, os.path.abspath(f"parry-soak-{engine}.png"))
        print(f"FAIL: {engine}: {e}", file=sys.stderr)
        return 1
    except Exception:
        if soak.s:
            screenshot_on_failure(soak.s, os.path.abspath(f"parry-soak-{engine}.png"))
        raise
    finally:
        # Whatever ended it, ctest's timeout among them: the browser and the
        # servers run in sessions of their own.
        soak.close()
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, f"soak-{engine}.json"), "w") as f:
            json.dump(soak.record, f)
    missed = judge(soak.record)
    for m in missed:
        print(f"FAIL: {engine}: {m}", file=sys.stderr)
    return 1 if missed else 0


def main():
    p = argparse.ArgumentParser(description=USAGE, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("site", nargs="?")
    p.add_argument("engines", nargs="*", metavar="ENGINE")
    p.add_argument("--seconds", type=float, default=3600)
    p.add_argument("--short", action="store_true",
                   help="the short form: 25 s, with the viewport resized or zoomed every 3 s")
    p.add_argument("--resize-every", type=float, default=None)
    p.add_argument("--only", metavar="KINDS", help="plays only these kinds of input (target, target other button, "
                   "off, double-click, clock, hide, resize, zoom, idle), comma-separated: to tell what a leak follows")
    p.add_argument("--load", type=int, default=2)
    p.add_argument("--reads", action="store_true")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--out")
    p.add_argument("--smaps", action="store_true", help="with --out: keeps there the page's and the floor's "
                   "/proc/PID/smaps as the warm-up ends and at the end (python3 -m harness.smaps tells them apart)")
    p.add_argument("--memory-reports", metavar="DIR")
    p.add_argument("--judge", metavar="RECORD", help="judges a record kept by --out again, and plays nothing")
    args = p.parse_args()
    if args.judge:
        with open(args.judge) as f:
            rec = json.load(f)
        missed = judge(rec)
        for m in missed:
            print(f"FAIL: {rec['engine']}: {m}", file=sys.stderr)
        return 1 if missed else 0
    if args.smaps and not args.out:
        p.error("--smaps keeps its snapshots in --out's folder")
    if args.short:
        args.seconds, args.resize_every = 25, args.resize_every or 3
    if not args.site:
        p.error("a site to play")
    if any(e not in ENGINES for e in args.engines):
        p.error(f"engines are {', '.join(ENGINES)}")
    if not os.path.isfile(os.path.join(args.site, "index.html")):
        print(f"FAIL: no page at {args.site}", file=sys.stderr)
        return 2
    exit_on_term()
    seed = args.seed if args.seed is not None else int(time.time())
    print(f"soak_seed={seed}", flush=True)
    loaders = [subprocess.Popen(["sha256sum", "/dev/zero"], stdout=subprocess.DEVNULL) for _ in range(args.load)]
    worst = 0
    try:
        for engine in args.engines or ENGINES:
            rc = soak_engine(engine, args, seed)
            print(f"{'ok' if rc == 0 else 'SKIP' if rc == SKIPPED else 'FAIL'}: {engine} soak", flush=True)
            worst = max(worst, rc) if rc != SKIPPED else worst or SKIPPED
    finally:
        for proc in loaders:
            proc.kill()
            proc.wait()
    return worst


sys.exit(main())
