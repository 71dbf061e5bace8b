# A private sound server with a null sink named "null", for end-to-end tests
# and benchmarks that run the game with sound. Source it after lib.sh:
#
#   e2e_start_sound_server [pulseaudio|pipewire]   # exports PULSE_SERVER
#
# PulseAudio by default; or PipeWire with its session manager and its pulse
# service, as a desktop runs them. The server lives in a temporary directory
# and ends with the script; e2e_sound_server_pids holds its processes (the
# server's own, not the session bus's) and e2e_stop_sound_server ends them.
e2e_start_sound_server() {
    case "${1:-pulseaudio}" in
        pulseaudio) e2e_start_pulseaudio ;;
        pipewire) e2e_start_pipewire ;;
        *) e2e_fail "no such sound server: $1" ;;
    esac
}

e2e_stop_sound_server() {
    local i
    for ((i = ${#e2e_sound_server_pids[@]} - 1; i >= 0; i--)); do
        kill "${e2e_sound_server_pids[i]}" 2>/dev/null || true
        wait "${e2e_sound_server_pids[i]}" 2>/dev/null || true
    done
}

e2e_start_pulseaudio() {
    local dir pid i
    command -v pulseaudio >/dev/null || e2e_fail "pulseaudio is not installed"
    dir=$(mktemp -d)
    e2e_on_exit "rm -rf '$dir'"
    HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir/pulse \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --log-level=error -F /dev/null \
        --load="module-null-sink sink_name=null" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" 2>"$dir/log" &
    pid=$!
    e2e_sound_server_pids=("$pid")
    e2e_on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
    for ((i = 0; i < 100; i++)); do
        [ -S "$dir/native" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$dir/log" >&2; e2e_fail "pulseaudio did not start"; }
        sleep 0.1
    done
    [ -S "$dir/native" ] || e2e_fail "pulseaudio gave no socket within 10 s"
    export PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/cookie"
}

# PipeWire, WirePlumber and pipewire-pulse on a session bus of their own
# (WirePlumber leaves at once without one), all in a private runtime
# directory; the null sink is made through the pulse service, as a user's
# `pactl load-module` would. Their notices go to a log, shown if they fail.
e2e_start_pipewire() {
    local dir i cmd bus
    for cmd in dbus-daemon pipewire wireplumber pipewire-pulse pactl; do
        command -v "$cmd" >/dev/null || e2e_fail "$cmd is not installed"
    done
    dir=$(mktemp -d)
    chmod 700 "$dir"
    mkdir "$dir/home"
    e2e_on_exit "rm -rf '$dir'"
    e2e_session_bus "$dir"
    bus=$e2e_bus
    e2e_sound_server_pids=()
    e2e_on_exit e2e_stop_sound_server
    pw_run() { # pw_run PROGRAM WAIT_FOR: starts it and waits for the path to appear
        HOME="$dir/home" XDG_RUNTIME_DIR="$dir" DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CONFIG_HOME="$dir/home" \
            "$1" >>"$dir/log" 2>&1 &
        e2e_sound_server_pids+=("$!")
        for ((i = 0; i < 100; i++)); do
            [ -z "$2" ] || [ -S "$2" ] && return 0
            kill -0 "$!" 2>/dev/null || { cat "$dir/log" >&2; e2e_fail "$1 did not start"; }
            sleep 0.1
        done
        cat "$dir/log" >&2
        e2e_fail "$1 gave no socket within 10 s"
    }
    pw_run pipewire "$dir/pipewire-0"
    pw_run wireplumber ""
    pw_run pipewire-pulse "$dir/pulse/native"
    export PULSE_SERVER="unix:$dir/pulse/native" PIPEWIRE_RUNTIME_DIR="$dir"
    unset PULSE_COOKIE
    pactl load-module module-null-sink sink_name=null >/dev/null || { cat "$dir/log" >&2; e2e_fail "no null sink"; }
    # The sink is the server's only one: clients play to it by default once
    # the session manager has taken it up.
    for ((i = 0; i < 100; i++)); do
        [ "$(pactl get-default-sink 2>/dev/null)" = null ] && return 0
        sleep 0.1
    done
    cat "$dir/log" >&2
    e2e_fail "the null sink did not become the default"
}

# e2e_hold_pipewire_quantum: keeps the PipeWire just started from running its
# graph faster than 1024 frames (21 ms) a cycle, whatever its clients ask. For
# tests that judge what is played rather than how soon: at the 5 ms the game
# asks for, a busy shared machine makes the graph miss a cycle now and then,
# and the sink plays that cycle as silence, a hole in a beep. The benchmarks
# keep the graph as the game makes it.
e2e_hold_pipewire_quantum() {
    pw-metadata -n settings 0 clock.min-quantum 1024 >/dev/null || e2e_fail "PipeWire took no minimum quantum"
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
