#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Records a busy Xvfb display with zentrope-cli and with `ffmpeg -f x11grab`, one after the other
# in the same run, at the same size, rate and encoder settings (libx264 ultrafast, zerolatency, no
# B-frames, CRF 21, key frame every 2 s, fragmented QuickTime), and prints frames kept per second,
# frames dropped, CPU seconds and the key frame spacing for each.
#
# usage: Benchmarks/Capture/capture-vs-x11grab.sh [SECONDS] [WIDTHxHEIGHT ...]
#        (defaults: 30 s at 1920x1080 and 2880x1800; needs build/bin/zentrope-cli)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1920x1080 2880x1800)
fps=60
cli=$PWD/build/bin/zentrope-cli
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# Ticks of the frame clock that have no frame in the file (the recording also holds one at 0).
dropped() { local d=$((seconds * fps - $1)); echo $((d < 0 ? 0 : d)); }
source Benchmarks/movie-measures.sh

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %-22s %8s %6s %8s %7s %10s %10s\n" size recorder frames fps dropped cpu_s key_gap_s key_run_s
for size in "${sizes[@]}"; do
  w=${size%x*}; h=${size#*x}
  display=:$((200 + RANDOM % 500))
  Xvfb "$display" -screen 0 "${w}x${h}x24" -nolisten tcp >/dev/null 2>&1 & pids+=($!)
  sleep 1
  # A busy screen: a full-screen terminal scrolling hex dumps without pause.
  DISPLAY=$display xterm -geometry 1000x400+0+0 -e sh -c 'od -x /dev/urandom' >/dev/null 2>&1 & pids+=($!)
  sleep 2

  # Ours.
  lib=$work/lib-$size
  DISPLAY=$display TRAVO_LIBRARY=$lib /usr/bin/time -f "%U %S" -o "$work/ours.time" \
    "$cli" record --duration "$seconds" --fps $fps >"$work/ours.out" 2>"$work/ours.err"
  bundle=$(tail -n1 "$work/ours.out")
  n=$(frames_in "$bundle/screen.mov")
  read -r u s <"$work/ours.time"
  read -r gap run < <(key_gaps "$bundle/screen.mov")
  printf "%-10s %-22s %8d %6.1f %8d %7.1f %10s %10s\n" "$size" zentrope-cli "$n" "$(echo "$n / $seconds" | bc -l)" \
    "$(dropped "$n")" "$(echo "$u + $s" | bc -l)" "$gap" "$run"
  grep -h "frames written" "$work/ours.err" | sed 's/^/           (zentrope-cli: /; s/$/)/'

  # The reference: every grabbed frame is kept with its own time (no duplicates, no padding).
  /usr/bin/time -f "%U %S" -o "$work/ffmpeg.time" \
    ffmpeg -v error -y -f x11grab -draw_mouse 0 -framerate $fps -video_size "${w}x${h}" -i "$display" -t "$seconds" \
      -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -crf 21 -g $((2 * fps)) -pix_fmt yuv420p \
      -colorspace bt709 -color_primaries bt709 -color_trc bt709 -fps_mode passthrough \
      -movflags +frag_keyframe+empty_moov+default_base_moof -min_frag_duration 2000000 "$work/ffmpeg.mov"
  n=$(frames_in "$work/ffmpeg.mov")
  read -r u s <"$work/ffmpeg.time"
  read -r gap run < <(key_gaps "$work/ffmpeg.mov")
  printf "%-10s %-22s %8d %6.1f %8d %7.1f %10s %10s\n" "$size" "ffmpeg -f x11grab" "$n" "$(echo "$n / $seconds" | bc -l)" \
    "$(dropped "$n")" "$(echo "$u + $s" | bc -l)" "$gap" "$run"

  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pids=()
  sleep 1
done
