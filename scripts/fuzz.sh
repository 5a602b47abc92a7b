#!/usr/bin/env bash
# Builds the libFuzzer targets in their own folder (clang, AddressSanitizer) and
# runs each of them for a while against the committed seeds.
#
#   scripts/fuzz.sh [seconds-per-fuzzer]      (default 30)
#
# New interesting inputs stay in the build folder; a crash leaves its input in the
# current directory as crash-*, leak-* or timeout-*.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${VORLO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-30}"

install_packages

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLO_FUZZ=ON -DVORLO_BUILD_TESTS=OFF -DVORLO_BUILD_BENCHMARKS=OFF -DVORLO_FUZZ_SECONDS="$seconds"
cmake --build "$build" --target vorlo_fuzz_state vorlo_fuzz_ir_wav vorlo_fuzz_ir_aiff vorlo_fuzz_ir_flac \
  vorlo_fuzz_ir_ogg -j "$jobs"

cd "$build"
ctest -L fuzz --output-on-failure -j 1
