"""Processes, clocks and waits the harness shares."""

import os
import signal
import subprocess
import sys
import time

from .errors import Failure


def exit_on_term():
    """A test or benchmark ended by SIGTERM (ctest's timeout) still runs its
    cleanups: the browser and the servers run in sessions of their own and
    would outlive it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def stop(proc):
    """Ends a process started in a session of its own, and all it started."""
    if proc is None or proc.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
            proc.wait(10)
            return
        except ProcessLookupError:
            return
        except subprocess.TimeoutExpired:
            pass


def monotonic_ms():
    """CLOCK_MONOTONIC in ms, the clock the X server stamps events by here."""
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1000


def wait_for(what, timeout, probe, proc=None):
    """Polls PROBE until it gives something, failing after TIMEOUT s or when
    PROC ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = probe()
        if got:
            return got
        if proc is not None and proc.poll() is not None:
            raise Failure(f"{what}: the process ended with {proc.returncode}")
        time.sleep(0.05)
    raise Failure(f"{what}: nothing within {timeout} s")

def process_tree(root):
    """{pid: (name, CPU ticks, user and system)} of process ROOT and all it
    started, from /proc."""
    info = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        info[int(pid)] = (int(fields[1]), stat[stat.index("(") + 1:stat.rindex(")")],
                          int(fields[11]) + int(fields[12]))
    ours, grown = {root}, True
    while grown:  # a child's pid may be lower than its parent's
        grown = False
        for pid, (ppid, _, _) in info.items():
            if ppid in ours and pid not in ours:
                ours.add(pid)
                grown = True
    return {pid: info[pid][1:] for pid in ours if pid in info}


def rss_kb(pid):
    """The resident set of process PID in kB, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def private_kb(pid):
    """Process PID's private memory in kB from /proc/PID/smaps_rollup:
    {private_dirty_kb, anonymous_kb}, or None once it is gone."""
    got = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key = {"Private_Dirty:": "private_dirty_kb", "Anonymous:": "anonymous_kb"}.get(line.split(" ", 1)[0])
                if key:
                    got[key] = int(line.split()[1])
    except OSError:
        return None
    return got
