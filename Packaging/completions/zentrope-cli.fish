# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for zentrope-cli: its commands, each command's options, the values of the
# options that take a fixed set, and folders (recording bundles) or files where a path goes.

set -l commands check devices export list plan record recover still thumbnail tighten
complete -c zentrope-cli -f
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'Print the commands'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a check -d 'Say whether a recording is complete and usable'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a devices -d 'List the cameras and microphones'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a export -d 'Write the finished video as MP4, WebM or GIF'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a list -d "Print the library's recordings"
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a plan -d 'Print the automatic zoom plan as JSON'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a record -d 'Record the desktop into a new bundle'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a recover -d 'Rebuild a recording that stopped before saving'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a still -d 'Render one finished frame to a PNG'
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a thumbnail -d "Write the library's still as a JPEG"
complete -c zentrope-cli -n "not __fish_seen_subcommand_from $commands" -a tighten -d 'Print the edits that tighten idle stretches'

# The commands that work on one recording take its bundle folder.
complete -c zentrope-cli -n "__fish_seen_subcommand_from check recover export plan still thumbnail tighten" -a "(__fish_complete_directories)"
complete -c zentrope-cli -n "__fish_seen_subcommand_from $commands" -l help -d 'Print the usage'

set -l looks "__fish_seen_subcommand_from export plan still thumbnail"
complete -c zentrope-cli -n $looks -l style -r -F -d 'The look to draw in (JSON)'

set -l export "__fish_seen_subcommand_from export"
complete -c zentrope-cli -n $export -s o -l output -r -F -d 'The file to write'
complete -c zentrope-cli -n $export -l format -x -a 'mp4 webm gif' -d 'The format'
complete -c zentrope-cli -n $export -l fps -x -a '10 15 24 30 60' -d 'Frames per second'
complete -c zentrope-cli -n $export -l width -x -a '480 640 800 1280' -d 'The width of a GIF'
complete -c zentrope-cli -n $export -l codec -x -a 'h264 hevc' -d 'The video codec of an MP4'
complete -c zentrope-cli -n $export -l trim -x -d 'Export only START-END (seconds)'
complete -c zentrope-cli -n $export -l cut -x -d 'Leave START-END out (repeatable)'
complete -c zentrope-cli -n $export -l speed -x -d 'Play START-END:FACTOR faster (repeatable)'
complete -c zentrope-cli -n $export -l tighten -d 'Speed up or cut the idle stretches'
complete -c zentrope-cli -n $export -l computer-sound -d "The computer's sound counts as activity for --tighten"
complete -c zentrope-cli -n $export -l enhance-audio -d 'Clean up the microphone and normalise the sound'
complete -c zentrope-cli -n $export -l duck-computer-sound -d "Also lower the computer's sound while you speak"
complete -c zentrope-cli -n $export -l blur -x -d 'Blur X,Y,W,H[@START-END] of the screen (points, seconds)'
# Its value may be left out, so fish is told where it goes.
complete -c zentrope-cli -n "$export; and __fish_prev_arg_in --tighten" -a 'speed cut' -d 'The idle stretches'

complete -c zentrope-cli -n "__fish_seen_subcommand_from plan" -l level -x -a 'off subtle normal' -d 'The zoom level'

set -l record "__fish_seen_subcommand_from record"
complete -c zentrope-cli -n $record -l display -x -d 'The display to record'
complete -c zentrope-cli -n $record -l window -x -d 'The window to record'
complete -c zentrope-cli -n $record -l area -x -d 'The area to record: X,Y,W,H in points'
complete -c zentrope-cli -n $record -l system-audio -d 'Record what the computer plays'
complete -c zentrope-cli -n $record -l microphone -x -a default -d 'Record a microphone'
complete -c zentrope-cli -n $record -l camera -x -a 'default test-pattern' -d 'Record a camera'
complete -c zentrope-cli -n $record -l camera-corner -x -a 'topLeft topRight bottomLeft bottomRight' -d 'Where the camera bubble sat'
complete -c zentrope-cli -n $record -l duration -x -d 'Stop after this many seconds'
complete -c zentrope-cli -n $record -l fps -x -d 'Frames per second, 1 to 240'
complete -c zentrope-cli -n $record -l list -d 'Print the displays and windows'

set -l still "__fish_seen_subcommand_from still"
complete -c zentrope-cli -n $still -l at -x -d 'The time of the frame (seconds)'
complete -c zentrope-cli -n $still -l output -r -F -d 'The PNG to write'
complete -c zentrope-cli -n $still -l quality -x -a 'preview export' -d 'Draw as the preview or an export'
complete -c zentrope-cli -n $still -l blur -x -d 'Blur X,Y,W,H[@START-END] of the screen (points, seconds)'

set -l thumbnail "__fish_seen_subcommand_from thumbnail"
complete -c zentrope-cli -n $thumbnail -s o -l output -r -F -d 'The JPEG to write'
complete -c zentrope-cli -n $thumbnail -l width -x -d 'The width in pixels, 16 to 8192'

complete -c zentrope-cli -n "__fish_seen_subcommand_from tighten" -l mode -x -a 'speed cut' -d 'Speed up or cut'
complete -c zentrope-cli -n "__fish_seen_subcommand_from tighten" -l computer-sound -d "The computer's sound counts as activity"
