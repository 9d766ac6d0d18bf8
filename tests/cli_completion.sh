#!/usr/bin/env bash
# The bash and fish completions of qsx, loaded as bash-completion and fish load them,
# asked what they offer for a table of partial command lines in a folder of sample
# files; and, for every command, its options are exactly those of "qsx help COMMAND".
#   tests/cli_completion.sh QSX BASH-COMPLETION FISH-COMPLETION
set -uo pipefail

qsx=$(readlink -f "$1") completion=$(readlink -f "$2") fish_completion=$(readlink -f "$3")
command -v fish >/dev/null || { echo "cli_completion: fish is missing (package fish)" >&2; exit 1; }
failed=0
fail() { printf 'cli_completion: %s\n' "$*" >&2; failed=1; }

helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "cli_completion: $helpers is missing (package bash-completion)" >&2; exit 1; }
# shellcheck source=/dev/null
source "$helpers"
# shellcheck source=/dev/null
source "$completion"

dir=$(mktemp -d "${TMPDIR:-/tmp}/qsx-completion.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir sub
touch a.wav B.WAV 'with space.wav' c.qsx D.QSX notes.txt pic.svg

# offers LINE: what Tab at the end of LINE offers, one a line, sorted. The words
# are split as bash splits them: at blanks, and around "=".
offers() {
  local line=$1
  local -a COMP_WORDS
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *' ' || $line == *= ]] && COMP_WORDS+=('')
  local COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _qsx qsx "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# offers_fish LINE: the same from fish, without what fish adds: a folder's "/", the
# "--output=" before a value given that way, descriptions.
offers_fish() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_completion" "$1" 2>&1 |
    cut -f1 | sed 's:/$::; s/^--[a-z-]*=//' | LC_ALL=C sort
}

# check LINE WORD...: Tab at the end of LINE offers exactly the WORDs, in bash and
# in fish; check_bash for what only the bash completion does.
check_bash() {
  local line=$1 got want
  shift
  got=$(offers "$line")
  want=$( (($#)) && printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "bash: '$line<Tab>' offers [$(echo $got)], not [$(echo $want)]"
}
check() {
  check_bash "$@"
  local line=$1 got want
  shift
  got=$(offers_fish "$line")
  want=$( (($#)) && printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "fish: '$line<Tab>' offers [$(echo $got)], not [$(echo $want)]"
}

wavs=(B.WAV a.wav 'with space.wav' sub)
qsxs=(D.QSX c.qsx sub)
jobs=($(seq 1 "$(nproc)"))

check 'qsx ' compare convert decode help info
check 'qsx co' compare convert
check 'qsx -' --help --version
check 'qsx nosuch '
check 'qsx help ' compare convert decode help info
check 'qsx help d' decode
check 'qsx help convert '
# Options, a bundle of short ones, and what follows a finished option.
check 'qsx convert --s' --shard --skip-existing --strict
check 'qsx convert --ou' --output
check 'qsx compare -' --help --json --plot -h
check 'qsx convert ' "${wavs[@]}"
check 'qsx convert -q -V ' "${wavs[@]}"
check 'qsx convert -o sub ' "${wavs[@]}"
check 'qsx convert -j 4 sub ' "${wavs[@]}"
check 'qsx convert -- ' "${wavs[@]}"
check_bash 'qsx convert -- -'
check 'qsx convert w' 'with space.wav'
# Option values, in each spelling.
check 'qsx convert -o ' sub
check 'qsx convert --output ' sub
check 'qsx convert --output=' sub
check_bash 'qsx convert -qo ' sub
check 'qsx convert -j ' "${jobs[@]}"
check 'qsx convert --jobs=' "${jobs[@]}"
check 'qsx convert --shard ' 1/2 2/2 1/3 2/3 3/3 1/4 2/4 3/4 4/4
check 'qsx convert --shard 3/' 3/3 3/4
check 'qsx convert --shard=2/' 2/2 2/3 2/4
check 'qsx convert --shard 5/8' 5/8
check 'qsx convert --shard 9/8'
check 'qsx convert --files-from ' - "${wavs[@]}" D.QSX c.qsx notes.txt pic.svg
check 'qsx decode ' "${qsxs[@]}"
check 'qsx decode -c 2 ' "${qsxs[@]}"
check 'qsx decode -c ' 1 2
check 'qsx decode -r 44' 44100
check 'qsx decode -o ' "${wavs[@]}"
check 'qsx decode --like ' "${wavs[@]}"
check 'qsx info ' B.WAV D.QSX a.wav c.qsx 'with space.wav' sub
check 'qsx compare ' "${wavs[@]}"
check 'qsx compare a.wav ' "${qsxs[@]}"
check 'qsx compare --json a.wav ' "${qsxs[@]}"
check 'qsx compare a.wav c.qsx '
check 'qsx compare --plot ' pic.svg sub
check 'qsx compare a.wav c.qsx --plot=' pic.svg sub

# Every command's options, as its help lists them.
for c in $("$qsx" help | awk '/^commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {exit}'); do
  want=$("$qsx" help "$c" | grep -E '^ {2,6}-' | sed -E 's/^ +//; s/ {2,}.*//' |
    grep -oE -- '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed 's/^[ ,]//' | LC_ALL=C sort -u)
  for shell in bash fish; do
    [ $shell = bash ] && got=$(offers "qsx $c -") || got=$(offers_fish "qsx $c -")
    [ "$got" = "$want" ] || fail "$shell: 'qsx $c -<Tab>' offers [$(echo $got)], the help lists [$(echo $want)]"
  done
done

[ "$failed" -eq 0 ] && echo "cli_completion: every line completes as expected in bash and fish"
exit "$failed"
