#!/usr/bin/env bash
# Tries the game as a new user would under the two default desktops'
# compositors, each from Debian's packages, with no screen:
#
#   tools/try-desktops.sh kwin|mutter SCALE OUTDIR [PARRY]
#
# kwin:   KWin (kwin-wayland) nested in a private headless sway, whose output
#         is captured with grim; kscreen-doctor (libkscreen-bin, Debian 12:
#         libkf5screen-bin) sets KWin's output scale. KWin's own screenshot
#         API needs its OpenGL compositing, which a machine with no GPU lacks.
#         With SCALE other than 1, sway's output has that scale too, and KWin's
#         output takes it from sway.
# mutter: mutter nested in Xvfb (it renders with Mesa's software OpenGL), its
#         X window captured with xwd; mutter alone has no screenshot API (that
#         is GNOME Shell's). XDG_CURRENT_DESKTOP=GNOME, as a GNOME session sets
#         it, lets Qt choose its GNOME-like (Adwaita) title bar where it has one.
#         SCALE other than 1 is asked of mutter through its DisplayConfig D-Bus
#         API (tools/mutter_scale.py), in a mode that offers it.
#
# Packages, besides ./check's: kwin-wayland, kwin-style-breeze (KWin's own
# title bars), libkscreen-bin (Debian 12: libkf5screen-bin), mutter,
# python3-dbus, imagemagick. Build the game and virtual_pointer first.
#
# Each run writes OUTDIR/shot-1.png (the game playing), OUTDIR/shot-2.png (the
# round over, 25 s after the start, when the clock stands still) and
# OUTDIR/shot-3.png (after a click on the round clock's digit, which then
# counts one tick and shows 1: the press was judged where it landed), the
# game's WAYLAND_DEBUG=client
# log (preferred_scale, buffer sizes, viewport, decoration mode) and the
# compositor's log. Not part of ./check: the desktops' own start-up takes tens
# of seconds and their outputs vary between releases.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
desktop=${1:-} scale=${2:-} out=${3:-}
parry=${4:-$root/build/parry}
case "$desktop" in kwin | mutter) ;; *) echo "usage: tools/try-desktops.sh kwin|mutter SCALE OUTDIR [PARRY]" >&2; exit 2 ;; esac
[ -n "$scale" ] && [ -n "$out" ] || { echo "usage: tools/try-desktops.sh kwin|mutter SCALE OUTDIR [PARRY]" >&2; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/wayland.sh"

runtime=$(mktemp -d)
chmod 700 "$runtime"
e2e_on_exit "rm -rf '$runtime'"
# A fresh configuration: KWin keeps an output's scale, and mutter its monitors,
# under the configuration folder between runs.
export XDG_CONFIG_HOME="$runtime/config"
mkdir "$XDG_CONFIG_HOME"
game_env=(XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client PULSE_SERVER=unix:/nonexistent)

# The round clock's middle in twips: a click there counts one tick.
clock_x=487 clock_y=307

# wait_socket NAME: waits up to 60 s for the compositor's Wayland socket.
wait_socket() {
    local i
    for ((i = 0; i < 600; i++)); do
        [ -S "$runtime/$1" ] && return 0
        sleep 0.1
    done
    e2e_fail "no Wayland socket $1 within 60 s"
}

# The session bus both compositors want, private to this run.
bus_dir=$(mktemp -d)
bus_pid=$(dbus-daemon --session --fork --print-pid --nopidfile --address="unix:path=$bus_dir/bus")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus_dir/bus"
e2e_on_exit "kill $bus_pid 2>/dev/null; rm -rf '$bus_dir'"

case "$desktop" in
kwin)
    wl_start_sway "$([ "$scale" = 1 ] || echo "$scale")"
    # Debian 12's kwin_wayland carries a file capability (cap_sys_resource),
    # and exec fails where the machine's bounding set lacks it (containers):
    # a copy without it runs.
    kwin=$(command -v kwin_wayland)
    cp "$kwin" "$runtime/kwin_wayland"
    env XDG_RUNTIME_DIR="$runtime" "$runtime/kwin_wayland" --wayland-display "$WAYLAND_DISPLAY" --socket kwin-try \
        --no-lockscreen --no-global-shortcuts >"$out/compositor.log" 2>&1 &
    e2e_on_exit "kill $! 2>/dev/null"
    wait_socket kwin-try
    if [ "$scale" != 1 ]; then
        env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=kwin-try QT_QPA_PLATFORM=wayland \
            kscreen-doctor "output.1.scale.$scale" >>"$out/compositor.log" 2>&1 || true
    fi
    env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=kwin-try QT_QPA_PLATFORM=wayland kscreen-doctor -o \
        2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$out/outputs.txt" || true
    started=$(date +%s)
    env "${game_env[@]}" WAYLAND_DISPLAY=kwin-try "$parry" >"$out/game.log" 2>&1 &
    e2e_on_exit "kill $! 2>/dev/null"
    capture() { grim -t png "$out/$1.png"; grim -t ppm "$out/$1.ppm"; }
    ;;
