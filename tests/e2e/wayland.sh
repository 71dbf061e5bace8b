# Shared helpers for end-to-end tests that run the game under a private
# headless Wayland compositor (sway on wlroots' headless backend, one
# 1280x1024 output, no borders or title bars). Source it after lib.sh, whose
# cleanups it uses:
#
#   source "$here/lib.sh"; source "$here/wayland.sh"
#   wl_start_sway [SCALE]                # exports WAYLAND_DISPLAY and SWAYSOCK,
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
# With SCALE (1.25, 1.5, 2) the output scales by it, as a desktop at 125 % or
# 150 % does, and is 1200x960 pixels: 960x768, 800x640 or 600x480 logical
# pixels, all whole, so grim copies the output's pixels one for one. (Of a
# 1280x1024 output at 1.5, 853x682 logical pixels, grim makes a 1280x1023
# picture by resampling, which blends every edge itself.) wl_scale holds the
# scale, wl_output the output's size in pixels, for the pointer.
wl_start_sway() {
    local dir pid i as=() output='output HEADLESS-1 resolution 1280x1024 position 0 0'
    wl_scale=${1:-1} wl_output="1280 1024"
    [ "$wl_scale" = 1 ] || output="output HEADLESS-1 resolution 1200x960 position 0 0 scale $wl_scale" wl_output="1200 960"
    dir=$(mktemp -d)
    e2e_on_exit "rm -rf '$dir'"
    printf '%s\n' "$output" 'xwayland disable' \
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
    [ "$wl_scale" = 1 ] || wl_scaled_area
}

# With an output scale, the tree's logical pixels become the output's: the
# window stands at 64,64, whole output pixels at each scale, and wl_w and
# wl_h grow to whole output pixels, so the capture may hold a column and row
# beyond a window whose scaled size is not whole. wl_grim_geometry is the
# logical area grim is asked for, wl_logical_size the tree's width and height.
wl_scaled_area() {
    local lw lh q
    q=$(wl_quarters "$wl_scale")
    wl_logical_size="$wl_w $wl_h"
    lw=$(wl_whole_length "$wl_w") lh=$(wl_whole_length "$wl_h")
    wl_grim_geometry="$wl_x,$wl_y ${lw}x$lh"
    wl_x=$((wl_x * q / 4)) wl_y=$((wl_y * q / 4)) wl_w=$((lw * q / 4)) wl_h=$((lh * q / 4))
    wl_scaled_px "$wl_scale"
}
wl_client_area() {
    swaymsg -t get_tree 2>/dev/null | jq -r --arg id "$1" \
        'first(.. | objects | select(.app_id? == $id and .visible == true and .type == "floating_con")
               | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)")'
}
# wl_whole_length LOGICAL: the smallest length from LOGICAL on that spans
# whole output pixels at wl_scale.
wl_whole_length() {
    local n=$1 q
    q=$(wl_quarters "$wl_scale")
    while ((n * q % 4)); do n=$((n + 1)); done
    echo "$n"
}

# wl_quarters SCALE: the scale in quarters (1.25 is 5): the scales tried are
# all whole quarters, so pixels follow in shell arithmetic, which a capture
# loop can afford where it could not afford a process a call.
wl_quarters() { awk -v s="$1" 'BEGIN { q = s * 4; if (q != int(q)) exit 1; print q }' || e2e_fail "scale $1 is no whole quarter"; }

