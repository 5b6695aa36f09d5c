# Sourced by the bench scripts that run the built program: a private X server, a dummy JACK server
# and a temporary HOME holding the settings of a later start (no first-start question, input not
# muted) at a scale.
#   start_session <screen WxH>     starts both servers; sets $work, $display, $server, $pids
#   write_settings <home> <scale>  the program's settings and the editor's scale (75, 100, 150, 200)
#   start_program <home> <program> starts it on the session (no display with VYX_HEADLESS=1); sets $app
# The EXIT trap ends everything started and removes $work.

source "$(dirname "${BASH_SOURCE[0]}")/private-display.sh"

session_cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }

start_session() {
    work=$(mktemp -d)
    # Not the process id alone: a server ended with clients connected leaves its name in JACK's
    # registry, where a later server of that name keeps its clients out.
    server="vyxbench-$$-$RANDOM$RANDOM"
    pids=()
    trap session_cleanup EXIT
    start_private_display "${1}x24"
    pids+=("$xvfb_pid")
    JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -t 5000 -d dummy -r 48000 -p 128 >/dev/null 2>&1 & pids+=($!)
    local jackd=$! end=$((SECONDS + 60))
    until JACK_DEFAULT_SERVER="$server" jack_lsp >/dev/null 2>&1; do
        kill -0 "$jackd" 2>/dev/null && [ "$SECONDS" -lt "$end" ] || { echo "jackd did not start" >&2; return 1; }
        sleep 0.05
    done
}

write_settings() {
    local home=$1 scale=$2
    mkdir -p "$home/.config/vyxQOR" "$home/.config/Vyxalor"
    cat >"$home/.config/vyxQOR/vyxQOR.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="recordingsFolderPrompted" val="1"/>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
    cat >"$home/.config/Vyxalor/Rescale-vyxQOR-Standalone.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="percent" val="$scale"/>
</PROPERTIES>
XML
}

start_program() {
    local home=$1 program=$2 on="$display"
    [ "${VYX_HEADLESS:-0}" = 1 ] && on=""
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" DISPLAY="$on" JACK_DEFAULT_SERVER="$server" \
        "$program" >>"$home/log" 2>&1 & app=$!
    pids+=($app)
}
