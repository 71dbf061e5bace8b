#!/usr/bin/env bash
# Lighthouse's audit of a page: the folder SITE (the game's site, or any with
# an index.html) served on a loopback port and loaded in Debian's chromium. Prints "audit_<category> <score>" lines (0-100)
# for performance, accessibility, best practices and SEO.
# Usage: bench/audit/audit.sh SITE [REPORT.json]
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
CHROME_PATH=$(command -v chromium) "$here/node_modules/.bin/lighthouse" "http://127.0.0.1:$port/" \
    --only-categories=performance,accessibility,best-practices,seo --output=json --output-path="$report" \
    --chrome-flags="--headless=new --no-sandbox" --quiet
node -e '
const r = require(process.argv[1]);
for (const [id, c] of Object.entries(r.categories))
  console.log(`audit_${id.replace(/-/g, "_")}=${Math.round(c.score * 100)}`);' "$report"
