#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: completion-test.sh PREFIX
# The completions installed under PREFIX offer what `zentrope-cli --help` names: every command,
# every option of each command and the fixed values of the options that take one
# (`--format mp4|webm|gif`), in bash, zsh and fish, each shell finding them where it looks for
# those of a package (bash-completion and fish through XDG_DATA_DIRS, zsh on its fpath).
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_DATA_DIRS=$prefix/share
# fish loads the completions of commands it finds on the PATH.
export PATH=$prefix/bin:$PATH

# The usage lines of --help: "zentrope-cli export BUNDLE [--output FILE] [--format mp4|webm|gif] ..."
usages=$("$prefix/bin/zentrope-cli" --help | sed -n 's/^ *zentrope-cli \([a-z]\)/\1/p')
commands=$(awk '{print $1}' <<<"$usages")
[ "$(wc -l <<<"$commands")" -ge 5 ] || fail "zentrope-cli --help names too few commands: $commands"
options_of() { { grep -E "^$1( |$)" <<<"$usages" || true; } | { grep -oE -- '--[a-z][a-z-]*' || true; } | sort -u; }
# "--format mp4|webm|gif" gives "--format mp4 webm gif"; placeholders (DEVICE) are left out.
values_of() {
  { grep -E "^$1( |$)" <<<"$usages" || true; } | grep -oE -- '--[a-z-]+ \[?[A-Za-z0-9|.-]*\|[A-Za-z0-9|.-]*' | tr -d '[' |
    while read -r option choices; do
      words=$(tr '|' '\n' <<<"$choices" | grep -v '[A-Z]' | tr '\n' ' ')
      [ -n "$words" ] && echo "$option $words"
    done || true
}

bash_offers() {
  bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion zentrope-cli || { echo "bash-completion found no completion for zentrope-cli" >&2; exit 1; }
    line=$1
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    function=$(complete -p zentrope-cli | sed -n "s/.*-F \([^ ]*\).*/\1/p")
    "$function" zentrope-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$1"
}
# fish reads the vendor folders of XDG_DATA_DIRS in its own start-up file; the user's is kept out.
home=$(mktemp -d /tmp/zentrope-completion.XXXXXX)
trap 'rm -rf "$home"' EXIT
fish_offers() { HOME=$home XDG_CONFIG_HOME=$home/.config fish -c "complete -C '$1'" | cut -f1; }

# Every shell is asked the same lines; the answers are the words it offers.
lines=("zentrope-cli ")
expected=("$commands")
for command in $commands; do
  options=$(options_of "$command")
  if [ -n "$options" ]; then
    lines+=("zentrope-cli $command --")
    expected+=("$options")
  fi
  # A command that works on a recording has its bundle before the option.
  bundle=""
  grep -qE "^$command BUNDLE" <<<"$usages" && bundle="recording "
  while read -r option words; do
    [ -n "$option" ] || continue
    lines+=("zentrope-cli $command $bundle$option ")
    expected+=("$(tr ' ' '\n' <<<"$words")")
  done <<<"$(values_of "$command")"
done
grep -q -- '--format mp4 webm gif' <<<"$(values_of export)" || fail "export --help names no --format values"

check() {
  local shell=$1 line=$2 offered=$3 wanted=$4
  for word in $wanted; do
    grep -qxF -- "$word" <<<"$offered" || fail "$shell does not offer \"$word\" after \"$line\" (it offers: $(echo $offered))"
  done
}
for i in "${!lines[@]}"; do
  check bash "${lines[$i]}" "$(bash_offers "${lines[$i]}")" "${expected[$i]}"
  check fish "${lines[$i]}" "$(fish_offers "${lines[$i]}")" "${expected[$i]}"
done
# zsh answers every line in one session.
answers=$(zsh -f "$here/zsh-complete.zsh" "$prefix/share/zsh/vendor-completions" "${lines[@]}") ||
  fail "zsh did not answer"
for i in "${!lines[@]}"; do
  offered=$(awk -v n="$i" '$0 == "%%end%%" { k++; next } k == n' <<<"$answers")
  check zsh "${lines[$i]}" "$offered" "${expected[$i]}"
done
echo "bash, zsh and fish offer ${#lines[@]} lists of commands, options and values as --help names them"
