#!/usr/bin/env bash
# One command from a fresh Debian 12 machine to a working Vorlo: installs the
# build dependencies, builds the plug-ins and the renderer, installs the VST3
# and LV2 bundles for the current user and renders the demo through the default
# program.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${VORLO_BUILD_DIR:-$root/build}"

install_packages

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target Vorlo_VST3 Vorlo_LV2 Vorlo_Standalone vorlo-render -j "$jobs"

artefacts="$build/source/Vorlo_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Vorlo.vst3" "$HOME/.lv2/Vorlo.lv2"
cp -r "$artefacts/VST3/Vorlo.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Vorlo.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Vorlo.vst3 and $HOME/.lv2/Vorlo.lv2"
echo "Standalone app: $artefacts/Standalone/Vorlo"

mkdir -p "$root/out"
"$build/tools/vorlo-render" -o "$root/out/demo.wav"
echo "Rendered the demo through Vorlo's default program to $root/out/demo.wav"
