#!/usr/bin/env bash
# The standalone program's CPU use while it plays silence through a dummy JACK server with its editor
# open and untouched: the editor's idle cost (meters, timers) on top of the audio.
#   bench/editor-idle-cpu.sh <path to the built vyxQOR program> [seconds]
# With VYX_HEADLESS=1 the program runs without a display (no editor): the audio-only baseline.
set -euo pipefail
program=${1:?the built program}
seconds=${2:-10}
work=$(mktemp -d)
server="vyxbench-$$"
display=":$((400 + $$ % 400))"
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
pids=()
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r 48000 -p 128 >/dev/null 2>&1 & pids+=($!)
sleep 2
mkdir -p "$work/.config/vyxQOR"
[ "${VYX_HEADLESS:-0}" = 1 ] && display=""
HOME="$work" DISPLAY="$display" JACK_DEFAULT_SERVER="$server" "$program" >"$work/log" 2>&1 & app=$!; pids+=($app)
sleep 5

# The whole process, and its main thread alone (the message thread: the editor's share).
ticks() { awk '{ print $14 + $15 }' "$1"; }
hz=$(getconf CLK_TCK)
before=$(ticks "/proc/$app/stat"); main_before=$(ticks "/proc/$app/task/$app/stat"); start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks "/proc/$app/stat"); main_after=$(ticks "/proc/$app/task/$app/stat"); end=$(date +%s.%N)
awk -v t=$((after - before)) -v m=$((main_after - main_before)) -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "idle CPU: %.1f %% of one core over %.1f s, of which the message thread %.1f %%\n",
             100 * t / hz / (e - s), e - s, 100 * m / hz / (e - s) }'
