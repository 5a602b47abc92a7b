#!/usr/bin/env bash
# Makes vorlo_<version>_<arch>.deb from a Release build folder (VORLO_BUILD_DIR,
# default build/) and prints its path; `--arch arm64` first packages the cross
# build of scripts/cross.sh (default build-arm64/). The package holds the VST3 and LV2
# bundles in the system plug-in folders, the standalone app as /usr/bin/vorlo
# with its desktop entry, icon and man page, /usr/bin/vorlo-render with its man
# page, the changelog and the licences; nothing else.
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

arch="$(dpkg --print-architecture)"
build_dir="$root/build"
if [ "${1:-}" = --arch ]; then
  if [ "$2" != "$arch" ]; then build_dir="$root/build-$2"; fi
  arch="$2"
  shift 2
fi
host_type="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)"
build="$(realpath "${VORLO_BUILD_DIR:-$build_dir}")"
out="${1:-$build}"

version="$(sed -n 's/^project(Vorlo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
artefacts="$build/source/Vorlo_artefacts/Release"
package="$root/resources/package"
render="$build/tools/vorlo-render"

if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "package.sh: $build is not a Release build folder" >&2
  exit 1
fi
# The changelog's newest entry is the release being packaged.
logged="$(dpkg-parsechangelog -l "$package/changelog" -S Version)"
if [ "$logged" != "$version" ]; then
  echo "package.sh: resources/package/changelog's newest entry is $logged, the build is $version" >&2
  exit 1
fi
maintainer="$(dpkg-parsechangelog -l "$package/changelog" -S Maintainer)"
for page in vorlo vorlo-render; do
  if ! grep -q "^\.TH .* \"Vorlo $version\"" "$package/$page.1"; then
    echo "package.sh: resources/package/$page.1 does not name Vorlo $version in its .TH line" >&2
    exit 1
  fi
done

for needed in "$artefacts/VST3/Vorlo.vst3" "$artefacts/LV2/Vorlo.lv2" "$artefacts/Standalone/Vorlo" "$render"; do
  if [ ! -e "$needed" ]; then
    echo "package.sh: $needed is missing; build Vorlo_VST3 Vorlo_LV2 Vorlo_Standalone vorlo-render first" >&2
    exit 1
  fi
done

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/vorlo"
umask 022

install -d "$pkg/usr/lib/vst3" "$pkg/usr/lib/lv2" "$pkg/usr/bin" "$pkg/usr/share/applications" \
  "$pkg/usr/share/icons/hicolor/256x256/apps" "$pkg/usr/share/man/man1" "$pkg/usr/share/doc/vorlo" \
  "$pkg/DEBIAN"
cp -r "$artefacts/VST3/Vorlo.vst3" "$pkg/usr/lib/vst3/"
cp -r "$artefacts/LV2/Vorlo.lv2" "$pkg/usr/lib/lv2/"
install -m 755 "$artefacts/Standalone/Vorlo" "$pkg/usr/bin/vorlo"
install -m 755 "$render" "$pkg/usr/bin/vorlo-render"
install -m 644 "$package/vorlo.desktop" "$pkg/usr/share/applications/"
install -m 644 "$package/vorlo.png" "$pkg/usr/share/icons/hicolor/256x256/apps/"
for page in vorlo vorlo-render; do
  gzip -9n < "$package/$page.1" > "$pkg/usr/share/man/man1/$page.1.gz"
done
gzip -9n < "$package/changelog" > "$pkg/usr/share/doc/vorlo/changelog.gz"
install -m 644 "$package/copyright" "$root/resources/fonts/OFL-DMMono.txt" \
  "$root/resources/fonts/OFL-IBMPlexSans.txt" "$pkg/usr/share/doc/vorlo/"
find "$pkg/usr/share" -type f -exec chmod 644 {} +

mapfile -t elves < <(find "$pkg/usr" -type f \( -name '*.so' -o -perm -u+x \))
"$host_type-strip" --strip-unneeded --remove-section=.comment --remove-section=.note "${elves[@]}"
find "$pkg" -type d -exec chmod 755 {} +
find "$pkg/usr" -type f -name '*.so' -exec chmod 644 {} +

# Library dependencies come from what the binaries really link, with the
# versions their symbols need; a fixed list would go stale with the next
# Debian release. The X libraries are opened at run time by the framework's
# windowing code, so no linker can see them.
mkdir -p "$stage/debian"
printf 'Source: vorlo\n\nPackage: vorlo\nArchitecture: %s\n' "$arch" > "$stage/debian/control"
linked="$(cd "$stage" && dpkg-architecture -a "$arch" -c dpkg-shlibdeps -O "${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
depends="$linked"
for library in libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1; do
  if ! grep -Eq "(^|, )$library( |,|$)" <<< "$depends"; then depends+=", $library"; fi
done

cat > "$pkg/DEBIAN/control" <<CONTROL
Package: vorlo
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
Depends: $depends
Suggests: jackd2
Section: sound
Priority: optional
Homepage: https://plugins.brindlew.com/vorlo
Description: stereo hybrid reverb (VST3, LV2, standalone and renderer)
 Vorlo blends a convolution half (eleven built-in impulse responses or your
 own audio file, stretched, reversed and normalised) with an algorithmic tail,
 with pre-delay, damping, shimmer, compression, saturation, a three-tap delay,
 haas widening and freeze.
 .
 This package holds the VST3 and LV2 plug-ins, the standalone app (vorlo) and
 the command-line renderer (vorlo-render).
CONTROL

# What dpkg --verify checks the installed files against.
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)

deb="$out/vorlo_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" > /dev/null
echo "$deb"
