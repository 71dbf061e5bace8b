# Pixels of a window, read from an xwd dump (x11-apps) with od and cmp alone.
# Source it; needs DISPLAY set. Handles the 32-bit pixels of a 24-bit screen.
#
# Every function answers through its status, and status 2 always means
# "could not read": no dump, a short or damaged one, dumps of different sizes,
# a point outside the window. A caller must tell 2 apart from the answers 0
# and 1, never take it for one of them: `xwd_same_region ... && fail` would
# pass a test on a failed capture as if the window had changed. For example:
#
#   status=0; xwd_same_region a.xwd b.xwd 0 0 10 10 || status=$?
#   ((status != 2)) || e2e_fail "could not read the dumps"
#   ((status == 1)) && echo "changed"
#
# and `rgb=$(xwd_pixel ...) || e2e_fail ...` before comparing a colour.

# xwd_capture WINDOW_ID FILE: dumps the window's client area. Status 2 when
# xwd fails or leaves anything but a whole dump (the window gone, say).
xwd_capture() {
    xwd -silent -id "$1" >"$2" && xwd_header "$2" || return 2
}

# Reads FILE's header into xwd_width, xwd_height, xwd_data (the offset of the
# pixels), xwd_stride, xwd_lsb (1 if pixels are little-endian) and xwd_masks.
# Status 2 unless FILE is a whole dump with 32-bit pixels.
xwd_header() {
    local -a b f=()
    local i size
    # 25 big-endian 32-bit fields, whatever the machine's byte order.
    b=($(od -A n -t u1 -v -N 100 "$1" 2>/dev/null))
    [ ${#b[@]} -eq 100 ] || { echo "xwd: $1 is not an xwd dump" >&2; return 2; }
    for ((i = 0; i < 25; i++)); do
        f[i]=$(((b[4 * i] << 24) | (b[4 * i + 1] << 16) | (b[4 * i + 2] << 8) | b[4 * i + 3]))
    done
    [ "${f[11]}" -eq 32 ] || { echo "xwd: ${f[11]} bits per pixel unsupported" >&2; return 2; }
    xwd_width=${f[4]} xwd_height=${f[5]} xwd_stride=${f[12]}
    xwd_data=$((f[0] + 12 * f[19])) # the header, then 12 bytes per colour
    xwd_lsb=$((f[7] == 0 ? 1 : 0))
    xwd_masks=("${f[14]}" "${f[15]}" "${f[16]}")
    size=$(stat -c %s "$1")
    ((size >= xwd_data + xwd_height * xwd_stride)) \
        || { echo "xwd: $1 holds $size bytes, short of its ${xwd_width}x$xwd_height pixels" >&2; return 2; }
}

# xwd_pixel FILE X Y: prints "R G B" (0 to 255) of the pixel at X,Y.
xwd_pixel() {
    local file=$1 x=$2 y=$3
    xwd_header "$file" || return 2
    ((x >= 0 && x < xwd_width && y >= 0 && y < xwd_height)) \
        || { echo "xwd: $x,$y outside ${xwd_width}x$xwd_height" >&2; return 2; }
    local -a b
    b=($(od -A n -t u1 -v -j $((xwd_data + y * xwd_stride + 4 * x)) -N 4 "$file"))
    [ ${#b[@]} -eq 4 ] || return 2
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

# xwd_region_hex FILE X Y WIDTH HEIGHT: the rectangle's pixels as hex text,
# one line a row; xwd_header FILE must have been read.
xwd_region_hex() {
    od -A n -v -t x1 -w"$xwd_stride" -j $((xwd_data + $3 * xwd_stride)) -N $(($5 * xwd_stride)) "$1" |
        awk -v from=$((12 * $2 + 1)) -v len=$((12 * $4)) '{ print substr($0, from, len) }'
}

# xwd_same_region FILE1 FILE2 X Y WIDTH HEIGHT: status 0 if both dumps (of
# the same window) hold the same pixels in that rectangle, 1 if they differ,
# 2 if either cannot be read or they are not dumps of one size.
xwd_same_region() {
    local a=$1 b=$2 x=$3 y=$4 w=$5 h=$6 pixels_a pixels_b
    xwd_header "$b" || return 2
    local size_b="$xwd_width $xwd_height $xwd_stride $xwd_data"
    xwd_header "$a" || return 2
    [ "$xwd_width $xwd_height $xwd_stride $xwd_data" = "$size_b" ] \
        || { echo "xwd: $a and $b are dumps of different sizes" >&2; return 2; }
    ((x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= xwd_width && y + h <= xwd_height)) \
        || { echo "xwd: region $x,$y ${w}x$h outside ${xwd_width}x$xwd_height" >&2; return 2; }
    pixels_a=$(xwd_region_hex "$a" "$x" "$y" "$w" "$h")
    pixels_b=$(xwd_region_hex "$b" "$x" "$y" "$w" "$h")
    # h rows of 12 characters a pixel, or the read fell short.
    local whole=$((h * (12 * w + 1) - 1))
    [ ${#pixels_a} -eq "$whole" ] && [ ${#pixels_b} -eq "$whole" ] \
        || { echo "xwd: could not read the region of $a or $b" >&2; return 2; }
    [ "$pixels_a" = "$pixels_b" ] || return 1
}