# wl_scaled_px SCALE: e2e_px from here on scales twips by SCALE itself, not
# by the client area's width, which may be a pixel more than the scene's.
wl_scaled_px() {
    wl_px_quarters=$(wl_quarters "$1")
    e2e_px() { echo $(($1 * wl_px_quarters / 60)); }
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
    "$1" $wl_output <"$fifos/in" >"$fifos/out" &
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
# wl_pointer_to X Y [QX QY]: the pointer to X,Y of the client area (pixels),
# at its centre or QX,QY quarters of a pixel into it.
wl_pointer_to() { wl_pointer move $((wl_x + $1)) $((wl_y + $2)) "${@:3}"; }

# wl_capture FILE: the client area as a binary PPM, through the compositor's
# screencopy. Status 2 when grim fails or leaves anything but a whole picture
# of the area.
wl_capture() {
    local scaled=()
    [ "$wl_scale" = 1 ] || scaled=(-s "$wl_scale")
    grim "${scaled[@]}" -g "${wl_grim_geometry:-$wl_x,$wl_y ${wl_w}x$wl_h}" -t ppm "$1" 2>/dev/null && wl_ppm_header "$1" \
        || return 2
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

# wl_off_colour FILE X0 Y0 X1 Y1: prints how many pixels of FILE's box from
# X0,Y0 to before X1,Y1 have none of the scene's five flat colours, and how
# many it has. Status 2 if FILE cannot be read or the box is not inside it.
wl_off_colour() {
    local file=$1 x0=$2 y0=$3 x1=$4 y1=$5
    wl_ppm_header "$file" || return 2
    ((x0 >= 0 && y0 >= 0 && x0 < x1 && y0 < y1 && x1 <= wl_ppm_width && y1 <= wl_ppm_height)) || return 2
    od -A n -t u1 -v -w3 -j $((wl_ppm_data + 3 * y0 * wl_ppm_width)) -N $((3 * (y1 - y0) * wl_ppm_width)) "$file" \
        | awk -v w="$wl_ppm_width" -v x0="$x0" -v x1="$x1" '
            BEGIN { split("0 0 192,255 0 0,192 255 255,224 224 224,0 0 0", flat, ",")
                    for (i in flat) ok[flat[i]] = 1 }
            { x = (NR - 1) % w }
            x >= x0 && x < x1 { n++; if (!(($1 " " $2 " " $3) in ok)) off++ }
            END { print off + 0, n + 0 }'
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

# --- Checks on the window's pictures, shared by the compositors' tests. Each
# test defines shot NAME (the window captured into $work/NAME.ppm), is and
# pixel, sets load to the game's load on e2e_now_ms's clock, and keeps the
# game's process in pid.
# same_region A B X Y W H (twips): true if the two shots agree there.
same_region() {
    local status=0
    wl_same_region "$work/$1.ppm" "$work/$2.ppm" "$(e2e_px "$3")" "$(e2e_px "$4")" "$(e2e_px "$5")" "$(e2e_px "$6")" \
        || status=$?
    ((status < 2)) || e2e_fail "could not compare $1 with $2"
    return "$status"
}
same_shot() {
    local status=0
    cmp -s "$work/$1.ppm" "$work/$2.ppm" || status=$?
    ((status < 2)) || e2e_fail "could not compare $1 with $2"
    return "$status"
}
# at MS: waits until MS after load.
at() {
    local wait=$((load + $1 - $(e2e_now_ms)))
    ((wait <= 0)) || sleep "$((wait / 1000)).$(printf '%03d' $((wait % 1000)))"
}
# edges NAME: sets left, top, right and bottom to the pixels of the red
# target drawn around the high-kick target's centre in shot NAME: the red run
# through the centre's row and column (the target sits on the blue
# background). One pass of od over the rows around it, quick enough to press
# the target within its second.
edges() {
    local cx cy box
    cx=$(e2e_px 3082) cy=$(e2e_px 2667)
    wl_ppm_header "$work/$1.ppm" || e2e_fail "could not read $1"
    # The rows within 40 of the centre's: the target is far smaller.
    local from=$((cy > 40 ? cy - 40 : 0))
    box=$(od -A n -t u1 -v -w3 -j $((wl_ppm_data + 3 * from * wl_ppm_width)) -N $((3 * 81 * wl_ppm_width)) \
        "$work/$1.ppm" | awk -v w="$wl_ppm_width" -v cx="$cx" -v cy="$cy" -v from="$from" '
        { i = NR - 1; x = i % w; y = from + int(i / w); red = ($1 == 255 && $2 == 0 && $3 == 0)
          if (y == cy) row[x] = red
          if (x == cx) col[y] = red }
        END {
            if (!row[cx]) exit 1
            for (l = cx; row[l - 1]; l--) {}
            for (r = cx; row[r + 1]; r++) {}
            for (t = cy; col[t - 1]; t--) {}
            for (b = cy; col[b + 1]; b++) {}
            print l, t, r, b }') || e2e_fail "$1: the high-kick target is not drawn at its centre"
    read -r left top right bottom <<<"$box"
}
# click_across_stall NAME TICK PRESS STOP CONT: the game ($pid) stopped
# (SIGSTOP) from STOP ms after the blow falling at TICK ms after load until
# CONT ms after it, and the pointer clicked PRESS ms after it. Status 1, with
# the reason in behind, when a press meant before the tick was only made
# after it: this script fell behind on a busy machine.
click_across_stall() {
    local name=$1 tick=$2 press=$3 stop=$4 cont=$5 done_at
    at $((tick + stop))
    kill -STOP "$pid"
    at $((tick + press))
    wl_pointer click
    wl_pointer_done
    done_at=$(($(e2e_now_ms) - load - tick))
    at $((tick + cont))
    kill -CONT "$pid"
    if ((press < 0 && done_at >= 0)); then
        behind="$name: the press meant for $press ms before the tick was only made by $done_at ms after it"
        return 1
    fi
}
# judge NAME TICK X Y PRESS_FROM_TICK STOP_FROM_TICK CONT_FROM_TICK FLASH_X
#       FLASH_Y NEXT_X NEXT_Y NEXT_COLOUR: the blow falling at TICK ms after
# load, pressed on pixel X,Y of the client area PRESS_FROM_TICK ms from it
# with the game stopped meanwhile (click_across_stall). The first capture,
# 1.7 s before the tick, must show the red flash of the blow 2 s before it
# (twips): so it came before the target did. A point the game shows only
# after the tick shows the blow's tick has run. Status 1, with the reason in
# behind, where this script fell behind the game.
judge() {
    local name=$1 tick=$2 tx=$3 ty=$4 press=$5 stop=$6 cont=$7 fx=$8 fy=$9 nx=${10} ny=${11} ncolour=${12}
    at $((tick - 1700))
    shot "$name-before"
    if ! is "$name-before" "$fx" "$fy" red; then
        behind="$name: captured at $(($(e2e_now_ms) - load)) ms, not while the blow before showed its flash"
        return 1
    fi
    # Motion while the game runs keeps its clock mapping fresh. Entering the
    # window is no motion on Wayland (wl_pointer.enter carries no time), so
    # the pointer moves beside the target first and then onto it.
    wl_pointer_to $((tx > 60 ? tx - 60 : 0)) "$ty"
    wl_pointer_done
    wl_pointer_to "$tx" "$ty"
    wl_pointer_done
    click_across_stall "$name" "$tick" "$press" "$stop" "$cont" || return 1
    until_shows "$name-after" $((tick + 2900)) "$nx" "$ny" "$ncolour"
}
# until_shows NAME UNTIL X Y COLOUR [X Y COLOUR]...: captures until each pixel
# (twips) shows its colour, failing past UNTIL ms after load.
until_shows() {
    local name=$1 until=$2 i ok
    shift 2
    while :; do
        shot "$name"
        ok=1
        for ((i = 1; i <= $#; i += 3)); do
            is "$name" "${!i}" "${@:i+1:1}" "${@:i+2:1}" || { ok=0; break; }
        done
        ((ok)) && return 0
        (($(e2e_now_ms) - load < until)) \
            || e2e_fail "by $until ms the game had not shown $3 at $1,$2: $(pixel "$name" "$1" "$2") (and ${*:4})"
        sleep 0.02
    done
}
