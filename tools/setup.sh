#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine (run as root, or with sudo available):
#   bash tools/setup.sh run    install what the build needs, build Release, start the program
#   bash tools/setup.sh test   install what the tests need, build, run every test (Release, and ASan+UBSan
#                              with the framework's assertions on), the threaded suites under TSan,
#                              and each fuzz target for 30 s (VYX_FUZZ_SECONDS)
# Both are idempotent; a second run reuses the build folders and ccache.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode="${1:-}"
jobs=$(nproc)

packages=(build-essential cmake ninja-build ccache pkg-config git
          juce-modules-source libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
          libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
          libpng-dev libjpeg-dev zlib1g-dev libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev mold)
if [ "$mode" = test ]; then
    # A font with CJK glyphs: the tests draw names the embedded fonts lack with a system font.
    packages+=(xvfb xauth x11-utils x11-apps xdotool libxdamage-dev jackd2 clang libclang-rt-14-dev fonts-droid-fallback)
fi
if [ "$mode" = run ]; then
    packages+=(xvfb xauth)
fi

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    # The fonts come through npm; a machine may already have it outside Debian's packages.
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

configure_and_build() { # folder build-type [cmake args...]
    local dir="$1" type="$2"; shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

case "$mode" in
    run)
        install_packages
        configure_and_build "$root/build/release" Release -DVYX_BUILD_TESTS=OFF -DVYX_BUILD_BENCH=OFF
        app="$root/build/release/vyxqor_core_artefacts/Release/Standalone/vyxQOR"
        if [ -z "${DISPLAY:-}" ]; then
            echo "No display: playing without a window. Ctrl+C (or SIGTERM) quits and saves the state." >&2
        fi
        exec "$app"
        ;;
    test)
        install_packages
        export CTEST_OUTPUT_ON_FAILURE=1
        configure_and_build "$root/build/release" Release
        ctest --test-dir "$root/build/release" -j "$jobs" --timeout 900
        if [ -x "$root/build/release/bench/vyx_bench" ]; then
            "$root/build/release/bench/vyx_bench" --benchmark_min_time=0.01 >/dev/null
            echo "benchmark smoke run passed"
        fi
        # AddressSanitizer and UndefinedBehaviorSanitizer with the framework's assertions on: any
        # assertion that fires fails its test (tests/support/JuceAssertions.cpp). Built by clang with
        # the fuzzers' coverage, so the fuzz targets below link this build's objects.
        if [ -f "$root/build/asan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$root/build/asan/CMakeCache.txt"; then
            rm -rf "$root/build/asan"   # configured by another compiler
        fi
        CC=clang CXX=clang++ configure_and_build "$root/build/asan" RelWithDebInfo -DVYX_SANITIZE=ON \
            -DVYX_JUCE_ASSERTIONS=ON -DVYX_FUZZ=ON -DVYX_BUILD_BENCH=OFF -DVYX_BUILD_PLUGINS=OFF
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir "$root/build/asan" -j "$jobs" --timeout 1800

        # ThreadSanitizer over the suites that run threads (label "threaded"; tests/tsan.supp names
        # benign races inside the framework only; tests/CMakeLists.txt says which tests it leaves out).
        cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_TSAN=ON \
            -DVYX_BUILD_BENCH=OFF -DVYX_BUILD_PLUGINS=OFF >/dev/null
        cmake --build "$root/build/tsan" -j "$jobs" --target vyx_threaded_tests
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
            ctest --test-dir "$root/build/tsan" -j "$jobs" --timeout 1800 -L threaded

        # Fuzzing: each target for a bounded time on its generated seeds.
        VYX_FUZZ_BUILD="$root/build/asan" bash "$root/tools/run_fuzzers.sh" "${VYX_FUZZ_SECONDS:-30}"
        ;;
    *)
        echo "usage: bash tools/setup.sh run|test" >&2
        exit 2
        ;;
esac
