#!/usr/bin/env bash
# What the player hears: the game plays into a private sound server whose null
# sink is recorded: PulseAudio, or PipeWire with WirePlumber and its pulse
# service. Nothing sounds before the first blow; the unblocked left
# punch at 2 s sounds 30 separate beeps and flashes red; a left press on the
# right-punch target before its blow at 4 s leaves no flash and no sound; the
# low kick at 6 s sounds 3 beeps. Beside it the game runs with no sound server
# at all and plays on, saying so in one line on stderr.
# Usage: sound_test.sh PARRY [pulseaudio|pipewire]
set -euo pipefail
parry=$1
server=${2:-pulseaudio}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
source "$here/xwd.sh"
source "$here/sound_server.sh"

work=$(mktemp -d)
e2e_on_exit "rm -rf '$work'"
rate=44100
bytes_per_ms=$((rate * 2 / 1000))

mkdir -p -m 700 "$work/home" "$work/runtime"
if [ "$server" = pulseaudio ]; then
    # --- A PulseAudio of our own (root is allowed, with a warning) with a
    # mono null sink; clients reach it by PULSE_SERVER only, without a cookie.
    sink=parry
    socket="$work/runtime/native"
    HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --log-level=error -F /dev/null \
        --load="module-null-sink sink_name=$sink rate=$rate channels=1" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" 2>"$work/pulse.log" &
    pulse=$!
    e2e_on_exit "kill $pulse 2>/dev/null; wait $pulse 2>/dev/null"
    export PULSE_SERVER="unix:$socket" PULSE_COOKIE="$work/home/cookie"
    for ((i = 0; i < 100; i++)); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$pulse" 2>/dev/null || { cat "$work/pulse.log" >&2; e2e_fail "pulseaudio did not start"; }
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || e2e_fail "pulseaudio does not answer on $socket"
else
    # --- PipeWire as a desktop runs it, its null sink made through the pulse
    # service; the game reaches it as it would a desktop's.
    e2e_start_sound_server "$server"
    e2e_hold_pipewire_quantum
    sink=null
    pactl info | grep -q 'on PipeWire' || e2e_fail "the pulse service is not PipeWire's: $(pactl info | grep Name)"
fi

# Recording with a short latency keeps the idle null sink running in small
# steps, so the recording follows the wall clock sample for sample.
parec --latency-msec=20 -d "$sink.monitor" --format=s16le --rate=$rate --channels=1 --raw >"$work/rec.raw" &
rec=$!
e2e_on_exit "kill $rec 2>/dev/null; wait $rec 2>/dev/null"

# --- Meanwhile: the game with no sound server, on an X server of its own.
e2e_start_xvfb
PULSE_SERVER="unix:$work/no-such-server" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 60 "$parry" 2>"$work/silent.err" &
silent=$!
e2e_on_exit "kill $silent 2>/dev/null; wait $silent 2>/dev/null"
silent_started=$(date +%s%N)

e2e_start_xvfb
# The sink starts delivering once its long idle period is over.
for ((i = 0; i < 100; i++)); do
    [ "$(stat -c %s "$work/rec.raw")" -gt 0 ] && break
    sleep 0.05
done
[ "$(stat -c %s "$work/rec.raw")" -gt 0 ] || e2e_fail "the sink's monitor records nothing"

