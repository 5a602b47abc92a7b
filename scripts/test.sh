#!/usr/bin/env bash
# One command that installs what the tests need, builds everything and runs
# every test (unit, editor, renderer and host-level), headless.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${VORLO_BUILD_DIR:-$root/build}"

install_packages

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"

cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j 1
