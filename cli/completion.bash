# bash completion for qsx                                   -*- shell-script -*-
#
# Completes the commands, each command's options, the values of the options that
# have few, and the files each command takes. Needs the helpers of bash-completion
# (Debian package bash-completion), which loads this file from
# /usr/share/bash-completion/completions/qsx; elsewhere, source it from ~/.bashrc
# after bash-completion itself.
#
# The table of commands and options is qsx's own (scripts/completion.sh puts it here
# when the program is built): edit the program, not this copy.

# Rows, tab-separated ("-" for a short name or a value there is not):
#   command NAME KIND...           a kind for each operand; "..." on one that repeats
#   option  NAME SHORT LONG KIND   KIND: what its value completes to
_qsx_table='@QSX_TABLE@'

# _qsx_complete_value KIND: COMPREPLY for a value or an operand of that kind.
_qsx_complete_value()
{
    # Numbers keep their order (1 2 ... 10, not 1 10 2).
    [[ $1 == @(jobs|channels|rate|shard) ]] && compopt -o nosort 2>/dev/null
    case $1 in
        jobs) # the processor counts
            local n
            n=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
            COMPREPLY=($(compgen -W "$(seq 1 "$n")" -- "$cur"))
            ;;
        channels) COMPREPLY=($(compgen -W '1 2' -- "$cur")) ;;
        rate)
            COMPREPLY=($(compgen -W '8000 11025 16000 22050 32000 44100 48000 88200 96000 192000' -- "$cur"))
            ;;
        shard)
            # 1/N ... N/N: for N up to 4, or up to the largest number typed so far.
            local i j max=4 typed
            for typed in ${cur//[^0-9]/ }; do
                ((10#$typed > max && 10#$typed < 1000)) && max=$((10#$typed))
            done
            local all=()
            for ((j = 2; j <= max; j++)); do
                for ((i = 1; i <= j; i++)); do all+=("$i/$j"); done
            done
            COMPREPLY=($(compgen -W "${all[*]}" -- "$cur"))
            ;;
        folder) _filedir -d ;;
        ext:*) _filedir "@(${1#ext:})" ;; # those files, in any case, and folders
        list)
            _filedir
            [[ - == "$cur"* ]] && COMPREPLY+=(-)
            ;;
        command) COMPREPLY=($(compgen -W "$(_qsx_commands)" -- "$cur")) ;;
        *) _filedir ;;
    esac
}

_qsx_commands()
{
    local kind name rest
    while IFS=$'\t' read -r kind name rest; do
        [[ $kind == command ]] && printf '%s\n' "$name"
    done <<<"$_qsx_table"
}

_qsx()
{
    local cur prev words cword split
    _init_completion -s || return

    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_qsx_commands)" -- "$cur"))
        fi
        return
    fi

    # The command's row and its options.
    local command=${words[1]} operands= found= kind name short long value
    local -a names=()
    local -A value_of=()
    while IFS=$'\t' read -r kind name short long value; do
        [[ $name == "$command" ]] || continue
        if [[ $kind == command ]]; then
            found=1 operands=$short
            continue
        fi
        names+=("--$long")
        [[ $value == - ]] || value_of[--$long]=$value
        if [[ $short != - ]]; then
            names+=("-$short")
            [[ $value == - ]] || value_of[-$short]=$value
        fi
    done <<<"$_qsx_table"
    [[ $found ]] || return

    # The words before this one: which are options, option values and operands.
    local i j word wanted= ended= count=0
    for ((i = 2; i < cword; i++)); do
        word=${words[i]}
        if [[ $wanted ]]; then
            wanted=
        elif [[ $ended || $word != -?* ]]; then
            ((count++))
        elif [[ $word == -- ]]; then
            ended=1
        elif [[ $word == --* ]]; then
            [[ $word != *=* && ${value_of[$word]-} ]] && wanted=$word
        else
            # A bundle of short options (-qv); one that takes a value ends it.
            for ((j = 1; j < ${#word}; j++)); do
                if [[ ${value_of[-${word:j:1}]-} ]]; then
                    ((j == ${#word} - 1)) && wanted=-${word:j:1}
                    break
                fi
            done
        fi
    done

    # The value of an option: -o DIR, --output DIR, --output=DIR.
    [[ $split == true ]] && wanted=$prev
    if [[ $wanted ]]; then
        [[ ${value_of[$wanted]-} ]] && _qsx_complete_value "${value_of[$wanted]}"
        return
    fi
    if [[ ! $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${names[*]}" -- "$cur"))
        return
    fi

    # An operand: a kind for each place ("ext:wav ext:qsx"); the last one repeats
    # when it ends in "...".
    local -a places=($operands)
    ((${#places[@]})) || return
    local place=${places[count]-}
    if [[ -z $place ]]; then
        place=${places[${#places[@]} - 1]}
        [[ $place == *... ]] || return
    fi
    place=${place%...}
    _qsx_complete_value "$place"
} &&
    complete -F _qsx qsx
