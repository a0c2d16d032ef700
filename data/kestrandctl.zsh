#compdef kestrandctl
# SPDX-License-Identifier: GPL-3.0-or-later
# zsh completion for kestrandctl: its commands, and each command's options and files.

_kestrandctl() {
  local -a commands
  commands=(
    'counts:print the table of sponsorships (a chart on a terminal)'
    'watch:print the table, then again after every update'
    'status:whether kestrand runs, and what it did last'
    'parse:read a saved feed offline'
    'qualify:who has the sponsorships a candidacy needs, in saved feeds'
    'help:show the help of kestrandctl or of a command'
  )
  local -a colour help
  colour=('--color=-[colour the chart]::when:(auto always never)')
  help=('(- *)'{-h,--help}'[show the help and exit]')

  if (( CURRENT == 2 )); then
    _describe -t commands 'kestrandctl command' commands
    _arguments '(- *)--help[show the help and exit]' '(- *)--version[show the version and exit]'
    return
  fi
  local command=$words[2]
  shift words
  (( CURRENT-- ))
  case $command in
    counts)
      _arguments $help '--top=[only the N most sponsored]:number' \
        '--json[one JSON object]' $colour
      ;;
    watch)
      _arguments $help '--top=[only the N most sponsored]:number' \
        '--json[one JSON object per table]' $colour \
        '--notify[desktop notifications too]' '(-q --quiet)'{-q,--quiet}'[no table]'
      ;;
    status)
      _arguments $help
      ;;
    parse)
      _arguments $help '--content-type=[the Content-Type the server would have sent]:type' \
        '--json[one JSON object]' '1:feed:_files'
      ;;
    qualify)
      _arguments $help '--content-type=[the Content-Type the server would have sent]:type' \
        '--json[one JSON object]' '--no-pager[never page the text]' '*:feed:_files'
      ;;
    help)
      (( CURRENT == 2 )) && _describe -t commands 'kestrandctl command' commands
      ;;
  esac
}

_kestrandctl "$@"
