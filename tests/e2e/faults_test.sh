#!/usr/bin/env bash
# The real game when its surroundings fail, under a private X server.
# Usage: faults_test.sh CASE PARRY CLOSE_WINDOW [pulseaudio|pipewire]
#   no-font     no font of the wanted faces: the fallback still draws the
#               Cyrillic mood caption and the clock, exactly as with the
#               machine's usual fonts
#   sound-lost  the sound server goes away in the middle of a burst: the
#               boxer goes on fighting, and the game says so in one line
#   close-beep  the window closed in the middle of a burst of beeps: the game
#               ends cleanly with status 0
# The sound cases run on the sound server named (PulseAudio by default).
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/lib.sh"
source "$here/sound_server.sh"
source "$here/xwd.sh"
case_name=$1
parry=$2
close_window=$3
server=${4:-pulseaudio}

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
    e2e_twips_scale "$win"
}

# A capture or a reading that fails ends the test: none is taken for a colour
# or for "changed".
# shot NAME: captures the window as $work/NAME.xwd.
shot() { xwd_capture "$win" "$work/$1.xwd" || e2e_fail "could not capture the window as $1"; }
pixel() { xwd_pixel "$work/$1.xwd" "$(e2e_px "$2")" "$(e2e_px "$3")"; }
# is NAME X Y COLOUR: the pixel at twips X,Y of the shot shows that colour.
is() { e2e_is "$@"; }
same() { cmp -s "$work/$1.xwd" "$work/$2.xwd"; }
# wait_for_flash X Y WHAT: captures until the flash covering twips X,Y shows,
# for up to 15 s.
wait_for_flash() {
    local deadline=$(($(e2e_now_ms) + 15000))
    while (($(e2e_now_ms) < deadline)); do
        shot flash
        is flash "$1" "$2" red && return 0
        kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; e2e_fail "the game ended while waiting for $3"; }
        sleep 0.02
    done
    e2e_fail "$3 did not show within 15 s"
}
# Points on the blue background covered by one landed blow's flash each.
left_punch_flash=(1700 1867)
right_punch_flash=(3700 1867)
low_kick_flash=(2100 2287)

# close_game LOG [THEN]: closes the window as its close box does, runs the
# command THEN (if given) as soon as the close is sent; the game must end
# with status 0 within 10 s.
close_game() {
    local status=0
    e2e_close_window "$close_window" "$win"
    [ -z "${2:-}" ] || "$2"
    e2e_ended "$pid" || e2e_fail "the game still runs 10 s after its window was closed"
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

# capture_after_first_clock LOG FILE: runs the game, keeps the capture that
# shows the clock's first tick as FILE, and closes it. When this script could
# not see that tick alone, it tries again with a new game.
capture_after_first_clock() {
    local try
    for ((try = 0; try < 3; try++)); do
        start_game "$1"
        if e2e_tick_grid shot same is; then
            cp "$work/e2e-grid-tick.xwd" "$2"
            close_game "$1"
            return 0
        fi
        echo "$e2e_tick_grid_why; again" >&2
        close_game "$1"
    done
    e2e_fail "three games in a row showed their first tick too late to capture: $e2e_tick_grid_why"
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
    ink=$(count_other "$work/bare.xwd" "${mood[@]}" 0 0 192) || e2e_fail "could not read the mood caption"
    ((ink >= 60)) || e2e_fail "the mood caption shows only $ink pixels of ink"
    xwd_same_region "$work/usual.xwd" "$work/bare.xwd" "${mood[@]}" \
        || e2e_fail "the mood caption differs from the one drawn with the usual fonts"
    xwd_same_region "$work/usual.xwd" "$work/bare.xwd" "${clock[@]}" \
        || e2e_fail "the clock differs from the one drawn with the usual fonts"
}

# The first blow's 30 beeps start on the tick that shows its flash and last
# about a second. Each case below acts while they sound, and confirms that
# they still did; when they had ended first, it tries again with a new game.

sound_lost_case() {
    local try beeps i
    for ((try = 0; try < 3; try++)); do
        e2e_start_sound_server "$server"
        e2e_record_sound "$work/sound.raw"
        start_game "$work/log"
        wait_for_flash "${left_punch_flash[@]}" "the left punch's flash"
        # The burst is stopped once it is heard: on a busy machine the
        # server's graph may start it some way after the flash shows.
        for ((i = 0; i < 40; i++)); do
            (($(e2e_count_beeps "$work/sound.raw") > 0)) && break
            sleep 0.025
        done
        e2e_stop_sound_server
        # parec ends with its server.
        for ((i = 0; i < 100; i++)); do
            kill -0 "$e2e_recorder_pid" 2>/dev/null || break
            sleep 0.05
        done
        kill "$e2e_recorder_pid" 2>/dev/null || true
        wait "$e2e_recorder_pid" 2>/dev/null || true
        # The recording holds all the server played, and more than the sink
        # can have played ahead of it: fewer than 30 beeps, the burst was cut.
        beeps=$(e2e_count_beeps "$work/sound.raw")
        ((beeps > 0)) || e2e_fail "the left punch's flash showed, but no beep was recorded"
        ((beeps >= 30)) || break
        echo "the burst had ended when the sound server went away; again" >&2
        close_game "$work/log"
    done
    ((beeps < 30)) || e2e_fail "three times the burst ended before the sound server could be stopped in it"
    # The boxer fights on: the right punch at 4 s and the low kick at 6 s land.
    wait_for_flash "${right_punch_flash[@]}" "the right punch's flash after the sound server went away"
    wait_for_flash "${low_kick_flash[@]}" "the low kick's flash after the sound server went away"
    [ "$(cat "$work/log")" = "parry: the sound output stopped; the game plays on silently" ] \
        || { cat "$work/log" >&2; e2e_fail "the game did not say once, and only, that its sound stopped"; }
    close_game "$work/log"
}

# sounding: the server still plays a burst: a playback not corked. A played
# sample is the server's own, so it plays on after the game has closed; while
# the null sink is recorded it keeps only a few ms ahead, so the playback
# lasts as long as the burst sounds (otherwise up to 2 s longer). On
# PipeWire the game's stream is there all along, corked between bursts.
sounding() {
    local inputs
    inputs=$(LC_ALL=C pactl list sink-inputs) || e2e_fail "pactl could not ask the sound server"
    grep -q 'Corked: no' <<<"$inputs"
}

close_beep_case() {
    local try
    e2e_start_sound_server "$server"
    e2e_record_sound "$work/sound.raw"
    for ((try = 0; try < 3; try++)); do
        start_game "$work/log"
        wait_for_flash "${left_punch_flash[@]}" "the left punch's flash"
        # Still playing once the close was sent: the close came mid-burst.
        still=0
        if [ "$server" = pipewire ]; then
            # There the game's stream ends with the game: the burst sounds
            # just before the close is sent.
            note_still_sounding
            close_game "$work/log"
        else
            close_game "$work/log" note_still_sounding
        fi
        [ ! -s "$work/log" ] || { cat "$work/log" >&2; e2e_fail "the game wrote on closing"; }
        ((still)) && return 0
        echo "the burst had ended when the window was closed; again" >&2
    done
    e2e_fail "three times the burst ended before the window could be closed in it"
}
note_still_sounding() { sounding && still=1 || true; }

case "$case_name" in
    no-font) no_font_case ;;
    sound-lost) sound_lost_case ;;
    close-beep) close_beep_case ;;
    *) e2e_fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
