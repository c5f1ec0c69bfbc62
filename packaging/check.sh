#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, checks it with lintian (any error or warning
# fails), checks what it holds and its manual pages, unpacks it into a scratch root and runs the
# unpacked programs on the simulated BMS: ohmtrail-cli's status, and the window under Xvfb until live
# data shows (its screenshot is kept as BUILD-DIR/installed-window.png).
#   packaging/check.sh [BUILD-DIR]   (default build)
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
app_id=io.github.ohmtrail.Ohmtrail
device=C0:FF:EE:00:00:01

rm -f "$build"/package/ohmtrail_*.deb
cmake --build "$build" --target package
debs=("$build"/package/ohmtrail_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "expected one package in $build/package/" >&2
  exit 1
fi
deb=${debs[0]}
echo "$deb: $(stat -c %s "$deb") bytes"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
# Debian's checker, with the package's own overrides (each gives its reason). --info explains a tag.
lintian --info --fail-on error,warning "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb --extract "$deb" "$root"
contents=(
  usr/bin/ohmtrail usr/bin/ohmtrail-cli
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  "usr/share/icons/hicolor/48x48/apps/$app_id.png"
  "usr/share/icons/hicolor/256x256/apps/$app_id.png"
  usr/lib/systemd/system/ohmtrail-bridge@.service
  usr/share/doc/ohmtrail/bridge.conf.example
  usr/share/doc/ohmtrail/README.md
  usr/share/doc/ohmtrail/copyright
  usr/share/doc/ohmtrail/changelog.gz
  usr/share/man/man1/ohmtrail.1.gz
  usr/share/man/man1/ohmtrail-cli.1.gz
)
for path in "${contents[@]}"; do
  if [ ! -s "$root/$path" ]; then
    echo "missing from the package: /$path" >&2
    exit 1
  fi
done
desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
zcat "$root/usr/share/doc/ohmtrail/changelog.gz" >"$scratch/changelog"
# The changelog's newest entry is this version (a version raised in CMake needs an entry).
changelog_version=$(dpkg-parsechangelog --file "$scratch/changelog" --show-field Version)
package_version=$(dpkg-deb --field "$deb" Version)
if [ "$changelog_version" != "$package_version" ]; then
  echo "packaging/changelog's newest entry is $changelog_version, the package is $package_version:" \
    "add an entry for $package_version" >&2
  exit 1
fi
packaging/man_check.sh "$root"

# Every dependency must resolve to a Debian package (the build machine has them all, so nothing is
# fetched; apt only plans the installation).
apt-get install --simulate --no-install-recommends "$(realpath "$deb")" >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  exit 1
}

# The unpacked programs, with their settings in the scratch directory.
export XDG_CONFIG_HOME=$scratch/config HOME=$scratch LANG=C.UTF-8
"$root/usr/bin/ohmtrail-cli" --simulate status --device "$device" >"$scratch/status.txt"
cat "$scratch/status.txt"
[ -s "$scratch/status.txt" ]
rm -f "$build/installed-window.png"
env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 \
  xvfb-run -a "$root/usr/bin/ohmtrail" --simulate --screenshot "$build/installed-window.png"
packaging/png_check.sh "$build/installed-window.png"
