#!/usr/bin/env bash
# Round trip of Vorlo through a real DAW, Ardour 7, headless, for the VST3 and the
# LV2 plug-in (issue 12).
#
# For each format: a 48 kHz session with two stereo tracks playing a generated test
# signal, Vorlo on both.
#   "setup"  gets program BIG TUBE and Dry/Wet 0.3, Pre-delay 40 ms, Shimmer 0 set
#            through Ardour, as a user would;
#   "custom" gets a custom impulse response, embedded in the plug-in's saved state.
# Both tracks are bounced through Vorlo, the session is saved, and a fresh Ardour
# process opens it and bounces again. Checked afterwards: program and values, the
# IR (currentIRIndex -1 and its very samples) and the bounces.
#
# Usage: scripts/ardour-check.sh [--vst3 BUNDLE] [--lv2 BUNDLE] [--render TOOL]
#                                [--format vst3|lv2] [--keep]
# Defaults come from VORLO_VST3, VORLO_LV2 and VORLO_RENDER, else the build folder
# (VORLO_BUILD_DIR, or build/).
# Exit status: 0 when every check holds for every format, 1 when a check fails
# (one "FAIL format: reason" line each), 2 for a bad command line or missing files.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="${VORLO_BUILD_DIR:-$root/build}" # the same build folder as scripts/build.sh and test.sh
artefacts="$build/source/Vorlo_artefacts/Release"

vst3_bundle=${VORLO_VST3:-$artefacts/VST3/Vorlo.vst3}
lv2_bundle=${VORLO_LV2:-$artefacts/LV2/Vorlo.lv2}
render=${VORLO_RENDER:-$build/tools/vorlo-render}
formats=(vst3 lv2)
keep=0

usage() { sed -n '14,19p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit "${1:-2}"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --vst3) [ $# -ge 2 ] || usage; vst3_bundle=$2; shift 2 ;;
    --lv2) [ $# -ge 2 ] || usage; lv2_bundle=$2; shift 2 ;;
    --render) [ $# -ge 2 ] || usage; render=$2; shift 2 ;;
    --format)
      [ $# -ge 2 ] || usage
      case "$2" in vst3 | lv2) formats=("$2") ;; *) usage ;; esac
      shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage 0 ;;
    *) echo "ardour-check: unknown argument '$1'" >&2; usage ;;
  esac
done

for need in "$render" "$vst3_bundle/Contents/x86_64-linux/Vorlo.so" "$lv2_bundle/manifest.ttl"; do
  if [ ! -e "$need" ]; then
    echo "ardour-check: $need is missing; build first (bash scripts/build.sh) or pass its location" >&2
    exit 2
  fi
done

# --- Ardour ---------------------------------------------------------------------
# Installed on demand: this check is the only thing that needs it (without the
# GUI's recommended extras, which it does not use).
install_packages ardour lilv-utils python3

