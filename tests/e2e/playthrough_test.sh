#!/usr/bin/env bash
# A whole round played as a person would, under a private X server: every
# target is pressed as soon as it shows, so no blow leaves a flash or a hit;
# at the clock's 20 the window stands still; a double-click on the torso
# starts the next round, where a blow left alone does flash.
# Usage: playthrough_test.sh PARRY
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib.sh"
source "$here/xwd.sh"
parry=$1

# The presses must land within a second of the game's ticks: where allowed,
# this script, the X server and the game run ahead of a busy machine's other
# work.
renice -n -10 -p $$ >/dev/null 2>&1 || true

work=$(mktemp -d)
e2e_on_exit "rm -rf '$work'"

e2e_start_xvfb

# start_game: the game, silent (no sound server, so a developer's speakers stay
# quiet), and its window's id in win.
start_game() {
    PULSE_SERVER="unix:$work/no-pulse" timeout 170 "$parry" 2>"$work/log" &
    pid=$!
    e2e_on_exit "kill $pid 2>/dev/null"
    win=$(e2e_find_window)
    e2e_twips_scale "$win"
}

# A capture or a reading that fails ends the test: no check below may take
# "could not read" for "changed" or for "not that colour".
shot() { xwd_capture "$win" "$work/$1.xwd" || e2e_fail "could not capture the window as $1"; }
pixel() { xwd_pixel "$work/$1.xwd" "$(e2e_px "$2")" "$(e2e_px "$3")"; }
# is SHOT X Y COLOUR: the pixel at twips X,Y is that colour of the game's.
is() { e2e_is "$@"; }
# same A B: the two shots are alike.
same() {
    local status=0
    cmp -s "$work/$1.xwd" "$work/$2.xwd" || status=$?
    ((status != 2)) || e2e_fail "could not compare $1 with $2"
    ((status == 0))
}
# changed A B X Y WIDTH HEIGHT: the rectangle (twips) differs between the shots.
changed() {
    local status=0
    xwd_same_region "$work/$1.xwd" "$work/$2.xwd" "$(e2e_px "$3")" "$(e2e_px "$4")" "$(e2e_px "$5")" "$(e2e_px "$6")" \
        || status=$?
    ((status != 2)) || e2e_fail "could not compare $1 with $2"
    ((status == 1))
}

# at MS: waits until MS after load (at once if that has passed).
at() {
    local wait=$((load + $1 - $(e2e_now_ms)))
    ((wait <= 0)) || sleep "$((wait / 1000)).$(printf '%03d' $((wait % 1000)))"
}
# shot_until NAME UNTIL X Y COLOUR: captures until the pixel shows the colour
# or UNTIL ms after load has passed; true if it did. shot_taken is the time the
# last capture was done (this script's clock).
shot_until() {
    while true; do
        shot "$1"
        shot_taken=$(e2e_now_ms)
        is "$1" "$3" "$4" "$5" && return 0
        ((shot_taken - load < $2)) || return 1
        sleep 0.02
    done
}
press() {
    xdotool mousemove --window "$win" "$(e2e_px "$1")" "$(e2e_px "$2")" click 1 || e2e_fail "xdotool could not press at $1,$2"
}

# The game's ticks are never early, but this script may fall behind them on a
# busy machine. Wherever it finds itself behind, it says why in `behind` and
# returns 1; the round is then played again with a new game.

# find_load: load (ms on this script's clock) from the first tick, the
# earliest the game can have loaded, so that this script runs early rather
# than late.
find_load() {
    if ! e2e_tick_grid shot same is; then
        behind=$e2e_tick_grid_why
        return 1
    fi
    load=$e2e_load
}

# Points (twips) on the blue background that a landed blow's flash covers.
left_punch_flash=(1700 1867)
right_flash=(3700 1867) # the right punch's circle and the high kick's oval
low_kick_flash=(2100 2287)

# The blows of the first round: the tick at k s performs step k+1, a target
# shows for the second before its blow, and a landed blow's flash shows for
# the second after it. Columns: the middle of the target's second (ms after
# load); the target's centre; a point with the colour it has only from the
# tick that shows the target (the glove forward, the target beside the swollen
# foot, the raised leg); the flash's point.
blows=(
    "1500 2547 1740 2685 1747 red ${left_punch_flash[*]}"
    "3500 2977 1717 2850 1727 red ${right_flash[*]}"
    "5500 2632 3135 2497 3135 red ${low_kick_flash[*]}"
    "7500 3082 2667 3075 2500 black ${right_flash[*]}"
    "10500 2977 1717 2850 1727 red ${right_flash[*]}"
    "13500 2632 3135 2497 3135 red ${low_kick_flash[*]}"
    "15500 2977 1717 2850 1727 red ${right_flash[*]}"
    "17500 3082 2667 3075 2500 black ${right_flash[*]}"
    "19500 2547 1740 2685 1747 red ${left_punch_flash[*]}"
)

