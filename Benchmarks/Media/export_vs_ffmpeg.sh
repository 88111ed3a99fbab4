#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Export speed and memory against the floor: the ffmpeg command line decoding the same screen
# recording, scaling it into the same content rectangle (1468 x 918 for a 16:10 source at the
# default padding), padding to 1920 x 1080 and encoding with the same x264 preset, bit rate and
# key-frame interval, at a constant 60 frames a second as an export is (on its own ffmpeg would
# pass a recording's changed frames through at their times and encode a tenth of the frames).
# Both run in this one script, one after the other, on the same file, followed by our own
# finished frames encoded again with the same settings, which gives the scene renderer's share.
#
#   Benchmarks/Media/export_vs_ffmpeg.sh [PRESET ...]     (default: superfast)
#   SECONDS=60 QUALITY=1 UHD=1 ...                        (clip length, SSIM per preset, 4K memory)
#   BEFORE_BENCH=path                                     (an older media_export_bench: a before row)
#   CORE_SETS="2,3 all" PAIRS=3                           (the floor against ours per set of CPUs)
#   CORE_SETS= ...                                        (skips that part)
#   PAIRS_ONLY=1 ...                                      (only that part)
#   CALLGRIND=1 ...                                       (also instructions per stage, both sides, under
#                                                          callgrind: slow, use a short SECONDS_LEN such as 8)
#
# Per set of CPUs (taskset -c LIST, or "all"), the floor and ours run in PAIRS alternating pairs
# and the sums are compared (CPU-s, wall s, peak memory); then one more run of ours under
# `perf record -e cpu-clock` says where its CPU goes per stage: decode (libavcodec, the HEVC
# decoder), draw (our pixel loops reading the source and compositing), convert (writing the
# 4:2:0 output and frame copies), encode (libx264), mux (libavformat), threads waiting (the
# kernel: futexes, scheduling, page faults) and the rest. cpu-clock samples running threads
# only, so the shares are CPU time, whatever else the machine runs.
#
# Needs a build with -DZENTROPE_BUILD_BENCHMARKS=ON. The fixture (a 60 s, 60 fps, 2880 x 1800
# HEVC screen-like recording with clicks and typing) is made once under build/bench-fixtures.
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=build/benchmarks/media_export_bench
[ -x "$bench" ] || { echo "build with -DZENTROPE_BUILD_BENCHMARKS=ON first" >&2; exit 2; }
seconds=${SECONDS_OVERRIDE:-${SECONDS_LEN:-60}}
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(superfast)
fixtures=build/bench-fixtures
bundle=$fixtures/screen-${seconds}s
mkdir -p "$fixtures"

# STILL=1: a mostly still recording instead, as the recorder keeps one of typing into an editor
# (frames only where something changed, a resting pointer that travels to four clicks).
if [ "${STILL:-0}" = 1 ]; then
  bundle=$fixtures/still-${seconds}s
  if [ ! -f "$bundle/screen.mov" ]; then
    echo "making the still fixture ($seconds s, 2880 x 1800, changed frames only)..." >&2
    mkdir -p "$bundle"
    "$bench" still-bundle "$bundle" "$seconds" 2880 1800
    font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=0xeeeeee:s=2880x1800:r=60:d=$seconds" \
      -vf "drawbox=x=0:y=0:w=2880:h=72:color=0x2b2f3a:t=fill,drawbox=x=160:y=240:w=1500:h=1300:color=white:t=fill,drawtext=fontfile=$font:fontsize=34:x=200:y=300:text='Lorem ipsum dolor sit amet':fontcolor=0x333333,drawtext=fontfile=$font:fontsize=34:x=200:y=360:text='typed %{eif\:trunc(t*6.67)\:d} characters':fontcolor=0x111111,mpdecimate=hi=1:lo=1:frac=0:max=0" \
      -fps_mode passthrough -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -crf 21 -pix_fmt yuv420p \
      "$bundle/screen.mov"
  fi
fi

