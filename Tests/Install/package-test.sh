#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: package-test.sh BUILD_DIR
# The Debian package made by `cpack -G DEB` names what the programs load at run time (QML modules,
# the SVG plugins, the icon theme, the font), holds the manual pages, completions, copyright and
# changelog, passes lintian (no error or warning) and AppStream's pedantic validator, and apt can
# install it on this system with every dependency resolved (simulated: nothing is installed).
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
for file in usr/bin/zentrope-cli usr/bin/zentrope usr/share/man/man1/zentrope.1.gz usr/share/man/man1/zentrope-cli.1.gz \
  usr/share/doc/zentrope/copyright usr/share/doc/zentrope/changelog.gz usr/share/metainfo/app.zentrope.Zentrope.metainfo.xml \
  usr/share/bash-completion/completions/zentrope-cli usr/share/zsh/vendor-completions/_zentrope-cli \
  usr/share/fish/vendor_completions.d/zentrope-cli.fish; do
  grep -q " ./$file\$" <<<"$contents" || fail "$file is not in the package"
done
# Those are the folders where this system's shells look for the completions of a package.
[ "$(pkg-config --variable=completionsdir bash-completion)" = /usr/share/bash-completion/completions ] ||
  fail "bash-completion reads $(pkg-config --variable=completionsdir bash-completion)"
zsh -fc 'print -l $fpath' | grep -qx /usr/share/zsh/vendor-completions || fail "zsh does not read /usr/share/zsh/vendor-completions"
[ "$(pkg-config --variable=completionsdir fish)" = /usr/share/fish/vendor_completions.d ] ||
  fail "fish reads $(pkg-config --variable=completionsdir fish)"

# Debian's own checker has nothing to object to: no error, no warning.
command -v lintian >/dev/null || fail "lintian is not installed (Tools/install-deps.sh installs it)"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 ||
  { cat "$out/lintian.log" >&2; fail "lintian objects to the package"; }
if grep -E '^[EW]: ' "$out/lintian.log"; then fail "lintian objects to the package"; fi

# The package's software-centre description passes the validator, the pedantic checks included
# but for the capital in the id (see install-test.sh).
dpkg-deb -x "$deb" "$out/root"
verdict=$(appstreamcli validate --no-net --pedantic "$out/root/usr/share/metainfo/app.zentrope.Zentrope.metainfo.xml" 2>&1) ||
  fail "appstreamcli refused the package's metainfo: $verdict"
if grep -E '^[EWIP]: ' <<<"$verdict" | grep -v 'cid-contains-uppercase-letter'; then fail "appstreamcli --pedantic: $verdict"; fi
zcat "$out/root/usr/share/doc/zentrope/changelog.gz" | head -1 | grep -qF "zentrope ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the package's changelog does not begin with its version"
apt-get install --simulate --no-install-recommends "$deb" >"$out/apt.log" 2>&1 ||
  { cat "$out/apt.log" >&2; fail "apt can't install the package"; }
grep -q '^Inst zentrope ' "$out/apt.log" || fail "apt would not install zentrope"
echo "$(basename "$deb") names its run-time modules and installs"
