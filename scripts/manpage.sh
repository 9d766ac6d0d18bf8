#!/usr/bin/env bash
# Makes the qsx(1) man page from the README's "Command line" section, the one
# description of the command line: its "### NAME", "### SYNOPSIS", ... headings
# become the page's sections, the command headings ("### convert", ...) subsections
# of COMMANDS. Edit the README, never the page.
#
#   scripts/manpage.sh VERSION OUT.1 [README.md]
set -euo pipefail

version=$1
out=$2
readme=${3:-$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../README.md}

section=$(awk '/^## /{inside = ($0 == "## Command line"); next} inside' "$readme")
if [ -z "$section" ]; then
  echo "manpage.sh: $readme has no '## Command line' section" >&2
  exit 1
fi

tmp=$(mktemp "${TMPDIR:-/tmp}/qsx-man.XXXXXX")
trap 'rm -f "$tmp" "$tmp.roff"' EXIT
{
  printf '%% QSX 1 "" "qsx %s" "User Commands"\n\n' "$version"
  # The words before the first heading speak of the README itself: not on the page.
  printf '%s\n' "$section" | awk '
    /^### /              { started = 1 }
    !started             { next }
    /^### [A-Z][A-Z ]*$/ { print "## " substr($0, 5); next }
    /^### /              { if (!commands) { print "## COMMANDS\n"; commands = 1 } print; next }
                         { print }'
} >"$tmp"
go-md2man -in "$tmp" -out "$tmp.roff"
# whatis, apropos and mandb read the NAME section as "name \- what it does": the
# NAME paragraph's first line becomes that, without fonts; its other lines follow
# as a paragraph of their own.
awk '
  /^\.SH /        { name = ($0 == ".SH NAME"); first = name; print; next }
  name && /^\.PP$/ && first { next }
  name && first   { gsub(/\\f[BCIRP]/, ""); sub(/ — /, " \\- "); print; print ".PP"; first = 0; next }
                  { print }' "$tmp.roff" >"$out"
rm -f "$tmp.roff"
