#!/usr/bin/env bash
# Makes a shell completion of qsx (cli/completion.bash, cli/completion.fish): the
# template with the program's own table of commands and options (printed by
# "qsx --command-table", the rows of main.cpp) in place of @QSX_TABLE@, so the
# completion offers what the program takes.
#
#   scripts/completion.sh QSX TEMPLATE OUT
set -euo pipefail

qsx=$1 template=$2 out=$3

table=$("$qsx" --command-table)
grep -q '^command' <<<"$table" || { echo "completion.sh: $qsx lists no commands" >&2; exit 1; }
# Into the single-quoted string of the template: no quote may be in the table.
case $table in *"'"*) echo "completion.sh: a quote in the table of $qsx" >&2; exit 1 ;; esac

# What a value or an operand completes to, by the name the help and the usage line
# give it (and -j, -c by their option): a kind each template knows.
kind_of() { # LONG NAME
  case $1:$2 in
    *:-) echo - ;;
    jobs:*) echo jobs ;;
    channels:*) echo channels ;;
    *:RATE) echo rate ;;
    *:I/N) echo shard ;;
    *:DIR) echo folder ;;
    *:PATH | *:*.wav) echo ext:wav ;;
    *:*.qsx) echo ext:qsx ;;
    *:*.svg) echo ext:svg ;;
    *:FILE) echo 'ext:qsx|wav' ;;
    *:LIST) echo list ;;
    *:COMMAND) echo command ;;
    *) echo file ;;
  esac
}

# "command NAME USAGE" becomes "command NAME KIND...", a kind for each operand the
# usage line names after "qsx NAME" and its bracketed option groups, nested ones too
# ("[--files-from LIST [-0]]"); "..." stays on one that repeats ("[PATH...]" is
# "ext:wav..."). "option NAME SHORT LONG VALUE" gets the kind of its value.
set -f # operands such as "FILE..." are words, not patterns
rows=$(while IFS=$'\t' read -r kind name a b c; do
  if [ "$kind" = command ]; then
    kinds=()
    for operand in $(sed -E ':x; s/\[-[^][]*\]//; tx; s/^qsx +[a-z]+//; s/[][]//g' <<<"$a"); do
      more=${operand##*[!.]}
      kinds+=("$(kind_of operand "${operand%...}")$more")
    done
    printf 'command\t%s\t%s\n' "$name" "${kinds[*]}"
  else
    printf 'option\t%s\t%s\t%s\t%s\n' "$name" "$a" "$b" "$(kind_of "$b" "$c")"
  fi
done <<<"$table")

tmp=$out.tmp
awk -v rows="$rows" '{ i = index($0, "@QSX_TABLE@"); if (i) $0 = substr($0, 1, i - 1) rows substr($0, i + 11); print }' \
  "$template" >"$tmp"
mv -f "$tmp" "$out"
