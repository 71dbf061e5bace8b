#!/usr/bin/env bash
# The real game on Qt's Wayland plugin under the desktops' own compositors,
# headless, seen and pressed through their own interfaces (remote_screen.sh),
# all in one game's round:
#
#   desktop_test.sh mutter PARRY [SCALE]
#       GNOME's mutter (mutter.sh): seen through its screen cast, pressed
#       through its remote-desktop session, its monitor at SCALE (default 1);
#       Qt draws the title bar (mutter draws none for Wayland clients)
#   desktop_test.sh kwin PARRY VIRTUAL_POINTER
#       KDE's KWin (kwin.sh), nested in a headless sway: seen through sway's
#       output, pressed through KWin's fake input, at scale 1; KWin draws the
#       title bar (Breeze)
#
# Checked: the window, a client area of the scene's size (at a fractional
# scale, of whole screen pixels: see fitClientArea) under a title bar with the
# buttons the desktop gives a fixed-size window; the boxer in only the scene's
# flat colours; with the game held still (SIGSTOP) across a blow's tick, a
# press made just after the tick does not block it; a press on the high-kick
# target's pixel just outside its drawn left edge misses it; one on its drawn
# bottom-right pixel, made before a stalled tick, blocks it; a click on the
# title bar's rightmost button, close, ends the game with status 0. The hit
# counter judges each press.
#
# mutter runs at 1.25 and 1.5 where Qt speaks wp_fractional_scale_v1 (Qt 6.5
# on), which ./check's CMake decides: Qt 6.4 draws at 2 and mutter filters
# the picture down, blending every edge (README). KWin nested takes no output
# scale of its own that draws one for one (README).
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib.sh"
source "$here/sound_server.sh"
source "$here/wayland.sh"
source "$here/remote_screen.sh"
source "$here/mutter.sh"
source "$here/kwin.sh"
desktop=$1 parry=$2
case "$desktop" in
mutter) session=GNOME scale=${3:-1} ;;
kwin) session=KDE pointer=$3 scale=1 ;;
*) e2e_fail "usage: desktop_test.sh mutter PARRY [SCALE] | kwin PARRY VIRTUAL_POINTER" ;;
esac

renice -n -10 -p $$ >/dev/null 2>&1 || true
work=$(mktemp -d)
# E2E_KEEP=DIR keeps the captures and the game's log there for a look.
e2e_on_exit "[ -z '${E2E_KEEP:-}' ] || cp -r '$work' '${E2E_KEEP:-}'; rm -rf '$work'"
mkdir -m 700 "$work/runtime"

# Qt 6.5 and later draw their own frame as GNOME's (qt_gnome_frame); Qt's
# version is its core library package's.
qt=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' 'libqt6core6*' 2>/dev/null | awk '/^ii/ { print $2; exit }')
[ -n "$qt" ] || e2e_fail "no Qt core library package installed"
qt_gnome_frame=0
[ "$(printf '%s\n' 6.5 "${qt%%+*}" | sort -V | head -n 1)" = 6.5 ] && qt_gnome_frame=1
if [ "$desktop" = mutter ]; then mt_start_mutter "$scale"; else kw_start_kwin "$pointer"; fi
# The client area in screen pixels, least and most: at a fractional scale the
# game takes one logical pixel more each way (336x240), whole screen pixels;
# where Qt's own frame starts it half a pixel into the window, the frame's
# border covers that spare column and row.
area=(335 239 335 239)
[ "$scale" = 1 ] || read -r -a area < <(awk -v s="$scale" \
    'function up(x) { return x == int(x) ? x : int(x) + 1 } BEGIN { print up(335 * s), up(239 * s), 336 * s, 240 * s }')
e2e_on_exit "[ -z '${E2E_KEEP:-}' ] || cp '$rs_log' '$work/$desktop.log'"
# start_game: the game on Qt's Wayland plugin, silent, as the desktop's
# session starts it (XDG_CURRENT_DESKTOP), and its client area. Started
# directly, not under timeout(1): SIGSTOP must reach the game itself.
start_game() {
    env XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=$session \
        PULSE_SERVER="unix:$work/no-pulse" "$parry" 2>"$work/log" &
    pid=$!
    e2e_on_exit "kill -CONT $pid 2>/dev/null; kill $pid 2>/dev/null"
    rs_find_window
    ((wl_w >= area[0] && wl_h >= area[1] && wl_w <= area[2] && wl_h <= area[3])) \
        || e2e_fail "client area ${wl_w}x$wl_h, not from ${area[0]}x${area[1]} to ${area[2]}x${area[3]}"
    [ "$scale" = 1 ] || wl_scaled_px "$scale"
}
# restart_game: a new game in place of this one, stopped or not.
restart_game() {
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # The old window must be gone before the new one is looked for.
    rs_window_gone || e2e_fail "the window of a game that was ended still showed after 10 s"
    start_game
}
start_game

