#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the README's pictures from the program itself: records the demo session
# (Tools/demo-session.sh), draws the editor opened on it with `zentrope --snapshot`, and renders one
# finished frame of it with `zentrope-cli still`. Writes docs/images/editor.png and
# docs/images/frame.png, scaled down to 1280 pixels wide.
#
# Usage: Tools/screenshots.sh [SECONDS]   (the frame's time in the recording; default 3.4)
# Needs the programs built by Tools/build.sh. Starts and stops its own Xvfb, session bus and
# PulseAudio (through demo-session.sh), and touches no settings or library of the user's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
at=${1:-3.4}
work=$(mktemp -d /tmp/zentrope-screenshots.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A private home, settings and library, so the pictures show the default look and nothing of
# the user's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_RUNTIME_DIR="$work/home/runtime" TRAVO_LIBRARY="$work/library"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TRAVO_LIBRARY"
chmod 700 "$XDG_RUNTIME_DIR"

echo "Recording the demo session ..."
Tools/demo-session.sh "$work/demo.mp4" >"$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; exit 1; }
bundle=$(sed -n 's/^Recorded: //p' "$work/demo.log")
[ -d "$bundle" ] || { echo "screenshots.sh: the demo left no recording" >&2; exit 1; }

echo "Drawing the editor ..."
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$root/build/bin/zentrope" --snapshot "$work/snapshot" "$bundle" >"$work/snapshot.log" 2>&1 ||
  { cat "$work/snapshot.log" >&2; exit 1; }

echo "Rendering the frame at $at s ..."
"$root/build/bin/zentrope-cli" still "$bundle" --at "$at" --output "$work/frame.png"

mkdir -p docs/images
for pair in "snapshot/preview.png:editor.png" "frame.png:frame.png"; do
  convert "$work/${pair%%:*}" -resize '1280x>' -strip -define png:compression-level=9 "docs/images/${pair#*:}"
  echo "Wrote docs/images/${pair#*:}"
done
