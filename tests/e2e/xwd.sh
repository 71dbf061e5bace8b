# Pixels of a window, read from an xwd dump (x11-apps) with od and cmp alone.
# Source it; needs DISPLAY set. Handles the 32-bit pixels of a 24-bit screen.

# xwd_capture WINDOW_ID FILE: dumps the window's client area.
xwd_capture() {
    xwd -silent -id "$1" >"$2"
}

# Reads FILE's header into xwd_width, xwd_height, xwd_data (the offset of the
# pixels), xwd_stride, xwd_lsb (1 if pixels are little-endian) and xwd_masks.
xwd_header() {
    local -a b f=()
    local i
    # 25 big-endian 32-bit fields, whatever the machine's byte order.
    b=($(od -A n -t u1 -v -N 100 "$1"))
    [ ${#b[@]} -eq 100 ] || { echo "xwd: $1 is not an xwd dump" >&2; return 1; }
    for ((i = 0; i < 25; i++)); do
        f[i]=$(((b[4 * i] << 24) | (b[4 * i + 1] << 16) | (b[4 * i + 2] << 8) | b[4 * i + 3]))
    done
    [ "${f[11]}" -eq 32 ] || { echo "xwd: ${f[11]} bits per pixel unsupported" >&2; return 1; }
    xwd_width=${f[4]} xwd_height=${f[5]} xwd_stride=${f[12]}
    xwd_data=$((f[0] + 12 * f[19])) # the header, then 12 bytes per colour
    xwd_lsb=$((f[7] == 0 ? 1 : 0))
    xwd_masks=("${f[14]}" "${f[15]}" "${f[16]}")
}

# xwd_pixel FILE X Y: prints "R G B" (0 to 255) of the pixel at X,Y.
xwd_pixel() {
    local file=$1 x=$2 y=$3
    xwd_header "$file" || return 1
    ((x >= 0 && x < xwd_width && y >= 0 && y < xwd_height)) \
        || { echo "xwd: $x,$y outside ${xwd_width}x$xwd_height" >&2; return 1; }
    local -a b
    b=($(od -A n -t u1 -v -j $((xwd_data + y * xwd_stride + 4 * x)) -N 4 "$file"))
    local value mask shift
    if ((xwd_lsb)); then
        value=$(((b[3] << 24) | (b[2] << 16) | (b[1] << 8) | b[0]))
    else
        value=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
    fi
    local -a rgb=()
    for mask in "${xwd_masks[@]}"; do
        shift=0
        while (((mask >> shift & 1) == 0)); do shift=$((shift + 1)); done
        rgb+=($(((value & mask) >> shift)))
    done
    echo "${rgb[@]}"
}

# xwd_same_region FILE1 FILE2 X Y WIDTH HEIGHT: true if both dumps (of the
# same window) hold the same pixels in that rectangle.
xwd_same_region() {
    local a=$1 b=$2 x=$3 y=$4 w=$5 h=$6 row offset
    xwd_header "$a" || return 2
    for ((row = y; row < y + h; row++)); do
        offset=$((xwd_data + row * xwd_stride + 4 * x))
        cmp -s -i "$offset:$offset" -n $((4 * w)) "$a" "$b" || return 1
    done
}
