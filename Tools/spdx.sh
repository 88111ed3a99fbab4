#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file names its licence in its header: a line
# "SPDX-License-Identifier: GPL-3.0-or-later" in the file's comment style (// for C++ and QML,
# # for CMake, shell, Python and the completions), first, or right after a "#!" or "#compdef"
# line. Adds the line to the tracked files that lack it; with --check changes nothing, lists the
# files without it and exits with status 1 if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: Tools/spdx.sh [--check]" >&2; exit 2 ;;
esac
identifier="SPDX-License-Identifier: GPL-3.0-or-later"

# The source files and how each writes a comment.
sources() {
  git ls-files -- '*.cpp' '*.h' '*.h.in' '*.qml' | sed 's|^|//\t|'
  git ls-files -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' '*.sh' '*.py' '*.bash' '*.zsh' '*.fish' \
    '*/_zentrope-cli' '.ci/run' | sed 's|^|#\t|'
}

missing=0
while IFS=$'\t' read -r comment file; do
  [ -f "$file" ] || continue
  line="$comment $identifier"
  first=$(head -n 1 "$file")
  # After a line that has to come first: the interpreter, or zsh's #compdef.
  at=1
  if [[ $comment == "#" && ( $first == '#!'* || $first == '#compdef'* ) ]]; then at=2; fi
  if [ "$(sed -n "${at}p" "$file")" = "$line" ]; then continue; fi
  if [ "$check" = 1 ]; then
    echo "$file: no \"$line\" on line $at" >&2
    missing=$((missing + 1))
    continue
  fi
  if [ "$at" = 2 ]; then
    sed -i "1a $line" "$file"
  else
    sed -i "1i $line" "$file"
  fi
done < <(sources)
if [ "$missing" -gt 0 ]; then
  echo "Tools/spdx.sh: $missing files name no licence; Tools/spdx.sh adds the line" >&2
  exit 1
fi
