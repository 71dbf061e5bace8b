#!/usr/bin/env bash
# Lighthouse's audit of a page: the folder SITE (the game's site, or any with
# an index.html) served on a loopback port and loaded in Debian's chromium,
# once as a phone (Lighthouse's default, mobile preset) and once in a
# desktop's window (its desktop preset, 1350x940). Prints
# "audit_<category> <score>" lines (0-100) for the phone and
# "audit_desktop_<category> <score>" for the desktop, for performance,
# accessibility, best practices and SEO.
# Usage: bench/audit/audit.sh SITE [REPORT.json]
# (the desktop's report goes beside REPORT.json as REPORT-desktop.json)
# Lighthouse comes from npm, pinned by package-lock.json, and installs no
# browser of its own: it drives the one CHROME_PATH names.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
site="$(realpath "$1")"
[ -f "$site/index.html" ] || { echo "no page at $site" >&2; exit 1; }
command -v npm >/dev/null || { echo "npm is missing: apt-get install npm" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is missing: apt-get install chromium" >&2; exit 1; }
if [ ! -x "$here/node_modules/.bin/lighthouse" ]; then
    (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >&2)
fi
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$site" 0 >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 300); do
    port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the file server gave no port" >&2; exit 1; }
report=${2:-$work/report.json}
for preset in mobile desktop; do
    if [ "$preset" = mobile ]; then out=$report prefix=audit_ flags=()
    else out=${report%.json}-desktop.json prefix=audit_desktop_ flags=(--preset=desktop)
    fi
    CHROME_PATH=$(command -v chromium) "$here/node_modules/.bin/lighthouse" "http://127.0.0.1:$port/" "${flags[@]}" \
        --only-categories=performance,accessibility,best-practices,seo --output=json --output-path="$out" \
        --chrome-flags="--headless=new --no-sandbox" --quiet
    # A category Lighthouse could not score (as with no largest paint) counts
    # 0, and what stopped it goes to stderr.
    node -e '
const [, report, prefix, preset] = process.argv;
const r = require(report);
for (const [id, c] of Object.entries(r.categories))
  console.log(`${prefix}${id.replace(/-/g, "_")}=${Math.round(c.score * 100)}`);
const failed = Object.entries(r.audits).filter(([, a]) => a.scoreDisplayMode == "error");
for (const message of new Set(failed.map(([, a]) => a.errorMessage)))
  console.error(`${preset}: ${failed.filter(([, a]) => a.errorMessage == message).length} audits not scored: ${message}`);' "$out" "$prefix" "$preset"
done
