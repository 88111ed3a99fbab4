#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Formats the tracked C++ sources with clang-format 14 and the repository's .clang-format.
# With --check nothing is changed: clang-format lists what it would change and the exit status
# is 1 when anything would.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: Tools/format.sh [--check]" >&2; exit 2 ;;
esac
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "Tools/format.sh: clang-format is not installed (apt install clang-format-14)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "$check" = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$format" --style=file --dry-run -Werror ||
    { echo "Tools/format.sh: the files above are not formatted; Tools/format.sh formats them" >&2; exit 1; }
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$format" --style=file -i
fi
