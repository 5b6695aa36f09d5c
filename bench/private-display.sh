# Sourced by the bench scripts that need an X server of their own.
#   start_private_display <WxHxD>  starts Xvfb; sets $display and $xvfb_pid (the caller ends it)
# Two scripts may pick the same free number at once, and the loser's server ends while the
# winner's socket already answers: a number is ours only once its lock file holds our server's pid.

start_private_display() {
    local screen=$1 attempt number lock owner end
    for attempt in $(seq 0 39); do
        # Away from :0 and from xvfb-run's :99 upward, and from the test programs' :300 to :899.
        number=$((900 + ($$ * 7 + attempt * 13) % 600))
        lock="/tmp/.X$number-lock"
        [ -e "$lock" ] && continue
        Xvfb ":$number" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 & xvfb_pid=$!
        end=$((SECONDS + 60))
        while kill -0 "$xvfb_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do
            owner=""
            { read -r owner <"$lock"; } 2>/dev/null || true
            if [ -S "/tmp/.X11-unix/X$number" ] && [ "$owner" = "$xvfb_pid" ]; then
                display=":$number"
                return 0
            fi
            sleep 0.02
        done
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    done
    echo "Xvfb found no free display" >&2
    return 1
}
