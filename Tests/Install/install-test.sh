#!/usr/bin/env bash
# Usage: install-test.sh BUILD_DIR WITH_APP(0|1)
set -euo pipefail
build=$1
with_app=$2
prefix=$(mktemp -d /tmp/zentrope-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { [ -f "$prefix/$1" ] || fail "$1 was not installed"; }

expect bin/zentrope-cli
expect share/applications/app.zentrope.Zentrope.desktop
expect share/icons/hicolor/scalable/apps/app.zentrope.Zentrope.svg
expect share/metainfo/app.zentrope.Zentrope.metainfo.xml

# The menu entry names the installed program and an icon that exists in the theme.
desktop=$prefix/share/applications/app.zentrope.Zentrope.desktop
grep -qx 'Exec=zentrope' "$desktop" || fail "the menu entry does not start zentrope"
grep -qx 'Icon=app.zentrope.Zentrope' "$desktop" || fail "the menu entry names another icon"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the menu entry"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/app.zentrope.Zentrope.metainfo.xml" >/dev/null ||
  fail "appstreamcli refused the metainfo"

# The installed programs run from the prefix, away from the build folder.
cd /
"$prefix/bin/zentrope-cli" --version | grep -q '^zentrope-cli ' || fail "the installed zentrope-cli does not run"
if [ "$with_app" = 1 ]; then
  expect bin/zentrope
  "$prefix/bin/zentrope" --version | grep -q '^zentrope ' || fail "the installed zentrope does not run"
fi
echo "installed into $prefix and ran from there"
