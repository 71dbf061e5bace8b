#!/usr/bin/env bash
# Remakes docs/screenshot.png: runs the game under a private X server and
# captures its window half a second after the first target shows (the left
# punch's, 1.5 s after start-up). Run it after any change to the game's look.
# Usage: tools/screenshot.sh [PARRY] (default build/parry)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
parry=${1:-$root/build/parry}
out=$root/docs/screenshot.png
[ -x "$parry" ] || { echo "No game at $parry: run ./play or build it first." >&2; exit 1; }

# The X server, the capture (xwd) and its conversion to PNG (netpbm).
packages=(xvfb xdotool x11-utils x11-apps netpbm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/xwd.sh"
work=$(mktemp -d)
e2e_on_exit "rm -rf '$work'"

e2e_start_xvfb
PULSE_SERVER="unix:$work/no-pulse" timeout 30 "$parry" 2>"$work/log" &
pid=$!
e2e_on_exit "kill $pid 2>/dev/null"
win=$(e2e_find_window)

# The left glove comes forward with its target at the first tick; a point
# beside the target turns red then.
width=$(xwininfo -id "$win" | awk '/^ *Width:/ {print $2}')
x=$((2685 * width / 5025)) y=$((1747 * width / 5025))
for ((i = 0; i < 300; i++)); do
    xwd_capture "$win" "$work/frame.xwd"
    [ "$(xwd_pixel "$work/frame.xwd" "$x" "$y")" = "255 0 0" ] && break
    sleep 0.02
done
[ "$(xwd_pixel "$work/frame.xwd" "$x" "$y")" = "255 0 0" ] || e2e_fail "the first target never showed"
sleep 0.5
xwd_capture "$win" "$work/frame.xwd"

mkdir -p "$(dirname "$out")"
xwdtopnm "$work/frame.xwd" 2>/dev/null | pnmtopng >"$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
