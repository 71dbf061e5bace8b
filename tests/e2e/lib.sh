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
#
# The game's ticks fall on a grid of whole seconds from its load, which comes
# before its window shows. e2e_tick_grid finds that grid from what the window
# shows, however its pixels are read (xwd under X, grim under Wayland, a
# canvas in a browser): the caller names three functions of its own.
#
#   shot() { ...capture the window as NAME; end the test if it cannot... }
#   same() { ...status 0 if shots A and B are alike, 1 if not, 2 if unread... }
#   is()   { ...status 0 if shot NAME's pixel at twips X,Y shows COLOUR,
#            1 if not, 2 if it could not be read; COLOUR is red (255 0 0)
#            or blue (0 0 192)... }
#   until e2e_tick_grid shot same is; do   # 1: too late to see the 1 s tick
#       echo "$e2e_tick_grid_why; again" >&2   # ...start a new game...
#   done
#   # the game loaded between $e2e_load and $e2e_load_latest (e2e_now_ms)
#
# An optional fourth argument, WATCH_MS, keeps watching the ticks until
# WATCH_MS after load and narrows e2e_load_latest with each one seen.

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

# e2e_session_bus DIR: a private D-Bus session bus, its address in e2e_bus
# (not exported: the caller gives it to whom it is for); its errors into
# DIR/log.
e2e_session_bus() {
    local dir=$1 i
    : >"$dir/bus" # exists before the background job's redirect opens it
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$dir/bus" 2>>"$dir/log" &
    e2e_on_exit "kill $! 2>/dev/null; wait $! 2>/dev/null"
    for ((i = 0; i < 200; i++)); do
        e2e_bus=$(head -n 1 "$dir/bus")
        [ -n "$e2e_bus" ] && return 0
        sleep 0.05
    done
    e2e_fail "a private session bus did not start"
}