if [ ! -f "$bundle/screen.mov" ]; then
  echo "making the fixture ($seconds s, 2880 x 1800 HEVC)..." >&2
  mkdir -p "$bundle"
  "$bench" bundle "$bundle" "$seconds" 2880 1800
  font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  piece=10; [ "$seconds" -lt 10 ] && piece=$seconds
  # One 10 s piece of screen-like video (static chrome, typed text, a clock, a scrolling list,
  # a moving pointer), repeated to length without re-encoding.
  [ -f "$fixtures/piece.mov" ] || ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "color=c=0xeeeeee:s=2880x1800:r=60:d=$piece" -f lavfi -i "color=c=0x202020:s=24x36:r=60:d=$piece" \
    -filter_complex "[0]drawbox=x=0:y=0:w=2880:h=72:color=0x2b2f3a:t=fill,drawbox=x=160:y=240:w=1500:h=1300:color=white:t=fill,drawbox=x=1800:y=240:w=900:h=1300:color=0xdde4f0:t=fill,drawtext=fontfile=$font:fontsize=34:x=200:y=300:text='Lorem ipsum dolor sit amet, consectetur adipiscing':fontcolor=0x333333,drawtext=fontfile=$font:fontsize=34:x=200:y=360:text='typed %{eif\:t*6\:d} characters at %{pts\:hms}':fontcolor=0x111111,drawtext=fontfile=$font:fontsize=28:x=1840:y=300+mod(t*40\,1000):text='scrolling list item':fontcolor=0x222222[bg];[bg][1]overlay=x='600+500*sin(t*0.7)':y='700+300*cos(t*0.5)'" \
    -c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1 -pix_fmt yuv420p -crf 24 \
    "$fixtures/piece.mov"
  list=$fixtures/pieces.txt; : > "$list"
  for _ in $(seq 1 $(( (seconds + piece - 1) / piece ))); do echo "file 'piece.mov'" >> "$list"; done
  ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i "$list" -t "$seconds" -c copy "$bundle/screen.mov"
fi

