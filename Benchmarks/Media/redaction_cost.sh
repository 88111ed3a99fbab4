#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What hiding costs an export: the same 1080p MP4 export of the same recording with three hidden
# regions (two blurred, one pixelated, all along) and with none, in alternating pairs in this one
# run; prints the sums of wall and CPU seconds of each side and the difference. Goal: at most 5 %.
#
#   Benchmarks/Media/redaction_cost.sh            (SECONDS_LEN=20 PAIRS=3 PRESET=superfast)
#
# Needs a build with -DZENTROPE_BUILD_BENCHMARKS=ON. The fixture (a screen-like 2880 x 1800
# recording with pointer moves, clicks and typing) is made once under build/bench-fixtures.
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=build/benchmarks/media_export_bench
[ -x "$bench" ] || { echo "build with -DZENTROPE_BUILD_BENCHMARKS=ON first" >&2; exit 2; }
seconds=${SECONDS_LEN:-20}
pairs=${PAIRS:-3}
preset=${PRESET:-superfast}
bundle=build/bench-fixtures/hidden-${seconds}s
if [ ! -f "$bundle/screen.mov" ]; then
  echo "making the fixture ($seconds s, 2880 x 1800)..." >&2
  mkdir -p "$bundle"
  "$bench" bundle "$bundle" "$seconds" 2880 1800
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=2880x1800:rate=60:duration=$seconds" \
    -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p "$bundle/screen.mov"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Runs one export; prints "wall cpu".
run() {
  local regions=$1
  /usr/bin/time -f "%e %U %S" -o "$out/time" env REGIONS="$regions" "$bench" export "$bundle" "$out/x.mp4" "$preset" hd \
    >/dev/null 2>"$out/log"
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$out/time"
}
none_wall=0 none_cpu=0 three_wall=0 three_cpu=0
for ((i = 0; i < pairs; i++)); do
  read -r w c < <(run 0); none_wall=$(echo "$none_wall + $w" | bc); none_cpu=$(echo "$none_cpu + $c" | bc)
  read -r w c < <(run 3); three_wall=$(echo "$three_wall + $w" | bc); three_cpu=$(echo "$three_cpu + $c" | bc)
done
printf "%-22s %10s %10s\n" "" "wall s" "CPU s"
printf "%-22s %10.2f %10.2f\n" "no regions" "$none_wall" "$none_cpu"
printf "%-22s %10.2f %10.2f\n" "three regions" "$three_wall" "$three_cpu"
printf "%-22s %9.1f%% %9.1f%%\n" "more with regions" "$(echo "100 * ($three_wall - $none_wall) / $none_wall" | bc -l)" \
  "$(echo "100 * ($three_cpu - $none_cpu) / $none_cpu" | bc -l)"
