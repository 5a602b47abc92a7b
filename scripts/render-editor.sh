#!/usr/bin/env bash
# Renders the plug-in's editor, built from this tree, to docs/editor.png and
# at each zoom to docs/editor-zoom-*.png.
#
#   scripts/render-editor.sh [build-dir] [program 0-10]
#
# The editor is drawn offscreen by a small tool that links the plug-in's own
# code; it runs under a virtual X server so it also works on machines without a
# display.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${1:-$root/build}"
program="${2:-6}"

install_packages

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -B "$build" -S "$root" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target vorlo-editor-snapshot -j2

xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tools/vorlo-editor-snapshot" "$root/docs/editor.png" "$program"
# And at every zoom the user can choose.
for zoom in 75 100 125 150 200; do
  xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tools/vorlo-editor-snapshot" "$root/docs/editor-zoom-$zoom.png" "$program" "$zoom"
done