# A capture or a reading that fails ends the test: no check may take "could
# not read" for "changed" or for "not that colour".
shot() { rs_shot "$work/$1.ppm" || e2e_fail "could not capture the window as $1"; }
pixel() { wl_pixel "$work/$1.ppm" "$(e2e_px "$2")" "$(e2e_px "$3")"; }
is() { e2e_is "$@"; }
same_counter() { same_region "$1" "$2" 4440 720 495 375; } # Lab2, the hit counter

# find_load: load, the game's time 0 on this script's clock, from the tick
# grid (lib.sh), placed at most a capture's lag late and never early; a new
# game when this one showed too late to tell. Neither capture shows the
# pointer (mutter's cast hides it, grim leaves it out), so it may stay over
# the window.
find_load() {
    # Watched to 2 s: the first blow judged falls at 4 s.
    e2e_tick_grid_tries shot same_shot is 2000 restart_game
    load=$e2e_load_latest
    # The pointer into the window, now that it has stopped moving (mutter.sh):
    # each move from here on reaches the game as a stamped motion, which keeps
    # its clock mapping fresh for a press it handles late.
    wl_pointer_to 2 2
    wl_pointer_done
}

# off_colour NAME: prints how many pixels of the boxer's box (twips 1920-3975
# across, 720-3255 down: every part of the boxer) in shot NAME have none of
# the five flat colours drawn there, and how many it has.
off_colour() {
    wl_off_colour "$work/$1.ppm" "$(e2e_px 1920)" "$(e2e_px 720)" "$(e2e_px 3975)" "$(e2e_px 3255)" \
        || e2e_fail "could not read $1"
}
flat_colours() {
    local counts
    counts=$(off_colour "$1")
    echo "$1: ${counts% *} of ${counts#* } pixels of the boxer off the scene's colours"
    [ "${counts% *}" = 0 ] || e2e_fail "$1: ${counts% *} of the boxer's ${counts#* } pixels are not the scene's colours"
}

# title_glyphs: the dark marks (every channel under 96) that the title bar,
# the bar_rows rows above the client area, draws on its own colour, as runs of
# columns across the window's width: prints "X0 X1 Y0 Y1" a run (monitor
# pixels), left to right. The top three rows are left out: a rounded corner's
# outline darkens them at the window's edges. Fails unless one colour, the
# bar's own, fills most of those rows: no title bar there.
title_glyphs() {
    rs_shot "$work/title.ppm" "$wl_x" $((wl_y - bar_rows)) "$wl_w" "$bar_rows" || e2e_fail "could not capture the title bar"
    wl_ppm_header "$work/title.ppm" || e2e_fail "could not read the title bar"
    od -A n -t u1 -v -w3 -j "$wl_ppm_data" "$work/title.ppm" | awk -v w="$wl_ppm_width" -v h="$wl_ppm_height" \
        -v ox="$wl_x" -v oy=$((wl_y - bar_rows)) '
        { i = NR - 1; x = i % w; y = int(i / w); count[$0]++
          if (y >= 3 && $1 < 96 && $2 < 96 && $3 < 96) { dark[x] = 1; if (!(x in y0) || y < y0[x]) y0[x] = y; if (y > y1[x]) y1[x] = y } }
        END {
            for (c in count) if (count[c] > most) most = count[c]
            if (most < 0.7 * w * h) { print "no bar: its most common colour fills " most " of " w * h; exit 1 }
            for (x = 0; x <= w; x++) {
                if ((x in dark) && !open) { open = 1; from = x; top = y0[x]; bottom = y1[x] }
                else if ((x in dark) && open) { if (y0[x] < top) top = y0[x]; if (y1[x] > bottom) bottom = y1[x] }
                else if (open) { open = 0; print ox + from, ox + x - 1, oy + top, oy + bottom }
            } }'
}

