#!/usr/bin/env bash
# The Debian package made from an existing build holds the game, its menu
# entry, the window's own icons and valid AppStream metadata, and depends on
# the libraries the binary links plus what Qt loads at run time.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Package into a scratch directory, so the build directory is left as it was.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/out/parry_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one parry_*.deb, got: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = parry ] || fail "package name is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"

# One dependency a line, as "name" or "name (>= version)".
entries=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//')
names=$(sed 's/ .*//' <<<"$entries")
grep -q '^libc6 (>= ' <<<"$entries" || fail "Depends was not computed from the binary (no versioned libc6)"
# Loaded by Qt at run time, invisible to dpkg-shlibdeps.
for pkg in qt6-qpa-plugins fonts-dejavu-core; do
    grep -qxF "$pkg" <<<"$names" || fail "Depends lacks $pkg"
done
# Qt's Wayland plugin is recommended: a Wayland session gets the native
# window, and an X11 session without it keeps X.
recommends=$(field Recommends)
tr ',' '\n' <<<"$recommends" | sed 's/^ *//; s/ .*//' | grep -qxF qt6-wayland \
    || fail "Recommends lacks qt6-wayland: $recommends"
# The beeps go straight to the sound server; Qt Multimedia and what it drags
# in (FFmpeg, GStreamer) stay out.
if grep -qi 'multimedia' <<<"$names"; then fail "Depends still names Qt Multimedia"; fi

# owner LIBRARY_PATH: the installed package that ships the library. ldd may
# name a library through /lib where the package ships it under /usr/lib, or
# the other way round.
owner() {
    local path=$1 candidate
    for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
        dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 && return 0
    done
    return 1
}
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
metainfo=./usr/share/metainfo/io.github.parry.Parry.metainfo.xml
for path in ./usr/bin/parry ./usr/share/applications/parry.desktop \
            ./usr/share/icons/hicolor/16x16/apps/parry.png \
            ./usr/share/icons/hicolor/32x32/apps/parry.png "$metainfo"; do
    grep -qxF "$path" <<<"$contents" || fail "package lacks $path"
done
dpkg-deb -c "$deb" | grep -E ' \./usr/bin/parry$' | grep -q '^-rwxr-xr-x' || fail "usr/bin/parry is not executable"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# Every library the packaged binary needs resolves on this system, and the
# package that ships it is in Depends, whatever that release calls it.
libs=$(ldd "$root/usr/bin/parry") || fail "ldd cannot read usr/bin/parry"
missing=$(grep 'not found' <<<"$libs" || true)
[ -z "$missing" ] || fail "unresolved libraries: $missing"
grep -qi 'libQt6Multimedia' <<<"$libs" && fail "the binary links Qt Multimedia"
# The libraries the binary names itself (not what they pull in), by path.
needed=$(readelf -d "$root/usr/bin/parry" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf finds no NEEDED entries in usr/bin/parry"
checked=0
while read -r soname; do
    path=$(awk -v so="$soname" '$1 == so && $2 == "=>" {print $3}' <<<"$libs")
    [ -n "$path" ] || fail "ldd does not resolve $soname"
    pkg=$(owner "$path") || fail "no installed package ships $path"
    grep -qxF "$pkg" <<<"$names" || fail "Depends lacks $pkg, which ships $path"
    checked=$((checked + 1))
done <<<"$needed"
# At least libc, libstdc++, Qt Core, Gui and Widgets.
[ "$checked" -ge 5 ] || fail "ldd named only $checked libraries"

# The menu shows the very pixels the window uses: one source of truth.
for size in 16 32; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/parry.png"
    cmp -s "$icon" "$src/data/icons/parry-$size.png" || fail "${size}x${size} icon differs from data/icons"
    # The PNG header's width and height, big-endian, at bytes 16 to 23.
    read -r w h < <(od -A n -t u1 -j 16 -N 8 "$icon" \
        | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size} icon is ${w}x${h}"
done

desktop="$root/usr/share/applications/parry.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects parry.desktop"
grep -qx 'Exec=parry' "$desktop" || fail "desktop entry does not run parry"
grep -qx 'Icon=parry' "$desktop" || fail "desktop entry does not name the parry icon"
grep -qx 'Categories=Game;ActionGame;' "$desktop" || fail "desktop entry is not in Game;ActionGame;"

appstreamcli validate --no-net "$root/$metainfo" || fail "appstreamcli rejects the metainfo"
grep -qF '<launchable type="desktop-id">parry.desktop</launchable>' "$root/$metainfo" \
    || fail "metainfo does not launch parry.desktop"
# The newest release in the metadata is the packaged version.
newest=$(grep -oE '<release version="[^"]+"' "$root/$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$newest" = "$(field Version)" ] || fail "metainfo's newest release $newest is not the package version $(field Version)"

echo "package ok"
