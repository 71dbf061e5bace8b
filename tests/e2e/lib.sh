# Shared helpers for end-to-end tests that run the game under a private X
# server (Xvfb, 1280x1024x24 at 96 dpi, no window manager). Source it from a
# bash test script:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#   e2e_start_xvfb                       # a free display; exports DISPLAY
#   timeout 20 "$parry" 2>"$log" & pid=$!
#   e2e_on_exit "kill $pid 2>/dev/null"  # cleanups run in reverse order at exit
#   win=$(e2e_find_window)               # the game's window id, once mapped
#   e2e_close_window "$close_window" "$win"   # what the close box does
#   wait "$pid" || status=$?             # timeout ends a game that never quits (124)
#
# close_window is the tool built next to the game (build/close_window); pass
# its path from ctest with $<TARGET_FILE:close_window>. e2e_fail MESSAGE
# prints "FAIL: MESSAGE" and exits 1; the exit runs every cleanup.

e2e_cleanups=()

e2e_on_exit() {
    e2e_cleanups+=("$1")
}

e2e_run_cleanups() {
    local i
    for ((i = ${#e2e_cleanups[@]} - 1; i >= 0; i--)); do
        eval "${e2e_cleanups[i]}" || true
    done
    e2e_cleanups=()
}
trap e2e_run_cleanups EXIT
trap 'exit 130' INT TERM

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Xvfb picks a free display itself (-displayfd) and writes its number once it
# accepts connections, so parallel tests never collide.
e2e_start_xvfb() {
    local dir pid i
    dir=$(mktemp -d)
    e2e_on_exit "rm -rf '$dir'"
    : >"$dir/display" # exists before the background job's redirect opens it
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
    pid=$!
    e2e_on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
    for ((i = 0; i < 100; i++)); do
        [ "$(wc -l <"$dir/display")" -ge 1 ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$dir/log" >&2; e2e_fail "Xvfb did not start"; }
        sleep 0.1
    done
    [ "$(wc -l <"$dir/display")" -ge 1 ] || e2e_fail "Xvfb gave no display number within 10 s"
    export DISPLAY=":$(head -n 1 "$dir/display")"
    xdpyinfo >/dev/null 2>&1 || e2e_fail "Xvfb on $DISPLAY does not answer"
}

# e2e_find_window [TITLE]: prints the id of the visible window titled TITLE
# (default Parry), waiting up to 30 s for it to be mapped: a busy machine may
# take many seconds to start the game.
e2e_find_window() {
    local title=${1:-Parry} win
    win=$(timeout 30 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1) || true
    [ -n "$win" ] || e2e_fail "no visible window titled '$title' within 30 s"
    echo "$win"
}

# e2e_now_ms: the wall clock in milliseconds, for timing what a test does
# against what the game shows.
e2e_now_ms() { echo $(($(date +%s%N) / 1000000)); }

# e2e_twips_scale WINDOW: sets e2e_width to the window's width in pixels, for
# e2e_px.
e2e_twips_scale() {
    e2e_width=$(xwininfo -id "$1" | awk '/^ *Width:/ {print $2}')
    [ -n "$e2e_width" ] || e2e_fail "could not read the width of window $1"
}
# e2e_px TWIPS: pixels in the window from the game's twips; the client area
# is 5025 twips wide, whatever the screen's resolution.
e2e_px() { echo $(($1 * e2e_width / 5025)); }

# e2e_close_window TOOL WINDOW: sends WM_DELETE_WINDOW, as a close box does.
e2e_close_window() {
    "$1" "$2" || e2e_fail "could not send WM_DELETE_WINDOW to $2"
}
