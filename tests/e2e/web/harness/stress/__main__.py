import argparse
import json
import os
import subprocess
import sys
import tempfile

from . import __doc__ as USAGE
from ..engines import ENGINES
from ..procs import exit_on_term

WEB_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ON_MUTTER = os.path.join(WEB_DIR, "on_mutter.sh")
WITH_SOUND_SERVER = os.path.join(WEB_DIR, "with_sound_server.sh")


def main():
    p = argparse.ArgumentParser(description=USAGE, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("site")
    p.add_argument("engine", choices=ENGINES)
    p.add_argument("display", choices=["x", "sway", "mutter"])
    p.add_argument("scenario", choices=["case", "play", "play-reads", "bare", "bare-reads"])
    p.add_argument("--loads", type=int, default=20)
    p.add_argument("--load", type=int, default=2)
    p.add_argument("--cpus")
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--no-resize", action="store_true")
    p.add_argument("--setting", action="append", default=[])
    p.add_argument("--page")
    p.add_argument("--tools")
    p.add_argument("--browsers", type=int, default=1)
    p.add_argument("--sound", choices=["pulseaudio", "pipewire"])
    p.add_argument("--out")
    a = p.parse_args()
    if a.sound and a.display == "mutter":
        p.error("mutter brings its own PipeWire")
    if a.display == "sway" and not a.tools:
        p.error("sway needs --tools, the folder of the tests' Wayland tools (the build's)")
    exit_on_term()
    if a.cpus:
        os.sched_setaffinity(0, {int(c) for c in a.cpus.split(",")})
    out = a.out or tempfile.mkdtemp(prefix="parry-stress-")
    os.makedirs(out, exist_ok=True)
    what = (f"{a.engine} {a.display} {a.scenario}" + "".join(f" {s}" for s in a.setting)
            + (f" page={a.page}" if a.page else "") + (" no-resize" if a.no_resize else "")
            + (f", sound through {a.sound}" if a.sound else "") + f", {a.load} busy processes" + (f" on CPUs {a.cpus}" if a.cpus else ""))
    print(f"stress: {what}; records in {out}", flush=True)
    loaders = [subprocess.Popen(["sha256sum", "/dev/zero"], stdout=subprocess.DEVNULL) for _ in range(a.load)]
    counts = {}
    try:
        for n in range(1, a.loads + 1):
            rec = os.path.join(out, f"load-{n}.json")
            cmd = [sys.executable, "-m", "harness.stress.load", a.site, a.engine, a.display, a.scenario, rec,
                   "--seconds", str(a.seconds), "--seed", str(n)]
            cmd += [f"--setting={s}" for s in a.setting]
            cmd += ["--page", a.page] if a.page else []
            cmd += ["--tools", a.tools] if a.tools else []
            cmd += ["--no-resize"] if a.no_resize else []
            cmd += ["--browsers", str(a.browsers)]
            if a.display == "mutter":
                cmd = ["bash", ON_MUTTER, *cmd]
            elif a.sound:
                cmd = ["bash", WITH_SOUND_SERVER, a.sound, *cmd, "--given-sound"]
            with open(os.path.join(out, f"load-{n}.log"), "w") as logf:
                try:
                    subprocess.run(cmd, stdout=logf, stderr=subprocess.STDOUT, timeout=400)
                except subprocess.TimeoutExpired:
                    pass
            try:
                with open(rec) as f:
                    got = json.load(f)
            except (OSError, ValueError):
                got = []
            got += [{"outcome": "error", "why": "the load left no record"}] * (a.browsers - len(got))
            for b, r in enumerate(got, 1):
                counts[r["outcome"]] = counts.get(r["outcome"], 0) + 1
                detail = r.get("why") or ""
                if r["outcome"] == "freeze":
                    detail = (f"silences {r.get('silences_s')}, at end {r.get('silent_at_end_s')} s, the page's thread "
                              f"in {r.get('calls_in_silence')}; {detail}")
                print(f"load {n}.{b}: {r['outcome']} ({r.get('seconds', 0):.0f} s, worst tick late "
                      f"{r.get('worst_late_ms') or 0:.0f} ms) {detail[:300]}", flush=True)
    finally:
        for proc in loaders:
            proc.kill()
            proc.wait()
    done = sum(counts.values())
    what += f", {a.browsers} browsers a display" if a.browsers > 1 else ""
    print(f"stress: {what}: {counts.get('freeze', 0)} freezes in {done} loads; "
          + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())), flush=True)
    with open(os.path.join(out, "summary.json"), "w") as f:
        json.dump({"what": what, "counts": counts}, f)
    return 1 if counts.get("freeze") else 0


sys.exit(main())
