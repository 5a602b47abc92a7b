#!/usr/bin/env bash
# Builds the host stress program and plays a session through the built VST3 and
# LV2 bundles under valgrind memcheck, headless: any invalid read or write, use of
# uninitialised memory or leak that is not in tests/host/valgrind.supp fails it.
#
#   scripts/host-stress.sh [blocks-per-configuration]      (default 1000)
#
# valgrind runs the session about ten times slower, so this pass plays three of
# the five rates (the lowest, the most common and the highest) in every layout;
# the CTest entry covers all five without valgrind.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${VORLO_STRESS_BUILD_DIR:-$root/build-stress}"
blocks="${1:-1000}"

install_packages

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLO_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target vorlo_host_stress -j "$jobs"

xvfb-run -a -s "-screen 0 1920x1080x24" \
  valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
  --suppressions="$root/tests/host/valgrind.supp" --num-callers=40 \
  "$build/tests/host/vorlo_host_stress" "$blocks" --rates=22050,48000,192000
