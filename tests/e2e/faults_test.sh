#!/usr/bin/env bash
# The real game when its surroundings fail, under a private X server.
# Usage: faults_test.sh CASE PARRY CLOSE_WINDOW
#   no-font     no font of the wanted faces: the fallback still draws the
#               Cyrillic mood caption and the clock, exactly as with the
#               machine's usual fonts
#   sound-lost  the sound server goes away mid-game: the game plays on
#               silently, saying so in at most one line
#   close-beep  the window closed in the middle of a burst of beeps: the game
#               ends cleanly with status 0
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/lib.sh"
source "$here/sound_server.sh"
source "$here/xwd.sh"
case_name=$1
parry=$2
close_window=$3

work=$(mktemp -d)
e2e_on_exit "rm -rf '$work'"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" # as a desktop session has
e2e_start_xvfb

# start_game LOG: starts the game and sets pid and win.
start_game() {
    "$parry" 2>"$1" &
    pid=$!
    e2e_on_exit "kill $pid 2>/dev/null"
    win=$(e2e_find_window)
}

# close_game LOG: closes the window as its close box does; the game must end
# with status 0 within 10 s.
close_game() {
    local status=0 i
    e2e_close_window "$close_window" "$win"
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && e2e_fail "the game still runs 10 s after its window was closed"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$1" >&2; e2e_fail "the game ended with status $status"; }
}

# count_other FILE X Y WIDTH HEIGHT R G B: how many pixels of the rectangle
# differ from that colour.
count_other() {
    local file=$1 x=$2 y=$3 w=$4 h=$5 row
    xwd_header "$file" || return 1
    for ((row = y; row < y + h; row++)); do
        od -A n -t u1 -v -j $((xwd_data + row * xwd_stride + 4 * x)) -N $((4 * w)) "$file"
    done | awk -v lsb="$xwd_lsb" -v r="$6" -v g="$7" -v b="$8" '
        { for (i = 1; i <= NF; i++) byte[n++] = $i }
        END {
            for (p = 0; p < n; p += 4) {
                # 24-bit TrueColor: red, green, blue in the low three bytes.
                if (lsb) { pr = byte[p + 2]; pg = byte[p + 1]; pb = byte[p] }
                else     { pr = byte[p + 1]; pg = byte[p + 2]; pb = byte[p + 3] }
                if (pr != r || pg != g || pb != b) c++
            }
            print c + 0
        }'
}

# Label2 (the mood, red on dark blue) and Lab1 (the clock) in pixels.
mood=(8 96 81 17)
clock=(16 8 33 25)

# capture_after_first_clock LOG FILE: runs the game, captures the window once
# the clock shows 1, and closes it.
capture_after_first_clock() {
    start_game "$1"
    sleep 1.4
    xwd_capture "$win" "$2"
    close_game "$1"
}

no_font_case() {
    local fonts="$work/fonts" sans
    sans=$(fc-match -f '%{file}' 'DejaVu Sans:style=Book')
    [ -f "$sans" ] || e2e_fail "DejaVu Sans is not installed"
    capture_after_first_clock "$work/usual.log" "$work/usual.xwd"

    # The machine's font settings, but one font file only: the renderer's
    # fallback face. No other face, "MS Sans Serif" least of all, exists.
    mkdir -p "$fonts" "$work/cache"
    ln -s "$sans" "$fonts/"
    cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <dir>$fonts</dir>
  <cachedir>$work/cache</cachedir>
</fontconfig>
CONF
    [ "$(FONTCONFIG_FILE="$work/fonts.conf" fc-list | wc -l)" -eq 1 ] \
        || e2e_fail "the private font configuration knows more than one font"
    [ "$(FONTCONFIG_FILE="$work/fonts.conf" fc-match -f '%{family}' 'MS Sans Serif')" = "DejaVu Sans" ] \
        || e2e_fail "the private font configuration does not hold"
    FONTCONFIG_FILE="$work/fonts.conf" capture_after_first_clock "$work/bare.log" "$work/bare.xwd"

    local ink
    ink=$(count_other "$work/bare.xwd" "${mood[@]}" 0 0 192)
    ((ink >= 60)) || e2e_fail "the mood caption shows only $ink pixels of ink"
    xwd_same_region "$work/usual.xwd" "$work/bare.xwd" "${mood[@]}" \
        || e2e_fail "the mood caption differs from the one drawn with the usual fonts"
    xwd_same_region "$work/usual.xwd" "$work/bare.xwd" "${clock[@]}" \
        || e2e_fail "the clock differs from the one drawn with the usual fonts"
}

sound_lost_case() {
    local lines
    e2e_start_sound_server
    start_game "$work/log"
    sleep 2.5 # the first blow has sounded
    kill "$e2e_sound_server_pid"
    sleep 4 # two more blows land
    kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; e2e_fail "the game died with its sound server"; }
    lines=$(wc -l <"$work/log")
    ((lines <= 1)) || { cat "$work/log" >&2; e2e_fail "the game wrote $lines lines"; }
    close_game "$work/log"
}

close_beep_case() {
    e2e_start_sound_server
    start_game "$work/log"
    # The first blow lands 2 s after load and beeps 30 times for about 1 s.
    sleep 2.3
    close_game "$work/log"
    [ ! -s "$work/log" ] || { cat "$work/log" >&2; e2e_fail "the game wrote on closing"; }
}

case "$case_name" in
    no-font) no_font_case ;;
    sound-lost) sound_lost_case ;;
    close-beep) close_beep_case ;;
    *) e2e_fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
