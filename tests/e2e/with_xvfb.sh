#!/usr/bin/env bash
# Runs a test program against a private Xvfb (96 dpi, a screen large enough
# for the window at a device pixel ratio of 2) and passes on its status.
# Usage: with_xvfb.sh PROGRAM [ARG...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start_xvfb 1920x1200x24
status=0
"$@" || status=$?
exit "$status"
