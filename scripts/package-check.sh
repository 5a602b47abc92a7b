#!/usr/bin/env bash
# Builds the Debian package from an existing Release build folder
# (VORLO_BUILD_DIR, default build/), checks its file list and dependencies,
# installs it into this machine with apt, finds the plug-ins through their
# system paths, renders the demo with the installed renderer and removes the
# package again. Needs root (or sudo); a Vorlo package already installed is
# replaced and removed with it.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

build="$(realpath "${VORLO_BUILD_DIR:-$root/build}")"

install_packages
cmake --build "$build" --target Vorlo_VST3 Vorlo_LV2 Vorlo_Standalone vorlo-render vorlo_plugin_scan
deb="$(bash "$root/scripts/package.sh")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package-check: $*" >&2
  exit 1
}

echo "== $deb"

# Every file in its place and nothing anywhere else.
allowed='^\./(usr/lib/vst3/Vorlo\.vst3/.*|usr/lib/lv2/Vorlo\.lv2/.*|usr/bin/vorlo|usr/bin/vorlo-render'
allowed+='|usr/share/applications/vorlo\.desktop|usr/share/icons/hicolor/256x256/apps/vorlo\.png'
allowed+='|usr/share/man/man1/vorlo(-render)?\.1\.gz|usr/share/doc/vorlo/.*)$'
dpkg-deb --fsys-tarfile "$deb" | tar -t > "$work/files"
stray="$(grep -v '/$' "$work/files" | grep -Ev "$allowed" || true)"
[ -z "$stray" ] || fail "files outside their places: $stray"
for needed in usr/lib/vst3/Vorlo.vst3/Contents/x86_64-linux/Vorlo.so usr/lib/lv2/Vorlo.lv2/manifest.ttl \
  usr/bin/vorlo usr/bin/vorlo-render usr/share/applications/vorlo.desktop \
  usr/share/icons/hicolor/256x256/apps/vorlo.png usr/share/man/man1/vorlo.1.gz usr/share/man/man1/vorlo-render.1.gz \
  usr/share/doc/vorlo/changelog.gz usr/share/doc/vorlo/copyright usr/share/doc/vorlo/OFL-DMMono.txt \
  usr/share/doc/vorlo/OFL-IBMPlexSans.txt; do
  grep -qx "\./$needed" "$work/files" || fail "$needed is missing"
done

# Who to write to, as Debian's tools read it: a name and an address.
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
echo "Maintainer: $maintainer"
grep -Eq '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$' <<< "$maintainer" || fail "the Maintainer is not a name and an address"

# Run-time libraries only, among them the codecs and the FFT the module links.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
if grep -Eq -- '-dev\b' <<< "$depends"; then fail "depends on a development package"; fi
for library in libfftw3-single3 libflac12 libvorbis0a libvorbisfile3 libvorbisenc2 libogg0 libfreetype6 \
  libasound2 libx11-6; do
  grep -Eq "(^|, )$library( |,|$)" <<< "$depends" || fail "Depends lacks $library"
done

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
dpkg-query -W -f='${Status}\n' vorlo | grep -q 'install ok installed' || fail "not installed"

# Found where hosts look: the system folders only, not the user's own copies.
lv2="$(env HOME="$work" LV2_PATH=/usr/lib/lv2 lv2info https://plugins.brindlew.com/vorlo)" ||
  fail "lv2info does not know the plug-in"
grep -q 'file:///usr/lib/lv2/Vorlo.lv2/' <<< "$lv2" || fail "lv2info found the plug-in elsewhere: $lv2"
env HOME="$work" xvfb-run -a "$build/tests/host/vorlo_plugin_scan" /usr/lib/vst3/Vorlo.vst3 ||
  fail "the framework's scan did not find and play the installed plug-ins"

# The installed renderer renders the demo on both channels.
[ "$(command -v vorlo-render)" = /usr/bin/vorlo-render ] || fail "vorlo-render is not on the PATH"
/usr/bin/vorlo-render --tail 1 -o "$work/demo.wav"
/usr/bin/python3 - "$work/demo.wav" <<'PY' || fail "the installed renderer's demo is wrong"
import sys, wave
with wave.open(sys.argv[1]) as w:
    assert w.getnchannels() == 2 and w.getsampwidth() == 3, "not 24-bit stereo"
    seconds = w.getnframes() / w.getframerate()
    data = w.readframes(w.getnframes())
peaks = [0, 0]
for i in range(0, len(data), 3):
    value = int.from_bytes(data[i:i + 3], "little", signed=True)
    channel = (i // 3) % 2
    peaks[channel] = max(peaks[channel], abs(value) / 8388608)
print("demo: %.2f s, peaks %.3f / %.3f" % (seconds, peaks[0], peaks[1]))
assert seconds > 2.0, "too short"
assert min(peaks) > 0.05 and max(peaks) < 1.0, "a silent or clipped channel"
PY
version="$(dpkg-deb -f "$deb" Version)"
[ "$(/usr/bin/vorlo-render --version)" = "vorlo-render $version" ] || fail "vorlo-render --version is not $version"

# A 32-bit float render carries the format chunk tools expect of float WAVs.
/usr/bin/vorlo-render --tail 0.1 --bits 32f -o "$work/float.wav"
soxi "$work/float.wav" > /dev/null 2> "$work/soxi.err"
[ ! -s "$work/soxi.err" ] || fail "soxi warns about the float WAV: $(cat "$work/soxi.err")"

desktop-file-validate /usr/share/applications/vorlo.desktop || fail "the desktop entry is invalid"

# Both commands have a man page that man finds and formats without complaint.
for page in vorlo vorlo-render; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man $page finds no page"
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$page" 2>&1 > /dev/null)"
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

# The changelog and copyright where Debian's tools look, the latter naming the
# framework's holders.
zcat /usr/share/doc/vorlo/changelog.gz | dpkg-parsechangelog -l - -S Version | grep -qx "$version" ||
  fail "the changelog's newest entry is not $version"
for holder in 'Raw Material Software Ltd' 'Steinberg Media Technologies GmbH'; do
  grep -q "^Copyright: .*$holder" /usr/share/doc/vorlo/copyright || fail "the copyright file does not name $holder"
done

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vorlo
if dpkg-query -W -f='${Status}' vorlo 2>/dev/null | grep -q 'installed'; then fail "still installed"; fi
for path in /usr/lib/vst3/Vorlo.vst3 /usr/lib/lv2/Vorlo.lv2 /usr/bin/vorlo /usr/bin/vorlo-render \
  /usr/share/applications/vorlo.desktop /usr/share/icons/hicolor/256x256/apps/vorlo.png \
  /usr/share/man/man1/vorlo.1.gz /usr/share/man/man1/vorlo-render.1.gz /usr/share/doc/vorlo; do
  [ ! -e "$path" ] || fail "$path is left behind"
done
echo "package-check: $(basename "$deb") installs, is found, renders and removes cleanly"
