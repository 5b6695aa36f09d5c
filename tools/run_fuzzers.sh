#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer, UBSan) in
# build/fuzz and runs each one for a bounded time on seeds it generates itself.
#   bash tools/run_fuzzers.sh [seconds per target, default 60]
# VYX_FUZZ_BUILD names an existing clang build configured with -DVYX_FUZZ=ON (the test command's
# sanitizer build) to take the targets from instead of configuring build/fuzz.
# A crash, leak or timeout fails the script; its input is copied to
# tests/fuzz/regressions/<target>/, where the normal test build replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds="${1:-60}"
jobs="${VYX_JOBS:-$(nproc)}"
build="${VYX_FUZZ_BUILD:-$root/build/fuzz}"
targets=(PresetDocumentFuzz StateBlockFuzz WavImpulseFuzz)

if [ -z "${VYX_FUZZ_BUILD:-}" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVYX_FUZZ=ON -DVYX_BUILD_TESTS=OFF -DVYX_BUILD_BENCH=OFF -DVYX_BUILD_PLUGINS=OFF >/dev/null
fi
if ! cmake --build "$build" -j "$jobs" --target "${targets[@]/#/vyx_fuzz_}" >"$build/build.log" 2>&1; then
    grep -E -A5 "error|FAILED" "$build/build.log" | head -n 80 >&2
    echo "fuzz build failed; full log: $build/build.log" >&2
    exit 1
fi

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/fuzz/ubsan.supp"

# One target per core at a time, each for its full time.
fuzz_one() {
    local target=$1
    local exe="$build/tests/fuzz/vyx_fuzz_$target"
    local corpus="$build/corpus/$target"
    local artifacts="$build/artifacts/$target"
    local regressions="$root/tests/fuzz/regressions/$target"
    rm -rf "$artifacts" "$artifacts.failed"
    mkdir -p "$corpus" "$artifacts"

    if ! VYX_FUZZ_SEED_DIR="$corpus" "$exe" >/dev/null; then
        echo "$target: writing its seeds failed" >&2
        touch "$artifacts.failed"
        return
    fi
    local options=()
    [ -f "$root/tests/fuzz/$target.dict" ] && options+=("-dict=$root/tests/fuzz/$target.dict")
    local seeds=("$corpus")
    [ -d "$regressions" ] && seeds+=("$regressions")

    echo "fuzzing $target for ${seconds}s"
    if ! "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 -max_len=65536 "${options[@]}" \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "${seeds[@]}" >"$artifacts.log" 2>&1; then
        tail -n 60 "$artifacts.log" >&2
        mkdir -p "$regressions"
        cp "$artifacts"/* "$regressions/" 2>/dev/null || true
        touch "$artifacts.failed"
    else
        grep -E "^stat::number_of_executed_units|^Done" "$artifacts.log" | sed "s/^/$target: /" || true
    fi
}

for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
    [ -f "$build/artifacts/$target.failed" ] && failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs copied to tests/fuzz/regressions/)" >&2
    exit 1
fi
echo "fuzzing passed: ${targets[*]}"
