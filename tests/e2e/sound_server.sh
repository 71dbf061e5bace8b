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

# e2e_record_sound FILE: records what the server's null sink plays into FILE
# (44100 Hz, mono, 16-bit) until the server goes away; the recorder's process
# id is in e2e_recorder_pid. Returns once the recording has started.
e2e_record_sound() {
    local i
    parec --latency-msec=20 -d null.monitor --format=s16le --rate=44100 --channels=1 --raw >"$1" 2>"$1.log" &
    e2e_recorder_pid=$!
    e2e_on_exit "kill $e2e_recorder_pid 2>/dev/null; wait $e2e_recorder_pid 2>/dev/null"
    for ((i = 0; i < 200; i++)); do
        [ "$(stat -c %s "$1")" -gt 0 ] && return 0
        kill -0 "$e2e_recorder_pid" 2>/dev/null || e2e_fail "parec could not record the null sink"
        sleep 0.05
    done
    e2e_fail "the null sink's monitor recorded nothing within 10 s"
}

# e2e_count_beeps FILE: prints how many beeps a recording holds: runs of loud
# samples (a quarter of the tone's peak) at least 2 ms apart, so that each
# beep's 8 ms of silence parts it from the next.
e2e_count_beeps() {
    od -A n -v -t d2 -w2 "$1" | awk '
        { a = $1 < 0 ? -$1 : $1; if (a < 3000) next; if (!n || NR - last > 88) n++; last = NR }
        END { print n + 0 }'
}
