# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for kestrandctl: its commands, and each command's options and files.

set -l commands counts watch status parse qualify help

complete -c kestrandctl -f
complete -c kestrandctl -n "not __fish_seen_subcommand_from $commands" -a counts -d 'print the table of sponsorships (a chart on a terminal)'
complete -c kestrandctl -n "not __fish_seen_subcommand_from $commands" -a watch -d 'print the table, then again after every update'
complete -c kestrandctl -n "not __fish_seen_subcommand_from $commands" -a status -d 'whether kestrand runs, and what it did last'
complete -c kestrandctl -n "not __fish_seen_subcommand_from $commands" -a parse -d 'read a saved feed offline'
complete -c kestrandctl -n "not __fish_seen_subcommand_from $commands" -a qualify -d 'who has the sponsorships a candidacy needs, in saved feeds'
complete -c kestrandctl -n "not __fish_seen_subcommand_from $commands" -a help -d 'show the help of kestrandctl or of a command'
complete -c kestrandctl -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version and exit'
complete -c kestrandctl -s h -l help -d 'show the help and exit'

complete -c kestrandctl -n "__fish_seen_subcommand_from help" -a "counts watch status parse qualify"

# counts and watch
complete -c kestrandctl -n "__fish_seen_subcommand_from counts watch" -l top -x -d 'only the N most sponsored'
complete -c kestrandctl -n "__fish_seen_subcommand_from counts watch" -l json -d 'one JSON object per table'
complete -c kestrandctl -n "__fish_seen_subcommand_from counts watch" -l color -f -a 'auto always never' -d 'colour the chart'
complete -c kestrandctl -n "__fish_seen_subcommand_from watch" -l notify -d 'desktop notifications too'
complete -c kestrandctl -n "__fish_seen_subcommand_from watch" -s q -l quiet -d 'no table, only the notifications'

# parse and qualify read feeds
complete -c kestrandctl -n "__fish_seen_subcommand_from parse qualify" -F
complete -c kestrandctl -n "__fish_seen_subcommand_from parse qualify" -l content-type -x -d 'the Content-Type the server would have sent'
complete -c kestrandctl -n "__fish_seen_subcommand_from parse qualify" -l json -d 'one JSON object instead of the text'
complete -c kestrandctl -n "__fish_seen_subcommand_from qualify" -l no-pager -d 'never page the text'
