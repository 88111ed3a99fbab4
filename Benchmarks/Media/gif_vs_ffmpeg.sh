#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Our GIF export against ffmpeg's own two-pass GIF (palettegen, then paletteuse) at the same size
# and frame rate, on the same recording, in one run:
#   - ours: the whole export from the bundle (render the frames twice, palette, write);
#   - ffmpeg: its two passes over the frames our renderer draws (made once into a lossless FFV1
#     file, the reference), with the recipe palettegen=stats_mode=diff and
#     paletteuse=dither=sierra2_4a:diff_mode=rectangle; its time is given without and with the
#     rendering of those frames, which it needs as input;
#   - ffmpeg on the recording itself: the same two passes straight from screen.mov (decode, frame
#     rate, scale to the GIF's size), what one would run by hand (no look: its SSIM is not
#     comparable).
# Both GIFs are compared by SSIM against the reference frames (each GIF decoded to a constant
# frame rate, since ours merges frames that repeat).
# Then against our own video: our MP4 export of the same bundle (1080p60), taken at the GIF's
# frame rate and scaled to its size with lanczos, is the reference for ours (bundle -> GIF) and
# for ffmpeg's two-pass GIF made from that MP4 (same scaling, same palette recipe): what the
# motion looks like in the GIF against what it looks like in the video, where a 60 fps shutter
# blurs it.
#
#   Benchmarks/Media/gif_vs_ffmpeg.sh [FPS WIDTH]      (default: 15 800)
#   SECONDS_LEN=20 STILL=1                             (clip length; the mostly still fixture)
#   BENCH=path                                         (another build's media_export_bench)
#   GIF_OUT=folder                                     (where the files go; default build/bench-fixtures/gif)
#
# Needs a build with -DZENTROPE_BUILD_BENCHMARKS=ON and the fixture export_vs_ffmpeg.sh makes
# under build/bench-fixtures (a 2880 x 1800 screen-like recording with clicks and typing).
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=${BENCH:-build/benchmarks/media_export_bench}
[ -x "$bench" ] || { echo "build with -DZENTROPE_BUILD_BENCHMARKS=ON first" >&2; exit 2; }
fps=${1:-15}
width=${2:-800}
seconds=${SECONDS_LEN:-20}
fixtures=build/bench-fixtures
bundle=$fixtures/screen-${seconds}s
[ "${STILL:-0}" = 1 ] && bundle=$fixtures/still-${seconds}s
if [ ! -f "$bundle/screen.mov" ]; then
  echo "make the fixture first: SECONDS_LEN=$seconds STILL=${STILL:-0} Benchmarks/Media/export_vs_ffmpeg.sh" >&2
  exit 2
fi
out=${GIF_OUT:-$fixtures/gif}; mkdir -p "$out"
measure() {  # prints "wall_seconds cpu_seconds"
  /usr/bin/time -f "%e %U %S" -o "$out/time.txt" "$@" >/dev/null
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$out/time.txt"
}

# The reference: the frames as our renderer draws them for this GIF, losslessly kept.
size=$("$bench" gif-size "$bundle" "$width")
"$bench" frames "$bundle" "$fps" "$width" 2>"$out/frames.txt" | \
  ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s "$size" -r "$fps" -i - \
    -c:v ffv1 "$out/reference.mkv"
render_s=$(tail -1 "$out/frames.txt")

read -r ours_s ours_cpu < <(measure "$bench" gif "$bundle" "$out/ours.gif" "$fps" "$width")
read -r pal_s pal_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/reference.mkv" \
  -vf palettegen=stats_mode=diff "$out/palette.png")
read -r use_s use_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/reference.mkv" \
  -i "$out/palette.png" -lavfi "paletteuse=dither=sierra2_4a:diff_mode=rectangle" "$out/ffmpeg.gif")

