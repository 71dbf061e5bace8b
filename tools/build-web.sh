#!/usr/bin/env bash
# Builds the web page with Debian's emscripten into build-web/site/ and prints
# that directory on its last line. Usage: tools/build-web.sh [CMAKE_OPTION...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-web"
command -v emcmake >/dev/null || { echo "emscripten is missing: apt-get install emscripten" >&2; exit 1; }
command -v esbuild >/dev/null || { echo "esbuild is missing: apt-get install esbuild" >&2; exit 1; }
# emscripten's JavaScript tools find Debian's node modules (acorn) only
# there when the machine's node is not Debian's own.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" >&2
[ -f "$build/site/index.html" ] && [ -f "$build/site/sw.js" ] || { echo "no page in $build/site" >&2; exit 1; }
echo "$build/site"
