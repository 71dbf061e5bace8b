#!/usr/bin/env bash
# with_sound_server.sh SERVER COMMAND...: runs COMMAND beside a private sound
# server (sound_server.sh: pulseaudio, or pipewire with its pulse service, as
# a desktop runs it), named to it in PULSE_SERVER; its status is COMMAND's.
# Everything started here is stopped when it ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/lib.sh"
source "$here/sound_server.sh"
e2e_start_sound_server "$1"
shift
status=0
"$@" || status=$?
exit "$status"
