# Shared helpers for end-to-end tests that run the game under GNOME's
# compositor, mutter, headless as GNOME's own tests run it (one virtual
# monitor, 1280x1024 at scale 1, software rendering), driven through mutter's
# own D-Bus interfaces by mutter_remote.py: the pointer through
# org.gnome.Mutter.RemoteDesktop, the pixels through org.gnome.Mutter.ScreenCast
# and PipeWire. Source it after lib.sh, sound_server.sh and wayland.sh, whose
# cleanups, PipeWire, pointer commands (wl_pointer, wl_pointer_done,
# wl_pointer_to) and PPM readers (wl_pixel, wl_same_region) it uses:
#
#   mt_start_mutter                # exports WAYLAND_DISPLAY and the session bus
#   QT_QPA_PLATFORM=wayland "$parry" &
#   mt_find_window                 # wl_x wl_y wl_w wl_h: its client area
#   wl_pointer move 500 400; wl_pointer click; wl_pointer_done
#   mt_shot shot.ppm               # the client area
#
# wl_pointer_done returns once mutter has taken every event, not once it has
# handled them: it handles queued events at its next frame, and merges the
# motions queued by then into one. A pointer that enters a window with two
# moves in a row may thus reach it as one wl_pointer.enter, which carries no
# time: a test that needs a stamped motion starts from within the window.
#
# mutter has no screenshot call of its own (that is GNOME Shell's), and no
# protocol a client could press with: its screen cast and remote-desktop
# sessions are how GNOME's remote desktop sees and presses.

# mt_start_mutter: PipeWire (with WirePlumber, which links the screen cast's
# stream to its reader), a session bus, and mutter on them, in a private
# runtime and configuration directory with GSettings' defaults (GNOME's own:
# no setting of the machine's or a user's reaches the test); then
# mutter_remote.py on one remote-desktop session for the whole test.
mt_start_mutter() {
    local dir i bus pid
    command -v mutter >/dev/null || e2e_fail "mutter is not installed"
    e2e_start_pipewire
    dir=$(mktemp -d)
    chmod 700 "$dir"
    mkdir -m 700 "$dir/runtime" "$dir/config"
    e2e_on_exit "rm -rf '$dir'"
    : >"$dir/bus" # exists before the background job's redirect opens it
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$dir/bus" 2>>"$dir/log" &
    e2e_on_exit "kill $! 2>/dev/null; wait $! 2>/dev/null"
    for ((i = 0; i < 200; i++)); do
        bus=$(head -n 1 "$dir/bus")
        [ -n "$bus" ] && break
        sleep 0.05
    done
    [ -n "$bus" ] || e2e_fail "the session bus for mutter did not start"
    export DBUS_SESSION_BUS_ADDRESS=$bus
    # In a session of its own: ended, mutter signals its whole process group,
    # which would otherwise take this script's cleanups with it.
    setsid env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
        GSETTINGS_BACKEND=memory mutter --headless --wayland --no-x11 --virtual-monitor 1280x1024 \
        --wayland-display=wayland-mutter >>"$dir/log" 2>&1 &
    pid=$!
    mt_mutter_log=$dir/log
    # SIGKILL: mutter 43 asked to end with its remote-desktop session just
    # gone may spin in its shutdown for good (seen here, with its main thread
    # in a signal handler under g_object_unref), and nothing of its own needs
    # saving.
    e2e_on_exit "kill -KILL $pid 2>/dev/null; wait $pid 2>/dev/null"
    for ((i = 0; i < 600; i++)); do
        [ -S "$dir/runtime/wayland-mutter" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$dir/log" >&2; e2e_fail "mutter did not start"; }
        sleep 0.1
    done
    [ -S "$dir/runtime/wayland-mutter" ] || { cat "$dir/log" >&2; e2e_fail "mutter made no socket within 60 s"; }
    export WAYLAND_DISPLAY="$dir/runtime/wayland-mutter"
    unset DISPLAY

    mkfifo "$dir/in" "$dir/out"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/mutter_remote.py" Meta-0 <"$dir/in" >"$dir/out" 2>>"$dir/log" &
    pid=$!
    exec 7>"$dir/in" 8<"$dir/out"
    e2e_on_exit "exec 7>&- 8<&-; kill $pid 2>/dev/null"
    local answer
    read -r -t 90 answer <&8 && [ "$answer" = ok ] \
        || { cat "$dir/log" >&2; e2e_fail "no remote-desktop session with a screen cast of mutter within 90 s"; }
    # mutter makes the session's pointer on its first event, and only then
    # offers clients a pointer: made now, every game binds it at its start.
    wl_pointer move 0 0
    wl_pointer_done
}

# mt_ask COMMAND...: sends a command that has an answer and prints it.
mt_ask() {
    local answer
    echo "$*" >&7 || e2e_fail "mutter_remote.py is gone"
    read -r -t 30 answer <&8 || { cat "$mt_mutter_log" >&2; e2e_fail "mutter_remote.py stopped answering"; }
    echo "$answer"
}

# mt_shot FILE [X Y W H]: the area given (monitor pixels) of the newest
# frame, or the game's client area, found anew in it (mutter may move a window
# while it maps it), as a binary PPM; wl_x and wl_y follow the client area.
# Status 2 if it failed.
mt_shot() {
    local answer
    if (($# > 1)); then
        answer=$(mt_ask shot "$@")
        [ "$answer" = ok ] && wl_ppm_header "$1" || return 2
    else
        answer=$(mt_ask window "$1" "$wl_w" "$wl_h")
        [[ "$answer" =~ ^ok\ ([0-9]+)\ ([0-9]+)$ ]] || return 2
        wl_x=${BASH_REMATCH[1]} wl_y=${BASH_REMATCH[2]}
        wl_ppm_header "$1" || return 2
    fi
}

# mt_find_window: sets wl_x, wl_y, wl_w and wl_h to the client area of the
# game's window, in monitor pixels, once it shows, waiting up to 30 s: a busy
# machine may take many seconds to start the game. The client area is the
# box of the scene's blue (0,0,192) in rows that hold a hundred such pixels or
# more: the window's icon in the title bar holds the blue too, but fewer.
mt_find_window() {
    local box i
    for ((i = 0; i < 300; i++)); do
        box=$(mt_ask find 0 0 192 100)
        [ "$box" != "box none" ] && break
        sleep 0.1
    done
    [ "$box" != "box none" ] || e2e_fail "no window of the scene's blue within 30 s"
    [[ "$box" =~ ^box\ ([0-9]+)\ ([0-9]+)\ ([0-9]+)\ ([0-9]+)$ ]] || e2e_fail "mutter_remote.py answered '$box'"
    wl_x=${BASH_REMATCH[1]} wl_y=${BASH_REMATCH[2]}
    wl_w=$((BASH_REMATCH[3] - wl_x)) wl_h=$((BASH_REMATCH[4] - wl_y))
    e2e_width=$wl_w # for e2e_px
}

# mt_window_gone: status 0 once no window of the scene's blue shows, 1 if one
# still does after 10 s.
mt_window_gone() {
    local i
    for ((i = 0; i < 100; i++)); do
        [ "$(mt_ask find 0 0 192 100)" = "box none" ] && return 0
        sleep 0.1
    done
    return 1
}
