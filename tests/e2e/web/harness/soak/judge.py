"""The soak's record judged: its ticks on the screen beside the floor's, its
memory, its console and the game's own count."""

import statistics

from ..procs import log
from ..scene import LABELS, TARGETS


LATE_MS = 100


GROWTH_PCT = 5
# The page's memory may grow by the memory floor's growth and this many
# points more: the floor makes the page's calls without the game.
FLOOR_MARGIN_PCT = 2
# The page's process's memory, judged against the floor's process's: RSS and
# its private memory (smaps_rollup).
PRIVATE = ("rss_kb", "private_dirty_kb", "anonymous_kb")


def stretches(seconds):
    """The warm-up, and the length of the two stretches whose memory is
    compared: the one right after it and the last."""
    return min(60.0, 0.3 * seconds), min(60.0, 0.2 * seconds)


def first_at_or_after(changes, t, i=0):
    while i < len(changes) and changes[i] < t:
        i += 1
    return i


def game_dues(arms, draws):
    """The wake-ups that were due, not armed anew before, and drew a frame
    (a wake that changes no pixel draws none): page ms; and how many drew
    nothing."""
    arms, draws = sorted(arms), sorted(draws)
    out, blank, last = [], 0, None
    for i, (armed, due) in enumerate(arms):
        if due < 0 or last == due:
            continue
        later = next((a for a in arms[i + 1:] if a[1] != due), None)
        if later is None or later[0] >= due - 0.5:
            last = due
            # The wake draws its frame, then arms the next.
            j = first_at_or_after(draws, due - 0.5)
            if j < len(draws) and (later is None or draws[j] <= later[0] + 0.5):
                out.append(due)
            else:
                blank += 1
    return out, blank


def lateness(dues_x, changes, transitions, started, ended, draws=None, noticed=None):
    """[(X ms due, ms late)] of each tick timed, and [(X ms due, ms late or
    None)] of those left out because the game's place changed around them.
    A tick's frame is on the screen at the first change of its pixels after
    its due time; where the page says when it drew (DRAWS), also at the
    first damage NOTICED after that: a frame may change no pixel (a blocked
    blow's flash, shown as nothing, is such a frame). And [(X ms due, ms the
    page drew it late)] of those whose frame the screen never showed before
    the next: those are timed only by when the page drew them."""
    timed, left_out, unseen = [], [], []
    spans = sorted((a, b) for _, a, b in transitions)
    for d in sorted(dues_x):
        if d < started or d > ended - 1500:
            continue
        i = first_at_or_after(changes, d - 4)  # the X clock may tick coarsely
        seen = changes[i] if i < len(changes) else None
        if draws is not None:
            j = first_at_or_after(draws, d - 1)
            k = first_at_or_after(noticed, draws[j] - 4) if j < len(draws) else len(noticed)
            if k < len(noticed) and (seen is None or noticed[k] < seen):
                seen = noticed[k]
            # Nothing on the screen until the page drew again: a frame that
            # changed no pixel, which the screen cannot time. Only the page's
            # own drawing tells how late it was.
            if j + 1 < len(draws) and (seen is None or seen > draws[j + 1] + 1):
                unseen.append((d, draws[j] - d))
                if draws[j] - d > LATE_MS:
                    timed.append((d, draws[j] - d))
                continue
        late = None if seen is None else seen - d
        disturbed = any(a - 50 <= d <= b + 200 or (seen is not None and d < a <= seen) for a, b in spans)
        (left_out if disturbed or seen is None else timed).append((d, late))
    return timed, left_out, unseen


# What the page holds, counted: listeners (the engine's count after a
# collection, and the soak's helpers' own in every engine), the canvases in
# the document, and the elements outside the readout's figures.
EXACT = ("listeners", "listeners_counted", "canvases", "fixed_nodes")


def least_in(samples, key, lo, hi):
    vals = [m[key] for m in samples if lo <= m["t"] <= hi and m.get(key) is not None]
    return min(vals) if vals else None


def median_in(samples, key, lo, hi):
    vals = [m[key] for m in samples if lo <= m["t"] <= hi and m.get(key) is not None]
    return statistics.median(vals) if vals else None


