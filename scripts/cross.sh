#!/usr/bin/env bash
# Builds Vorlo for another processor with Debian's cross compiler:
#
#   bash scripts/cross.sh arm64          # VST3, LV2, standalone, renderer and unit tests in build-arm64/
#   bash scripts/cross.sh arm64 --test   # and runs them under the user-mode emulator
#
# The first run installs the cross compiler, the emulator and the arm64 builds
# of the libraries (they sit beside this machine's own). With --test the unit
# tests, but for the longest renders, run under a virtual X display, and the
# renderer renders a recorded program; when a native renderer is at hand
# (VORLO_BUILD_DIR, default build/) it renders the same and the two outputs
# must agree to within -100 dBFS.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

arch="${1:-}"
mode="${2:-}"
case "$arch" in
  arm64) emulator=qemu-aarch64-static ;;
  *)
    echo "usage: cross.sh arm64 [--test]" >&2
    exit 2
    ;;
esac
if [ -n "$mode" ] && [ "$mode" != --test ]; then
  echo "usage: cross.sh arm64 [--test]" >&2
  exit 2
fi

build="$root/build-$arch"

if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  $SUDO dpkg --add-architecture "$arch"
fi
install_packages
install_packages --cross "$arch"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" -DVORLO_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target Vorlo_VST3 Vorlo_LV2 Vorlo_Standalone vorlo-render vorlo_tests -j "$jobs"

for built in "$build"/source/Vorlo_artefacts/Release/VST3/Vorlo.vst3/Contents/*-linux/Vorlo.so \
  "$build/source/Vorlo_artefacts/Release/LV2/Vorlo.lv2/libVorlo.so" \
  "$build/source/Vorlo_artefacts/Release/Standalone/Vorlo" "$build/tools/vorlo-render" "$build/tests/vorlo_tests"; do
  if ! file -L "$built" | grep -q "ARM aarch64"; then
    echo "cross.sh: $built is not an $arch program" >&2
    exit 1
  fi
done
echo "Built for $arch in $build"

if [ "$mode" != --test ]; then
  exit 0
fi

# Emulated, the DSP runs 50 to 200 times slower than natively (its vector code
# most of all). These tests render tens of seconds of audio several times over,
# at rates up to 192 kHz: seconds natively, most of an hour here.
# scripts/test.sh runs them natively; every other unit test runs here.
long_renders=(
  ReverbBehaviour.TheShimmerLoopDiesAwayWhateverTheIRAndRate
  ReverbBehaviour.TheOutputDoesNotDependOnTheHostsBlockSize
  ReverbBehaviour.TheWetLevelHoldsAcrossRates
  ReverbBehaviour.TheShimmerProgramsDecayAlikeAtEveryRate
  ReverbBehaviour.TheShimmerTailStaysBalancedAndFreeOfLines
  ReverbBehaviour.TheReportedTailCoversTheDecay
)
# The emulator is called by name: this machine has no handler that would
# start foreign programs by itself.
xvfb-run -a -s "-screen 0 1920x1080x24" "$emulator" "$build/tests/vorlo_tests" \
  --gtest_filter="-$(IFS=:; echo "${long_renders[*]}")"

# A program without randomness: the recorded IR and the tail only.
render_args=(--program "BIG TUBE" --set shimmer=0 --bits 32f --tail 3)
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$emulator" "$build/tools/vorlo-render" "${render_args[@]}" -o "$out/$arch.wav"
native="${VORLO_BUILD_DIR:-$root/build}/tools/vorlo-render"
if [ ! -x "$native" ]; then
  echo "Rendered on $arch; no native renderer at $native to compare with"
  exit 0
fi
"$native" "${render_args[@]}" -o "$out/native.wav"
# Debian's own interpreter: numpy is its package, and a python3 found first
# on the PATH may lack it.
/usr/bin/python3 - "$out/native.wav" "$out/$arch.wav" "$arch" <<'PY'
import struct
import sys

import numpy as np


def samples(path):
    data = open(path, "rb").read()
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        tag, size = struct.unpack_from("<4sI", data, at)
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HH", data, at + 8)
        elif tag == b"data":
            body = data[at + 8 : at + 8 + size]
        at += 8 + size + (size & 1)
    assert fmt is not None and fmt[0] == 3 and body is not None, path + ": not a 32-bit float WAV"
    return np.frombuffer(body, "<f4").reshape(-1, fmt[1]).astype(np.float64)


native, other = samples(sys.argv[1]), samples(sys.argv[2])
if native.shape != other.shape:
    sys.exit(f"cross.sh: {sys.argv[3]} rendered {other.shape}, native {native.shape}")
peak = np.max(np.abs(native))
worst = np.max(np.abs(native - other))
worst_db = 20 * np.log10(worst) if worst > 0 else float("-inf")
print(f"{sys.argv[3]} render against native: peak {peak:.4f}, largest difference {worst:.3g} ({worst_db:.1f} dBFS)")
if peak < 0.01 or worst_db > -100:
    sys.exit("cross.sh: the renders differ")
PY
