#!/usr/bin/env bash
# Makes the bash completion of qsx: cli/completion.bash with the program's own table
# of commands and options (printed by "qsx --command-table", the rows of main.cpp)
# in place of @QSX_TABLE@, so the completion offers what the program takes. Each
# command's usage line becomes the names of its operands.
#
#   scripts/completion.sh QSX TEMPLATE OUT
set -euo pipefail

qsx=$1 template=$2 out=$3

table=$("$qsx" --command-table)
grep -q '^command' <<<"$table" || { echo "completion.sh: $qsx lists no commands" >&2; exit 1; }
# Into the single-quoted string of the template: no quote may be in the table.
case $table in *"'"*) echo "completion.sh: a quote in the table of $qsx" >&2; exit 1 ;; esac

# "command NAME USAGE" becomes "command NAME OPERANDS": the usage line without
# "qsx NAME" and its bracketed option groups, nested ones too ("[--files-from LIST
# [-0]]"), and without the brackets of optional operands ("[PATH...]" is "PATH...").
rows=$(while IFS=$'\t' read -r kind name rest; do
  if [ "$kind" = command ]; then
    rest=$(sed -E ':a; s/\[-[^][]*\]//; ta; s/^qsx +[a-z]+//; s/[][]//g; s/ +/ /g; s/^ //; s/ $//' <<<"$rest")
  fi
  printf '%s\t%s\t%s\n' "$kind" "$name" "$rest"
done <<<"$table")

tmp=$out.tmp
awk -v rows="$rows" '{ i = index($0, "@QSX_TABLE@"); if (i) $0 = substr($0, 1, i - 1) rows substr($0, i + 11); print }' \
  "$template" >"$tmp"
mv -f "$tmp" "$out"