# play_round: presses each target as a player would, as soon as it shows: it
# looks from before the tick that shows it, and a press done later than 450 ms
# after the second's middle leaves too little margin for this script's clock.
# Each target seen also pins load down: that tick was due no later than the
# capture that saw it.
play_round() {
    local blow when tx ty lx ly colour fx fy look pressed seen
    for blow in "${blows[@]}"; do
        read -r when tx ty lx ly colour fx fy <<<"$blow"
        at $((when - 700))
        if ! shot_until pose $((when + 400)) "$lx" "$ly" "$colour"; then
            behind="by $((when + 400)) ms no blow was coming: $(pixel pose "$lx" "$ly") at $lx,$ly"
            return 1
        fi
        seen=$((shot_taken - (when - 500)))
        ((load < seen)) || load=$seen
        press "$tx" "$ty"
        pressed=$(($(e2e_now_ms) - load))
        if ((pressed > when + 450)); then
            behind="the press meant for the target shown at $((when - 500)) ms was made by $pressed ms"
            return 1
        fi
        # A flash would show for the second after the blow's tick.
        for look in 1000 1400; do
            at $((when + look))
            shot after
            is after "$fx" "$fy" blue \
                || e2e_fail "the blow after the press at $pressed ms (target at $((when - 500)) ms) left a flash: $(pixel after "$fx" "$fy") at $fx,$fy"
        done
    done
}

for attempt in 1 2 3 4; do
    start_game
    find_load && play_round && break
    echo "attempt $attempt: this script fell behind the game: $behind" >&2
    ((attempt < 4)) || e2e_fail "the machine was too busy to play a round in time, four times; last: $behind"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done

# The clock's tick at 20 s ends the round, and then nothing moves any more.
# That tick may come late on a busy machine: the round is over once two shots
# more than a tick apart agree.
at 20500
shot end1
for ((i = 0; i < 10; i++)); do
    sleep 1.3
    shot end2
    same end1 end2 && break
    mv "$work/end2.xwd" "$work/end1.xwd"
done
same end1 end2 || e2e_fail "the window still changes 13 s after the round's end"
# The clock moved on from the 19 it showed while the last target showed, a
# verdict shows where it was empty during the round, and the hit counter still
# shows the 0 it showed at load: no blow landed, whenever the presses fell.
changed pose end1 240 120 495 375 || e2e_fail "the clock did not move on at the round's end"
changed pose end1 3480 2640 1545 375 || e2e_fail "no verdict showed at the round's end"
! changed e2e-grid-first end1 4440 720 495 375 || e2e_fail "the hit counter moved on from 0: a blow landed"

# A double-click on the torso starts the next round.
xdotool mousemove --window "$win" "$(e2e_px 2767)" "$(e2e_px 1987)" click --repeat 2 --delay 80 1 \
    || e2e_fail "xdotool could not double-click"
restarted=0
deadline=$(($(e2e_now_ms) + 10000))
while (($(e2e_now_ms) < deadline)); do
    shot next
    same end2 next || { restarted=$(($(e2e_now_ms) - load)); break; }
    sleep 0.05
done
[ "$restarted" -gt 0 ] || e2e_fail "a double-click on the torso did not start the next round within 10 s"

# Left alone, a blow of the new round lands and shows its flash.
flashed=0
deadline=$(($(e2e_now_ms) + 8000))
while (($(e2e_now_ms) < deadline)); do
    shot next
    if is next "${right_flash[@]}" red || is next "${left_punch_flash[@]}" red \
        || is next "${low_kick_flash[@]}" red; then
        flashed=$(($(e2e_now_ms) - load))
        break
    fi
    sleep 0.05
done
[ "$flashed" -gt 0 ] || e2e_fail "no blow of the new round landed within 8 s"

kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; e2e_fail "the game ended during play"; }
echo "ok: a whole round played without a hit; the next round moved at $restarted ms and a blow landed at $flashed ms after load"