# measure_bar: sets bar_rows to the title bar's height. Qt's own frames
# (under mutter) take 26 logical rows and more; KWin's is Breeze's, whose
# height follows its font (37 rows in KWin 5.27, 35 in 6.3): the rows above
# the client area, a quarter of the way across (clear of the rounded corners
# and the centred title), in the colour of the row just above the client
# area.
measure_bar() {
    if [ "$desktop" = mutter ]; then
        bar_rows=$(awk -v s="$scale" 'BEGIN { print int(26 * s) }')
        return
    fi
    local x=$((wl_x + wl_w / 4)) bar
    rs_shot "$work/column.ppm" "$x" 0 1 "$wl_y" || e2e_fail "could not capture the column above the window"
    wl_ppm_header "$work/column.ppm" || e2e_fail "could not read the column above the window"
    bar=$(od -A n -t u1 -v -w3 -j "$wl_ppm_data" "$work/column.ppm" | awk '
        { row[NR] = $0 }
        END { for (n = 0; NR - n >= 1 && row[NR - n] == row[NR]; n++) {} print n }')
    bar_rows=$bar
    ((bar_rows >= 16)) || e2e_fail "no title bar above the client area: $bar_rows rows of its colour"
}

# One game, every check in its round of 20 s: a second round would cost as
# much again in ./check.
play_case() {
    find_load
    cp "$work/e2e-grid-tick.ppm" "$work/tick1.ppm"
    flat_colours tick1

    # The right punch at 4 s, its target pressed 300 ms after its tick with
    # the game stopped from 400 ms before to 600 ms after: the blow lands and
    # counts. (Its target stays until 5 s, and a press on it then hides the
    # flash, not the hit.) The low-kick target, shown at 5 s, shows the tick
    # at 4 s has run.
    judge late 4000 "$(e2e_px 2977)" "$(e2e_px 1717)" 300 -400 600 1700 1867 2497 3135 red || return 1
    same_counter late-before late-after \
        && e2e_fail "a press made after the right punch's tick blocked it: the hit counter did not move"
    echo "ok: a press made after a stalled tick did not block its blow"

    # The title bar, read while the game waits for its high kick, and its
    # buttons: the marks in the window's right third, clear of a centred
    # title. Under KWin, Breeze draws the title centred and minimise and
    # close: KWin offers maximise only to a window that may change its size,
    # and xdg-shell has no way for a window to refuse minimising. Under
    # mutter, which leaves a Wayland client's frame to the client, Qt draws
    # it: from Qt 6.5 a GNOME-like frame with the buttons of GNOME's layout,
    # which the desktop portal gives (by default close alone); Qt 6.4's plain
    # frame shows the icon, the title left, and minimise, maximise and close,
    # always all three (it offers no way to leave out the two a fixed-size
    # window cannot use).
    local glyphs close buttons want
    measure_bar
    glyphs=$(title_glyphs) || e2e_fail "no title bar above the client area: $glyphs"
    [ -n "$glyphs" ] || e2e_fail "the title bar draws nothing: no title, no button"
    echo "title bar, $bar_rows rows; its marks (x0 x1 y0 y1): $(paste -sd ';' <<<"$glyphs")"
    close=$(tail -n 1 <<<"$glyphs")
    buttons=$(awk -v from=$((wl_x + 2 * wl_w / 3)) '$1 >= from' <<<"$glyphs" | wc -l)
    if [ "$desktop" = kwin ]; then
        want="2 minimise and close"
    elif ((qt_gnome_frame)); then
        want="1 close alone"
    else
        want="3 minimise, maximise and close"
    fi
    ((buttons == ${want%% *})) || e2e_fail "the title bar offers $buttons buttons, not ${want#* }"
    echo "ok: the title bar offers ${want#* }"

    # The high kick at 8 s: its target shows from 7 s, when the right leg
    # rises (and no flash shows). Pressed on the pixel just left of its drawn
    # top-left corner, it misses, and the blow lands.
    at 6900
    until_shows kick1 7900 3075 2500 black
    edges kick1
    flat_colours kick1
    local outside="$((left - 1)),$top"
    wl_pointer_to $((left - 1)) "$top"
    wl_pointer click
    wl_pointer_done
    (($(e2e_now_ms) - load < 7950)) || { behind="the press beside the first high kick's target came too late"; return 1; }
    # Red there is the kick's flash or the right glove forward at 10 s:
    # either way the kick's tick has run.
    until_shows kick1-after 10900 2850 1727 red
    same_counter kick1 kick1-after \
        && e2e_fail "a press at $outside, just left of the target drawn from $left,$top, blocked it"
    echo "ok: a press at $outside, just left of the target, missed it"

    # The high kick at 18 s, drawn as at 8 s, pressed on its bottom-right
    # pixel 850 ms before its tick with the game stopped from 950 ms before to
    # 500 ms after: the blow is blocked. The left glove forward shows the tick
    # at 19 s has come, and the left punch's flash, not yet there, that the
    # punch at 20 s has not fallen.
    local inside="$right,$bottom"
    judge early 18000 "$right" "$bottom" -850 -950 500 3700 1867 2685 1747 red || return 1
    is early-after "${left_punch_flash[@]}" blue || e2e_fail "early: not captured before the left punch fell at 20 s"
    same_counter early-before early-after \
        || e2e_fail "a press on the target's bottom-right pixel $inside, made before the stalled tick, did not block it"
    echo "ok: a press on the target's bottom-right pixel $inside, made before a stalled tick, blocked it"

    # The title bar's rightmost button, pressed at its mark's middle, closes
    # the window, and the game ends with status 0.
    local x0 x1 y0 y1 status=0
    read -r x0 x1 y0 y1 <<<"$close"
    wl_pointer move $(((x0 + x1) / 2)) $(((y0 + y1) / 2))
    wl_pointer click
    wl_pointer_done
    e2e_ended "$pid" || e2e_fail "a click on the title bar's rightmost button ($x0-$x1, $y0-$y1) left the game running"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/log" >&2; e2e_fail "the close button ended the game with status $status"; }
    rs_window_gone || e2e_fail "the window still showed after the game ended"
    echo "ok: the title bar's close button ended the game"
}
left_punch_flash=(1700 1867)

# play_case returns 1, with the reason in behind, where this script fell
# behind the game on a busy machine: it is played again with a new game.
for attempt in 1 2 3; do
    play_case && break
    echo "attempt $attempt: this script fell behind the game: $behind" >&2
    ((attempt < 3)) || e2e_fail "the machine was too busy to keep up with the game three times; last: $behind"
    restart_game
done
