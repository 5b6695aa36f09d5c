#!/usr/bin/env bash
# Time from starting the standalone program to its first painted window: the program starts on a
# private X server with a dummy JACK server, and the window is captured (xwd) until its editor area
# shows the drawn editor instead of the empty background. Each run starts twice in a fresh HOME:
# the first start (factory presets installed then) and a later one. Prints both medians.
#   bench/first-paint-time.sh <path to the built vyxQOR program> [runs (5)] [scale: 75|100|150|200]
# Needs Xvfb, jackd, xwininfo (x11-utils), xwd (x11-apps) and python3. The capture polls every few
# tens of milliseconds: a time is the end of the first capture that showed the editor.
set -euo pipefail
program=${1:?the built program}
runs=${2:-5}
scale=${3:-100}
source "$(dirname "$0")/program-session.sh"
start_session 2560x1800

# Prints the milliseconds from $2 (epoch ns) until the window was mapped, and until it was drawn.
poll='
import subprocess, sys, time, os
display, t0, pid, scale = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def ms(): return (time.time_ns() - t0) / 1e6
def field(d, i): return int.from_bytes(d[4 * i:4 * i + 4], "big")
def drawn(d):
    if len(d) < 100 or field(d, 2) != 2 or field(d, 11) != 32: return False
    w, h, line = field(d, 4), field(d, 5), field(d, 12)
    start = field(d, 0) + field(d, 19) * 12
    top = 64 * scale // 100 + 8                  # below the banner: the editor
    colours = set()
    for y in range(top, h - 8, 8):
        row = start + y * line
        for x in range(8, w - 8, 8):
            colours.add(d[row + 4 * x:row + 4 * x + 3])
    return len(colours) >= 24                    # the empty background is one or two colours
window, mapped = None, None
while ms() < 60000:
    try: os.kill(pid, 0)
    except OSError: sys.exit("the program ended")
    if window is None:
        tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout
        for line in tree.splitlines():
            if "\"vyxQOR\":" in line:
                wid = line.split()[0]
                info = subprocess.run(["xwininfo", "-display", display, "-id", wid], capture_output=True, text=True).stdout
                if "IsViewable" in info: window, mapped = wid, ms()
    if window is not None:
        dump = subprocess.run(["xwd", "-silent", "-display", display, "-id", window], capture_output=True).stdout
        if drawn(dump):
            print("%.0f %.0f" % (mapped, ms())); sys.exit(0)
    time.sleep(0.005)
sys.exit("no drawn window within 60 s")
'

first=(); later=()
for run in $(seq "$runs"); do
    home="$work/home-$run"
    write_settings "$home" "$scale"
    for start in first later; do
        t0=$(date +%s%N)
        start_program "$home" "$program"
        read -r mapped painted < <(python3 -c "$poll" "$display" "$t0" "$app" "$scale") \
            || { echo "run $run ($start start) failed; program output:" >&2; cat "$home/log" >&2; exit 1; }
        echo "run $run, $start start: window mapped after $mapped ms, drawn after $painted ms"
        [ "$start" = first ] && first+=("$painted") || later+=("$painted")
        kill -TERM "$app"; wait "$app" 2>/dev/null || true
    done
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "start to first drawn window at $scale %: first start $(median "${first[@]}") ms, later start $(median "${later[@]}") ms (median of $runs)"
