#!/usr/bin/env bash
# Tries ./play and ./check as a new user would, on a fresh Debian system:
# a debootstrap minbase chroot of the release named, with this repository's
# committed HEAD cloned into it.
#
#   tools/distro-check.sh CODENAME      bookworm (Debian 12) or trixie (Debian 13)
#
# ./play runs with no display: it must install only the game's packages, build
# the game, and end with the game's one line and status 1. ./check then adds
# the test tools and must pass. Each step's time is printed at the end.
# Needs root, debootstrap and git, and downloads a whole system, so it is not
# part of ./check. MIRROR overrides the Debian mirror (by default the one this
# machine's apt uses); KEEP=1 leaves the chroot in place for a look inside.
set -euo pipefail

codename=${1:-}
case "$codename" in
    bookworm | trixie) ;;
    *) echo "usage: tools/distro-check.sh bookworm|trixie" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "distro-check: needs root (debootstrap, chroot)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "distro-check: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/setup.sh" # for the two package lists

host_mirror() {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
        | grep -oE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' | grep -oE 'https?://[^ ]+' | head -n 1 || true
}
mirror=${MIRROR:-$(host_mirror)}
[ -n "$mirror" ] || { echo "distro-check: no Debian mirror found; set MIRROR" >&2; exit 2; }

work=$(mktemp -d /var/tmp/parry-distro-check.XXXXXX)
chroot_dir="$work/$codename"
mounts=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
    if [ "${KEEP:-0}" = 1 ]; then echo "chroot kept at $chroot_dir"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL ($codename): $*" >&2; exit 1; }

declare -A took
timed() { # timed NAME COMMAND...: runs the command and keeps its time
    local name=$1 start status=0; shift
    start=$(date +%s)
    "$@" || status=$?
    took[$name]=$(($(date +%s) - start))
    return $status
}

echo "== $codename: debootstrap minbase from $mirror"
timed debootstrap debootstrap --variant=minbase "$codename" "$chroot_dir" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
for m in proc sys dev dev/pts; do
    case $m in
        proc) mount -t proc proc "$chroot_dir/proc" ;;
        sys) mount -t sysfs sys "$chroot_dir/sys" ;;
        dev) mount --bind /dev "$chroot_dir/dev" ;;
        dev/pts) mount -t devpts devpts "$chroot_dir/dev/pts" ;;
    esac
    mounts+=("$chroot_dir/$m")
done
mount -t tmpfs tmpfs "$chroot_dir/dev/shm" && mounts+=("$chroot_dir/dev/shm")
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
# A real machine names localhost in /etc/hosts; a minbase chroot has none,
# and selenium reaches its driver at "localhost".
cp /etc/hosts "$chroot_dir/etc/hosts"
git clone -q "$root" "$chroot_dir/root/parry"
echo "cloned $(git -C "$root" rev-parse --short HEAD) into the chroot"

in_chroot() { # the environment of a new root login, with no display
    chroot "$chroot_dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd /root/parry && $1"
}

echo "== $codename: ./play with no display"
status=0
timed play in_chroot ./play >"$work/play.log" 2>&1 || status=$?
last=$(tail -n 1 "$work/play.log")
[ "$status" -eq 1 ] || { tail -n 30 "$work/play.log" >&2; fail "./play ended with status $status, not 1"; }
[ "$last" = "parry: no display available" ] || { tail -n 30 "$work/play.log" >&2; fail "./play's last line is '$last'"; }
[ -x "$chroot_dir/root/parry/build/parry" ] || fail "./play did not build build/parry"
# The test tools stay off a player's machine: none asked for by name, and the
# big ones not pulled in either.
manual=$(in_chroot 'apt-mark showmanual')
mapfile -t browser_packages < <(engine_packages)
for p in "${test_packages[@]}" "${browser_packages[@]}"; do
    grep -qxF "$p" <<<"$manual" && fail "./play installed the test package $p"
done
for p in xvfb xdotool pulseaudio libgtest-dev libbenchmark-dev appstream; do
    in_chroot "dpkg-query -W -f='\${Status}' $p 2>/dev/null | grep -q 'install ok installed'" \
        && fail "./play brought in the test package $p"
done
echo "play ok: one line, status 1, the game built, no test packages"

echo "== $codename: ./check"
timed check in_chroot ./check >"$work/check.log" 2>&1 \
    || { tail -n 60 "$work/check.log" >&2; fail "./check failed"; }
grep -E 'tests passed|tests failed' "$work/check.log" | tail -n 1

echo "== $codename: times"
for step in debootstrap play check; do
    printf '%-12s %4d s\n' "$step" "${took[$step]}"
done
echo "distro-check $codename: passed"
