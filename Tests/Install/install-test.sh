#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: install-test.sh BUILD_DIR WITH_APP(0|1)
# `cmake --install` into a scratch prefix: every file lands where a desktop, man and the shells
# look for it, the manual pages and completions cover what the programs take, and the programs
# run from there.
set -euo pipefail
build=$1
with_app=$2
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d /tmp/zentrope-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { [ -f "$prefix/$1" ] || fail "$1 was not installed"; }

expect bin/zentrope-cli
expect share/applications/app.zentrope.Zentrope.desktop
expect share/icons/hicolor/scalable/apps/app.zentrope.Zentrope.svg
expect share/metainfo/app.zentrope.Zentrope.metainfo.xml
expect share/man/man1/zentrope-cli.1.gz
expect share/bash-completion/completions/zentrope-cli
expect share/zsh/vendor-completions/_zentrope-cli
expect share/fish/vendor_completions.d/zentrope-cli.fish
expect share/doc/zentrope/copyright
expect share/doc/zentrope/changelog.gz

# The menu entry names the installed program and an icon that exists in the theme.
desktop=$prefix/share/applications/app.zentrope.Zentrope.desktop
grep -qx 'Exec=zentrope' "$desktop" || fail "the menu entry does not start zentrope"
grep -qx 'Icon=app.zentrope.Zentrope' "$desktop" || fail "the menu entry names another icon"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the menu entry"
# The menu entry's actions start the app with options its manual page explains.
grep -qx 'Actions=record;record-screen;' "$desktop" || fail "the menu entry has no Record actions"
actions=$(grep '^Exec=zentrope --' "$desktop" | sed 's/^Exec=zentrope //')
[ "$(wc -l <<<"$actions")" = 2 ] || fail "the menu entry's actions start: $actions"

# The software-centre description is valid even to the pedantic validator, but for the capital
# in its id: the id is also the name of the menu entry and of the icon, reverse-DNS with the
# program's name as it is written.
metainfo=$prefix/share/metainfo/app.zentrope.Zentrope.metainfo.xml
verdict=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli refused the metainfo: $verdict"
if grep -E '^[EWIP]: ' <<<"$verdict" | grep -v '^P: app.zentrope.Zentrope:[0-9]*: cid-contains-uppercase-letter'; then
  fail "appstreamcli --pedantic: $verdict"
fi
for element in '<project_license>GPL-3.0-or-later</project_license>' '<launchable type="desktop-id">app.zentrope.Zentrope.desktop</launchable>' \
  '<content_rating type="oars-1.1"' '<screenshot type="default">' '<release version='; do
  grep -qF "$element" "$metainfo" || fail "the metainfo lacks $element"
done

# The changelog, the newest release of the metainfo and the programs name the same version.
version=$("$prefix/bin/zentrope-cli" --version | sed 's/^zentrope-cli //')
zcat "$prefix/share/doc/zentrope/changelog.gz" | head -1 | grep -qF "zentrope ($version) " ||
  fail "the changelog's newest entry is not $version (CHANGELOG.md): $(zcat "$prefix/share/doc/zentrope/changelog.gz" | head -1)"
grep -m1 '<release ' "$metainfo" | grep -qF "version=\"$version\"" || fail "the metainfo's newest release is not $version"
grep -qx 'License: GPL-3+' "$prefix/share/doc/zentrope/copyright" || fail "the copyright file names no GPL-3+"

# The manual pages format without a warning, as Debian's checker reads them.
page() { LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null; }
text() { LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$1" 2>/dev/null | col -b; }
cli_page=$prefix/share/man/man1/zentrope-cli.1.gz
warnings=$(page "$cli_page")
[ -z "$warnings" ] || fail "man --warnings on zentrope-cli(1): $warnings"
# zentrope-cli(1) explains every command and option that --help names.
cli_text=$(text "$cli_page")
usages=$("$prefix/bin/zentrope-cli" --help | sed -n 's/^ *zentrope-cli \([a-z]\)/\1/p')
while read -r command rest; do
  grep -qE "^   $command( |$)" <<<"$cli_text" || fail "zentrope-cli(1) has no section on \"$command\""
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$rest" | sort -u); do
    grep -qE -- "(^| )$option( |,|$)" <<<"$cli_text" || fail "zentrope-cli(1) does not explain $command $option"
  done
done <<<"$usages"
for heading in ENVIRONMENT FILES 'EXIT STATUS'; do
  grep -qx "$heading" <<<"$cli_text" || fail "zentrope-cli(1) has no $heading"
done

# The installed programs run from the prefix, away from the build folder.
cd /
"$prefix/bin/zentrope-cli" --version | grep -q '^zentrope-cli ' || fail "the installed zentrope-cli does not run"
if [ "$with_app" = 1 ]; then
  expect bin/zentrope
  "$prefix/bin/zentrope" --version | grep -q '^zentrope ' || fail "the installed zentrope does not run"
  expect share/man/man1/zentrope.1.gz
  warnings=$(page "$prefix/share/man/man1/zentrope.1.gz")
  [ -z "$warnings" ] || fail "man --warnings on zentrope(1): $warnings"
  app_text=$(text "$prefix/share/man/man1/zentrope.1.gz")
  for option in $actions --toggle-recording --login-item --permissions --snapshot --library --version; do
    grep -qE -- "^       $option( |$)" <<<"$app_text" || fail "zentrope(1) does not explain $option"
  done
  for heading in ENVIRONMENT FILES 'EXIT STATUS'; do
    grep -qx "$heading" <<<"$app_text" || fail "zentrope(1) has no $heading"
  done
fi
"$here/completion-test.sh" "$prefix"
echo "installed into $prefix and ran from there"
