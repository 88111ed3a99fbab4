#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The pause figures of Benchmarks/Capture/pause-figures.sh through PipeWire: GNOME's compositor
# headless with a full-screen player showing a moving test picture, its screen cast (the stream
# the portal hands out) recorded by PauseBench with a pause of PAUSE seconds in the middle; the
# stream stays open through the pause.
#
# usage: Benchmarks/Wayland/pause-figures.sh [PAUSE]   (default 20)
# needs: build/benchmarks/PauseBench, mutter, pipewire, wireplumber, ffplay, python3-gi.
set -euo pipefail
cd "$(dirname "$0")/../.."
pause=${1:-20}
w=1920 h=1080
bench=$PWD/build/benchmarks/PauseBench
cast=$PWD/Benchmarks/Wayland/mutter-cast.py
[ -x "$bench" ] || { echo "build the benchmarks first: cmake -DZENTROPE_BUILD_BENCHMARKS=ON" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/run PIPEWIRE_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
unset DISPLAY WAYLAND_DISPLAY
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 & pids+=($!)
sleep 0.5
pipewire >"$work/pipewire.log" 2>&1 & pids+=($!)
sleep 0.5
wireplumber >"$work/wireplumber.log" 2>&1 & pids+=($!)
sleep 1
mutter --headless --wayland --no-x11 --wayland-display bench --virtual-monitor ${w}x${h} >"$work/mutter.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/bench" ] && break; sleep 0.1; done
sleep 2
WAYLAND_DISPLAY=bench SDL_VIDEODRIVER=wayland SDL_RENDER_DRIVER=software ffplay -loglevel quiet -fs \
  -f lavfi -i "testsrc2=size=${w}x${h}:rate=60" >"$work/ffplay.log" 2>&1 & pids+=($!)
sleep 3
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg); PipeWire ${w}x${h}, pause $pause s"
"$cast" "$bench" pipewire "{node}" $w $h "$pause" "$work/bundle" 60
