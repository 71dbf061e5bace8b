#!/usr/bin/env bash
# on_mutter.sh COMMAND...: runs COMMAND beside a headless mutter, GNOME's
# compositor, as the desktop tests run it (mutter.sh: PipeWire, a private
# session bus, one 1280x1024 virtual monitor), with mutter_remote.py's
# pointer and screen on descriptors 7 (commands) and 8 (answers), named in
# PARRY_REMOTE_SCREEN; its status is COMMAND's. Everything started here is
# stopped when it ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/lib.sh"
source "$here/sound_server.sh"
source "$here/wayland.sh"
source "$here/remote_screen.sh"
source "$here/mutter.sh"
mt_start_mutter
status=0
PARRY_REMOTE_SCREEN=7,8 "$@" || status=$?
exit "$status"
