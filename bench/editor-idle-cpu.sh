#!/usr/bin/env bash
# The standalone program's CPU use while it plays silence through a dummy JACK server with its editor
# open and untouched at a scale: the editor's idle cost (meters, timers) on top of the audio.
#   bench/editor-idle-cpu.sh <path to the built vyxQOR program> [seconds] [scale: 75|100|150|200]
# With VYX_HEADLESS=1 the program runs without a display (no editor): the audio-only baseline.
set -euo pipefail
program=${1:?the built program}
seconds=${2:-10}
scale=${3:-100}
source "$(dirname "$0")/program-session.sh"

start_session 2560x1800   # room for the window at 200 % (about 1984 x 1568)
write_settings "$work" "$scale"
start_program "$work" "$program"

# The program must be playing: its ports on the JACK server, and its window at the scale.
on_jack() { JACK_DEFAULT_SERVER="$server" jack_lsp 2>/dev/null | grep -q '^vyxQOR:'; }
window_id() { xwininfo -display "$display" -root -tree | awk '/"vyxQOR":/ { print $1; exit }'; }
ready() { on_jack && { [ "${VYX_HEADLESS:-0}" = 1 ] || [ -n "$(window_id)" ]; }; }
deadline=$((SECONDS + 60))
until ready; do
    kill -0 "$app" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] \
        || { echo "the program is not playing on the JACK server with its window; its output:" >&2; cat "$work/log" >&2; exit 1; }
    sleep 0.1
done
sleep 3   # start-up's one-off work (cabinets loading, the first paints) is not the idle cost
window="no window"
if [ "${VYX_HEADLESS:-0}" != 1 ]; then
    id=$(window_id)
    window=$(xwininfo -display "$display" -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w " x " h }')
fi

# The whole process, and its main thread alone (the message thread: the editor's share).
ticks() { awk '{ print $14 + $15 }' "$1"; }
hz=$(getconf CLK_TCK)
before=$(ticks "/proc/$app/stat"); main_before=$(ticks "/proc/$app/task/$app/stat"); start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks "/proc/$app/stat"); main_after=$(ticks "/proc/$app/task/$app/stat"); end=$(date +%s.%N)
awk -v t=$((after - before)) -v m=$((main_after - main_before)) -v hz="$hz" -v s="$start" -v e="$end" \
    -v scale="$scale" -v window="$window" \
    'BEGIN { printf "idle CPU at %d %% (%s): %.1f %% of one core over %.1f s, of which the message thread %.1f %%\n",
             scale, window, 100 * t / hz / (e - s), e - s, 100 * m / hz / (e - s) }'
