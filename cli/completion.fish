# fish completion for qsx
#
# Completes the commands, each command's options, the values of the options that
# have few, and the files each command takes. fish loads it from
# /usr/share/fish/vendor_completions.d/qsx.fish, or from
# ~/.config/fish/completions/qsx.fish.
#
# The table of commands and options is qsx's own (scripts/completion.sh puts it here
# when the program is built): edit the program, not this copy.

# Rows, tab-separated ("-" for a short name or a value there is not):
#   command NAME KIND...           a kind for each operand; "..." on one that repeats
#   option  NAME SHORT LONG KIND   KIND: what its value completes to
set -g __qsx_table '@QSX_TABLE@'

function __qsx_rows -a what command
    for row in (string split \n -- $__qsx_table)
        set -l f (string split \t -- $row)
        if test "$f[1]" = $what; and begin
                test -z "$command"; or test "$f[2]" = $command
            end
            string join \t -- $f
        end
    end
end

# True when the line's command (its first word after qsx) is $argv[1].
function __qsx_is -a command
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test "$words[2]" = $command
end

# The files ending in one of the extensions ("qsx|wav"), in any case, and folders.
function __qsx_files -a extensions
    set -l token (__qsx_token)
    for e in (string split '|' -- $extensions)
        __fish_complete_suffix $token .$e
    end | string match -ri -- "^.*(?:\.(?:$extensions)|/)\$" | sort -u
end

# The current word, without the "--output=" of a value given that way.
function __qsx_token
    string replace -r -- '^--[^=]*=' '' (commandline -ct)
end

function __qsx_values -a kind
    set -l token (__qsx_token)
    switch $kind
        case jobs
            seq (nproc 2>/dev/null; or echo 1)
        case channels
            printf '%s\n' 1 2
        case rate
            printf '%s\n' 8000 11025 16000 22050 32000 44100 48000 88200 96000 192000
        case shard
            # 1/N ... N/N: for N up to 4, or up to the largest number typed so far.
            set -l max 4
            for typed in (string match -ar '[0-9]+' -- $token)
                test $typed -gt $max; and test $typed -lt 1000; and set max $typed
            end
            for j in (seq 2 $max)
                for i in (seq 1 $j)
                    echo $i/$j
                end
            end
        case folder
            __fish_complete_directories $token
        case 'ext:*'
            __qsx_files (string replace ext: '' -- $kind)
        case list
            echo -
            __fish_complete_path $token
        case command
            for row in (__qsx_rows command)
                string split -f2 \t -- $row
            end
        case '*'
            __fish_complete_path $token
    end
end

# An operand of the command: the kind of its place, counting the operands before it
# (an option's value is none; after "--" every word is one).
function __qsx_operand -a command
    set -l row (string split \t -- (__qsx_rows command $command))
    set -l places (string split ' ' -- $row[3])
    test -n "$places[1]"; or return
    set -l valued
    for option in (__qsx_rows option $command)
        set -l f (string split \t -- $option)
        if test "$f[5]" != -
            set -a valued --$f[4]
            test "$f[3]" != -; and set -a valued -$f[3]
        end
    end
    set -l count 0
    set -l wanted 0
    set -l ended 0
    for word in (commandline -opc)[3..-1]
        if test $wanted = 1
            set wanted 0
        else if test $ended = 1; or not string match -q -- '-?*' $word
            set count (math $count + 1)
        else if test "$word" = --
            set ended 1
        else if contains -- $word $valued
            set wanted 1
        end
    end
    set -l place $places[(math $count + 1)]
    if test -z "$place"
        set place $places[-1]
        string match -q -- '*...' $place; or return
    end
    __qsx_values (string replace -r '\.\.\.$' '' -- $place)
end

complete -c qsx -f
complete -c qsx -n 'test (count (commandline -opc)) -eq 1' -l help -d 'show the help'
complete -c qsx -n 'test (count (commandline -opc)) -eq 1' -l version -d 'print the version'
for row in (__qsx_rows command)
    set -l f (string split \t -- $row)
    complete -c qsx -n 'test (count (commandline -opc)) -eq 1' -a $f[2]
    complete -c qsx -n "__qsx_is $f[2]; and not string match -q -- '-*' (commandline -ct)" -a "(__qsx_operand $f[2])"
end
for row in (__qsx_rows option)
    set -l f (string split \t -- $row)
    set -l opt -c qsx -n "__qsx_is $f[2]" -l $f[4]
    test "$f[3]" != -; and set -a opt -s $f[3]
    test "$f[5]" != -; and set -a opt -x -a "(__qsx_values $f[5])"
    complete $opt
end
