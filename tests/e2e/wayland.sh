# Shared helpers for end-to-end tests that run the game under a private
# headless Wayland compositor (sway on wlroots' headless backend, one
# 1280x1024 output, no borders or title bars). Source it after lib.sh, whose
# cleanups it uses:
#
#   source "$here/lib.sh"; source "$here/wayland.sh"
#   wl_start_sway                        # exports WAYLAND_DISPLAY and SWAYSOCK,
#                                        # unsets DISPLAY; sway's pid in wl_sway_pid
#   QT_QPA_PLATFORM=wayland "$parry" &   # the game on Qt's Wayland plugin
#   wl_find_window                       # wl_x wl_y wl_w wl_h: its client area
#   wl_start_pointer "$virtual_pointer"  # one pointer for the whole test
#   wl_pointer move 500 400; wl_pointer click; wl_pointer_done
#   wl_capture shot.ppm                  # the client area, through grim
#   rgb=$(wl_pixel shot.ppm 10 10) || e2e_fail "could not read shot.ppm"
#
# As in xwd.sh, status 2 from a pixel function always means "could not read"
# and must never be taken for an answer.

# Sway 1.7 will not run as root, so it runs as nobody in a runtime directory
# of its own; clients running as root still reach its sockets. WAYLAND_DISPLAY
# holds the socket's whole path, so the clients keep their own runtime
# directory.
wl_start_sway() {
    local dir pid i as=()
    dir=$(mktemp -d)
    e2e_on_exit "rm -rf '$dir'"
    printf '%s\n' 'output HEADLESS-1 resolution 1280x1024 position 0 0' 'xwayland disable' \
        'default_border none' 'default_floating_border none' >"$dir/sway.conf"
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody:nogroup "$dir"
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    chmod 700 "$dir"
    (cd "$dir" && exec env -u WAYLAND_DISPLAY -u DISPLAY XDG_RUNTIME_DIR="$dir" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as[@]}" sway -c "$dir/sway.conf") >"$dir.log" 2>&1 &
    pid=$!
    wl_sway_pid=$pid # for a caller that stops it early
    e2e_on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -f '$dir.log'"
    for ((i = 0; i < 200; i++)); do
        SWAYSOCK=$(ls "$dir"/sway-ipc.*.sock 2>/dev/null | head -n 1) || true
        [ -S "$dir/wayland-1" ] && [ -n "$SWAYSOCK" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$dir.log" >&2; e2e_fail "sway did not start"; }
        sleep 0.1
    done
    [ -n "$SWAYSOCK" ] && [ -S "$dir/wayland-1" ] || { cat "$dir.log" >&2; e2e_fail "sway made no sockets within 20 s"; }
    export SWAYSOCK WAYLAND_DISPLAY="$dir/wayland-1"
    unset DISPLAY
    swaymsg -t get_outputs >/dev/null || e2e_fail "sway does not answer on $SWAYSOCK"
}

# wl_find_window [APP_ID]: sets wl_x, wl_y, wl_w and wl_h to the client area,
# in output pixels, of the visible window with APP_ID (default parry),
# waiting up to 30 s for it: a busy machine may take many seconds to start
# the game. With no borders the tree's rect plus window_rect is the client
# area. Sway centres a floating window, at half a pixel when the output and
# the window differ by an odd number, and the tree rounds that away: the
# window is first moved to whole pixels, so the tree and the drawing agree.
wl_find_window() {
    local app_id=${1:-parry} area i
    for ((i = 0; i < 300; i++)); do
        area=$(wl_client_area "$app_id") || true
        if [ -n "$area" ]; then
            [ "${area%% *}" = 64 ] && break
            # A window may first show tiled, before its size hints float it.
            swaymsg "[app_id=\"$app_id\"] move absolute position 64 64" >/dev/null 2>&1 || true
        fi
        sleep 0.1
    done
    [ -n "$area" ] || e2e_fail "no visible window with app_id '$app_id' within 30 s"
    [ "${area%% *}" = 64 ] || e2e_fail "the window did not float to 64,64: $area"
    read -r wl_x wl_y wl_w wl_h <<<"$area"
    e2e_width=$wl_w # for e2e_px
}
wl_client_area() {
    swaymsg -t get_tree 2>/dev/null | jq -r --arg id "$1" \
        'first(.. | objects | select(.app_id? == $id and .visible == true and .type == "floating_con")
               | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)")'
}

