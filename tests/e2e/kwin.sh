# Shared helpers for end-to-end tests that run the game under KDE Plasma's
# compositor, KWin, nested in a private headless sway (wayland.sh) whose one
# 1280x1024 output shows KWin's screen whole, driven by kwin_remote.py: the
# pixels through grim from sway, the pointer through KWin's fake-input
# protocol. Source it after lib.sh, wayland.sh and remote_screen.sh:
#
#   kw_start_kwin VIRTUAL_POINTER         # exports WAYLAND_DISPLAY and the bus
#   QT_QPA_PLATFORM=wayland "$parry" &
#   rs_find_window                        # wl_x wl_y wl_w wl_h: its client area
#   wl_pointer move 500 400; wl_pointer click; wl_pointer_done
#   rs_shot shot.ppm                      # the client area
#
# KWin draws the title bar itself (server-side decorations, which Qt takes):
# Breeze's, from kwin-style-breeze. Nested, not on KWin's own virtual
# backend: there, without a GPU, KWin 6 composites with QPainter, and its
# screenshot interface needs OpenGL. No pointer ever moves on sway (KWin
# 5.27 aborts when its host's pointer moves), only KWin's fake one.

# kw_start_kwin VIRTUAL_POINTER: a headless sway, a session bus, and KWin on
# both, in a private runtime and configuration directory (KWin's defaults: no
# setting of the machine's or a user's reaches the test); then kwin_remote.py
# for the whole test, pressing through VIRTUAL_POINTER.
kw_start_kwin() {
    local pointer=$1 dir i pid
    command -v kwin_wayland >/dev/null || e2e_fail "KWin (kwin-wayland) is not installed"
    dir=$(mktemp -d)
    chmod 700 "$dir"
    mkdir -m 700 "$dir/runtime" "$dir/config"
    e2e_on_exit "rm -rf '$dir'"
    wl_start_sway
    e2e_session_bus "$dir"
    export DBUS_SESSION_BUS_ADDRESS=$e2e_bus
    # Debian 12's kwin_wayland carries a file capability (cap_sys_resource),
    # and exec fails where the machine's bounding set lacks it (containers):
    # a copy has none.
    cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
    # In a session of its own, so that no signal of its reaches this script.
    setsid env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
        KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
        "$dir/kwin_wayland" --wayland-display "$WAYLAND_DISPLAY" --width 1280 --height 1024 --socket wayland-kwin \
        --no-lockscreen --no-global-shortcuts >>"$dir/log" 2>&1 &
    pid=$!
    e2e_on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
    for ((i = 0; i < 600; i++)); do
        [ -S "$dir/runtime/wayland-kwin" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$dir/log" >&2; e2e_fail "KWin did not start"; }
        sleep 0.1
    done
    [ -S "$dir/runtime/wayland-kwin" ] || { cat "$dir/log" >&2; e2e_fail "KWin made no socket within 60 s"; }
    local host=$WAYLAND_DISPLAY
    export WAYLAND_DISPLAY="$dir/runtime/wayland-kwin"
    rs_start "$dir/log" "no pointer in KWin" \
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/kwin_remote.py" "$pointer" 1280 1024 "$host"
}
