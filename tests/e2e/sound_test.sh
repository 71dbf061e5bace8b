#!/usr/bin/env bash
# What the player hears: the game plays into a private PulseAudio whose null
# sink is recorded. Nothing sounds before the first blow; the unblocked left
# punch at 2 s sounds 30 separate beeps and flashes red; a left press on the
# right-punch target before its blow at 4 s leaves no flash and no sound; the
# low kick at 6 s sounds 3 beeps. Beside it the game runs with no sound server
# at all and plays on with at most one line on stderr.
# Usage: sound_test.sh PARRY
set -euo pipefail
parry=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
source "$here/xwd.sh"

work=$(mktemp -d)
e2e_on_exit "rm -rf '$work'"
rate=44100
bytes_per_ms=$((rate * 2 / 1000))

# --- A PulseAudio of our own (root is allowed, with a warning) with a mono
# null sink; clients reach it by PULSE_SERVER only, without a cookie.
mkdir -p -m 700 "$work/home" "$work/runtime"
socket="$work/runtime/native"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --log-level=error -F /dev/null \
    --load="module-null-sink sink_name=parry rate=$rate channels=1" \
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

# Recording with a short latency keeps the idle null sink running in small
# steps, so the recording follows the wall clock sample for sample.
parec --latency-msec=20 -d parry.monitor --format=s16le --rate=$rate --channels=1 --raw >"$work/rec.raw" &
rec=$!
e2e_on_exit "kill $rec 2>/dev/null; wait $rec 2>/dev/null"

# --- Meanwhile: the game with no sound server, on an X server of its own.
e2e_start_xvfb
PULSE_SERVER="unix:$work/no-such-server" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 20 "$parry" 2>"$work/silent.err" &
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

# --- The game with sound. t0 is its launch; its clock starts a little later.
offset=$(stat -c %s "$work/rec.raw")
t0=$(date +%s%N)
XDG_RUNTIME_DIR="$work/runtime" timeout 20 "$parry" 2>"$work/game.err" &
game=$!
e2e_on_exit "kill $game 2>/dev/null; wait $game 2>/dev/null"
win=$(e2e_find_window)

# sleep_until MS: waits until MS milliseconds after the launch.
sleep_until() {
    local left=$(($1 - ($(date +%s%N) - t0) / 1000000))
    ((left <= 0)) || sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
}

# Pixels of the window, at 15 twips a pixel: one inside the left-punch flash
# only, one inside the right-punch flash only; both plain background at rest.
left_flash_x=109 right_flash_x=251 flash_y=124
# The right-punch target Lab5: Left 2880, Top 1560, Width 195, Height 315.
eval "$(xdotool getwindowgeometry --shell "$win")"
target_x=$((X + (2880 + 195 / 2) / 15)) target_y=$((Y + (1560 + 315 / 2) / 15))

# is_red FILE X Y: the pixel is the flashes' pure red.
is_red() {
    [ "$(xwd_pixel "$@")" = "255 0 0" ]
}

sleep_until 2500 # the left punch has landed
xwd_capture "$win" "$work/left.xwd"
is_red "$work/left.xwd" $left_flash_x $flash_y \
    || e2e_fail "no red flash after the unblocked left punch: $(xwd_pixel "$work/left.xwd" $left_flash_x $flash_y)"

sleep_until 3500 # Lab5 is shown from the tick at 3 s
xdotool mousemove "$target_x" "$target_y" click 1

sleep_until 4500 # the right punch has fallen, blocked
xwd_capture "$win" "$work/right.xwd"
is_red "$work/right.xwd" $right_flash_x $flash_y && e2e_fail "the blocked right punch flashed"

# The game without sound has passed its first blow by now and still runs.
kill -0 "$silent" 2>/dev/null || e2e_fail "the game without a sound server ended: $(cat "$work/silent.err")"
(($(date +%s%N) - silent_started > 3000000000)) || e2e_fail "the game without sound was not given 3 s"

sleep_until 7000 # past the low kick at 6 s
kill -INT "$rec"
wait "$rec" 2>/dev/null || true
kill "$game" "$silent" 2>/dev/null || true

# The game without sound said so once at most and said nothing else.
silent_lines=$(wc -l <"$work/silent.err")
((silent_lines <= 1)) || e2e_fail "the game without sound wrote $silent_lines lines: $(cat "$work/silent.err")"
[ -s "$work/game.err" ] && e2e_fail "the game with sound wrote to stderr: $(cat "$work/game.err")"

# --- The recording from the launch on: bursts of beeps, as "START END BEEPS"
# in ms. A beep is a run of loud milliseconds; beeps less than 30 ms apart
# belong to one burst.
tail -c +$((offset + 1)) "$work/rec.raw" | od -A n -v -t d2 -w2 | awk -v rate=$rate '
    { ms = int((NR - 1) * 1000 / rate); a = $1 < 0 ? -$1 : $1; if (a > peak[ms]) peak[ms] = a; last = ms }
    END {
        loud = 3000; on = -1; prev = -100; beeps = 0
        for (ms = 0; ms <= last; ms++) {
            if (peak[ms] < loud) continue
            if (ms - prev > 30) {
                if (on >= 0) print on, prev, beeps
                on = ms; beeps = 0
            }
            if (ms - prev > 3) beeps++
            prev = ms
        }
        if (on >= 0) print on, prev, beeps
    }' >"$work/bursts"
echo "bursts heard (start ms, end ms, beeps):"
cat "$work/bursts"

mapfile -t bursts <"$work/bursts"
((${#bursts[@]} == 2)) || e2e_fail "expected 2 bursts (left punch, low kick), heard ${#bursts[@]}"
read -r start end beeps <<<"${bursts[0]}"
((start >= 2000 && start < 2600)) || e2e_fail "the left punch's burst starts at $start ms, not just after 2 s"
((beeps == 30)) || e2e_fail "the left punch sounded $beeps separate beeps, not 30"
((end - start < 1000)) || e2e_fail "30 beeps lasted $((end - start)) ms"
echo "30 beeps: $((end - start)) ms"
read -r start end beeps <<<"${bursts[1]}"
((start >= 6000 && start < 6600)) || e2e_fail "a burst at $start ms: the blocked right punch at 4 s sounded, or the low kick at 6 s is off"
((beeps == 3)) || e2e_fail "the low kick sounded $beeps separate beeps, not 3"
echo "3 beeps: $((end - start)) ms"
echo "sound ok"
