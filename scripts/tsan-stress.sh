#!/usr/bin/env bash
# Builds the concurrency stress program with ThreadSanitizer in its own folder and
# runs it; any data race between the audio thread, the host's other threads and
# the editor's reads fails the run.
#
#   scripts/tsan-stress.sh [blocks]      (default 10000)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLO_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${VORLO_JOBS:-2}"
blocks="${1:-10000}"

bash "$root/scripts/install-deps.sh"

flags="-fsanitize=thread -fno-omit-frame-pointer"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLO_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" --target vorlo_concurrency_stress -j "$jobs"

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "$build/tests/realtime/vorlo_concurrency_stress" "$blocks"