def judge(rec):
    """Prints the figures; returns the goals missed."""
    e = rec["engine"]
    missed = []
    out = {}
    started, ended = rec["started_ms"], rec["ended_ms"]

    # Ticks on the screen.
    drew, blank = game_dues(rec["arms"], rec["draws"])
    dues = [d + rec["offset"] for d in drew]
    out["game_wakes_drawing_nothing"] = blank
    timed, left_out, unseen = lateness(dues, rec["game_changes"], rec["transitions"], started + 2000, ended,
                               sorted(t + rec["offset"] for t in rec["draws"]), rec.get("game_noticed", []))
    fo = rec["floor_origin"]
    floor_dues = [fo + k * 1000 + rec["floor_offset"] for k in range(1, int((ended - fo) / 1000) + 2)]
    floor_timed, _, _ = lateness(floor_dues, rec["floor_changes"], [], started + 2000, ended)
    for name, ticks in (("game", timed), ("floor", floor_timed)):
        lates = [late for _, late in ticks]
        out[f"{name}_ticks"] = len(ticks)
        out[f"{name}_late_ticks"] = sum(late > LATE_MS for late in lates)
        out[f"{name}_late_max_ms"] = round(max(lates), 1) if lates else None
        out[f"{name}_late_median_ms"] = round(statistics.median(lates), 1) if lates else None
        for d, late in ticks:
            if late > LATE_MS:
                why = ""
                if name == "game":
                    # What the page did against what the screen showed.
                    drawn = [t + rec["offset"] for t in rec["draws"] if d - 1 <= t + rec["offset"] <= d + late]
                    noticed = [t for t in rec.get("game_noticed", []) if d - 4 <= t <= d + late]
                    why = (f" (drawn {', '.join(f'{t - d:+.0f}' for t in drawn) or 'never'} ms from its due time;"
                           f" damage noticed at {', '.join(f'{t - d:+.0f}' for t in noticed) or 'none'})")
                log(f"{e}: {name} tick due at {(d - started) / 1000:.1f} s came {late:.0f} ms late{why}")
    out["game_ticks_left_out"] = len(left_out)
    out["game_ticks_unseen"] = len(unseen)
    worst_out = max((late for _, late in left_out if late is not None), default=None)
    out["game_left_out_late_max_ms"] = None if worst_out is None else round(worst_out, 1)
    if not timed or not floor_timed:
        missed.append(f"no ticks timed (game {len(timed)}, floor {len(floor_timed)})")
    else:
        floor_max = out["floor_late_max_ms"]
        if out["game_late_max_ms"] > max(LATE_MS, floor_max):
            missed.append(f"a tick's frame came {out['game_late_max_ms']:.0f} ms late, the floor's at most "
                          f"{floor_max:.0f} ms")
    if worst_out is not None and worst_out > 5000:
        missed.append(f"a tick around a change of place came {worst_out:.0f} ms late")

    # Memory.
    mem = rec["memory"]
    warmup, window = stretches(rec["seconds"])
    w0, w1 = warmup, warmup + window
    l0, l1 = rec["seconds"] - window, rec["seconds"] + 60
    # The floor's first, as the page's are judged against them.
    for key in (*(f"floor_{k}" for k in PRIVATE), *PRIVATE, "all_rss_kb", "heap_used", "nodes", *EXACT):
        # Counts and memory by the least sample of each stretch, so that a
        # count caught in passing or a collection in flight is not counted;
        # the rest by the median.
        of = least_in if key in EXACT or key in PRIVATE or key.startswith("floor_") else median_in
        a, b = of(mem, key, w0, w1), of(mem, key, l0, l1)
        if a is None or b is None:
            continue
        out[f"{key}_start"], out[f"{key}_end"] = a, b
        growth = 100 * (b - a) / a if a else 0
        out[f"{key}_growth_pct"] = round(growth, 2)
        # All the browser's processes' RSS is only told: the browser starts
        # a process for a tab as it first shows it.
        # Under ten minutes, what the warm-up of code and caches adds is as
        # large as what a leak adds: such a run judges only counts.
        long_run = rec["seconds"] >= 600
        if key in PRIVATE and long_run:
            floor = out.get(f"floor_{key}_growth_pct")
            if floor is None and key == "rss_kb" and growth >= GROWTH_PCT:
                missed.append(f"{key} grew {growth:.1f} % ({a:.0f} to {b:.0f})")
            elif floor is not None and growth > floor + FLOOR_MARGIN_PCT:
                missed.append(f"{key} grew {growth:.1f} % ({a:.0f} to {b:.0f}), the memory floor's {floor:.1f} %")
        if key == "heap_used" and growth >= GROWTH_PCT and long_run:
            missed.append(f"{key} grew {growth:.1f} % ({a:.0f} to {b:.0f})")
        # A count one more for good is a leak, whatever the run's length.
        if key in EXACT and b > a:
            missed.append(f"{key} grew from {a:.0f} to {b:.0f}")
    errors_mem = [m["error"] for m in mem if "error" in m]
    if errors_mem:
        log(f"{e}: memory samples the page did not answer: {errors_mem[:3]}")

    # The console.
    # An engine may also log an error that one of the soak's own calls into
    # the page threw and the soak took back: the soak's, not the page's.
    def soaks_own(x):
        text = x.split(": ", 1)[-1].rsplit(" (", 1)[0]
        return any(text and text in f for f in rec.get("calls_failed", []))
    # And an error from no script that comes alike in more than one window
    # is the browser's: the page runs in one.
    def contexts(x):
        text = x.rsplit(" (", 1)[0]
        return {y.rsplit(", ", 1)[-1] for y in rec["errors"] if y.rsplit(" (", 1)[0] == text}

    def browsers_own(x):
        return "(no script, " in x and len(contexts(x)) > 1
    errors = [x for x in rec["errors"] if not soaks_own(x) and not browsers_own(x)] + \
        [f"floor: {x}" for x in rec["floor_errors"]]
    out["console_errors"] = len(errors)
    out["console_warnings"] = len(rec["warnings"])
    for x in errors[:10]:
        log(f"{e}: console error: {x[:300]}")
    for x in rec["warnings"][:5]:
        log(f"{e}: console warning: {x[:300]}")
    if errors:
        missed.append(f"{len(errors)} console errors, the first: {errors[0][:200]}")

    # The game's own count.
    blows = sorted(rec["blows"].values(), key=lambda b: b[1])
    presses = [p for p in rec["presses"] if p["game"] is not None and p["button"] == 0 and p["tx"] is not None]
    wrong = []
    decided_blocks = undecided = 0

    def on(p, rect, margin):
        x, y, w, h = rect
        return x + margin <= p["tx"] < x + w - margin and y + margin <= p["ty"] < y + h - margin

    m = 30  # twips and ms of doubt at an edge
    for i, (blow, at, blocked) in enumerate(blows):
        rect = TARGETS[blow]
        certain = [p for p in presses if on(p, rect, m) and at - 1000 + m < p["game"] < at - m]
        if certain:
            if all(p["handledGame"] >= at for p in certain):
                undecided += 1  # no page can count a press it was given after the tick
            else:
                decided_blocks += 1
                if not blocked:
                    wrong.append(f"the {blow} at {at} ms landed though pressed at "
                                 f"{min(p['game'] for p in certain):.0f} ms")
        if blocked:
            since = blows[i - 1][1] if i else at - 1000
            if not any(on(p, rect, -m) and since - m <= p["game"] <= at + m for p in presses):
                wrong.append(f"the {blow} at {at} ms was blocked with no press on its target")
    landed = {at for _, at, blocked in blows if not blocked}
    first_blow = blows[0][1] if blows else None
    bursts = [b for b in rec["bursts"] if first_blow is not None and b >= first_blow]
    # A round's last blows may go unseen: the next round's list can replace
    # its own between two polls. A burst after the last blow seen of its
    # round, before the next round's first, is not judged.
    firsts = sorted(float(k) for k in rec["rounds"])
    seen_ats = [at for _, at, _ in blows]

    def unseen_end(b):
        k = max((f for f in firsts if f <= b), default=None)
        later = min((f for f in firsts if f > b), default=None)
        last = max((at for at in seen_ats if (k is None or at >= k) and (later is None or at < later)), default=None)
        return last is not None and b > last and later is not None
    for b in bursts:
        if b not in landed and not unseen_end(b):
            wrong.append(f"a burst at {b} ms with no blow landed then")
    last_seen = blows[-1][1] if blows else None
    for at in sorted(landed):
        if at not in rec["bursts"] and at <= (last_seen or 0):
            wrong.append(f"the blow landed at {at} ms sounded no burst")
    # A double-click while the round is over (nothing armed, the page shown)
    # starts the next: a wake-up is armed after it.
    arms = sorted(rec["arms"])
    vis = sorted((t, st) for st, t in rec["visibility"])
    no_round = 0
    for c in rec["clicks"]:
        t = c["handled"]
        # Only one on the window starts a round: a label takes its own (a
        # target's two quick presses make one too).
        where = c if c.get("tx") is not None else next(
            (p for p in reversed(rec["presses"]) if p["handled"] <= t and p["tx"] is not None), None)
        if where is None or any(on(where, rect, -m) for rect in list(TARGETS.values()) + LABELS):
            continue
        before = [a for a in arms if a[0] < c["stamp"]]
        shown = all(st == "visible" for st in [st for vt, st in vis if vt < t][-1:])
        after = [a for a in arms if t - 1 <= a[0] <= t + 3000]
        if before and before[-1][1] < 0 and shown and not any(a[1] >= 0 for a in after):
            no_round += 1
            wrong.append(f"a double-click at {c['game']:.0f} ms, the round over, started none")
    out["blows"] = len(blows)
    out["blows_blocked"] = sum(b[2] for b in blows)
    out["presses_on_targets_decided"] = decided_blocks
    out["presses_undecided"] = undecided
    out["rounds"] = len(rec["rounds"])
    out["count_disagreements"] = len(wrong)
    for w in wrong[:10]:
        log(f"{e}: count: {w}")
    if wrong:
        missed.append(f"the game's count disagrees with the presses: {wrong[0]}")
    out["unanswered"] = len(rec["unanswered"])
    if rec["unanswered"]:
        a, b, why = rec["unanswered"][0]
        missed.append(f"the page left {len(rec['unanswered'])} calls unanswered, the first at "
                      f"{(a - started) / 1000:.0f} s: {why[:200]}")
    for a, b, why in rec["unanswered"][:10]:
        log(f"{e}: unanswered from {(a - started) / 1000:.1f} s for {(b - a) / 1000:.1f} s: {why[:400]}")
    out["actions"] = rec["actions"]
    for k, v in out.items():
        print(f"soak_{e}_{k}={v}", flush=True)
    return missed
