#!/usr/bin/env bash
# A press is judged when the player made it, however late the game gets to it.
# The game is held still (SIGSTOP) across a blow's tick while its target is
# pressed: a press made before the tick blocks the blow, one made after it
# does not. The hit counter judges, not the flash: a late press hides a
# landed blow's flash while the hit still counts.
# Usage: judge_test.sh PARRY
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib.sh"
source "$here/xwd.sh"
parry=$1

renice -n -10 -p $$ >/dev/null 2>&1 || true
work=$(mktemp -d)
e2e_on_exit "rm -rf '$work'"

e2e_start_xvfb
# start_game: the game in pid, its window in win. Started directly, not under
# timeout(1): the signals must reach the game.
start_game() {
    PULSE_SERVER="unix:$work/no-pulse" "$parry" 2>"$work/log" &
    pid=$!
    e2e_on_exit "kill -CONT $pid 2>/dev/null; kill $pid 2>/dev/null"
    win=$(e2e_find_window)
    e2e_twips_scale "$win"
}
start_game

# One xdotool for the whole test, reading commands as they come: starting a
# new one for a press can take most of a second on a busy machine.
mkfifo "$work/xdo.in" "$work/xdo.out"
xdotool - <"$work/xdo.in" >"$work/xdo.out" &
xdo_pid=$!
exec 7>"$work/xdo.in" 8<"$work/xdo.out"
e2e_on_exit "exec 7>&- 8<&-; kill $xdo_pid 2>/dev/null"
xdo() { echo "$*" >&7; }
# xdo_done: returns once xdotool has carried out every command given so far.
xdo_done() {
    local answer
    echo getmouselocation >&7
    read -r -t 10 answer <&8 || e2e_fail "xdotool stopped answering"
}

# A capture or a reading that fails ends the test: none is taken for a colour
# or for "changed".
shot() { xwd_capture "$win" "$work/$1.xwd" || e2e_fail "could not capture the window"; }
pixel() { xwd_pixel "$work/$1.xwd" "$(e2e_px "$2")" "$(e2e_px "$3")"; }
is() { e2e_is "$@"; }
same() { cmp -s "$work/$1.xwd" "$work/$2.xwd"; }
# same_counter A B: true if the hit counter (Lab2) looks the same in both.
same_counter() {
    local status=0
    xwd_same_region "$work/$1.xwd" "$work/$2.xwd" "$(e2e_px 4440)" "$(e2e_px 720)" "$(e2e_px 495)" "$(e2e_px 375)" || status=$?
    ((status < 2)) || e2e_fail "could not compare the hit counter in $1 and $2"
    return "$status"
}

# The tick grid, placed at most a capture's lag late and never early: the
# least bound over the first ticks.
restart_game() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    start_game
}
e2e_tick_grid_tries shot same is 2300 restart_game
load=$e2e_load_latest

# at MS: waits until MS after load.
at() {
    local wait=$((load + $1 - $(e2e_now_ms)))
    ((wait <= 0)) || sleep "$((wait / 1000)).$(printf '%03d' $((wait % 1000)))"
}
pointer_to() { xdo mousemove --window "$win" "$(e2e_px "$1")" "$(e2e_px "$2")"; }
# until_shows NAME UNTIL PICTURE: captures until the function PICTURE, given
# the shot's name, finds what it looks for, failing past UNTIL ms after load.
until_shows() {
    while :; do
        shot "$1"
        "$3" "$1" && return 0
        (($(e2e_now_ms) - load < $2)) || e2e_fail "by $2 ms the game had not shown what $3 looks for"
        sleep 0.02
    done
}
# right_punch_coming SHOT: the tick at 10 s has brought the right glove
# forward, and the punch at 11 s has not shown its flash yet.
right_punch_coming() { is "$1" 2850 1727 red && is "$1" 3067 1000 blue; }
# after_high_kick SHOT: the tick at 18 s has run and the left punch at 20 s
# has not landed: the leg at head height, gone from where it stands and from
# where it rose to (18 s to 19 s), or back down with the left glove forward
# and no flash over the boxer yet (19 s to 20 s). Nothing else in the round
# looks so: the high kick that follows comes after its end.
after_high_kick() {
    if is "$1" 2947 2800 blue; then
        ! is "$1" 3075 2500 black
    else
        is "$1" 2685 1747 red && is "$1" 1700 1867 blue
    fi
}

# judge NAME TICK TARGET_X TARGET_Y PRESS_FROM_TICK STOP_FROM_TICK CONT_FROM_TICK
#       FLASH_X FLASH_Y AFTER: the blow falling at TICK ms after load, its
# target pressed PRESS_FROM_TICK ms from it with the game stopped meanwhile.
# The first capture, 1.7 s before the tick, must show the red flash of the
# blow 2 s before it, which shows for one second: so it came before the
# target did (a busy machine may take most of a second over it). The
# capture after is the first that AFTER (see until_shows) accepts: a picture
# the game shows only after the blow's tick and before the next blow. Leaves
# the captures before and after in NAME-before and NAME-after.
judge() {
    local name=$1 tick=$2 tx=$3 ty=$4 press=$5 stop=$6 cont=$7 fx=$8 fy=$9 after=${10}
    at $((tick - 1700))
    shot "$name-before"
    is "$name-before" "$fx" "$fy" red \
        || e2e_fail "$name: captured at $(($(e2e_now_ms) - load)) ms, not while the blow before showed its flash"
    pointer_to "$tx" "$ty" # motion while the game runs keeps its clock mapping fresh
    at $((tick + stop))
    kill -STOP "$pid"
    at $((tick + press))
    xdo click 1
    xdo_done
    local done_at=$(($(e2e_now_ms) - load - tick))
    at $((tick + cont))
    kill -CONT "$pid"
    if ((press < 0 && done_at >= 0)); then
        e2e_fail "$name: the press meant for $press ms before the tick was only made by $done_at ms after it"
    fi
    until_shows "$name-after" $((tick + 2900)) "$after"
}

# The high kick at 8 s, pressed 850 ms before its tick: the game, stopped
# from 950 ms before the tick to 500 ms after it, handles the press and the
# tick only then (and, on a busy machine, maybe the tick at 7 s that shows
# the target too). The capture after is taken before the right punch at
# 11 s. The blow is blocked: the counter stays. (The grid may be late by a
# capture's lag, which makes the press later, still within the target's
# second.)
judge early 8000 3082 2667 -850 -950 500 2100 2287 right_punch_coming
same_counter early-before early-after \
    || e2e_fail "a press made before the high kick's tick, handled late, did not block it: the hit counter moved"

# The high kick at 18 s, pressed 300 ms after its tick, the game stopped
# from 400 ms before to 600 ms after: the blow lands and counts. The counter
# is read before the left punch at 20 s could move it.
judge late 18000 3082 2667 300 -400 600 3700 1867 after_high_kick
same_counter late-before late-after \
    && e2e_fail "a press made after the high kick's tick blocked it: the hit counter did not move"

kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; e2e_fail "the game ended during play"; }
echo "ok: held still across two blows, the press before its tick blocked and the press after it did not"
