#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "Enhance voice" against FFmpeg's own clean-up, side by side in one run, on one fixture: a
# generated voice (espeak-ng, four sentences over 60 s) with pink noise about 20 dB under it on
# the microphone of a still 1280 x 800 recording.
#
#   plain      zentrope-cli export                  (the microphone as recorded)
#   enhanced   zentrope-cli export --enhance-audio  (afftdn with a profile learned from the
#              pauses, speechnorm, one measured gain with alimiter to -16 LUFS)
#   reference  the plain export's sound through the ffmpeg command line: afftdn (the same noise
#              sample learned over the first pause, its default strength) and two-pass loudnorm
#              (I=-16, TP=-1, pass 2 with the values pass 1 measured, linear where it can)
#
# For each: speech over pause (RMS inside a sentence minus RMS in the pauses between sentences,
# dB), integrated loudness (LUFS), true peak (dBTP), and the wall time of making it.
#
#   Benchmarks/Media/voice_vs_ffmpeg.sh            (needs build/bin/zentrope-cli, espeak-ng)
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$PWD/build/bin/zentrope-cli
[ -x "$cli" ] || { echo "build zentrope-cli first" >&2; exit 2; }
command -v espeak-ng >/dev/null || { echo "needs espeak-ng (Tools/install-deps.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=60
bundle=$work/narrated
mkdir -p "$bundle"
cat > "$bundle/meta.json" <<JSON
{"captureRect":[[0,0],[1280,800]],"created":"2026-01-01T00:00:00Z","duration":$seconds,"hasMicrophone":true,"hasSystemAudio":false,"hostStart":0,"kind":"display","scale":1,"tracksKeys":false,"version":1,"videoSize":[1280,800]}
JSON
echo '{"carets":[],"clicks":[],"content":[],"cursorImages":{},"cursors":[],"keys":[],"moves":[],"scrolls":[],"windowFrames":[]}' > "$bundle/events.json"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=0xeeeeee:s=1280x800:r=30:d=$seconds" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$bundle/screen.mov"

# Four sentences at these times; their ends from espeak's own files.
starts=(2 17 31 46)
texts=("Here is the settings window, where the recording mode is chosen and the camera is switched on."
       "Then press the red button and the countdown begins, three, two, one."
       "While it records, every click and every shortcut is logged with its time."
       "When you stop, the recording opens in the editor, ready to be exported.")
inputs=(-f lavfi -i "anoisesrc=color=pink:amplitude=0.045:sample_rate=48000:seed=7:duration=$seconds")
graph=""; labels="[0]"; ends=()
for i in "${!starts[@]}"; do
  espeak-ng -w "$work/s$i.wav" "${texts[$i]}"
  len=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/s$i.wav")
  ends+=("$(echo "${starts[$i]} + $len" | bc -l)")
  inputs+=(-i "$work/s$i.wav")
  graph+="[$((i + 1))]aresample=48000,adelay=$((starts[$i] * 1000))[v$i];"
  labels+="[v$i]"
done
ffmpeg -nostdin -hide_banner -loglevel error -y "${inputs[@]}" \
  -filter_complex "$graph${labels}amix=inputs=$(( ${#starts[@]} + 1 )):normalize=0:duration=first" \
  -ac 1 -ar 48000 -c:a pcm_f32le "$bundle/mic.caf"

rms() {  # file from to -> RMS level in dB of the left channel
  ffmpeg -nostdin -hide_banner -i "$1" -vn -af "atrim=$2:$3,pan=mono|c0=c0,astats=measure_overall=RMS_level:measure_perchannel=none" \
    -f null - 2>&1 | sed -n 's/.*RMS level dB: *//p' | tail -1
}
figures() {  # name file seconds
  local f=$2 speech=0 pause=0 n=0
  for i in "${!starts[@]}"; do
    s=$(rms "$f" "$(echo "${starts[$i]} + 0.3" | bc -l)" "$(echo "${ends[$i]} - 0.6" | bc -l)")
    speech=$(echo "$speech + $s" | bc -l)
    if [ "$i" -lt $(( ${#starts[@]} - 1 )) ]; then
      p=$(rms "$f" "$(echo "${ends[$i]} + 0.8" | bc -l)" "$(echo "${starts[$((i + 1))]} - 0.8" | bc -l)")
      pause=$(echo "$pause + $p" | bc -l); n=$((n + 1))
    fi
  done
  local ratio; ratio=$(echo "$speech / ${#starts[@]} - $pause / $n" | bc -l)
  local r128; r128=$(ffmpeg -nostdin -hide_banner -i "$f" -vn -af ebur128=peak=true -f null - 2>&1)
  local i tp
  i=$(echo "$r128" | sed -n 's/^ *I: *\(-*[0-9.]*\) LUFS/\1/p' | tail -1)
  tp=$(echo "$r128" | sed -n 's/^ *Peak: *\(-*[0-9.inf]*\) dBFS/\1/p' | tail -1)
  printf "%-10s %16.1f %12s %12s %10.2f\n" "$1" "$ratio" "$i" "$tp" "$3"
}

# Each export three times, alternating, the least CPU time (user + system) counted: wall time
# moves with a shared machine's load, CPU time much less.
cpu() {  # command... -> CPU seconds it took
  local out; out=$(mktemp)
  /usr/bin/time -f "%U %S" -o "$out" "$@" >/dev/null
  awk '{print $1 + $2}' "$out"; rm -f "$out"
}
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }
plain_s=999999; enhanced_s=999999
for _ in 1 2 3; do
  plain_s=$(min "$plain_s" "$(cpu "$cli" export "$bundle" --output "$work/plain.mp4")")
  enhanced_s=$(min "$enhanced_s" "$(cpu "$cli" export "$bundle" --enhance-audio --output "$work/enhanced.mp4")")
done
# The reference: the same noise sample (the first pause) and the same targets.
first_pause_end=$(echo "${starts[0]} - 0.3" | bc -l)
denoise="asendcmd=c='0.2 afftdn sn start\; $first_pause_end afftdn sn stop',afftdn"
pass1=$(/usr/bin/time -f "%U %S" -o "$work/t1" ffmpeg -nostdin -hide_banner -i "$work/plain.mp4" -vn -af "$denoise,loudnorm=I=-16:TP=-1:LRA=11:print_format=json" -f null - 2>&1 | sed -n '/^{/,/^}/p')
val() { echo "$pass1" | sed -n "s/.*\"$1\" : \"\(-*[0-9.inf]*\)\".*/\1/p"; }
/usr/bin/time -f "%U %S" -o "$work/t2" ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/plain.mp4" -c:v copy \
  -af "$denoise,loudnorm=I=-16:TP=-1:LRA=11:measured_I=$(val input_i):measured_TP=$(val input_tp):measured_LRA=$(val input_lra):measured_thresh=$(val input_thresh):offset=$(val target_offset):linear=true,aresample=48000,aformat=channel_layouts=stereo" \
  -c:a aac -b:a 192k "$work/reference.mp4"

reference_s=$(cat "$work/t1" "$work/t2" | awk '{s += $1 + $2} END {print s}')
echo "fixture: $seconds s, 1280 x 800 still screen, espeak-ng voice over pink noise about 20 dB under it"
printf "%-10s %16s %12s %12s %10s\n" "" "speech/pause dB" "LUFS" "dBTP" "CPU s"
figures plain "$work/plain.mp4" "$plain_s"
figures enhanced "$work/enhanced.mp4" "$enhanced_s"
figures reference "$work/reference.mp4" "$reference_s"
echo "(exports: the least CPU time of three runs; Enhance voice costs $(echo "$enhanced_s - $plain_s" | bc -l | xargs printf %.2f) CPU s more;"
echo " reference: the two ffmpeg passes over the plain export's sound, the video copied; load $(cut -d' ' -f1-3 /proc/loadavg))"