bitrate=17418240   # 0.14 x 1920 x 1080 x 60
out=$fixtures/out; mkdir -p "$out"
measure() {  # prints "wall_seconds peak_kib cpu_seconds"
  /usr/bin/time -f "%e %M %U %S" -o "$out/time.txt" "$@" >/dev/null
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$out/time.txt"
}
# Wall times on a shared machine move with its load; CPU seconds (user + system) are steadier.
[ "${PAIRS_ONLY:-0}" = 1 ] && presets=()   # only the pairs per set of CPUs below
[ ${#presets[@]} -eq 0 ] || printf "%-9s %9s %9s %7s %10s %10s %10s %10s %9s %11s\n" preset floor_s ours_s ratio floor_xRT ours_xRT floor_cpu ours_cpu cpu_ratio ours_peakMB
for preset in "${presets[@]}"; do
  read -r floor_s floor_kb floor_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$bundle/screen.mov" \
    -vf "scale=1468:918:flags=lanczos,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x405060" \
    -c:v libx264 -preset "$preset" -profile:v high -b:v $bitrate -g 120 -pix_fmt yuv420p -an -fps_mode cfr -r 60 \
    -movflags +faststart "$out/floor-$preset.mp4")
  read -r ours_s ours_kb ours_cpu < <(measure "$bench" export "$bundle" "$out/ours-$preset.mp4" "$preset" hd)
  awk -v p="$preset" -v f="$floor_s" -v o="$ours_s" -v d="$seconds" -v m="$ours_kb" -v fc="$floor_cpu" -v oc="$ours_cpu" \
    'BEGIN { printf "%-9s %9.2f %9.2f %7.3f %10.2f %10.2f %10.2f %10.2f %9.3f %11.0f\n", p, f, o, o / f, d / f, d / o, fc, oc, oc / fc, m / 1024 }'
  # The same recording cut to a third (two cuts of a third each): the cut frames are neither
  # decoded nor drawn, so this should take about a third of the time of the whole.
  cuts=$(awk -v d="$seconds" 'BEGIN { printf "%g-%g,%g-%g", d / 12, 5 * d / 12, 7 * d / 12, 11 * d / 12 }')
  read -r cut_s cut_kb cut_cpu < <(measure env CUTS="$cuts" "$bench" export "$bundle" "$out/ours-cut-$preset.mp4" "$preset" hd)
  awk -v p="$preset" -v f="$floor_s" -v o="$cut_s" -v d="$seconds" -v m="$cut_kb" -v fc="$floor_cpu" -v oc="$cut_cpu" \
    -v w="$ours_s" -v wc="$ours_cpu" \
    'BEGIN { printf "%-9s %9.2f %9.2f %7.3f %10.2f %10.2f %10.2f %10.2f %9.3f %11.0f   (cut to a third: %.2f of the whole'"'"'s time, %.2f of its CPU)\n", p, f, o, o / f, d / f, d / 3 / o, fc, oc, oc / fc, m / 1024, o / w, oc / wc }'
  # Our own finished frames encoded again with the same settings: what the export costs without
  # the scene renderer (decoding our H.264 file stands in for decoding the source). The rest of
  # our CPU is the renderer's share.
  read -r again_s again_kb again_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/ours-$preset.mp4" \
    -c:v libx264 -preset "$preset" -profile:v high -b:v $bitrate -g 120 -pix_fmt yuv420p -an -fps_mode cfr -r 60 \
    -movflags +faststart "$out/again-$preset.mp4")
  awk -v p="$preset" -v f="$floor_s" -v o="$again_s" -v d="$seconds" -v m="$again_kb" -v fc="$floor_cpu" -v oc="$again_cpu" \
    'BEGIN { printf "%-9s %9.2f %9.2f %7.3f %10.2f %10.2f %10.2f %10.2f %9.3f %11.0f   (re-encode our own frames)\n", p, f, o, o / f, d / f, d / o, fc, oc, oc / fc, m / 1024 }'
  awk -v o="$ours_cpu" -v a="$again_cpu" 'BEGIN { printf "          renderer share of our CPU: %.0f %%\n", 100 * (o - a) / o }'
  if [ -n "${BEFORE_BENCH:-}" ]; then
    read -r before_s before_kb before_cpu < <(measure "$BEFORE_BENCH" export "$bundle" "$out/before-$preset.mp4" "$preset" hd)
    awk -v p="$preset" -v f="$floor_s" -v o="$before_s" -v d="$seconds" -v m="$before_kb" -v fc="$floor_cpu" -v oc="$before_cpu" \
      'BEGIN { printf "%-9s %9.2f %9.2f %7.3f %10.2f %10.2f %10.2f %10.2f %9.3f %11.0f   (before)\n", p, f, o, o / f, d / f, d / o, fc, oc, oc / fc, m / 1024 }'
  fi
  if [ "${QUALITY:-0}" = 1 ]; then
    # Quality at the bit rate: SSIM of the floor's encode against its own unencoded frames.
    ssim=$(ffmpeg -nostdin -hide_banner -i "$out/floor-$preset.mp4" -i "$bundle/screen.mov" -lavfi \
      "[1]scale=1468:918:flags=lanczos,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x405060[ref];[0][ref]ssim" \
      -f null - 2>&1 | grep -o 'All:[0-9.]*' | tail -1)
    echo "          $preset SSIM $ssim"
  fi
done
if [ "${UHD:-0}" = 1 ]; then
  read -r uhd_s uhd_kb uhd_cpu < <(measure "$bench" export "$bundle" "$out/ours-uhd.mp4" "${1:-superfast}" uhd)
  awk -v s="$uhd_s" -v d="$seconds" -v m="$uhd_kb" \
    'BEGIN { printf "4K export (3840 x 2160): %.2f s, %.2f x real time, peak %.0f MB\n", s, d / s, m / 1024 }'
fi

# The floor and ours per set of CPUs, in alternating pairs, with ours' CPU per stage.
stages() {  # perf.data -> "stage share%" lines, one per stage
  perf report -i "$1" --no-children --sort dso,sym --stdio -F overhead,dso,sym 2>/dev/null | awk '
    /^#/ || NF < 3 { next }
    { pct = $1; sub("%", "", pct); dso = $2; sym = ""; for (i = 4; i <= NF; ++i) sym = sym " " $i
      if (dso ~ /libx264/) st = "encode"
      else if (dso ~ /libavcodec/) st = "decode"
      else if (dso ~ /libavformat/) st = "mux"
      else if (dso ~ /libswscale|libavfilter/) st = "draw"   # the floor: its scaling and pad
      else if (dso ~ /kernel/) st = "threads waiting (kernel)"
      else if (dso ~ /media_export_bench/ && sym ~ /[Yy]uv|Plane|copyRows|FrameReuse|store|Store/) st = "convert"
      else if (dso ~ /media_export_bench/) st = "draw"
      else if (dso ~ /libc|libstdc|libm/ && sym ~ /mem(cpy|move|set)/) st = "convert"
      else st = "other (" dso ")"
      share[st] += pct }
    END { for (s in share) printf "%s\t%.1f\n", s, share[s] }' | sort -t"$(printf '\t')" -k2 -nr
}
floor_cmd=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$bundle/screen.mov"
  -vf "scale=1468:918:flags=lanczos,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x405060"
  -c:v libx264 -preset "${1:-superfast}" -profile:v high -b:v $bitrate -g 120 -pix_fmt yuv420p -an -fps_mode cfr -r 60
  -movflags +faststart "$out/floor-pinned.mp4")
if [ -n "${CORE_SETS-2,3 all}" ]; then
  pairs=${PAIRS:-3}
  preset=${1:-superfast}
  echo
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) CPUs"
  printf "%-6s %5s %14s %14s %14s %8s %8s %9s %9s\n" cpus pairs floor_cpu/wall ours_cpu/wall cpu/wall_ratio floor_MB ours_MB floor_fps ours_fps
  for set in ${CORE_SETS-2,3 all}; do
    pin=(); [ "$set" = all ] || pin=(taskset -c "$set")
    fc=0; fw=0; oc=0; ow=0; fm=0; om=0
    for _ in $(seq 1 "$pairs"); do
      read -r w k c < <(measure "${pin[@]}" "${floor_cmd[@]}")
      fc=$(awk -v a="$fc" -v b="$c" 'BEGIN { print a + b }'); fw=$(awk -v a="$fw" -v b="$w" 'BEGIN { print a + b }')
      fm=$(( k > fm ? k : fm ))
      read -r w k c < <(measure "${pin[@]}" "$bench" export "$bundle" "$out/ours-pinned.mp4" "$preset" hd 2>"$out/ours-pinned.log")
      oc=$(awk -v a="$oc" -v b="$c" 'BEGIN { print a + b }'); ow=$(awk -v a="$ow" -v b="$w" 'BEGIN { print a + b }')
      om=$(( k > om ? k : om ))
    done
    awk -v s="$set" -v n="$pairs" -v fc="$fc" -v fw="$fw" -v oc="$oc" -v ow="$ow" -v fm="$fm" -v om="$om" -v d="$seconds" \
      'BEGIN { printf "%-6s %5d %6.1f/%6.1f %6.1f/%6.1f %6.2f/%6.2f %8.0f %8.0f %9.1f %9.1f\n", s, n, fc / n, fw / n, oc / n, ow / n,
               oc / fc, ow / fw, fm / 1024, om / 1024, n * d * 60 / fw, n * d * 60 / ow }'
    if perf record -e cpu-clock -o /dev/null true >/dev/null 2>&1; then
      perf record -q -e cpu-clock -F 999 -o "$out/perf-$set.data" "${pin[@]}" "$bench" export "$bundle" "$out/ours-perf.mp4" "$preset" hd \
        >/dev/null 2>"$out/perf-$set.log" || true
      perf record -q -e cpu-clock -F 999 -o "$out/perf-floor-$set.data" "${pin[@]}" "${floor_cmd[@]}" \
        >/dev/null 2>>"$out/perf-$set.log" || true
      # Shares of each side's own CPU, and in CPU-s from that side's mean above.
      join -t"$(printf '\t')" -a1 -a2 -e 0 -o 0,1.2,2.2 <(stages "$out/perf-$set.data" | sort) \
        <(stages "$out/perf-floor-$set.data" | sort) | sort -t"$(printf '\t')" -k2 -nr | \
        awk -F'\t' -v oc="$oc" -v fc="$fc" -v n="$pairs" -v s="$set" \
          'BEGIN { printf "       per stage on cpus %s (perf cpu-clock)    ours %%  CPU-s   floor %%  CPU-s\n", s }
           $2 + $3 >= 0.3 { printf "         %-38s %5.1f %6.2f   %5.1f %6.2f\n", $1, $2, $2 * oc / n / 100, $3, $3 * fc / n / 100 }'
      echo "         ($(cat "$out/ours-pinned.log"))"
    fi
  done
  echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

