#!/usr/bin/env bash
# The longest message-thread stall and the time until the result shows, for a preset change, a
# cabinet change, ALIGN and a load of 100 user impulse responses (bench/vyx_ui_stalls.cpp), with
# the editor in a window on a private X server and a temporary HOME.
#   bench/ui-stalls.sh <build folder with the benchmarks, e.g. build/release> [repeats (5)]
set -euo pipefail
tool="${1:?the build folder}/bench/vyx_ui_stalls"
repeats=${2:-5}
[ -x "$tool" ] || { echo "no $tool: build with -DVYX_BUILD_BENCH=ON" >&2; exit 1; }
source "$(dirname "$0")/private-display.sh"
work=$(mktemp -d)
xvfb_pid=""
trap 'kill $xvfb_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
start_private_display 1280x1024x24
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work" DISPLAY="$display" TMPDIR="$work" "$tool" "$repeats"
