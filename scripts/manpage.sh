#!/usr/bin/env bash
# Makes the qsx(1) man page from the README's "Command line" section, the one
# description of the command line: its "### NAME", "### SYNOPSIS", ... headings
# become the page's sections, the command headings ("### convert", ...) subsections
# of COMMANDS. The README's "Sound formats" section becomes SOUND FORMATS, before
# EXIT STATUS. Edit the README, never the page.
#
#   scripts/manpage.sh VERSION OUT.1 [README.md]
set -euo pipefail

version=$1
out=$2
readme=${3:-$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../README.md}

# What the README marks as Windows' alone (<!-- windows --> ... <!-- /windows -->, on
# any lines) is left out of this Linux page.
section=$(awk '/^## /{inside = ($0 == "## Command line"); next} inside' "$readme" |
  perl -0pe 's/<!-- windows -->.*?<!-- \/windows -->//gs')
if [ -z "$section" ]; then
  echo "manpage.sh: $readme has no '## Command line' section" >&2
  exit 1
fi

formats=$(awk '/^## /{inside = ($0 == "## Sound formats"); next} inside' "$readme")
if [ -z "$formats" ]; then
  echo "manpage.sh: $readme has no '## Sound formats' section" >&2
  exit 1
fi

# The page's date: SOURCE_DATE_EPOCH, else the last commit's, else the README's own
# time, so two builds of one source give the same page.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$readme")" log -1 --format=%ct 2>/dev/null || true)}
[ -n "$stamp" ] || stamp=$(stat -c %Y "$readme")
date=$(date -u -d "@$stamp" +%Y-%m-%d)

tmp=$(mktemp "${TMPDIR:-/tmp}/qsx-man.XXXXXX")
trap 'rm -f "$tmp" "$tmp.roff"' EXIT
{
  printf '%% QSX 1 "%s" "qsx %s" "User Commands"\n\n' "$date" "$version"
  # The words before the first heading speak of the README itself: not on the page.
  # A link into the README ([text](#anchor)) is its text in quotes: the page has no
  # anchors, and the text says where it is.
  printf '%s\n' "$section" | sed -E 's/\[([^]]*)\]\(#[^)]*\)/"\1"/g' | FORMATS="$formats" awk '
    /^### /              { started = 1 }
    !started             { next }
    /^### EXIT STATUS$/  { print "## SOUND FORMATS\n" ENVIRON["FORMATS"] "\n" }
    /^### [A-Z][A-Z ]*$/ { print "## " substr($0, 5); next }
    /^### /              { if (!commands) { print "## COMMANDS\n"; commands = 1 } print; next }
                         { print }'
} >"$tmp"
go-md2man -in "$tmp" -out "$tmp.roff"
# whatis, apropos and mandb read the NAME section as "name \- what it does": the
# NAME paragraph's first line becomes that, without fonts; its other lines follow
# as a paragraph of their own.
# go-md2man makes a text block (which tbl wraps to the page) only of a cell of plain
# text; a long cell with code in it would run past 80 columns. Every long last cell of
# a table row becomes a text block.
awk '
  /^\.SH /        { name = ($0 == ".SH NAME"); first = name; print; next }
  name && /^\.PP$/ && first { next }
  name && first   { gsub(/\\f[BCIRP]/, ""); sub(/ — /, " \\- "); print; print ".PP"; first = 0; next }
                  { print }' "$tmp.roff" | awk '
  /^\.TS/           { table = 1; layout = 1; print; next }
  /^\.TE/           { table = 0; print; next }
  table && layout   {
    # The last column takes the rest of the line (the x of tbl), not a narrow default:
    # each entry then wraps in as few lines as the page allows.
    if ($0 ~ /\.$/) { layout = 0; sub(/l *\.$/, "lx .") } else sub(/l *$/, "lx")
    print; next
  }
  table && /^T\{$/  { block = 1 }
  table && /^T\}/   { block = 0 }
  table && !block && /\t/ {
    cut = index($0, "\t"); cell = substr($0, cut + 1)
    if (cell !~ /^T\{$/ && length(cell) > 40) { print substr($0, 1, cut) "T{\n" cell "\nT}"; next }
  }
  { print }' >"$out"
rm -f "$tmp.roff"
