#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: debian-changelog.sh CHANGELOG.md PACKAGE "Name <address>" OUT.gz
# Writes (compressed, as Debian keeps it) the Debian changelog of a native package made from the project's CHANGELOG.md: one entry
# per "## VERSION - YYYY-MM-DD" heading, its "- " lines as the entry's items (with their
# continuation lines), signed by the maintainer at noon UTC of the release's day.
set -euo pipefail
changelog=$1
package=$2
maintainer=$3
out=$4

awk -v package="$package" -v maintainer="$maintainer" '
  function close_entry() {
    if (version == "") return
    printf "\n -- %s  %s\n", maintainer, when
    version = ""
  }
  /^## / {
    close_entry()
    if (!match($0, /^## [0-9][0-9A-Za-z.+~]* - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/)) {
      printf "CHANGELOG.md:%d: a release heading is \"## VERSION - YYYY-MM-DD\", not \"%s\"\n", NR, $0 > "/dev/stderr"
      failed = 1
      exit 1
    }
    split(substr($0, 4), parts, " - ")
    version = parts[1]
    cmd = "date -u -R -d \"" parts[2] " 12:00\""
    cmd | getline when
    close(cmd)
    if (entries++) printf "\n"
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    next
  }
  version != "" && /^- / { printf "  * %s\n", substr($0, 3); next }
  version != "" && /^  [^ ]/ { printf "    %s\n", substr($0, 3); next }
  version != "" && /^[^ ]/ { printf "  %s\n", $0; next }
  END {
    if (failed) exit 1
    close_entry()
    if (!entries) { print "CHANGELOG.md has no release" > "/dev/stderr"; exit 1 }
  }
' "$changelog" >"$out.tmp"
gzip -9 -n -c "$out.tmp" >"$out"
rm -f "$out.tmp"
