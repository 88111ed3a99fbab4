# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the capture benchmarks: what a recorded movie holds, read with ffprobe.

# Key frame spacing in seconds of presentation time: the longest gap from one key frame to the
# next (or to the end), holes left by dropped frames included; and the longest run of frames
# after one key frame (key to the last frame before the next), which is what a crash can lose.
key_gaps() {
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 "$1" | sort -t, -k1,1g |
    awk -F, '$1 != "N/A" {
               if (index($2, "K")) { if (n) { if ($1 - k > g) g = $1 - k; if (prev - k > r) r = prev - k }; k = $1; n = 1 }
               prev = $1 }
             END { if (prev - k > g) g = prev - k; if (prev - k > r) r = prev - k; printf "%.2f %.2f\n", g, r }'
}

# Video packets in the movie.
frames_in() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
