#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the asset generators
# need, or the packages named as arguments instead. Does nothing when they are
# all present, so it is safe to run every time.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build git patch
  juce-modules-source
  libfftw3-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libxrender-dev
  lv2-dev
  libsimde-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth valgrind
  lilv-utils sordi dpkg-dev desktop-file-utils
  gstreamer1.0-tools gstreamer1.0-plugins-bad
  sox man-db
  clang-14 libclang-rt-14-dev
  python3-numpy python3-pil python3-matplotlib
  liblilv-dev jackd2
)
# `--cross ARCH` (scripts/cross.sh): the cross compiler and the emulator for
# Debian's ARCH instead, with that architecture's builds of the libraries above.
# Never the framework's package of another architecture: it would replace this
# machine's own, whose juceaide the build runs, and the modules serve them all.
if [ "${1:-}" = "--cross" ]; then
  cross=("crossbuild-essential-$2" qemu-user-static file)
  for p in "${packages[@]}"; do
    case "$p" in
      libsimde-dev | libclang-rt-*) ;; # headers for every processor; the native fuzzers' only
      lib*-dev | lv2-dev) cross+=("$p:$2") ;;
    esac
  done
  set -- "${cross[@]}"
fi
if [ $# -gt 0 ]; then
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
