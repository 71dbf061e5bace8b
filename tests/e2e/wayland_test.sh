#!/usr/bin/env bash
# The real game on Qt's Wayland plugin under a private headless sway, played
# through a virtual pointer that stays for the whole test.
#
#   wayland_test.sh play PARRY VIRTUAL_POINTER
#       the window shows, fixed in size; a press on a shown target blocks its
#       blow; a blow left alone flashes and counts; a click on the clock after
#       the round counts one tick; a double-click starts the next round
#   wayland_test.sh stall PARRY VIRTUAL_POINTER
#       the game held still (SIGSTOP) across two high kicks' ticks: a press
#       made before the first tick blocks it, one made after the second does
#       not; the hit counter judges
#   wayland_test.sh scale PARRY VIRTUAL_POINTER FACTOR
#       at a fractional scale (QT_SCALE_FACTOR), a press on the pixel just
#       left of the drawn high-kick target misses it, and one on its
#       bottom-right pixel blocks it
#   wayland_test.sh output PARRY VIRTUAL_POINTER FACTOR QT_VERSION
#       under sway's own output scale, as a desktop at 125 % or 150 % sets
#       it: the client area grows to whole output pixels (Qt 6.5 and later,
#       which draw at the fractional scale; Qt 6.4 draws at 2 and the
#       compositor scales the picture down), the boxer shows only the
#       scene's flat colours wherever the window stands, and the presses of
#       the scale case are judged on the output's pixels
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib.sh"
source "$here/wayland.sh"
case_name=$1 parry=$2 virtual_pointer=$3 scale=${4:-} qt_version=${5:-}
# The scale case scales the game (QT_SCALE_FACTOR), the output case sway's output.
qt_scale= output_scale=
case "$case_name" in
    scale) qt_scale=$scale ;;
    output) output_scale=$scale ;;
esac
[ -z "$qt_scale" ] || wl_scaled_px "$qt_scale"

renice -n -10 -p $$ >/dev/null 2>&1 || true
work=$(mktemp -d)
# E2E_KEEP=DIR keeps the captures and the game's log there for a look.
e2e_on_exit "[ -z '${E2E_KEEP:-}' ] || cp -r '$work' '${E2E_KEEP:-}'; rm -rf '$work'"
mkdir -m 700 "$work/runtime"

# fractional: true if the game's Qt draws at a fractional output scale
# (wp_fractional_scale_v1, from Qt 6.5).
fractional() {
    local major minor
    IFS=. read -r major minor _ <<<"$qt_version"
    ((major > 6 || (major == 6 && minor >= 5)))
}
# whole LOGICAL: true if LOGICAL pixels span whole output pixels.
whole() { awk -v n="$1" -v s="$output_scale" 'BEGIN { exit !(n * s == int(n * s)) }'; }

# fit_output: waits until the window has the size it keeps at the output's
# scale: one spanning whole output pixels where Qt draws at that scale (it
# learns the scale only once the window shows, and then grows), else the
# scene's own 335x239.
fit_output() {
    local i w h
    if ! fractional; then
        [ "$wl_logical_size" = "335 239" ] \
            || e2e_fail "scale $output_scale: the client area is $wl_logical_size logical pixels, not 335 239"
        return 0
    fi
    for ((i = 0; i < 100; i++)); do
        read -r w h <<<"$wl_logical_size"
        whole "$w" && whole "$h" && return 0
        sleep 0.05
        wl_find_window
    done
    e2e_fail "scale $output_scale: the client area stayed ${w}x$h logical pixels, not whole output pixels"
}

wl_start_sway $output_scale
# start_game: the game on Qt's Wayland plugin, silent, and its client area.
# Started directly, not under timeout(1): SIGSTOP must reach the game itself.
start_game() {
    env XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=wayland ${qt_scale:+QT_SCALE_FACTOR=$qt_scale} \
        PULSE_SERVER="unix:$work/no-pulse" "$parry" 2>"$work/log" &
    pid=$!
    e2e_on_exit "kill -CONT $pid 2>/dev/null; kill $pid 2>/dev/null"
    wl_find_window
    [ -z "$output_scale" ] || fit_output
}
# restart_game: a new game in place of this one, stopped or not.
restart_game() {
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # The old window must be gone from the tree before the new one is looked for.
    local i
    for ((i = 0; i < 100; i++)); do
        [ -z "$(wl_client_area parry)" ] && break
        sleep 0.1
    done
    start_game
}
start_game
wl_start_pointer "$virtual_pointer"