# e2e_ended PID: status 0 once process PID has ended, 1 if it still runs after
# 10 s.
e2e_ended() {
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# e2e_start_xvfb [SCREEN]: an Xvfb with a screen of SCREEN (default
# 1280x1024x24). Xvfb picks a free display itself (-displayfd) and writes its
# number once it accepts connections, so parallel tests never collide.
e2e_start_xvfb() {
    local dir pid i screen=${1:-1280x1024x24}
    dir=$(mktemp -d)
    e2e_on_exit "rm -rf '$dir'"
    : >"$dir/display" # exists before the background job's redirect opens it
    Xvfb -displayfd 3 -screen 0 "$screen" -dpi 96 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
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

# The game's colours, as the pixel readers (xwd.sh, wayland.sh) print them.
declare -A e2e_rgb=([red]="255 0 0" [blue]="0 0 192" [black]="0 0 0")
# e2e_is SHOT X Y COLOUR: true if the caller's `pixel SHOT X Y` (twips) shows
# that colour of the game's. A failed reading ends the test: it is never taken
# for "not that colour".
e2e_is() {
    local got
    got=$(pixel "$1" "$2" "$3") || e2e_fail "could not read $1 at $2,$3"
    [ "$got" = "${e2e_rgb[$4]}" ]
}

# e2e_close_window TOOL WINDOW: sends WM_DELETE_WINDOW, as a close box does.
e2e_close_window() {
    "$1" "$2" || e2e_fail "could not send WM_DELETE_WINDOW to $2"
}

# e2e_tick_grid SHOT SAME IS [WATCH_MS]: finds when the game loaded, as
# described at the top. The window stands still from its first paint until
# the first timer tick, 1 s after load, brings the left glove forward; the
# first change seen must be that tick and nothing else. A capture that does
# not show the change reads the window after the previous one started, and
# the capture that shows it ended after the tick: so the game loaded no later
# than 1 s before that end (e2e_load_latest), and no earlier than 1 s before
# the previous capture's start if it drew the tick at once (e2e_load; the
# earliest a script should expect a tick). e2e_load_slack is the difference.
# The shots e2e-grid-first (before the tick) and e2e-grid-tick (showing it)
# are left for the caller.
# Status 1, with the reason in e2e_tick_grid_why, when this call cannot see
# the 1 s tick alone: the window first showed after it, or the machine was
# too busy to capture it before the next. A window never painted, one that does not
# move, a first change other than the tick, or a failed capture or reading
# ends the test.
# e2e_tick_grid_tries SHOT SAME IS WATCH_MS RESTART: e2e_tick_grid on up to
# three games, calling RESTART (which must leave a new game running) after
# each that showed too late to tell; the third such game ends the test.
e2e_tick_grid_tries() {
    local attempt
    for attempt in 1 2 3; do
        e2e_tick_grid "$1" "$2" "$3" "$4" && return 0
        echo "attempt $attempt: $e2e_tick_grid_why; again" >&2
        ((attempt < 3)) || e2e_fail "three games in a row showed their window too late: $e2e_tick_grid_why"
        "$5"
    done
}

e2e_tick_grid() {
    local shot=$1 same=$2 is=$3 watch=${4:-0}
    local deadline started before seen k
    e2e_tick_grid_why=
    # _e2e_grid_is NAME X Y COLOUR: as the caller's, but a failed reading fails.
    _e2e_grid_is() {
        local status=0
        "$is" "$@" || status=$?
        ((status != 2)) || e2e_fail "could not read $1 at $2,$3"
        return "$status"
    }
    # _e2e_grid_same A B: as the caller's, but a failed comparison fails.
    _e2e_grid_same() {
        local status=0
        "$same" "$1" "$2" || status=$?
        ((status != 2)) || e2e_fail "could not compare $1 with $2"
        return "$status"
    }

    # The first paint: a busy machine may take many seconds over start-up.
    deadline=$(($(e2e_now_ms) + 30000))
    while :; do
        before=$(e2e_now_ms)
        "$shot" e2e-grid-first || e2e_fail "could not capture the window"
        _e2e_grid_is e2e-grid-first 75 75 blue && break
        (($(e2e_now_ms) < deadline)) || e2e_fail "the window was not painted within 30 s"
        sleep 0.02
    done
    if _e2e_grid_is e2e-grid-first 2685 1747 red; then
        e2e_tick_grid_why="the left glove was already forward when the window was first seen"
        return 1
    fi

    deadline=$(($(e2e_now_ms) + 10000))
    while :; do
        started=$(e2e_now_ms)
        "$shot" e2e-grid-tick || e2e_fail "could not capture the window"
        seen=$(e2e_now_ms)
        _e2e_grid_same e2e-grid-first e2e-grid-tick || break
        ((seen < deadline)) || e2e_fail "the window did not change within 10 s of its first paint"
        before=$started
        sleep 0.01
    done
    # Captures two seconds or more apart may have let three ticks by: the
    # picture no longer tells which came first. (Within two seconds the
    # tick at 2 s shows the left punch's flash, looked for below.)
    if ((seen - before >= 2000)); then
        e2e_tick_grid_why="captures $((seen - before)) ms apart may hold more than the tick at 1 s"
        return 1
    fi
    _e2e_grid_is e2e-grid-tick 2685 1747 red \
        || e2e_fail "the window's first change was not the tick at 1 s: the left glove did not come forward"
    # The tick at 2 s came too: captures more than a second apart, or a game
    # held up past 2 s, which runs both ticks before it draws again.
    if _e2e_grid_is e2e-grid-tick 1700 1867 red; then
        e2e_tick_grid_why="the first change seen held the ticks at 1 s and 2 s"
        return 1
    fi
    e2e_load=$((before - 1000))
    e2e_load_latest=$((seen - 1000))

    # Each later tick seen, the k-th, came no earlier than k s after load.
    local last=e2e-grid-tick next=e2e-grid-a
    while (($(e2e_now_ms) - e2e_load_latest < watch)); do
        "$shot" "$next" || e2e_fail "could not capture the window"
        seen=$(e2e_now_ms)
        if ! _e2e_grid_same "$last" "$next"; then
            k=$(((seen - e2e_load_latest + 500) / 1000))
            ((seen - 1000 * k >= e2e_load_latest)) || e2e_load_latest=$((seen - 1000 * k))
            last=$next
            [ "$last" = e2e-grid-a ] && next=e2e-grid-b || next=e2e-grid-a
        fi
        sleep 0.01
    done
    ((e2e_load <= e2e_load_latest)) || e2e_load=$e2e_load_latest
    e2e_load_slack=$((e2e_load_latest - e2e_load))
}
