# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for kestrandctl                                    -*- shell-script -*-

_kestrandctl() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion -n = || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'counts watch status parse qualify help --help --version' \
            -- "$cur"))
        return
    fi

    case $cur in
        --color=*)
            COMPREPLY=($(compgen -P '--color=' -W 'auto always never' -- "${cur#--color=}"))
            return
            ;;
    esac

    case ${words[1]} in
        help)
            ((cword == 2)) && COMPREPLY=($(compgen -W 'counts watch status parse qualify' -- "$cur"))
            ;;
        counts)
            [[ $prev == --top ]] && return
            COMPREPLY=($(compgen -W '--top --json --color --color= --help' -- "$cur"))
            ;;
        watch)
            [[ $prev == --top ]] && return
            COMPREPLY=($(compgen -W '--top --json --color --color= --notify --quiet --help' \
                -- "$cur"))
            ;;
        status)
            COMPREPLY=($(compgen -W '--help' -- "$cur"))
            ;;
        parse | qualify)
            # A media type is free text: nothing sensible to offer.
            [[ $prev == --content-type ]] && return
            if [[ $cur == -* ]]; then
                local options='--content-type --json --help'
                [[ ${words[1]} == qualify ]] && options+=' --no-pager'
                COMPREPLY=($(compgen -W "$options" -- "$cur"))
                return
            fi
            if declare -F _filedir >/dev/null 2>&1; then
                _filedir
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
    esac
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
} && complete -F _kestrandctl kestrandctl