# A capture or a reading that fails ends the test: no check may take "could
# not read" for "changed" or for "not that colour".
shot() { wl_capture "$work/$1.ppm" || e2e_fail "could not capture the window as $1"; }
pixel() { wl_pixel "$work/$1.ppm" "$(e2e_px "$2")" "$(e2e_px "$3")"; }
is() { e2e_is "$@"; }
same_counter() { same_region "$1" "$2" 4440 720 495 375; } # Lab2, the hit counter
same_clock() { same_region "$1" "$2" 240 120 495 375; }    # Lab1, the round clock
pointer_to() { wl_pointer_to "$(e2e_px "$1")" "$(e2e_px "$2")"; }
# press_at X Y: a click at X,Y (twips); the pointer then leaves the window, as
# the compositor draws it into the captures.
press_at() {
    pointer_to "$1" "$2"
    wl_pointer click
    wl_pointer move 5 5
    wl_pointer_done
}

# find_load: load, the game's time 0 on this script's clock, from the tick
# grid (lib.sh), placed at most a capture's lag late and never early; a new
# game when this one showed too late to tell. Leaves the shot after the tick
# at 1 s in "tick1".
find_load() {
    # The pointer off the window first: the compositor draws it into the
    # captures, and a new window under it may give it another image, which
    # would be taken for the window's first change.
    wl_pointer move 5 5
    wl_pointer_done
    e2e_tick_grid_tries shot same_shot is 2300 restart_game
    load=$e2e_load_latest
    cp "$work/e2e-grid-tick.ppm" "$work/tick1.ppm"
}


# settles NAME: captures until two shots 1.3 s apart (more than a tick) agree,
# for up to 15 s; leaves the still picture in NAME.
settles() {
    local i
    shot "$1"
    for ((i = 0; i < 12; i++)); do
        sleep 1.3
        shot "$1-next"
        same_shot "$1" "$1-next" && return 0
        mv "$work/$1-next.ppm" "$work/$1.ppm"
    done
    e2e_fail "the window still changed 15 s after $1 was meant to stand still"
}

left_punch_flash=(1700 1867)
low_kick_flash=(2100 2287)
right_flash=(3700 1867) # the right punch's circle and the high kick's oval

play_case() {
    # The window: a floating, fixed 335x239 client area at 96 dpi, titled and
    # painted, that keeps its size when the compositor asks for another.
    local node
    node=$(wl_window_node)
    [ "$(jq -r .type <<<"$node")" = floating_con ] || e2e_fail "the window is not floating: $node"
    [ "$(jq -r .name <<<"$node")" = Parry ] || e2e_fail "the window is not titled Parry: $node"
    ((wl_w == 335 && wl_h == 239)) || e2e_fail "client area ${wl_w}x$wl_h, not 335x239"
    find_load

    # The right punch falls at 4 s; its target shows from 3 s, when the right
    # glove comes forward and the flash of the left punch at 2 s, which
    # covers the glove's place, goes. Pressed then, the blow is blocked: no
    # flash, and the hit counter stays as it was.
    # The right punch's own flash, if it came, would show from 4 s where the
    # right glove is not.
    at 2900
    until_shows punch-target 3800 2850 1727 red "${left_punch_flash[@]}" blue "${right_flash[@]}" blue
    press_at 2977 1717
    local pressed=$(($(e2e_now_ms) - load))
    # The grid may be late by a capture's lag: room for it before the tick.
    ((pressed < 3850)) || { behind="the press on the right punch's target was only made by $pressed ms"; return 1; }
    # The clock moving on shows the blow's tick has run; the left foot not yet
    # swollen, that the tick after it has not, so its flash would show.
    local deadline=$((load + 4900))
    while shot punch-after && same_clock punch-target punch-after; do
        (($(e2e_now_ms) < deadline)) || e2e_fail "the clock did not move on from the right punch's target by 4900 ms"
        sleep 0.02
    done
    is punch-after 2497 3135 blue || { behind="captured after the tick at 5 s, too late to see the right punch's flash"; return 1; }
    is punch-after "${right_flash[@]}" blue \
        || e2e_fail "the pressed right punch flashed: $(pixel punch-after "${right_flash[@]}")"
    same_counter punch-target punch-after || e2e_fail "the pressed right punch counted a hit"

    # The low kick at 6 s, left alone, lands: its flash shows and the hit
    # counter moves.
    until_shows kick-flash 6900 "${low_kick_flash[@]}" red
    same_counter punch-after kick-flash && e2e_fail "the low kick flashed but the hit counter did not move"

    # The round ends at the clock's 20, and then nothing moves. A click on the
    # clock then counts one tick: it shows 1 as it did after the first tick,
    # and starts no timer.
    at 20000
    settles round-over
    same_clock tick1 round-over && e2e_fail "the clock showed 1 at the round's end"
    press_at 487 307
    settles clock-clicked
    same_clock tick1 clock-clicked || e2e_fail "a click on the clock after the round did not show 1"
    same_region round-over clock-clicked 600 600 4000 2900 \
        || e2e_fail "a click on the clock moved more than the clock"

    # A double-click on the torso starts the next round: the picture moves.
    pointer_to 2767 1987
    wl_pointer click
    wl_pointer click
    wl_pointer move 5 5
    wl_pointer_done
    local deadline=$(($(e2e_now_ms) + 10000))
    while (($(e2e_now_ms) < deadline)); do
        shot next
        same_shot clock-clicked next || break
        sleep 0.05
    done
    same_shot clock-clicked next && e2e_fail "a double-click on the torso did not start the next round within 10 s"

    # Asked for another size, the window keeps its own: the compositor then
    # makes room around it (sway 1.7), or fits its frame to it again (sway
    # 1.10, to which Qt 6.8 first answers with the size asked for, and then
    # the window asks for its own).
    swaymsg '[app_id="parry"] resize set 600 400' >/dev/null || e2e_fail "sway would not ask the window to resize"
    local size i steady=0
    for ((i = 0; i < 50 && steady < 5; i++)); do
        sleep 0.1
        size=$(wl_window_node | jq -r '"\(.rect.width)x\(.rect.height) \(.geometry.width)x\(.geometry.height)"')
        case "$size" in "600x400 335x239" | "335x239 335x239") steady=$((steady + 1)) ;; *) steady=0 ;; esac
    done
    ((steady >= 5)) || e2e_fail "asked to, the window took another size: $size (frame, window)"
    echo "ok: shown, a pressed blow blocked, a free one counted, the clock clicked once, the next round started"
}

