# Shared helpers for end-to-end tests that run the game under GNOME's
# compositor, mutter, headless as GNOME's own tests run it (one virtual
# monitor, 1280x1024 at scale 1, software rendering), driven through mutter's
# own D-Bus interfaces by mutter_remote.py: the pointer through
# org.gnome.Mutter.RemoteDesktop, the pixels through org.gnome.Mutter.ScreenCast
# and PipeWire. Source it after lib.sh, sound_server.sh, wayland.sh and
# remote_screen.sh, whose cleanups, PipeWire, pointer commands (wl_pointer,
# wl_pointer_done, wl_pointer_to), PPM readers (wl_pixel, wl_same_region) and
# screen commands (rs_shot, rs_find_window) it uses:
#
#   mt_start_mutter                # exports WAYLAND_DISPLAY and the session bus
#   QT_QPA_PLATFORM=wayland "$parry" &
#   rs_find_window                 # wl_x wl_y wl_w wl_h: its client area
#   wl_pointer move 500 400; wl_pointer click; wl_pointer_done
#   rs_shot shot.ppm               # the client area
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

# mt_start_mutter [SCALE]: PipeWire (with WirePlumber, which links the screen
# cast's stream to its reader), a session bus, and mutter on them, in a
# private runtime and configuration directory with GSettings' defaults
# (GNOME's own: no setting of the machine's or a user's reaches the test);
# then mutter_remote.py on one remote-desktop session for the whole test.
# With SCALE (1.25, 1.5) the monitor is 1200x960, whose logical size is whole
# at those scales (mutter offers no other), and shows at SCALE with mutter's
# scale-monitor-framebuffer feature on, as GNOME's display settings turn it on
# for fractional scales.
mt_start_mutter() {
    local scale=${1:-1} monitor=1280x1024 settings=(GSETTINGS_BACKEND=memory) dir i pid
    command -v mutter >/dev/null || e2e_fail "mutter is not installed"
    e2e_start_pipewire
    dir=$(mktemp -d)
    chmod 700 "$dir"
    mkdir -m 700 "$dir/runtime" "$dir/config"
    e2e_on_exit "rm -rf '$dir'"
    e2e_session_bus "$dir"
    export DBUS_SESSION_BUS_ADDRESS=$e2e_bus
    if [ "$scale" != 1 ]; then
        monitor=1200x960
        mkdir -p "$dir/config/glib-2.0/settings"
        printf '%s\n' '[org/gnome/mutter]' "experimental-features=['scale-monitor-framebuffer']" \
            >"$dir/config/glib-2.0/settings/keyfile"
        settings=(GSETTINGS_BACKEND=keyfile)
    fi
    # In a session of its own: ended, mutter signals its whole process group,
    # which would otherwise take this script's cleanups with it.
    setsid env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
        "${settings[@]}" mutter --headless --wayland --no-x11 --virtual-monitor "$monitor" \
        --wayland-display=wayland-mutter >>"$dir/log" 2>&1 &
    pid=$!
    # SIGKILL: mutter 43 asked to end with its remote-desktop session just
    # gone may spin in its shutdown for good, and nothing of its own needs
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
    # The desktop portal, started by the bus when a client first asks it (Qt
    # 6.5 and later ask its Settings for GNOME's title-bar button layout),
    # with its GTK backend on mutter's display and GSettings' defaults, as in
    # a GNOME session.
    dbus-update-activation-environment WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$dir/runtime" \
        XDG_CONFIG_HOME="$dir/config" XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory 2>>"$dir/log" \
        || e2e_fail "could not set the session bus's environment for the desktop portal"

    rs_start "$dir/log" "no remote-desktop session with a screen cast of mutter" \
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/mutter_remote.py" Meta-0 "$scale"
    # mutter makes the session's pointer on its first event, and only then
    # offers clients a pointer: made now, every game binds it at its start.
    wl_pointer move 0 0
    wl_pointer_done
}