# wl_window_node [APP_ID]: the window's node of the tree, as JSON.
wl_window_node() {
    swaymsg -t get_tree | jq --arg id "${1:-parry}" 'first(.. | objects | select(.app_id? == $id))'
}

# wl_start_pointer TOOL: starts the virtual_pointer tool built next to the
# game on one pointer for the whole test; wl_pointer sends it a command,
# wl_pointer_done returns once the compositor has handled every one so far.
wl_start_pointer() {
    local fifos
    fifos=$(mktemp -d)
    e2e_on_exit "rm -rf '$fifos'"
    mkfifo "$fifos/in" "$fifos/out"
    "$1" 1280 1024 <"$fifos/in" >"$fifos/out" &
    local pid=$!
    exec 7>"$fifos/in" 8<"$fifos/out"
    e2e_on_exit "exec 7>&- 8<&-; kill $pid 2>/dev/null"
    wl_pointer_done
}
wl_pointer() { echo "$*" >&7 || e2e_fail "the virtual pointer is gone"; }
wl_pointer_done() {
    local answer
    echo sync >&7 || e2e_fail "the virtual pointer is gone"
    read -r -t 10 answer <&8 && [ "$answer" = ok ] || e2e_fail "the virtual pointer stopped answering"
}
# wl_pointer_to X Y: the pointer to X,Y of the client area (pixels).
wl_pointer_to() { wl_pointer move $((wl_x + $1)) $((wl_y + $2)); }

# wl_capture FILE: the client area as a binary PPM, through the compositor's
# screencopy. Status 2 when grim fails or leaves anything but a whole picture
# of the area.
wl_capture() {
    grim -g "$wl_x,$wl_y ${wl_w}x$wl_h" -t ppm "$1" 2>/dev/null && wl_ppm_header "$1" || return 2
    ((wl_ppm_width == wl_w && wl_ppm_height == wl_h)) || return 2
}

# Reads FILE's header into wl_ppm_width, wl_ppm_height and wl_ppm_data (the
# offset of the pixels). Status 2 unless FILE is a whole 8-bit P6 picture.
wl_ppm_header() {
    local magic w h max size
    # grim writes "P6\nW H\n255\n": three lines, no comments.
    { read -r magic && read -r w h && read -r max; } <"$1" 2>/dev/null || return 2
    [ "$magic" = P6 ] && [ "$max" = 255 ] && [[ "$w" =~ ^[0-9]+$ && "$h" =~ ^[0-9]+$ ]] || return 2
    wl_ppm_width=$w wl_ppm_height=$h
    wl_ppm_data=$((${#magic} + ${#w} + ${#h} + ${#max} + 4))
    size=$(stat -c %s "$1") || return 2
    ((size == wl_ppm_data + 3 * w * h)) || return 2
}

# wl_pixel FILE X Y: prints "R G B" of the pixel at X,Y. Status 2 if FILE
# cannot be read or the point is outside it.
wl_pixel() {
    wl_ppm_header "$1" || return 2
    (($2 >= 0 && $2 < wl_ppm_width && $3 >= 0 && $3 < wl_ppm_height)) || return 2
    local rgb
    rgb=$(od -A n -t u1 -v -j $((wl_ppm_data + 3 * ($3 * wl_ppm_width + $2))) -N 3 "$1") || return 2
    set -- $rgb
    [ $# -eq 3 ] || return 2
    echo "$1 $2 $3"
}

# wl_same_region A B X Y W H: status 0 if the two pictures agree on the
# region, 1 if they differ, 2 if either cannot be read or the region is not
# inside both.
wl_same_region() {
    local a=$1 b=$2 x=$3 y=$4 w=$5 h=$6 row off
    wl_ppm_header "$b" || return 2
    local bw=$wl_ppm_width bh=$wl_ppm_height bdata=$wl_ppm_data
    wl_ppm_header "$a" || return 2
    ((bw == wl_ppm_width && bh == wl_ppm_height && bdata == wl_ppm_data)) || return 2
    ((x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= bw && y + h <= bh)) || return 2
    for ((row = y; row < y + h; row++)); do
        off=$((wl_ppm_data + 3 * (row * bw + x)))
        cmp -s -n $((3 * w)) -i "$off:$off" "$a" "$b" || { (($? == 1)) && return 1 || return 2; }
    done
    return 0
}
