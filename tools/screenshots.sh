#!/usr/bin/env bash
# Screenshots of every screen of the built program at 75, 100, 150 and 200 %: the four tabs, the
# advanced amp card, the preset list, the name prompt and its OK dialog, the cabinet menu, the scale
# menu, the tuner with no note and in tune, and the audio settings panel. The program runs on a
# private virtual X server and a dummy JACK server, in a temporary HOME, driven by xdotool.
#   tools/screenshots.sh [build folder (build/release)] [output folder (<build>/snapshots/screens)]
# Needs xvfb, xdotool, libxdamage-dev and jackd2 (the test command installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${2:-$build/snapshots/screens}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target vyx_JackXTests vyxqor_core_Standalone
mkdir -p "$out"
status=0
VYX_SCREENS_DIR=$(cd "$out" && pwd) "$build/tests/vyx_JackXTests" --gtest_filter="Scales/ProgramScreens.*" >"$out/run.log" 2>&1 || status=$?
grep -E '^\[ +(OK|FAILED) +\]|Failure|did not' "$out/run.log" || true
echo "screenshots in $out (log: $out/run.log)"
exit $status
