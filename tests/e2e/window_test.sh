#!/usr/bin/env bash
# The game's window under a private X server, and start-up without a display.
# Usage: window_test.sh window PARRY CLOSE_WINDOW
#        window_test.sh no-display PARRY
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
case_name=$1
parry=$2

# The window opens as a fixed 335x239 tool window with its client area at
# 371,204 (5025x3585 and 5565,3060 twips at 96 dpi), carries both icon sizes,
# and closing it as a close box does ends the game with status 0.
window_case() {
    local close_window=$1 log win info hints status=0
    e2e_start_xvfb
    log=$(mktemp)
    e2e_on_exit "rm -f '$log'"
    timeout 60 "$parry" 2>"$log" &
    local pid=$!
    e2e_on_exit "kill $pid 2>/dev/null"
    win=$(e2e_find_window)

    info=$(xwininfo -id "$win")
    grep -q 'Absolute upper-left X: *371$' <<<"$info" || e2e_fail "client area not at x 371: $info"
    grep -q 'Absolute upper-left Y: *204$' <<<"$info" || e2e_fail "client area not at y 204: $info"
    grep -q 'Width: 335$' <<<"$info" || e2e_fail "client area not 335 wide: $info"
    grep -q 'Height: 239$' <<<"$info" || e2e_fail "client area not 239 high: $info"

    xprop -id "$win" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_UTILITY' \
        || e2e_fail "not a tool window: $(xprop -id "$win" _NET_WM_WINDOW_TYPE)"
    hints=$(xprop -id "$win" WM_NORMAL_HINTS)
    grep -q 'program specified minimum size: 335 by 239' <<<"$hints" || e2e_fail "minimum size: $hints"
    grep -q 'program specified maximum size: 335 by 239' <<<"$hints" || e2e_fail "maximum size: $hints"
    xprop -id "$win" WM_PROTOCOLS | grep -q 'WM_DELETE_WINDOW' || e2e_fail "the close box would not reach the game"
    for size in 16 32; do
        xprop -id "$win" _NET_WM_ICON | grep -q "Icon ($size x $size)" || e2e_fail "no ${size}x$size icon"
    done

    e2e_close_window "$close_window" "$win"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$log" >&2; e2e_fail "closing the window ended the game with status $status"; }
}

# Without a display, or with one that cannot be reached, the game says so in
# one line and ends with status 1 instead of aborting.
no_display_case() {
    local out status dead
    local n=900
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    dead=":$n" # no server listens there
    for display in "" "$dead"; do
        status=0
        out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" timeout 20 "$parry" 2>&1) || status=$?
        [ "$status" -eq 1 ] || e2e_fail "DISPLAY='$display': status $status, output: $out"
        [ "$out" = "parry: no display available" ] || e2e_fail "DISPLAY='$display': output was: $out"
    done
}

case "$case_name" in
    window) window_case "$3" ;;
    no-display) no_display_case ;;
    *) e2e_fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
