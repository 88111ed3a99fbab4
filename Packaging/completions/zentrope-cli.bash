# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for zentrope-cli: its commands, each command's options, the values of the
# options that take a fixed set, and folders (recording bundles) or files where a path goes.

_zentrope_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="check devices export list plan record recover still thumbnail tighten"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]} options="" bundle=1
    case $command in
        check | recover) ;;
        devices | list) bundle=0 ;;
        export) options="--output -o --format --fps --width --codec --trim --cut --speed --tighten --computer-sound --enhance-audio --duck-computer-sound --blur --style" ;;
        plan) options="--level --style" ;;
        record)
            bundle=0
            options="--display --window --area --system-audio --microphone --camera --camera-corner --duration --fps --list"
            ;;
        still) options="--at --output --quality --blur --style" ;;
        thumbnail) options="--output -o --style --width" ;;
        tighten) options="--mode --computer-sound" ;;
        *) return ;;
    esac

    case $prev in
        --format) COMPREPLY=($(compgen -W "mp4 webm gif" -- "$cur")); return ;;
        --codec) COMPREPLY=($(compgen -W "h264 hevc" -- "$cur")); return ;;
        --level) COMPREPLY=($(compgen -W "off subtle normal" -- "$cur")); return ;;
        --quality) COMPREPLY=($(compgen -W "preview export" -- "$cur")); return ;;
        --mode) COMPREPLY=($(compgen -W "speed cut" -- "$cur")); return ;;
        --tighten)
            # Its value may be left out: an option may follow.
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -W "speed cut" -- "$cur"))
                return
            fi
            ;;
        --camera-corner) COMPREPLY=($(compgen -W "topLeft topRight bottomLeft bottomRight" -- "$cur")); return ;;
        --camera) COMPREPLY=($(compgen -W "default test-pattern" -- "$cur")); return ;;
        --microphone) COMPREPLY=($(compgen -W "default" -- "$cur")); return ;;
        --style) _filedir json; return ;;
        --output | -o)
            case $command in
                still) _filedir png ;;
                thumbnail) _filedir 'jpg|jpeg' ;;
                *) _filedir '@(mp4|webm|gif)' ;;
            esac
            return
            ;;
        --display | --window | --area | --duration | --fps | --width | --trim | --cut | --speed | --blur | --at) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    elif ((bundle)); then
        _filedir -d
    fi
}
complete -F _zentrope_cli zentrope-cli
