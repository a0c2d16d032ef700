# bash completion for kestrandctl                                    -*- shell-script -*-

_kestrandctl() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'counts watch parse --help' -- "$cur"))
        return
    fi

    case ${words[1]} in
        counts | watch)
            COMPREPLY=($(compgen -W '--json' -- "$cur"))
            ;;
        parse)
            # A media type is free text: nothing sensible to offer.
            [[ $prev == --content-type ]] && return
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--content-type --json' -- "$cur"))
                return
            fi
            if declare -F _filedir >/dev/null 2>&1; then
                _filedir
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
    esac
} && complete -F _kestrandctl kestrandctl
