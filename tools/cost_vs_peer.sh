#!/usr/bin/env bash
# Instructions per stereo frame inside processBlock (callgrind, 48 kHz) beside the peer rig's count
# for the same block size, and their ratio.
#
#   tools/cost_vs_peer.sh [build folder, default build/release] [block sizes...]
#
# Rows: default, all-on (every section at its costliest setting together: the worst case) and the
# three costliest factory presets (ranked at block 128), stereo in/out and mono in / stereo out.
# VYX_PEER_BENCH points at the peer rig's folder (default: shared/peer-bench beside the checkout or
# beside its parent); without it only the program's own counts are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/release}; shift || true
blocks=("$@"); [ ${#blocks[@]} -gt 0 ] || blocks=(16 64 128 512 2048)
driver="$root/$build/tools/vyx_callgrind_driver"
[ -x "$driver" ] || driver=$(find "$root/$build" -name vyx_callgrind_driver -type f -perm -u+x | head -1)
[ -x "$driver" ] || { echo "no vyx_callgrind_driver under $build" >&2; exit 1; }
peer=${VYX_PEER_BENCH:-}
if [ -z "$peer" ]; then
    for candidate in "$root/../shared/peer-bench" "$root/../../shared/peer-bench"; do
        [ -f "$candidate/peer-chain-ir.sh" ] && { peer=$candidate; break; }
    done
fi
settings=(default all-on "tools/presets/QJ Solo 2.txt" "tools/presets/Expensive Ambiance.txt" "tools/presets/QJ HiGain Amb Vib.txt")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

declare -A peerIr
if [ -n "$peer" ] && [ -f "$peer/peer-chain-ir.sh" ]; then
    while read -r _ b ir; do peerIr[${b#b=}]=${ir#Ir/frame=}; done < <(bash "$peer/peer-chain-ir.sh" "${blocks[@]}")
fi

printf '%-28s %-6s %6s %10s %10s %7s\n' settings layout block Ir/frame peer ratio
cd "$root"
for s in "${settings[@]}"; do
    for layout in 2 m; do
        for b in "${blocks[@]}"; do
            n=$(( (48000 * 2 + b - 1) / b ))   # about two seconds
            out="$work/cg"
            valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
                --toggle-collect='VyxQorAmpAudioProcessor::processBlock*' -q "$driver" "$s" "$n" "$b" "$layout" >/dev/null
            ir=$(grep '^summary:' "$out" | awk '{print $2}')
            per=$(( ir / (n * b) ))
            p=${peerIr[$b]:-}
            ratio=-; [ -n "$p" ] && ratio=$(awk -v a="$per" -v b="$p" 'BEGIN { printf "%.2f", a / b }')
            name=$(basename "$s" .txt)
            printf '%-28s %-6s %6d %10d %10s %7s\n' "$name" "$([ "$layout" = m ] && echo "mono>st" || echo stereo)" "$b" "$per" "${p:--}" "$ratio"
        done
    done
done