stall_case() {
    find_load
    # The high kick at 8 s, pressed 850 ms before its tick, the game stopped
    # from 950 ms before the tick to 500 ms after it. The right glove coming
    # forward for the punch at 11 s shows the tick at 10 s has come, and the
    # punch's flash, not yet there, shows it has not fallen.
    judge early 8000 "$(e2e_px 3082)" "$(e2e_px 2667)" -850 -950 500 2100 2287 2850 1727 red || return 1
    is early-after 3067 1000 blue || e2e_fail "early: not captured before the right punch fell at 11 s"
    same_counter early-before early-after \
        || e2e_fail "a press made before the high kick's tick, handled late, did not block it: the hit counter moved"
    # The high kick at 18 s, pressed 300 ms after its tick, the game stopped
    # from 400 ms before to 600 ms after: the blow lands and counts. Its flash
    # shows its tick has run.
    judge late 18000 "$(e2e_px 3082)" "$(e2e_px 2667)" 300 -400 600 3700 1867 2850 1727 red || return 1
    same_counter late-before late-after \
        && e2e_fail "a press made after the high kick's tick blocked it: the hit counter did not move"
    echo "ok: held still across two blows, the press before its tick blocked and the press after it did not"
}

scale_case() {
    # The window's client area grows by the factor; e2e_px scales with it.
    local want_w
    want_w=$(awk -v s="$scale" 'BEGIN { printf "%d", 335 * s + 0.5 }')
    ((wl_w >= want_w - 1 && wl_w <= want_w + 1)) || e2e_fail "client area $wl_w wide at scale $scale, not about $want_w"
    find_load
    # The high kick at 8 s: its target shows from 7 s, when the right leg
    # rises (and no flash shows). Pressed on the pixel just left of its
    # drawn top-left corner, it misses, and the blow lands. Each press is a
    # quarter of a pixel from the pixel's centre, away from the target's edge:
    # where Qt 6.4 draws at 2 and the compositor shrinks the picture to 1.5,
    # a screen pixel's centre can fall on the edge between two of the
    # window's pixels, and a real pointer almost never does.
    at 6900
    until_shows kick1 7900 3075 2500 black
    edges kick1
    local outside="$((left - 1)),$top"
    wl_pointer_to $((left - 1)) "$top" 1 2
    wl_pointer click
    wl_pointer move 5 5 # the compositor draws the pointer into the captures
    wl_pointer_done
    (($(e2e_now_ms) - load < 7950)) || { behind="the press beside the first high kick's target came too late"; return 1; }
    # Red there is the kick's flash or the right glove forward at 10 s:
    # either way the kick's tick has run.
    until_shows kick1-after 10900 2850 1727 red
    same_counter kick1 kick1-after \
        && e2e_fail "scale $scale: a press at $outside, just left of the target drawn from $left,$top, blocked it"
    # The high kick at 18 s, pressed on its drawn bottom-right pixel: the blow
    # is blocked.
    at 16900
    until_shows kick2 17900 3075 2500 black
    edges kick2
    local inside="$right,$bottom"
    wl_pointer_to "$right" "$bottom" 1 1
    wl_pointer click
    wl_pointer move 5 5
    wl_pointer_done
    (($(e2e_now_ms) - load < 17950)) || { behind="the press on the second high kick's target came too late"; return 1; }
    until_shows kick2-after 19900 2685 1747 red # the left glove forward at 19 s
    same_counter kick2 kick2-after || e2e_fail "scale $scale: a press on the target's bottom-right pixel $inside missed it"
    echo "ok: at scale $scale a press at $outside, beside the target, missed it and one at $inside, its corner, blocked it"
}

