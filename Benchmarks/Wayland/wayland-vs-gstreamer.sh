#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Records a busy 1920 x 1080 monitor of GNOME's compositor running headless (a full-screen player
# showing a moving test picture at 60 fps) through PipeWire, first with Zentrope's recorder, then
# with GStreamer's `pipewiresrc ! x264enc`, on the same stream (the compositor's screen cast with
# the cursor as metadata) and the same encoder settings (x264 ultrafast, zerolatency, no B-frames,
# constant quality 21, a key frame at most every 2 s, fragmented QuickTime), and prints frames kept
# per second, CPU seconds and the key frame spacing of each.
#
# usage: Benchmarks/Wayland/wayland-vs-gstreamer.sh [SECONDS]   (default 30)
# needs: a build with -DZENTROPE_BUILD_BENCHMARKS=ON (build/benchmarks/WaylandRecordBench);
#        mutter, pipewire, wireplumber, ffmpeg (ffplay, ffprobe), python3-gi, and for the reference
#        gstreamer1.0-tools gstreamer1.0-pipewire gstreamer1.0-plugins-ugly
#        (Tools/install-deps.sh --benchmarks installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
fps=60
w=1920 h=1080
bench=$PWD/build/benchmarks/WaylandRecordBench
cast=$PWD/Benchmarks/Wayland/mutter-cast.py
[ -x "$bench" ] || { echo "build the benchmarks first: cmake -DZENTROPE_BUILD_BENCHMARKS=ON" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; [ -n "${KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT

source Benchmarks/movie-measures.sh
report() {  # name movie timefile
  local n u s gap run
  n=$(frames_in "$2")
  read -r u s < <(tail -n1 "$3")  # after a "Command exited with non-zero status" line, if any
  read -r gap run < <(key_gaps "$2")
  printf "%-26s %8d %6.1f %7.1f %10s %10s\n" "$1" "$n" "$(echo "$n / $seconds" | bc -l)" "$(echo "$u + $s" | bc -l)" "$gap" "$run"
}

# A private session: its own bus, PipeWire with its session manager, the compositor.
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
# The busy screen: a full-screen player drawing a moving test picture at 60 fps. It draws in
# software: on a small or loaded machine it draws fewer frames than that, and the compositor
# sends a frame only when something was drawn, so read the table beside the load it prints.
WAYLAND_DISPLAY=bench SDL_VIDEODRIVER=wayland SDL_RENDER_DRIVER=software ffplay -loglevel quiet -fs \
  -f lavfi -i "testsrc2=size=${w}x${h}:rate=$fps" >"$work/ffplay.log" 2>&1 & pids+=($!)
sleep 3

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg); ${w}x${h}, $seconds s, up to $fps fps"
printf "%-26s %8s %6s %7s %10s %10s\n" recorder frames fps cpu_s key_gap_s key_run_s

# Ours.
/usr/bin/time -f "%U %S" -o "$work/ours.time" \
  "$cast" "$bench" "{node}" $w $h "$seconds" "$work/ours" $fps >"$work/ours.out" 2>"$work/ours.err"
report zentrope "$work/ours/screen.mov" "$work/ours.time"
sed 's/^/                           (/; s/$/)/' "$work/ours.out"

# The reference: the same stream into x264 with the same settings; constant quality 21 is x264's
# CRF 21 (pass=qual), every frame kept with its own time.
/usr/bin/time -f "%U %S" -o "$work/gst.time" \
  "$cast" timeout -s INT "$seconds" gst-launch-1.0 -e -q pipewiresrc path="{node}" do-timestamp=true \
    ! videoconvert ! video/x-raw,format=I420 \
    ! x264enc speed-preset=ultrafast tune=zerolatency bframes=0 pass=qual quantizer=21 key-int-max=$((2 * fps)) \
    ! qtmux fragment-duration=2000 ! filesink location="$work/gst.mov" >"$work/gst.out" 2>&1 || true
report "gstreamer pipewiresrc" "$work/gst.mov" "$work/gst.time"
