#!/usr/bin/env bash
# Usage: package-test.sh BUILD_DIR
# The Debian package made by `cpack -G DEB` names what the programs load at run time (QML modules,
# the SVG plugins, the icon theme, the font), and apt can install it on this system with every
# dependency resolved (simulated: nothing is installed).
set -euo pipefail
build=$1
out=$(mktemp -d /tmp/zentrope-package.XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$out"/zentrope_*.deb)
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for needed in libqt6svg6 adwaita-icon-theme fonts-inter qml6-module-qtquick qml6-module-qtquick-controls \
  qml6-module-qtquick-layouts qml6-module-qt5compat-graphicaleffects libqt6gui6 libpulse0; do
  grep -qx "$needed" <<<"$depends" || fail "the package does not depend on $needed"
done
# Debian asks for a name and an e-mail address: "Name <address>".
maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$maintainer" || fail "the Maintainer field has no address: $maintainer"
contents=$(dpkg-deb -c "$deb")
grep -q ' ./usr/bin/zentrope-cli$' <<<"$contents" || fail "zentrope-cli is not in the package"
apt-get install --simulate --no-install-recommends "$deb" >"$out/apt.log" 2>&1 ||
  { cat "$out/apt.log" >&2; fail "apt can't install the package"; }
grep -q '^Inst zentrope ' "$out/apt.log" || fail "apt would not install zentrope"
echo "$(basename "$deb") names its run-time modules and installs"
