# Shared helpers for end-to-end tests that see and press a compositor's
# screen through a remote helper of ours (mutter_remote.py, kwin_remote.py),
# which speaks remote_screen.py's commands on descriptors 7 and 8, the ones
# wayland.sh's pointer commands (wl_pointer, wl_pointer_done, wl_pointer_to)
# use. Source it after lib.sh and wayland.sh.

# rs_start LOG WHAT COMMAND...: starts the helper, its errors into LOG, and
# waits up to 90 s for its first "ok"; fails with WHAT "within 90 s" if none.
# rs_log is LOG from here on.
rs_start() {
    local log=$1 what=$2 fifos pid answer
    shift 2
    rs_log=$log
    fifos=$(mktemp -d)
    e2e_on_exit "rm -rf '$fifos'"
    mkfifo "$fifos/in" "$fifos/out"
    "$@" <"$fifos/in" >"$fifos/out" 2>>"$log" &
    pid=$!
    exec 7>"$fifos/in" 8<"$fifos/out"
    e2e_on_exit "exec 7>&- 8<&-; kill $pid 2>/dev/null"
    read -r -t 90 answer <&8 && [ "$answer" = ok ] || { cat "$log" >&2; e2e_fail "$what within 90 s"; }
}

# rs_ask COMMAND...: sends a command that has an answer and prints it.
rs_ask() {
    local answer
    echo "$*" >&7 || e2e_fail "the remote helper is gone"
    read -r -t 30 answer <&8 || { cat "$rs_log" >&2; e2e_fail "the remote helper stopped answering"; }
    echo "$answer"
}

# rs_shot FILE [X Y W H]: the area given (monitor pixels) of the newest
# frame, or the game's client area, found anew in it (mutter may move a window
# while it maps it), as a binary PPM; wl_x and wl_y follow the client area.
# Status 2 if it failed.
rs_shot() {
    local answer
    if (($# > 1)); then
        answer=$(rs_ask shot "$@")
        [ "$answer" = ok ] && wl_ppm_header "$1" || return 2
    else
        answer=$(rs_ask window "$1" "$wl_w" "$wl_h")
        [[ "$answer" =~ ^ok\ ([0-9]+)\ ([0-9]+)$ ]] || return 2
        wl_x=${BASH_REMATCH[1]} wl_y=${BASH_REMATCH[2]}
        wl_ppm_header "$1" || return 2
    fi
}

# rs_find_window: sets wl_x, wl_y, wl_w and wl_h to the client area of the
# game's window, in monitor pixels, once it shows, waiting up to 30 s: a busy
# machine may take many seconds to start the game. The client area is the
# box of the scene's blue (0,0,192) in rows that hold a hundred such pixels or
# more: the window's icon in the title bar holds the blue too, but fewer.
rs_find_window() {
    local box i
    for ((i = 0; i < 300; i++)); do
        box=$(rs_ask find 0 0 192 100)
        [ "$box" != "box none" ] && break
        sleep 0.1
    done
    [ "$box" != "box none" ] || e2e_fail "no window of the scene's blue within 30 s"
    [[ "$box" =~ ^box\ ([0-9]+)\ ([0-9]+)\ ([0-9]+)\ ([0-9]+)$ ]] || e2e_fail "the remote helper answered '$box'"
    wl_x=${BASH_REMATCH[1]} wl_y=${BASH_REMATCH[2]}
    wl_w=$((BASH_REMATCH[3] - wl_x)) wl_h=$((BASH_REMATCH[4] - wl_y))
    e2e_width=$wl_w # for e2e_px
}

# rs_window_gone: status 0 once no window of the scene's blue shows, 1 if one
# still does after 10 s.
rs_window_gone() {
    local i
    for ((i = 0; i < 100; i++)); do
        [ "$(rs_ask find 0 0 192 100)" = "box none" ] && return 0
        sleep 0.1
    done
    return 1
}
