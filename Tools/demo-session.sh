#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job, end to end, on a virtual desktop: records a short scripted session (a text
# editor on a desktop with a wallpaper, clicked, typed into, scrolled and given shortcuts, with
# a pause where nothing moves or changes, a tone as the computer's sound and the test-pattern
# camera as the bubble), lets Zentrope plan the zooms by itself, and exports the finished video,
# and again with its dead time (the pause) tightened.
#
# Usage: Tools/demo-session.sh [OUTPUT.mp4]    (default: build/demo/Zentrope demo.mp4)
# Needs the programs built by Tools/build.sh. Starts and stops its own Xvfb, openbox and PulseAudio.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cli="$root/build/bin/zentrope-cli"
out=${1:-"$root/build/demo/Zentrope demo.mp4"}
work=$(mktemp -d /tmp/zentrope-demo.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export TRAVO_LIBRARY=${TRAVO_LIBRARY:-"$root/build/demo/library"}
mkdir -p "$TRAVO_LIBRARY" "$(dirname "$out")"

# A 1920x1080 virtual display with a window manager and a wallpaper.
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension RECORD +extension Composite \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
hsetroot -add '#0f2027' -add '#203a43' -add '#2c5364' -gradient 135 >/dev/null 2>&1 ||
  xsetroot -solid '#203a43' 2>/dev/null || true

# A session bus with the accessibility bus on it, so the editor's text caret can be followed.
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# A sound server whose default sink's monitor is the computer's sound.
mkdir -p "$work/pulse"
PULSE_RUNTIME_PATH="$work/pulse" HOME="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=demo_sink rate=48000" --load="module-always-sink" >/dev/null 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink demo_sink

# A real text editor window with a page of notes to scroll through and type into.
{
  echo "Release notes"
  echo
  for i in $(seq 1 40); do echo "  $i. Fixed a thing that users noticed, and a few they did not."; done
} >"$work/notes.txt"
zenity --text-info --editable --title "Notes" --filename "$work/notes.txt" \
  --width 960 --height 620 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --name "^Notes$" >/dev/null 2>&1 && break; sleep 0.1; done
win=$(xdotool search --name "^Notes$" | head -n1)
xdotool windowmove "$win" 420 200
sleep 1  # the toolkit registers its accessible tree after the window maps
sox -n -r 48000 -c 2 "$work/tone.wav" synth 2 sine 660 vol 0.2 fade 0.05 2 0.3 2>/dev/null

echo "Recording a 19-second scripted session on display $DISPLAY ..."
"$cli" record --system-audio --camera test-pattern --duration 19 >"$work/record.out" 2>"$work/record.err" &
rec=$!
sleep 1.5
xdotool mousemove 200 150; sleep 0.4
xdotool mousemove 900 420; sleep 0.3
xdotool click 1; sleep 0.3
xdotool key ctrl+Home; sleep 0.6                 # a shortcut: back to the top
xdotool key End Return; sleep 0.2
xdotool type --delay 80 "Zentrope zooms in where you type."; sleep 0.6
# A pause: no input and a still screen (the caret's blinking is too small to count) for over
# four seconds, which the tightened cut plays fast.
sleep 4
paplay "$work/tone.wav" &
xdotool mousemove 1100 650; sleep 0.4
for _ in 1 2 3 4 5 6; do xdotool click 5; sleep 0.12; done   # scroll down the notes
sleep 0.6
xdotool mousemove 760 560; sleep 0.3
xdotool click 1; sleep 0.2
xdotool key End Return; sleep 0.2
xdotool type --delay 80 "It follows the pointer, too."; sleep 0.8
xdotool key ctrl+z; sleep 0.8                     # another shortcut
xdotool mousemove 1500 950; sleep 0.6
xdotool mousemove 300 800; sleep 0.5
if ! wait $rec; then
  cat "$work/record.err" >&2
  exit 1
fi
bundle=$(tail -n1 "$work/record.out")
echo "Recorded: $bundle"

echo "Planned zooms:"
"$cli" plan "$bundle"
echo
echo "Exporting ..."
"$cli" export "$bundle" --output "$out"
# The same with its dead time tightened by itself: idle stretches of 3 s or more played fast.
tightened="${out%.*} tightened.${out##*.}"
echo "Exporting the tightened cut ($("$cli" tighten "$bundle")) ..."
"$cli" export "$bundle" --tighten --output "$tightened"
echo "Done: $out"
echo "Tightened: $tightened"
