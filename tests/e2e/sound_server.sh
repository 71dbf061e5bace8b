# A private PulseAudio with a null sink, for end-to-end tests and benchmarks
# that run the game with sound. Source it after lib.sh:
#
#   e2e_start_sound_server   # exports PULSE_SERVER and PULSE_COOKIE
#
# The server lives in a temporary directory and ends with the script; its
# process id is in e2e_sound_server_pid.
e2e_start_sound_server() {
    local dir pid i
    command -v pulseaudio >/dev/null || e2e_fail "pulseaudio is not installed"
    dir=$(mktemp -d)
    e2e_on_exit "rm -rf '$dir'"
    HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir/pulse \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --log-level=error -F /dev/null \
        --load="module-null-sink sink_name=null" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" 2>"$dir/log" &
    pid=$!
    e2e_sound_server_pid=$pid
    e2e_on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
    for ((i = 0; i < 100; i++)); do
        [ -S "$dir/native" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$dir/log" >&2; e2e_fail "pulseaudio did not start"; }
        sleep 0.1
    done
    [ -S "$dir/native" ] || e2e_fail "pulseaudio gave no socket within 10 s"
    export PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/cookie"
}
