#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The editor's playback against ffplay, in one run on the same file: a 20 s, 60 fps,
# 1920 x 1080 screen-like recording with sound and a camera played by the editor's player (scene
# renderer at preview quality, sound to PulseAudio) and by ffplay scaled to the editor's default
# player size (1180 x 664), twice: as the machine is, and with two CPU hogs running. Prints frames
# shown per second, skipped frames, CPU and peak memory for both, and the editor's look-change
# (zoom level, background, padding, bubble size), seek and scrub latencies.
#
#   Benchmarks/Media/player_vs_ffplay.sh            (SECONDS_LEN=20 by default)
#
# Needs a build with -DZENTROPE_BUILD_BENCHMARKS=ON. Starts its own Xvfb for ffplay when there
# is no DISPLAY (on XVFB_DISPLAY, :97 by default), and its own PulseAudio with a null sink when
# there is no server.
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=build/benchmarks/media_player_bench
maker=build/benchmarks/media_export_bench
[ -x "$bench" ] && [ -x "$maker" ] || { echo "build with -DZENTROPE_BUILD_BENCHMARKS=ON first" >&2; exit 2; }
seconds=${SECONDS_LEN:-20}
fixtures=build/bench-fixtures
bundle=$fixtures/play-1080-${seconds}s
mkdir -p "$fixtures"
cleanup=()
trap 'for p in "${cleanup[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

if [ ! -f "$bundle/screen.mov" ]; then
  echo "making the fixture ($seconds s, 1920 x 1080 H.264 with sound)..." >&2
  mkdir -p "$bundle"
  "$maker" bundle "$bundle" "$seconds" 1920 1080
  font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "color=c=0xeeeeee:s=1920x1080:r=60:d=$seconds" -f lavfi -i "color=c=0x202020:s=16x24:r=60:d=$seconds" \
    -filter_complex "[0]drawbox=x=0:y=0:w=1920:h=48:color=0x2b2f3a:t=fill,drawbox=x=100:y=160:w=1000:h=860:color=white:t=fill,drawtext=fontfile=$font:fontsize=24:x=140:y=220:text='typed %{eif\:t*6\:d} characters at %{pts\:hms}':fontcolor=0x111111,drawtext=fontfile=$font:fontsize=20:x=1240:y=200+mod(t*40\,700):text='scrolling list item':fontcolor=0x222222[bg];[bg][1]overlay=x='400+300*sin(t*0.7)':y='500+200*cos(t*0.5)'" \
    -c:v libx264 -preset ultrafast -tune zerolatency -g 120 -pix_fmt yuv420p "$bundle/screen.mov"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:a pcm_f32le "$bundle/system.caf"
fi
if [ ! -f "$bundle/camera.mov" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=30:d=$seconds" \
    -c:v libx264 -preset ultrafast -tune zerolatency -g 60 -pix_fmt yuv420p "$bundle/camera.mov"
fi

if ! pactl info >/dev/null 2>&1; then
  dir=$(mktemp -d)
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    --load="module-null-sink sink_name=bench_null rate=48000" >/dev/null 2>&1 &
  cleanup+=($!)
  export PULSE_SERVER=unix:$dir/native
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 2  # a fresh null sink wakes on its first timer before it takes sound at its clients' pace
fi
if [ -z "${DISPLAY:-}" ]; then
  Xvfb "${XVFB_DISPLAY:-:97}" -screen 0 1920x1080x24 >/dev/null 2>&1 &
  cleanup+=($!)
  export DISPLAY=${XVFB_DISPLAY:-:97}
  sleep 1
fi

play_both() {
  echo "== editor player"
  "$bench" "$bundle" "$seconds"

  echo "== ffplay, scaled to 1180 x 664"
  log=$(mktemp)
  start=$(date +%s.%N)
  ffplay -hide_banner -autoexit -x 1180 -y 664 -t "$seconds" "$bundle/screen.mov" >"$log" 2>&1 &
  pid=$!
  sleep 0.5
  read -r u0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
  peak=0
  while kill -0 $pid 2>/dev/null; do
    read -r u s < <(awk '{print $14, $15}' /proc/$pid/stat 2>/dev/null || echo "$u $s") || true
    rss=$(awk '/VmHWM/ {print $2}' /proc/$pid/status 2>/dev/null || echo 0)
    [ -n "$rss" ] && [ "$rss" -gt "$peak" ] && peak=$rss
    sleep 0.2
  done
  end=$(date +%s.%N)
  ticks=$(getconf CLK_TCK)
  drops=$(tr '\r' '\n' < "$log" | grep -o 'fd= *[0-9]*' | tail -1 | tr -dc '0-9')
  awk -v u0="$u0" -v s0="$s0" -v u="$u" -v s="$s" -v t="$ticks" -v a="$start" -v b="$end" -v d="${drops:-0}" -v p="$peak" \
    'BEGIN { w = b - a - 0.5; printf "ffplay: %.1f s, frames dropped %d, cpu %.2f cores, peak memory %.0f MB\n", w, d, ((u + s) - (u0 + s0)) / t / w, p / 1024 }'
  rm -f "$log"
}

echo "==== as the machine is (load average $(cut -d' ' -f1 /proc/loadavg))"
play_both
echo "==== with two CPU hogs"
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  cleanup+=($!)
done
play_both
echo "(load average $(cut -d' ' -f1 /proc/loadavg) at the end)"
