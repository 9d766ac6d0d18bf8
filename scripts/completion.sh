#!/usr/bin/env bash
# Makes the bash completion of qsx: cli/completion.bash with the program's own table
# of commands and options in place of @QSX_TABLE@, so the completion offers what the
# program takes. The table is read from the help the program prints: the commands
# listed by "qsx help", each command's usage line and the option lines of
# "qsx help COMMAND" ("  -o, --output DIR    ...", "      --json    ...").
#
#   scripts/completion.sh QSX TEMPLATE OUT
set -euo pipefail

qsx=$1 template=$2 out=$3

table() {
  local c help usage operands
  for c in $("$qsx" help | awk '/^commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {exit}'); do
    help=$("$qsx" help "$c")
    usage=$(sed -n 's/^usage: //p' <<<"$help" | head -n 1)
    # The operands: the usage line without "qsx NAME" and the bracketed option
    # groups, nested ones too ("[--files-from LIST [-0]]"); brackets of optional
    # operands dropped ("[PATH...]").
    operands=$(sed -E ':a; s/\[-[^][]*\]//; ta; s/^qsx +[a-z]+//; s/[][]//g; s/ +/ /g; s/^ //; s/ $//' <<<"$usage")
    printf 'command\t%s\t%s\n' "$c" "$operands"
    # An option line: its names, then its value's name when one follows (it starts
    # with a capital: DIR, I/N, SOURCE.wav), then the help after two or more blanks
    # (or one, after a long name).
    sed -nE 's/^  (-([^ ,]), )?--([A-Za-z0-9-]+)( ([A-Z][^ ]*))?( +.*)?$/\2\t\3\t\5/p; s/^      --([A-Za-z0-9-]+)( ([A-Z][^ ]*))?( +.*)?$/\t\1\t\3/p' <<<"$help" |
      awk -F'\t' -v c="$c" '{ printf "option\t%s\t%s\t%s\t%s\n", c, ($1 == "" ? "-" : $1), $2, ($3 == "" ? "-" : $3) }'
  done
}

rows=$(table)
grep -q '^command' <<<"$rows" || { echo "completion.sh: $qsx lists no commands" >&2; exit 1; }
# Into the single-quoted string of the template: no quote may be in the table.
case $rows in *"'"*) echo "completion.sh: a quote in the table" >&2; exit 1 ;; esac
tmp=$out.tmp
awk -v rows="$rows" '{ i = index($0, "@QSX_TABLE@"); if (i) $0 = substr($0, 1, i - 1) rows substr($0, i + 11); print }' \
  "$template" >"$tmp"
mv -f "$tmp" "$out"
