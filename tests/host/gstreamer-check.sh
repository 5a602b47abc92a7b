#!/usr/bin/env bash
# Both LV2 plug-ins in GStreamer, which starts every toggled port at off and sets
# the ports before it activates the plug-in: each case must play exactly as
# vorlo-render plays the same program.
#
# Usage: tests/host/gstreamer-check.sh LV2_FOLDER VORLO_RENDER
set -euo pipefail
lv2_folder=$(realpath "$1")
render=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LV2_PATH="$lv2_folder" HOME="$work" GST_REGISTRY="$work/registry.bin"

# element | its properties | the renderer's arguments
cases=(
  "plugins-brindlew-com-vorlo||"
  "plugins-brindlew-com-vorlo-ports||"
  "plugins-brindlew-com-vorlo-ports|program=7|--program 7"
  "plugins-brindlew-com-vorlo-ports|program=9 normalize=0|--program 9 --set normalize=off"
)

sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/in.wav" synth 0.05 whitenoise pad 0 1.5
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r element properties arguments <<<"$row"
  # shellcheck disable=SC2086 # the properties and arguments are word lists
  gst-launch-1.0 -q filesrc location="$work/in.wav" ! wavparse ! audioconvert ! "$element" $properties \
    ! audioconvert ! "audio/x-raw,format=F32LE" ! wavenc ! filesink location="$work/gst.wav"
  # shellcheck disable=SC2086
  "$render" "$work/in.wav" $arguments -o "$work/render.wav" >/dev/null
  sox "$work/gst.wav" -b 32 -e floating-point "$work/a.wav" trim 0 1.5 2>/dev/null
  sox "$work/render.wav" -b 32 -e floating-point "$work/b.wav" trim 0 1.5 2>/dev/null
  # Halved, so that no sum clips: the difference is half the true one.
  sox -m -v 0.5 "$work/a.wav" -v -0.5 "$work/b.wav" "$work/difference.wav"
  peak=$(sox "$work/difference.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
  level=$(sox "$work/b.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  if awk -v p="$peak" -v l="$level" 'BEGIN { exit !(p < 0.5e-5 && l > 0.01) }'; then
    echo "ok   $element $properties: as the renderer plays it"
  else
    echo "FAIL $element $properties: differs from the renderer by up to 2 x $peak (its RMS $level)"
    failed=1
  fi
done
exit $failed