scanner=""
for candidate in /usr/lib/ardour7/ardour-vst3-scanner /usr/lib/*/ardour7/ardour-vst3-scanner; do
  if [ -x "$candidate" ]; then scanner=$candidate; break; fi
done
if [ -z "$scanner" ] || ! command -v ardour7-lua >/dev/null; then
  echo "ardour-check: the ardour package lacks ardour7-lua or ardour-vst3-scanner" >&2
  exit 2
fi

# --- A private Ardour ---------------------------------------------------------------
# Ardour keeps its configuration, its plug-in cache and its plug-in search paths in
# the user's home; a home of our own keeps the user's set-up out of the result and
# ours out of theirs. The bundles are copied because the build may replace them
# while this runs.
work=$(mktemp -d "${TMPDIR:-/tmp}/vorlo-ardour.XXXXXX")
cleanup() {
  if [ "$keep" = 1 ]; then echo "ardour-check: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
# Only our LV2 bundle, not whatever else the machine has installed.
export LV2_PATH="$HOME/.lv2"
unset VST3_PATH LADSPA_PATH DISPLAY WAYLAND_DISPLAY JACK_DEFAULT_SERVER 2>/dev/null || true
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$XDG_CONFIG_HOME/ardour7"
# A copy taken while the build is rewriting a file would be half old, half new, so
# a copy counts only when nothing in the source changed during it or in the two
# seconds before.
stable_copy() {
  local from=$1 to=$2 attempt before after
  for attempt in $(seq 1 30); do
    before=$(find "$from" -type f -printf '%p %s %T@\n' | sort)
    if [ -z "$(find "$from" -type f -newermt '-2 seconds' -print -quit)" ]; then
      rm -rf "$to"
      cp -R "$from" "$to"
      after=$(find "$from" -type f -printf '%p %s %T@\n' | sort)
      if [ "$before" = "$after" ]; then return 0; fi
    fi
    sleep 2
  done
  echo "ardour-check: $from kept changing for a minute; is a build writing it?" >&2
  exit 2
}
stable_copy "$vst3_bundle" "$HOME/.vst3/Vorlo.vst3"
stable_copy "$lv2_bundle" "$HOME/.lv2/Vorlo.lv2"
stable_copy "$render" "$work/vorlo-render"
# Ardour trusts a VST3 cache entry only when it is strictly newer than the bundle;
# a bundle copied in the same second as the scan would be taken for changed since.
find "$HOME/.vst3" -exec touch -h -d '2000-01-01 00:00:00' {} +

# The dummy backend runs the engine without any sound hardware or server; Ardour
# hides it from the list unless told not to.
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

# Ardour lists a VST3 only once its scanner has indexed it into the cache.
if ! LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$HOME/.vst3/Vorlo.vst3" >"$work/vst3-scan.log" 2>&1 ||
  ! ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1; then
  echo "ardour-check: Ardour's VST3 scanner could not index Vorlo.vst3:" >&2
  tail -n 5 "$work/vst3-scan.log" >&2
  exit 2
fi
if ! lv2ls 2>/dev/null | grep -qx "https://plugins.brindlew.com/vorlo"; then
  echo "ardour-check: the LV2 bundle does not declare https://plugins.brindlew.com/vorlo" >&2
  exit 2
fi

helper() { python3 "$root/scripts/ardour/vorlo_session.py" "$@"; }

# The custom IR, embedded in a state the renderer writes, exactly as the
# plug-in saves it after a user chose CHAMBER and loaded that file. The custom
# track gets CHAMBER in Ardour too, so Ardour's own record of the parameters agrees
# with the state put in its place.
helper make-ir "$work/custom-ir.wav"
"$work/vorlo-render" --program CHAMBER --ir "$work/custom-ir.wav" --save-state "$work/custom-state.bin" --tail 0 \
  "$work/custom-ir.wav" -o "$work/custom-render.wav" >"$work/render.log" 2>&1 || {
  echo "ardour-check: vorlo-render could not write a state with a custom response:" >&2
  tail -n 5 "$work/render.log" >&2
  exit 2
}

frames=$((48000 * 3)) # the test signal's events end by 1.2 s; the rest is tail
aborted=0 retried=0

# Runs one step of scripts/ardour/roundtrip.lua. Ardour's headless tools sometimes
# abort while shutting down, even with no plug-in loaded, so a step is judged by the
# results file it writes, whose last line is "done" only when the step's work,
# including the save, is complete. A step that died before that is run again from a
# copy of the session as it was before the step; one that reported an error
# ("error ..." in its file) is not, as it would only fail the same way.
run_step() {
  local step=$1 fmt=$2 base=$3 attempt rc
  local session="$work/$fmt/vorlo" out="$work/$fmt/out"
  for attempt in 1 2 3; do
    if [ -n "$base" ]; then rm -rf "$session" && cp -a "$base" "$session"; else rm -rf "$session"; fi
    rm -f "$out/$step.txt"
    rc=0
    # In a subshell of its own (not exec'd: "exit" follows) so that a crash is
    # reported into the step's log rather than onto this script's output.
    (
      timeout --kill-after=10 180 ardour7-lua "$root/scripts/ardour/roundtrip.lua" \
        "$step" "$session" vorlo "$fmt" "$out" "$frames"
      exit $?
    ) >"$out/$step-$attempt.log" 2>&1 || rc=$?
    if [ -f "$out/$step.txt" ] && grep -qx done "$out/$step.txt"; then
      if [ "$rc" -ne 0 ]; then aborted=$((aborted + 1)); fi
      return 0
    fi
    if [ -f "$out/$step.txt" ] && grep -q '^error ' "$out/$step.txt"; then
      echo "FAIL $fmt: the $step step stopped: $(sed -n 's/^error //p' "$out/$step.txt" | head -n 1)"
      return 1
    fi
    echo "ardour-check: $fmt $step: Ardour ended (status $rc) before finishing, attempt $attempt of 3" >&2
    if [ "$attempt" -lt 3 ]; then retried=$((retried + 1)); fi
  done
  echo "FAIL $fmt: the $step step crashed three times (exit status $rc; last lines below)"
  tail -n 5 "$out/$step-3.log" | sed 's/^/    /'
  return 1
}

check_format() {
  local fmt=$1
  local session="$work/$fmt/vorlo" out="$work/$fmt/out"
  mkdir -p "$out"
  run_step create "$fmt" "" || return 1
  # Functions called from a condition run without errexit, hence the explicit checks.
  helper fill-sources "$out/create.txt" || { echo "FAIL $fmt: could not write the test signal into the session"; return 1; }
  helper inject "$session/vorlo.ardour" custom "$work/custom-state.bin" ||
    { echo "FAIL $fmt: could not put the custom response into the session"; return 1; }
  cp -a "$session" "$work/$fmt/created" || return 1
  run_step prepare "$fmt" "$work/$fmt/created" || return 1
  # The session as saved before the reopen: the checker reads the states it holds,
  # and a retried reopen starts from it.
  cp -a "$session" "$out/prepared" || return 1
  run_step reopen "$fmt" "$out/prepared" || return 1
  helper check "$fmt" "$session" "$out" "$work/custom-state.bin"
}

started=$SECONDS
failed=()
for fmt in "${formats[@]}"; do
  if check_format "$fmt"; then
    echo "PASS $fmt: program, values, custom response and bounces came back after reopening"
  else
    failed+=("$fmt")
  fi
done

echo "ardour-check: $((SECONDS - started)) s; Ardour aborted at exit after finishing $aborted time(s); $retried step(s) re-run after a crash"
if [ ${#failed[@]} -gt 0 ]; then
  echo "ardour-check: FAILED for ${failed[*]}"
  exit 1
fi
echo "ardour-check: all checks passed for ${formats[*]}"