w=${size%x*}; h=${size#*x}
rec_vf="fps=$fps,scale=$w:$h:flags=bicubic"
read -r rpal_s rpal_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$bundle/screen.mov" \
  -vf "$rec_vf,palettegen=stats_mode=diff" "$out/rec-palette.png")
read -r ruse_s ruse_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$bundle/screen.mov" \
  -i "$out/rec-palette.png" -lavfi "[0]$rec_vf[v];[v][1]paletteuse=dither=sierra2_4a:diff_mode=rectangle" \
  "$out/ffmpeg-recording.gif")

ssim() {
  ffmpeg -nostdin -hide_banner -i "$1" -i "$out/reference.mkv" -lavfi \
    "[0]fps=$fps,format=rgb24[a];[1]format=rgb24[b];[a][b]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | tail -1 | cut -d: -f2
}
frames() { ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

echo "GIF $size at ${fps} fps, ${seconds} s ($(basename "$bundle")); rendering the reference frames took ${render_s} s"
printf "%-28s %10s %8s %8s %9s %7s\n" side bytes frames SSIM wall_s cpu_s
printf "%-28s %10d %8s %8s %9.2f %7.2f\n" "ours (bundle -> GIF)" "$(stat -c %s "$out/ours.gif")" \
  "$(frames "$out/ours.gif")" "$(ssim "$out/ours.gif")" "$ours_s" "$ours_cpu"
ff_s=$(awk -v a="$pal_s" -v b="$use_s" 'BEGIN { print a + b }')
ff_cpu=$(awk -v a="$pal_cpu" -v b="$use_cpu" 'BEGIN { print a + b }')
printf "%-28s %10d %8s %8s %9.2f %7.2f\n" "ffmpeg two-pass (frames)" "$(stat -c %s "$out/ffmpeg.gif")" \
  "$(frames "$out/ffmpeg.gif")" "$(ssim "$out/ffmpeg.gif")" "$ff_s" "$ff_cpu"
printf "%-28s %10s %8s %8s %9.2f %7s\n" "ffmpeg + rendering frames" "" "" "" \
  "$(awk -v a="$ff_s" -v b="$render_s" 'BEGIN { print a + b }')" ""
printf "%-28s %10d %8s %8s %9.2f %7.2f\n" "ffmpeg two-pass (recording)" "$(stat -c %s "$out/ffmpeg-recording.gif")" \
  "$(frames "$out/ffmpeg-recording.gif")" "-" "$(awk -v a="$rpal_s" -v b="$ruse_s" 'BEGIN { print a + b }')" \
  "$(awk -v a="$rpal_cpu" -v b="$ruse_cpu" 'BEGIN { print a + b }')"

# Against our own MP4.
"$bench" export "$bundle" "$out/ours.mp4" superfast hd >/dev/null 2>&1
# The MP4's frames at exactly k / FPS (every (60 / FPS)-th frame), the instants the GIF's frames
# are drawn at: the fps filter keeps a later frame of each group, which during a zoom is another
# picture.
if [ $((60 % fps)) -eq 0 ]; then
  mp4_vf="select='not(mod(n\,$((60 / fps))))',setpts=N/$fps/TB,scale=$w:$h:flags=lanczos"
else
  mp4_vf="fps=$fps,scale=$w:$h:flags=lanczos"
fi
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/ours.mp4" -vf "$mp4_vf" -r "$fps" -c:v ffv1 "$out/mp4-reference.mkv"
read -r mpal_s mpal_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/ours.mp4" \
  -vf "$mp4_vf,palettegen=stats_mode=diff" "$out/mp4-palette.png")
read -r muse_s muse_cpu < <(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/ours.mp4" \
  -i "$out/mp4-palette.png" -lavfi "[0]$mp4_vf[v];[v][1]paletteuse=dither=sierra2_4a:diff_mode=rectangle" \
  "$out/ffmpeg-mp4.gif")
ssim_mp4() {
  ffmpeg -nostdin -hide_banner -i "$1" -i "$out/mp4-reference.mkv" -lavfi \
    "[0]fps=$fps,format=rgb24[a];[1]format=rgb24[b];[a][b]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | tail -1 | cut -d: -f2
}
echo
echo "against our own MP4 (lanczos to $size at $fps fps)"
printf "%-28s %10s %8s %12s %9s %7s\n" side bytes frames SSIM_vs_mp4 wall_s cpu_s
printf "%-28s %10d %8s %12s %9.2f %7.2f\n" "ours (bundle -> GIF)" "$(stat -c %s "$out/ours.gif")" \
  "$(frames "$out/ours.gif")" "$(ssim_mp4 "$out/ours.gif")" "$ours_s" "$ours_cpu"
printf "%-28s %10d %8s %12s %9.2f %7.2f\n" "ffmpeg two-pass (our MP4)" "$(stat -c %s "$out/ffmpeg-mp4.gif")" \
  "$(frames "$out/ffmpeg-mp4.gif")" "$(ssim_mp4 "$out/ffmpeg-mp4.gif")" \
  "$(awk -v a="$mpal_s" -v b="$muse_s" 'BEGIN { print a + b }')" "$(awk -v a="$mpal_cpu" -v b="$muse_cpu" 'BEGIN { print a + b }')"
