#!/usr/bin/env bash
# One command for the performance figures: installs the peer plug-ins, builds
# Vorlo and vorlo-bench, exports every program's shaped response for the peers,
# measures Vorlo and the peers and writes docs/benchmarks.md and
# docs/benchmarks.png.
#
#   scripts/bench.sh           full run: 11 programs, 44.1 and 48 kHz, blocks 32..1024
#   scripts/bench.sh --quick   48 kHz, blocks 64..512, three programs (a few minutes)
#
# VORLO_BENCH_BUILD_DIR (default build-bench) and VORLO_JOBS (default 2) choose
# the build folder and the build parallelism; VORLO_BENCH_SUBJECTS (default
# "vorlo lsp x42 dragonfly") the plug-ins measured.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLO_BENCH_BUILD_DIR:-$root/build-bench}"
jobs="${VORLO_JOBS:-2}"
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

# The peers and the plotting library are needed only here, not by CI.
install_bench_packages() {
  local packages=(lsp-plugins-lv2 x42-plugins dragonfly-reverb-lv2 python3-matplotlib)
  local missing=()
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

bash "$root/scripts/install-deps.sh"
install_bench_packages

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target Vorlo_VST3 vorlo-bench -j "$jobs"

bench="$build/benchmarks/host/vorlo-bench"
work="$build/bench-results"
rm -rf "$work"
mkdir -p "$work"

if [ "$quick" -eq 1 ]; then
  rates=48000; blocks=64,128,256,512; programs=0,7,10; seconds=1.5; repeats=2
else
  rates=44100,48000; blocks=32,64,128,256,512,1024; programs=0,1,2,3,4,5,6,7,8,9,10; seconds=2; repeats=3
fi

"$bench" export --responses "$work/responses" --rates "$rates"

# An installed copy of Vorlo in the user's folders must not shadow the bundle
# under test; the peers come from the system folder.
export HOME="$work/home"
mkdir -p "$HOME"
export LV2_PATH=/usr/lib/lv2

started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for subject in ${VORLO_BENCH_SUBJECTS:-vorlo lsp x42 dragonfly}; do
  echo "== $subject"
  "$bench" load --subject "$subject" --responses "$work/responses" --csv "$work/load.csv" \
    --programs "$programs" --rates "$rates" --blocks "$blocks" --seconds "$seconds" --repeats "$repeats"
done
echo "== response changes"
"$bench" change --csv "$work/change.csv" --block 128
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
conditions="- Run: $started, $( [ "$quick" -eq 1 ] && echo 'quick mode' || echo 'full run' ); $(nproc) cores of ${cpu}; Debian $(cat /etc/debian_version), $(uname -r).
- The cores are shared with other work: load average $load_before at the start, $load_after at the end. Every figure is the best of $repeats runs of $seconds s of audio each, after a warm-up that lets the response load and fade in; a worst block is the longest single block of a run, so preemption by other processes still inflates it.
- Audio-thread time is measured around each \`processBlock\` call of the framework's hosting layer (VST3 for Vorlo, LV2 for the peers), blocks processed back to back; process CPU counts every thread of the process over the same interval.
- Peers: $(dpkg-query -W -f='${Package} ${Version}, ' lsp-plugins-lv2 x42-plugins dragonfly-reverb-lv2 | sed 's/, $//'). x42 with its buffered mode off (it reports 64 samples of latency and runs its longer partitions on its own threads), LSP with its defaults; both are given the response as a 32-bit WAV at the host rate after activation."

before_args=(--before "$root/benchmarks/host/baseline-default-engine.csv"
  --interim "$root/benchmarks/host/baseline-framework-nonuniform-fftw.csv")
/usr/bin/python3 "$root/benchmarks/host/report.py" --load "$work/load.csv" --change "$work/change.csv" \
  "${before_args[@]}" --conditions "$conditions" \
  --markdown "$root/docs/benchmarks.md" --png "$root/docs/benchmarks.png"
echo "Wrote docs/benchmarks.md and docs/benchmarks.png (raw figures in $work)"
