#!/usr/bin/env bash
# The real game under half a minute of random mouse and key input from
# xdotool, on a private X server and sound server: it stays up, the input
# reaches it (it is still playing after the round from start-up would have
# ended), once it stands still a double-click sets the boxer moving again, and
# its resident memory grows by less than 5% from the end of the warm-up to the
# end of the run.
# Usage: load_test.sh PARRY [SECONDS] (at least 25)
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/lib.sh"
source "$here/sound_server.sh"
source "$here/xwd.sh"
parry=$1
seconds=${2:-30}
warmup=8
# The round from start-up ends 20 s after load, which comes before the window
# shows; past this many seconds from then only input can keep the game moving.
first_round_over=24
((seconds > first_round_over)) || e2e_fail "the run must last more than $first_round_over s"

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

# Captures and comparisons that cannot be read end the test: none may pass as
# "changed" or "still".
shot() { xwd_capture "$win" "$work/$1.xwd" || e2e_fail "could not capture the window as $1"; }
# differs A B [X Y WIDTH HEIGHT]: the shots differ there (default: everywhere).
differs() {
    local status=0
    xwd_same_region "$work/$1.xwd" "$work/$2.xwd" "${3:-0}" "${4:-0}" "${5:-$width}" "${6:-$height}" || status=$?
    ((status != 2)) || e2e_fail "could not compare $1 with $2"
    ((status == 1))
}

start=$SECONDS
rss_warm=
# Past the first round's end only input can move the window: shots taken then
# are compared with each other, never with one taken during that round.
late_shots=0
moved_late=0
while ((SECONDS - start < seconds)); do
    # shellcheck disable=SC2046
    xdotool $(batch) >/dev/null 2>"$work/xdotool.err" \
        || { cat "$work/xdotool.err" >&2; e2e_fail "xdotool could not deliver its input"; }
    alive
    if [ -z "$rss_warm" ] && ((SECONDS - start >= warmup)); then
        rss_warm=$(rss_kb)
    fi
    if ((SECONDS - start >= first_round_over)); then
        shot latest
        if ((late_shots++ > 0)); then
            differs previous latest && moved_late=1
        fi
        mv "$work/latest.xwd" "$work/previous.xwd"
    fi
done
rss_end=$(rss_kb)
alive
((late_shots >= 2)) || e2e_fail "only $late_shots shots after the first round's end: lengthen the run"
((moved_late)) || e2e_fail "the window never changed after the first round's end: the input did not reach the game"

# Once no input comes, the round in play ends and the window stands still:
# nothing changes for 2.5 s, longer than any tick's period. Clicks on the clock
# after a round's end may run the clock alone for up to 19 s more.
shot still
deadline=$(($(e2e_now_ms) + 45000))
quiet_since=$(e2e_now_ms)
while (($(e2e_now_ms) - quiet_since < 2500)); do
    (($(e2e_now_ms) < deadline)) || e2e_fail "the window never stood still in the 45 s after the input stopped"
    sleep 0.2
    shot latest
    if differs still latest; then
        mv "$work/latest.xwd" "$work/still.xwd"
        quiet_since=$(e2e_now_ms)
    fi
done

# A double-click on the background starts a round: the boxer moves (its first
# animation tick comes a second after the double-click; a busy machine may take
# seconds to capture the window).
xdotool mousemove $((x0 + 30)) $((y0 + 200)) click --repeat 2 --delay 40 1 \
    || e2e_fail "xdotool could not double-click"
clicked=$(e2e_now_ms)
boxer=(126 60 140 160) # pixels: the boxer, his targets and flashes
moved=0
while (($(e2e_now_ms) - clicked < 30000)); do
    shot latest
    if differs still latest "${boxer[@]}"; then
        moved=$(($(e2e_now_ms) - clicked))
        break
    fi
    sleep 0.1
done
alive
((moved)) || e2e_fail "the boxer did not move in the 30 s after a double-click"
echo "the boxer moved $moved ms after the double-click"

growth=$(awk -v a="$rss_warm" -v b="$rss_end" 'BEGIN { printf "%.2f", (b - a) * 100 / a }')
echo "resident memory: ${rss_warm} kB after warm-up, ${rss_end} kB at the end (${growth}%)"
awk -v g="$growth" 'BEGIN { exit !(g < 5) }' || e2e_fail "resident memory grew by ${growth}% under load"
echo "ok: load"
