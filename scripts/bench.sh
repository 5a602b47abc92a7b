#!/usr/bin/env bash
# One command for the performance figures: installs the peer plug-ins, builds
# Vorlo and vorlo-bench, exports every program's shaped IR for the peers,
# measures Vorlo and the peers and writes docs/benchmarks.md and
# docs/benchmarks.png.
#
#   scripts/bench.sh                  every section, full matrices
#   scripts/bench.sh --quick          every section, smaller matrices (a few minutes)
#   scripts/bench.sh --only A,B       only these sections: load, paced, state, instances, change
#
# Sections: load (back-to-back cost of every program, rate and block size, and
# the peers), paced (blocks at the device's pace against back to back, block 64
# and 128), state (saving and restoring custom IRs), instances (16
# instances on one audio thread, with their memory), change (how long a new
# IR takes to be heard and what it holds up). The figures of each section
# stay in the results folder until that section runs again, and the report is
# written from all of them; a section never measured with this build folder
# keeps its text from the current docs/benchmarks.md.
#
# VORLO_BENCH_BUILD_DIR (default build-bench) and VORLO_JOBS (default 2) choose
# the build folder and the build parallelism; VORLO_BENCH_SUBJECTS (default
# "vorlo lsp x42 dragonfly") the plug-ins the load and paced sections measure.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${VORLO_BENCH_BUILD_DIR:-$root/build-bench}"
jobs="${VORLO_JOBS:-2}"
all_sections="load paced state instances change"
quick=0
sections="$all_sections"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --only)
      [ $# -ge 2 ] || { echo "--only needs a list of sections" >&2; exit 2; }
      sections="${2//,/ }"
      shift
      ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
for s in $sections; do
  case " $all_sections " in
    *" $s "*) ;;
    *) echo "unknown section: $s (sections: $all_sections)" >&2; exit 2 ;;
  esac
done
runs() { case " $sections " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

install_packages
# The peers and the plotting library are needed only here, not by CI.
install_packages lsp-plugins-lv2 x42-plugins dragonfly-reverb-lv2 python3-matplotlib

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target Vorlo_VST3 vorlo-bench -j "$jobs"

bench="$build/benchmarks/host/vorlo-bench"
work="$build/bench-results"
mkdir -p "$work"
# Only the sections about to run lose their previous figures.
for s in $sections; do rm -f "$work/$s.csv" "$work/$s.conditions"; done

if [ "$quick" -eq 1 ]; then
  rates=48000; blocks=64,128,256,512; programs=0,7,10; seconds=1.5; repeats=2
  paced_programs=0,7,10; state_repeats=3; instance_seconds=2
else
  rates=44100,48000; blocks=32,64,128,256,512,1024; programs=0,1,2,3,4,5,6,7,8,9,10; seconds=2; repeats=3
  paced_programs=0,1,2,3,4,5,6,7,8,9,10; state_repeats=5; instance_seconds=3
fi
mode=$( [ "$quick" -eq 1 ] && echo 'quick mode' || echo 'full run' )

if runs load || runs paced || runs instances; then
  rm -rf "$work/responses"
  "$bench" export --responses "$work/responses" --rates "$( runs load && echo "$rates" || echo 48000 )"
fi

# An installed copy of Vorlo in the user's folders must not shadow the bundle
# under test; the peers come from the system folder.
export HOME="$work/home"
mkdir -p "$HOME"
export LV2_PATH=/usr/lib/lv2

# Each section notes when it ran and how busy the machine was meanwhile.
section() {
  local name="$1" what="$2"
  shift 2
  echo "== $name"
  local started load_before
  started=$(date -u '+%Y-%m-%d %H:%M UTC')
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  "$@"
  printf '%s|%s, %s|%s|%s\n' "$what" "$started" "$mode" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)" \
    >"$work/$name.conditions"
}

run_load() {
  for subject in ${VORLO_BENCH_SUBJECTS:-vorlo lsp x42 dragonfly}; do
    "$bench" load --subject "$subject" --responses "$work/responses" --csv "$work/load.csv" \
      --programs "$programs" --rates "$rates" --blocks "$blocks" --seconds "$seconds" --repeats "$repeats"
  done
}

run_paced() {
  for subject in ${VORLO_BENCH_SUBJECTS:-vorlo lsp x42 dragonfly}; do
    "$bench" load --subject "$subject" --responses "$work/responses" --csv "$work/paced.csv" \
      --programs "$paced_programs" --rates 48000 --blocks 64,128 --seconds 1.5 --repeats 2 --pacing both
  done
}

run_instances() {
  for program in 10 0; do
    for subject in vorlo lsp; do
      "$bench" instances --subject "$subject" --program "$program" --count 16 --block 128 \
        --responses "$work/responses" --csv "$work/instances.csv" --seconds "$instance_seconds"
    done
  done
}

runs load && section load "best of $repeats runs of $seconds s of audio" run_load
runs paced && section paced "best of 2 runs of 1.5 s of audio" run_paced
runs state && section state "best and median of $state_repeats calls" \
  "$bench" state --csv "$work/state.csv" --seconds 1,24,60 --repeats "$state_repeats"
runs instances && section instances "best of 2 runs of $instance_seconds s of audio" run_instances
runs change && section change "one change each" "$bench" change --csv "$work/change.csv" --block 128

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
machine="$(nproc) cores of ${cpu}; Debian $(cat /etc/debian_version), $(uname -r)"
peers="$(dpkg-query -W -f='${Package} ${Version}, ' lsp-plugins-lv2 x42-plugins dragonfly-reverb-lv2 | sed 's/, $//')"

/usr/bin/python3 "$root/benchmarks/host/report.py" --results "$work" --machine "$machine" --peers "$peers" \
  --before "$root/benchmarks/host/baseline-default-engine.csv" \
  --interim "$root/benchmarks/host/baseline-framework-nonuniform-fftw.csv" \
  --markdown "$root/docs/benchmarks.md" --png "$root/docs/benchmarks.png"
echo "Wrote docs/benchmarks.md and docs/benchmarks.png (raw figures in $work)"
