# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: zsh zsh-complete.zsh FPATH_DIR LINE...
# For each LINE, types it into an interactive zsh (on a pseudo-terminal, with the completions in
# FPATH_DIR), presses Tab and prints the words on the screen after it, one a line, then "%%end%%".
dir=$1
shift
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1=''; PROMPT_EOL_MARK=''; fpath=($dir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "zstyle ':completion:*' list-grouped no; zstyle ':completion:*' verbose no; LISTMAX=10000; setopt nolistambiguous nobeep"
zpty -w z 'print $((6*7))42'
zpty -r z x '*4242*' || exit 1
n=0
for line in "$@"; do
  (( n++ ))
  zpty -w -n z "$line"$'\t'
  zpty -w z $'\C-u'"print \$(( $n + 100000 ))"
  local mark="*$(( n + 100000 ))"$'\r'"*"
  zpty -r z out "$mark" || exit 1
  print -r -- "${out//$'\r'/}" | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' |
    sed 's/zentrope-cli/\nzentrope-cli/g' | tr -s ' \t' '\n\n' | grep -v '^$'
  print -- "%%end%%"
done
zpty -d z