mutter)
    # Fractional scales are offered once mutter's scale-monitor-framebuffer
    # feature is on, as GNOME's display settings turn it on for them.
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    printf '%s\n' '[org/gnome/mutter]' "experimental-features=['scale-monitor-framebuffer']" \
        >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
    export GSETTINGS_BACKEND=keyfile
    # Room for the nested window at 1440x900, a mode that offers 1.25 and 1.5.
    e2e_start_xvfb 1600x1024x24
    env XDG_RUNTIME_DIR="$runtime" mutter --nested --wayland --no-x11 --wayland-display=mutter-try \
        >"$out/compositor.log" 2>&1 &
    e2e_on_exit "kill $! 2>/dev/null"
    wait_socket mutter-try
    if [ "$scale" != 1 ]; then
        /usr/bin/python3 "$root/tools/mutter_scale.py" "$scale" >>"$out/compositor.log" 2>&1 || true
    fi
    started=$(date +%s)
    env "${game_env[@]}" WAYLAND_DISPLAY=mutter-try XDG_CURRENT_DESKTOP=GNOME "$parry" >"$out/game.log" 2>&1 &
    e2e_on_exit "kill $! 2>/dev/null"
    capture() { xwd -root -silent | convert xwd:- "$out/$1.png"; convert "$out/$1.png" -strip "$out/$1.ppm"; }
    ;;
esac

# The game's window: the first blue (0,0,192) pixel of the screen, as the
# scene's back is the only such colour.
sleep 6
capture shot-1
read -r win_x win_y < <(/usr/bin/python3 - "$out/shot-1.ppm" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
magic, size, depth, pixels = data.split(b'\n', 3)
w, h = map(int, size.split())
for y in range(h):
    row = pixels[3 * w * y:3 * w * (y + 1)]
    for x in range(w):
        if row[3 * x:3 * x + 3] == b'\x00\x00\xc0':
            print(x, y)
            sys.exit(0)
print(-1, -1)
EOF
)
echo "the client area starts at $win_x,$win_y"
[ "$win_x" -ge 0 ] || e2e_fail "no window of the game's blue on the screen"
sleep $((started + 25 - $(date +%s)))
capture shot-2
px=$(awk -v t="$clock_x" -v s="$scale" 'BEGIN { printf "%d", t * s / 15 }')
py=$(awk -v t="$clock_y" -v s="$scale" 'BEGIN { printf "%d", t * s / 15 }')
case "$desktop" in
kwin)
    wl_start_pointer "$root/build/virtual_pointer"
    # Into the window first, then onto the clock: a click sent with the
    # pointer's first motion into the window did not reach the game.
    wl_pointer move $((win_x + px + 20)) $((win_y + py + 20))
    wl_pointer_done
    sleep 0.5
    wl_pointer move $((win_x + px)) $((win_y + py))
    wl_pointer_done
    sleep 0.5
    wl_pointer click
    wl_pointer move 5 5
    wl_pointer_done
    ;;
mutter)
    xdotool mousemove $((win_x + px + 20)) $((win_y + py + 20)) sleep 0.5 mousemove $((win_x + px)) $((win_y + py)) \
        sleep 0.5 click 1 mousemove 5 5
    ;;
esac
sleep 1
capture shot-3
grep -E 'preferred_scale|set_buffer_scale|create_buffer|set_destination|decoration.*(configure|set_mode)' \
    "$out/game.log" | sed 's/^\[[0-9. ]*\] *//' | uniq | tail -n 12 || true
echo "screenshots: $out/shot-1.png, $out/shot-2.png, $out/shot-3.png"
