#!/usr/bin/env bash
# The main job, end to end, on a virtual desktop: records a short scripted session (a terminal
# being typed into and clicked, with a tone playing as the computer's sound), lets Zentrope
# plan the zooms by itself, and exports the finished video.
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

# A 1920x1080 virtual display with a window manager.
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension RECORD +extension Composite \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

# A sound server whose default sink's monitor is the computer's sound.
mkdir -p "$work/pulse"
PULSE_RUNTIME_PATH="$work/pulse" HOME="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=demo_sink rate=48000" --load="module-always-sink" >/dev/null 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink demo_sink

xsetroot -solid '#2d3142' 2>/dev/null || true
xterm -T "demo terminal" -fa Monospace -fs 14 -geometry 90x24+300+200 -bg '#fdf6e3' -fg '#073642' 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do xdotool search --name "demo terminal" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1  # let the shell in the terminal show its prompt
sox -n -r 48000 -c 2 "$work/tone.wav" synth 3 sine 440 vol 0.3 2>/dev/null

echo "Recording a 12-second scripted session on display $DISPLAY ..."
"$cli" record --system-audio --duration 12 >"$work/record.out" 2>"$work/record.err" &
rec=$!
sleep 1.5
xdotool mousemove 200 150; sleep 0.4
xdotool mousemove 700 450; sleep 0.3
xdotool click 1; sleep 1.2
xdotool type --delay 90 "echo Zentrope edits this recording by itself"; sleep 0.3
xdotool key Return; sleep 1.0
paplay "$work/tone.wav" &
xdotool mousemove 1500 900; sleep 0.5
xdotool mousemove 1200 300; sleep 0.3
xdotool click 1; sleep 0.8
xdotool key ctrl+shift+c; sleep 1.0
xdotool mousemove 400 700; sleep 0.5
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
echo "Done: $out"
