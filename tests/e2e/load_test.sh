#!/usr/bin/env bash
# The real game under half a minute of random mouse and key input from
# xdotool, on a private X server and sound server: it stays up, still animates
# after a double-click, and its resident memory grows by less than 5% from
# the end of the warm-up to the end of the run.
# Usage: load_test.sh PARRY [SECONDS]
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/lib.sh"
source "$here/sound_server.sh"
source "$here/xwd.sh"
parry=$1
seconds=${2:-30}
warmup=8

e2e_start_xvfb
e2e_start_sound_server
work=$(mktemp -d)
e2e_on_exit "rm -rf '$work'"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" # as a desktop session has
"$parry" 2>"$work/log" &
pid=$!
e2e_on_exit "kill $pid 2>/dev/null"
win=$(e2e_find_window)

# The client area's top-left on the screen, and the targets' centres in it
# (the design's twips at 96 dpi).
eval "$(xwininfo -id "$win" | awk '/Absolute upper-left X/ { print "x0=" $NF } /Absolute upper-left Y/ { print "y0=" $NF }')"
width=335 height=239
spots=(169,116 199,115 175,209 205,178 32,16) # Lab6, Lab5, Lab3, Lab7, Lab1
keys=(a z space Return Escape Left Up 1 F1 shift+x ctrl+c alt+F4 Tab)

# One batch of random actions as xdotool arguments: presses with any button
# on the targets, on the clock, anywhere in the window and a little outside
# it, double-clicks, and keys.
batch() {
    local i x y spot
    for ((i = 0; i < 20; i++)); do
        case $((RANDOM % 8)) in
            0 | 1 | 2)
                spot=${spots[RANDOM % ${#spots[@]}]}
                x=$((x0 + ${spot%,*} + RANDOM % 7 - 3)) y=$((y0 + ${spot#*,} + RANDOM % 7 - 3))
                printf 'mousemove %d %d click %d ' "$x" "$y" $((RANDOM % 3 + 1)) ;;
            3 | 4)
                x=$((x0 + RANDOM % (width + 40) - 20)) y=$((y0 + RANDOM % (height + 40) - 20))
                printf 'mousemove %d %d click %d ' "$x" "$y" $((RANDOM % 3 + 1)) ;;
            5)
                x=$((x0 + RANDOM % width)) y=$((y0 + RANDOM % height))
                printf 'mousemove %d %d click --repeat 2 --delay 40 1 ' "$x" "$y" ;;
            6)
                printf 'key %s ' "${keys[RANDOM % ${#keys[@]}]}" ;;
            7)
                printf 'sleep 0.%d ' $((RANDOM % 3)) ;;
        esac
    done
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
alive() { kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; e2e_fail "the game died under load"; }; }

start=$SECONDS
rss_warm=
while ((SECONDS - start < seconds)); do
    # shellcheck disable=SC2046
    xdotool $(batch) >/dev/null 2>&1 || true
    alive
    if [ -z "$rss_warm" ] && ((SECONDS - start >= warmup)); then
        rss_warm=$(rss_kb)
    fi
done
rss_end=$(rss_kb)
alive

# A double-click on the background restarts the round; a second later the
# clock and the boxer have moved.
xdotool mousemove $((x0 + 30)) $((y0 + 200)) click --repeat 2 --delay 40 1
sleep 1.2
xwd_capture "$win" "$work/a.xwd"
sleep 1.1
xwd_capture "$win" "$work/b.xwd"
alive
if xwd_same_region "$work/a.xwd" "$work/b.xwd" 0 0 "$width" "$height"; then
    e2e_fail "the window did not change in the second after a double-click"
fi

growth=$(awk -v a="$rss_warm" -v b="$rss_end" 'BEGIN { printf "%.2f", (b - a) * 100 / a }')
echo "resident memory: ${rss_warm} kB after warm-up, ${rss_end} kB at the end (${growth}%)"
awk -v g="$growth" 'BEGIN { exit !(g < 5) }' || e2e_fail "resident memory grew by ${growth}% under load"
echo "ok: load"