# --- The game with sound, once or, when the machine was too busy to press
# Lab5 within its second, again. Recording position 0 below is taken just
# before the game's launch; the game's own time is found from what it shows.
attempt() {
    inconclusive=0
    offset=$(stat -c %s "$work/rec.raw")
    t_rec=$(($(date +%s%N) / 1000000))
    XDG_RUNTIME_DIR="$work/runtime" timeout 60 "$parry" 2>"$work/game.err" &
    game=$!
    e2e_on_exit "kill $game 2>/dev/null; wait $game 2>/dev/null"
    win=$(e2e_find_window)

    e2e_twips_scale "$win"
    # A capture or a reading that fails ends the test: "could not read" is never
    # taken for a colour.
    shot() { xwd_capture "$win" "$work/$1.xwd" || e2e_fail "could not capture the window as $1"; }
    pixel() { xwd_pixel "$work/$1.xwd" "$(e2e_px "$2")" "$(e2e_px "$3")"; }
    is() { e2e_is "$@"; }

    same() { cmp -s "$work/$1.xwd" "$work/$2.xwd"; }

    # The game's time 0 is its load: `load` is the earliest the game can have
    # loaded, and it loaded at most `slack` ms later.
    if ! e2e_tick_grid shot same is; then
        why=$e2e_tick_grid_why
        echo "$why; again" >&2
        kill "$game" 2>/dev/null || true
        wait "$game" 2>/dev/null || true
        inconclusive=1
        return 0
    fi
    load=$e2e_load
    slack=$e2e_load_slack

    # at MS: waits until MS after load (at once if that has passed).
    at() {
        local wait=$((load + $1 - $(e2e_now_ms)))
        ((wait <= 0)) || sleep "$((wait / 1000)).$(printf '%03d' $((wait % 1000)))"
    }
    # shot_until NAME UNTIL X Y COLOUR [X Y COLOUR]: captures until the pixels
    # (twips) show the colours or UNTIL ms after load has passed; true if they did.
    shot_until() {
        local name=$1 until=$2
        shift 2
        while true; do
            shot "$name"
            is "$name" "$1" "$2" "$3" && { (($# < 6)) || is "$name" "$4" "$5" "$6"; } && return 0
            (($(e2e_now_ms) - load < until)) || return 1
            sleep 0.02
        done
    }

    # The unblocked left punch at 2 s covers the boxer with its red flash.
    at 1900
    shot_until left $((4000 + slack)) 1700 1867 red || e2e_fail "no red flash after the unblocked left punch"

    # The left punch's burst starts on the tick at 2 s: the recording places
    # the game's ticks far closer than captures do on a busy machine.
    for ((i = 0; i < 100; i++)); do
        onset=$(tail -c +$((offset + 1)) "$work/rec.raw" | od -A n -v -t d2 -w2 \
            | awk -v rate=$rate '{ a = $1 < 0 ? -$1 : $1; if (a >= 3000) { print int((NR - 1) * 1000 / rate); exit } }' \
            || true) # awk leaves at the first loud sample
        [ -n "$onset" ] && break
        sleep 0.1
    done
    [ -n "$onset" ] || e2e_fail "the left punch's flash showed, but no beep was recorded"
    tick2=$((t_rec + onset))

    # From the tick at 3 s the right glove is forward and Lab5 shows, the left
    # punch's flash, which covered the same point, is gone, and the right
    # punch's flash has not shown: it shows at 4 s unless Lab5 was pressed.
    # A press on Lab5 then blocks the right punch, which leaves no flash. The
    # press comes early in that second and is made only while the window shows
    # the blow coming, before and after it: a busy machine may otherwise run
    # the game's next tick first. When it is too late for that, the game is
    # played again.
    # fast_is SHOT X Y COLOUR: as `is`, for the shot just taken, whose header
    # `shot` has read; one od a pixel, so that a busy machine can still tell
    # the right punch's second early enough to press.
    fast_is() {
        local -a b
        b=($(od -A n -t u1 -v -j $((xwd_data + $(e2e_px "$3") * xwd_stride + 4 * $(e2e_px "$2"))) -N 4 "$work/$1.xwd"))
        [ ${#b[@]} -eq 4 ] || e2e_fail "could not read $1 at $2,$3"
        local value=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
        ((xwd_lsb)) && value=$(((b[3] << 24) | (b[2] << 16) | (b[1] << 8) | b[0]))
        local mask shift got=()
        for mask in "${xwd_masks[@]}"; do
            shift=0
            while (((mask >> shift & 1) == 0)); do shift=$((shift + 1)); done
            got+=($(((value & mask) >> shift)))
        done
        [ "${got[*]}" = "${e2e_rgb[$4]}" ]
    }
    coming() { fast_is "$1" 1700 1867 blue && fast_is "$1" 2850 1727 red && fast_is "$1" 3700 1867 blue; }
    wait_ms=$((tick2 + 1100 - $(e2e_now_ms)))
    ((wait_ms <= 0)) || sleep "$((wait_ms / 1000)).$(printf '%03d' $((wait_ms % 1000)))"
    shown=0
    while (($(e2e_now_ms) - tick2 < 1600)); do
        shot right
        if coming right; then
            shown=1
            break
        fi
        sleep 0.02
    done
    pressed=0
    if ((shown)); then
        xdotool mousemove --window "$win" "$(e2e_px 2977)" "$(e2e_px 1717)" click 1 || e2e_fail "xdotool could not press Lab5"
        sent=$(($(e2e_now_ms) - tick2))
        shot pressed
        coming pressed && ((sent < 1800)) && pressed=1
    fi
    if ((!pressed)); then
        why="Lab5 could not be pressed early in its second"
        echo "$why; again" >&2
        kill "$game" 2>/dev/null || true
        wait "$game" 2>/dev/null || true
        # A burst the server still plays for the killed game ends first.
        quiet_from=$(stat -c %s "$work/rec.raw")
        for ((i = 0; i < 100; i++)); do
            (($(stat -c %s "$work/rec.raw") - quiet_from >= 1200 * bytes_per_ms)) && break
            sleep 0.05
        done
        inconclusive=1
        return 0
    fi
    # The blow's tick is the next change of the window: the clock moves on.
    for ((i = 0; i < 200; i++)); do
        shot blocked
        cmp -s "$work/pressed.xwd" "$work/blocked.xwd" || break
        sleep 0.02
    done
    is blocked 3700 1867 blue || e2e_fail "the blocked right punch flashed: $(pixel blocked 3700 1867)"

    # Past the low kick at 6 s, and until the recording has caught up with it;
    # the next blow lands at 8 s.
    at 7900
    until_ms=$((load + 7900 - t_rec))
    for ((i = 0; i < 200; i++)); do
        (($(stat -c %s "$work/rec.raw") - offset >= until_ms * bytes_per_ms)) && break
        sleep 0.05
    done
    kill "$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
    [ -s "$work/game.err" ] && e2e_fail "the game with sound wrote to stderr: $(cat "$work/game.err")"


    # --- The recording up to 7.9 s after load: bursts of beeps, as "START END
    # BEEPS QUIET SHORT" in ms after load. A beep is a run of loud
    # milliseconds; beeps less than 30 ms apart belong to one burst, whose
    # longest quiet inside and shortest beep but the first follow: PulseAudio
    # rewrites what its null sink has mixed ahead when a burst starts, which
    # the monitor has already recorded, so the first beep may sound cut.
    tail -c +$((offset + 1)) "$work/rec.raw" | od -A n -v -t d2 -w2 | awk -v rate=$rate -v shift=$((t_rec - load)) \
        -v until=7900 '
        { ms = int((NR - 1) * 1000 / rate) + shift; a = $1 < 0 ? -$1 : $1; if (a > peak[ms]) peak[ms] = a; last = ms }
        function beepEnds() { if (beeps > 1 && prev - beep + 1 < short) short = prev - beep + 1 }
        END {
            loud = 3000; on = ""; prev = -1000000
            for (ms = shift; ms <= last && ms <= until; ms++) {
                if (peak[ms] < loud) continue
                if (ms - prev > 30) {
                    if (on != "") { beepEnds(); print on, prev, beeps, quiet, short }
                    on = ms; beep = ms; beeps = 1; quiet = 0; short = 30
                } else if (ms - prev > 3) {
                    beepEnds()
                    if (ms - prev - 1 > quiet) quiet = ms - prev - 1
                    beep = ms; beeps++
                }
                prev = ms
            }
            if (on != "") { beepEnds(); print on, prev, beeps, quiet, short }
        }' >"$work/bursts"
    echo "bursts heard (start ms, end ms, beeps, longest quiet inside, shortest beep):"
    cat "$work/bursts"

    # A sound server that misses a cycle of its graph on a busy machine plays
    # that cycle as silence, and the rest of the burst after it: quiet longer
    # than between two beeps, a burst cut in two, or a beep cut in two (each
    # piece shorter than a beep). The game hands each burst over whole, so
    # such a recording says nothing of it.
    holes=$(awk 'NR > 1 && $1 - end < 500 { cut = 1 } { end = $2 } $4 > 20 || $5 < 16 { cut = 1 } END { print cut + 0 }' \
        "$work/bursts")
    if ((holes)); then
        why="the recording has holes"
        echo "$why; again" >&2
        inconclusive=1
        return 0
    fi
    mapfile -t bursts <"$work/bursts"
    ((${#bursts[@]} == 2)) || e2e_fail "expected 2 bursts (left punch, low kick), heard ${#bursts[@]}"
    read -r start end beeps _ <<<"${bursts[0]}"
    # The recording's position is known to its latency, a few tens of ms; the
    # game's load to its slack.
    ((start >= 1950 && start < 2600 + slack)) || e2e_fail "the left punch's burst starts at $start ms, not just after 2 s"
    ((beeps == 30)) || e2e_fail "the left punch sounded $beeps separate beeps, not 30"
    ((end - start < 1000)) || e2e_fail "30 beeps lasted $((end - start)) ms"
    echo "30 beeps: $((end - start)) ms"
    read -r start end beeps _ <<<"${bursts[1]}"
    ((start >= 5950 && start < 6600 + slack)) || e2e_fail "a burst at $start ms: the blocked right punch at 4 s sounded, or the low kick at 6 s is off"
    ((beeps == 3)) || e2e_fail "the low kick sounded $beeps separate beeps, not 3"
    echo "3 beeps: $((end - start)) ms"
}

for ((try = 0; try < 5; try++)); do
    attempt
    ((inconclusive)) || break
done
((inconclusive == 0)) || e2e_fail "five games decided nothing; the last: $why"

# The game without sound has played past its first blows by now and still runs.
kill -0 "$silent" 2>/dev/null || e2e_fail "the game without a sound server ended: $(cat "$work/silent.err")"
(($(date +%s%N) - silent_started > 3000000000)) || e2e_fail "the game without sound was not given 3 s"

kill -INT "$rec"
wait "$rec" 2>/dev/null || true
kill "$silent" 2>/dev/null || true
wait "$silent" 2>/dev/null || true
# The game without sound said so in one line and said nothing else.
[ "$(cat "$work/silent.err")" = "parry: no sound output; the game plays on silently" ] \
    || e2e_fail "the game without sound wrote: $(cat "$work/silent.err")"

echo "sound ok"
