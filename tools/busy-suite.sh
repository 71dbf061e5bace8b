#!/usr/bin/env bash
# Runs the whole suite of ./check's build N times beside K CPU-bound
# processes, and prints each run's failures: a way to see which tests decide
# on a busy machine and which give up or fail. For us, not for ./check.
#
# Usage: tools/busy-suite.sh [-n RUNS] [-k LOAD] [-j JOBS] [-- CTEST_ARG...]
#   RUNS  how many times the suite runs (default 3)
#   LOAD  CPU-bound processes beside it, each `sha256sum /dev/zero` (default 2)
#   JOBS  ctest's -j (default: nproc, as ./check runs it)
# CTEST_ARG: after --, passed to ctest (-R web_ runs only the page's tests).
# Needs a build made by ./check (build/ with the tests and the web page).
# Each run's whole output is kept in build/busy-suite/run-N.log; the script
# exits 1 when any run failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=3 load=2 jobs=$(nproc)
while getopts "n:k:j:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    k) load=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build="$root/build"
[ -f "$build/CTestTestfile.cmake" ] || { echo "no tests in $build: run ./check first" >&2; exit 2; }
logs="$build/busy-suite"
mkdir -p "$logs"

loaders=()
stop_load() { [ ${#loaders[@]} -eq 0 ] || kill "${loaders[@]}" 2>/dev/null; wait 2>/dev/null; }
trap stop_load EXIT
for _ in $(seq "$load"); do
  sha256sum /dev/zero >/dev/null &
  loaders+=($!)
done

failed_runs=0
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  start=$(date +%s)
  (cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@") >"$log" 2>&1
  rc=$?
  took=$(($(date +%s) - start))
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary (ctest exit $rc)")
  echo "run $run of $runs, beside $load busy processes, load $(cut -d' ' -f1-3 /proc/loadavg): $summary in ${took} s"
  if [ "$rc" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' | sed 's/^/  /'
    # What each failed test said last, and each attempt given up on.
    grep -E '^(FAIL|.*inconclusive|.*Failure|.*Expected)' "$log" | sort | uniq -c | sed 's/^/    /' | head -40
  fi
  grep -E 'inconclusive' "$log" | sed 's/^/  gave up once: /' | head -20
done
echo "$failed_runs of $runs runs failed; logs in $logs"
[ "$failed_runs" -eq 0 ]
