#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Capture cost by how much the screen changes: an idle desktop (window manager, an xterm with a
# blinking cursor, the pointer moving now and then), a typing session and full-screen motion,
# each recorded by zentrope-cli and by `ffmpeg -f x11grab` (same size, rate and x264 settings) in
# the same run; BEFORE_CLI=path adds an older zentrope-cli build for a before/after row. Prints
# frames kept, CPU seconds (user + system, from /usr/bin/time) and wall seconds for each.
#
# usage: Benchmarks/Capture/capture-scenes.sh [SECONDS] [WIDTHxHEIGHT]
#        (defaults: 30 s at 1920x1080; needs build/bin/zentrope-cli)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
size=${2:-1920x1080}
w=${size%x*}; h=${size#*x}
fps=60
cli=$PWD/build/bin/zentrope-cli
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
source Benchmarks/movie-measures.sh

# The scene's activity runs in the background for the length of one recording.
activity() {
  case $1 in
    idle)
      for _ in $(seq 1 $((seconds / 3))); do
        sleep 3; xdotool mousemove $((RANDOM % w)) $((RANDOM % h)) 2>/dev/null || true
      done ;;
    typing)
      xdotool search --name bench-term windowactivate 2>/dev/null || true
      end=$((SECONDS + seconds))
      while [ $SECONDS -lt $end ]; do xdotool type --delay 120 'the quick brown fox jumps ' 2>/dev/null || true; done ;;
    busy) ;;  # the terminal scrolls by itself
  esac
}

row() {  # scene recorder time-file movie
  read -r u s e <"$3"
  n=$(frames_in "$4")
  printf "%-8s %-20s %8d %7.1f %8.2f %8.1f\n" "$1" "$2" "$n" "$(echo "$n / $seconds" | bc -l)" "$(echo "$u + $s" | bc -l)" "$e"
}

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-8s %-20s %8s %7s %8s %8s\n" scene recorder frames fps cpu_s wall_s
for scene in idle typing busy; do
  display=:$((200 + RANDOM % 500))
  Xvfb "$display" -screen 0 "${w}x${h}x24" -nolisten tcp >/dev/null 2>&1 & pids+=($!)
  sleep 1
  export DISPLAY=$display
  openbox >/dev/null 2>&1 & pids+=($!)
  if [ "$scene" = busy ]; then
    xterm -geometry 1000x400+0+0 -e sh -c 'od -x /dev/urandom' >/dev/null 2>&1 & pids+=($!)
  else
    xterm -bc -title bench-term -geometry 100x40+40+40 -e sh -c 'cat' >/dev/null 2>&1 & pids+=($!)
  fi
  sleep 2
  recorders=("zentrope-cli:$cli")
  [ -n "${BEFORE_CLI:-}" ] && recorders+=("zentrope-cli-before:$BEFORE_CLI")
  for r in "${recorders[@]}"; do
    name=${r%%:*}; bin=${r#*:}
    activity "$scene" & act=$!
    TRAVO_LIBRARY=$work/lib-$name-$scene /usr/bin/time -f "%U %S %e" -o "$work/t" \
      "$bin" record --duration "$seconds" --fps $fps >"$work/out" 2>"$work/err"
    wait $act 2>/dev/null || true
    row "$scene" "$name" "$work/t" "$(tail -n1 "$work/out")/screen.mov"
    grep -h "frames written" "$work/err" | sed 's/^/         (/; s/$/)/' || true
  done
  activity "$scene" & act=$!
  /usr/bin/time -f "%U %S %e" -o "$work/t" \
    ffmpeg -v error -y -f x11grab -draw_mouse 0 -framerate $fps -video_size "${w}x${h}" -i "$display" -t "$seconds" \
      -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -crf 21 -g $((2 * fps)) -pix_fmt yuv420p \
      -fps_mode passthrough -movflags +frag_keyframe+empty_moov+default_base_moof -min_frag_duration 2000000 \
      "$work/ffmpeg.mov"
  wait $act 2>/dev/null || true
  row "$scene" "ffmpeg -f x11grab" "$work/t" "$work/ffmpeg.mov"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pids=()
  sleep 1
done