# Instructions per stage: independent of the machine's load, unlike CPU seconds.
if [ "${CALLGRIND:-0}" = 1 ]; then
  cg=(valgrind --tool=callgrind --dump-instr=no)
  "${cg[@]}" --callgrind-out-file="$out/callgrind-ours.out" "$bench" export "$bundle" "$out/ours-cg.mp4" "${1:-superfast}" hd \
    >/dev/null 2>"$out/callgrind-ours.log"
  "${cg[@]}" --callgrind-out-file="$out/callgrind-floor.out" "${floor_cmd[@]/floor-pinned.mp4/floor-cg.mp4}" \
    >/dev/null 2>"$out/callgrind-floor.log"
  echo
  echo "instructions per stage (callgrind, ${seconds} s clip), in 10^9"
  join -t"$(printf '\t')" -a1 -a2 -e 0 -o 0,1.2,2.2 <(Benchmarks/Media/callgrind_stages.py "$out/callgrind-ours.out" | sort) \
    <(Benchmarks/Media/callgrind_stages.py "$out/callgrind-floor.out" | sort) | sort -t"$(printf '\t')" -k2 -nr | \
    awk -F'\t' '{ o += $2; f += $3; printf "  %-18s ours %7.2f   floor %7.2f\n", $1, $2 / 1e9, $3 / 1e9 }
                END { printf "  %-18s ours %7.2f   floor %7.2f   ratio %.3f\n", "total", o / 1e9, f / 1e9, o / f }'
fi
