# Shared helpers for end-to-end tests that run the game under KDE Plasma's
# compositor, KWin, headless on its virtual backend (one 1280x1024 screen,
# composited with OpenGL on Mesa's software renderer), driven by
# kwin_remote.py: the pixels through KWin's ScreenShot2 D-Bus interface, the
# pointer through KWin's fake-input protocol. Source it after lib.sh,
# wayland.sh and remote_screen.sh:
#
#   kw_start_kwin VIRTUAL_POINTER [SCALE]  # exports WAYLAND_DISPLAY and the bus
#   QT_QPA_PLATFORM=wayland "$parry" &
#   rs_find_window                        # wl_x wl_y wl_w wl_h: its client area
#   wl_pointer move 500 400; wl_pointer click; wl_pointer_done
#   rs_shot shot.ppm                      # the client area
#
# KWin draws the title bar itself (server-side decorations, which Qt takes):
# Breeze's, from kwin-style-breeze.

# kw_start_kwin VIRTUAL_POINTER [SCALE]: a session bus and KWin on it, in a
# private runtime and configuration directory (KWin's defaults: no setting of
# the machine's or a user's reaches the test), its screen at SCALE (default
# 1); then kwin_remote.py for the whole test, pressing through
# VIRTUAL_POINTER.
kw_start_kwin() {
    local pointer=$1 scale=${2:-1} dir i pid
    command -v kwin_wayland >/dev/null || e2e_fail "KWin (kwin-wayland) is not installed"
    dir=$(mktemp -d)
    chmod 700 "$dir"
    mkdir -m 700 "$dir/runtime" "$dir/config"
    e2e_on_exit "rm -rf '$dir'"
    rs_session_bus "$dir"
    # Debian 12's kwin_wayland carries a file capability (cap_sys_resource),
    # and exec fails where the machine's bounding set lacks it (containers):
    # a copy has none.
    cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
    # In a session of its own, so that no signal of its reaches this script.
    setsid env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
        KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
        "$dir/kwin_wayland" --virtual --width 1280 --height 1024 --scale "$scale" --socket wayland-kwin \
        --no-lockscreen --no-global-shortcuts >>"$dir/log" 2>&1 &
    pid=$!
    e2e_on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
    for ((i = 0; i < 600; i++)); do
        [ -S "$dir/runtime/wayland-kwin" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$dir/log" >&2; e2e_fail "KWin did not start"; }
        sleep 0.1
    done
    [ -S "$dir/runtime/wayland-kwin" ] || { cat "$dir/log" >&2; e2e_fail "KWin made no socket within 60 s"; }
    export WAYLAND_DISPLAY="$dir/runtime/wayland-kwin"
    unset DISPLAY
    rs_start "$dir/log" "no screenshot of KWin's screen" \
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/kwin_remote.py" "$pointer" 1280 1024 "$scale"
}
