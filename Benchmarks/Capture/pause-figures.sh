#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How quickly a recording pauses and resumes on X11, and its memory over a long pause: a busy
# Xvfb display (a full-screen player showing a moving test picture), recorded by PauseBench with a
# pause of PAUSE seconds in the middle. Prints the pause request to the last frame kept, the
# resume request to the first new frame, and resident memory at the start, middle and end of
# the pause. For the same figures through the portal's PipeWire stream on headless GNOME, run
# Benchmarks/Wayland/pause-figures.sh.
#
# usage: Benchmarks/Capture/pause-figures.sh [PAUSE] [WIDTHxHEIGHT]   (defaults: 20 s, 1920x1080)
# needs: a build with -DZENTROPE_BUILD_BENCHMARKS=ON (build/benchmarks/PauseBench), Xvfb, ffplay.
set -euo pipefail
cd "$(dirname "$0")/../.."
pause=${1:-20}
size=${2:-1920x1080}
w=${size%x*}; h=${size#*x}
bench=$PWD/build/benchmarks/PauseBench
[ -x "$bench" ] || { echo "build the benchmarks first: cmake -DZENTROPE_BUILD_BENCHMARKS=ON" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 "${w}x${h}x24" -nolisten tcp >/dev/null 2>&1 & pids+=($!)
sleep 1
export DISPLAY=$display
SDL_VIDEODRIVER=x11 ffplay -loglevel quiet -fs -f lavfi -i "testsrc2=size=${w}x${h}:rate=60" >/dev/null 2>&1 & pids+=($!)
sleep 2
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg); X11 ${w}x${h}, pause $pause s"
"$bench" x11 "$pause" "$work/bundle" 60
