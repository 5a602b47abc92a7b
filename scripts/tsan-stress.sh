#!/usr/bin/env bash
# Builds the concurrency stress program with ThreadSanitizer in its own folder and
# runs it; any data race between the audio thread, the host's other threads and
# the editor's reads fails the run.
#
#   scripts/tsan-stress.sh [blocks]      (default 10000)
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${VORLO_TSAN_BUILD_DIR:-$root/build-tsan}"
blocks="${1:-10000}"

install_packages

flags="-fsanitize=thread -fno-omit-frame-pointer"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLO_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" --target vorlo_concurrency_stress -j "$jobs"

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "$build/tests/realtime/vorlo_concurrency_stress" "$blocks"