# off_colour SHOT X Y: prints how many pixels of the boxer's box (twips
# 1920-3975 across, 720-3255 down: every part of the boxer), in a capture of
# the whole output with the window's top-left at output pixel X,Y, have none
# of the five flat colours drawn there, and how many it has; status 2 if the
# capture cannot be read.
off_colour() {
    local file=$work/$1.ppm box x0 y0 x1 y1
    box=$(awk -v s="$output_scale" -v x="$2" -v y="$3" 'BEGIN {
        printf "%d %d %d %d", x + int(1920 * s / 15 + 0.5), y + int(720 * s / 15 + 0.5),
                              x + int(3975 * s / 15 + 0.5), y + int(3255 * s / 15 + 0.5) }')
    read -r x0 y0 x1 y1 <<<"$box"
    wl_off_colour "$file" "$x0" "$y0" "$x1" "$y1"
}

output_case() {
    # Sway places a window at whole logical pixels, which at 1.25 and 1.5 may
    # fall between output pixels: wherever it stands, the picture must reach
    # the output unresampled, with no blend at any edge.
    local at counts origin
    wl_pointer move 5 5 # off the window, out of the captures
    wl_pointer_done
    for at in 64 65 66 67; do
        swaymsg "[app_id=\"parry\"] move absolute position $at $at" >/dev/null || e2e_fail "sway would not move the window"
        local i area
        for ((i = 0; i < 50; i++)); do
            area=$(wl_client_area parry) || true
            # ...and, with Qt drawing at the scale, at the size it grew to.
            [ "${area% * *}" = "$at $at" ] && { ! fractional || [ "${area#* * }" = "$wl_logical_size" ]; } && break
            sleep 0.1
        done
        [ "${area% * *}" = "$at $at" ] || e2e_fail "the window did not move to $at,$at: $area"
        grim -s "$output_scale" -t ppm "$work/crisp-$at.ppm" 2>/dev/null || e2e_fail "grim could not capture the output"
        # wlroots draws the window from the output pixel nearest its place.
        origin=$(awk -v p="$at" -v s="$output_scale" 'BEGIN { printf "%d", p * s + 0.5 }')
        counts=$(off_colour "crisp-$at" "$origin" "$origin") || e2e_fail "could not read crisp-$at"
        echo "scale $output_scale, window at $at,$at: ${counts% *} of ${counts#* } pixels of the boxer off the scene's colours"
        [ "${counts% *}" = 0 ] \
            || e2e_fail "scale $output_scale: at $at,$at, ${counts% *} of the boxer's ${counts#* } pixels are blends"
    done
    # The presses, on a new game that shows its first tick.
    restart_game
    scale_case
}

case "$case_name" in
    play | stall | scale | output) ;;
    *) e2e_fail "unknown case $case_name" ;;
esac
# A case returns 1, with the reason in behind, where this script fell behind
# the game on a busy machine: it is played again with a new game.
for attempt in 1 2 3; do
    "${case_name}_case" && break
    echo "attempt $attempt: this script fell behind the game: $behind" >&2
    ((attempt < 3)) || e2e_fail "the machine was too busy to keep up with the game three times; last: $behind"
    restart_game
done
kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; e2e_fail "the game ended during play"; }
