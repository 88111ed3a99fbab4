#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job from a fresh machine: installs what Zentrope needs, builds it, then records a short
# scripted session on a virtual desktop, lets Zentrope plan the edit by itself and exports the
# finished video (see Tools/demo-session.sh). Prints where the video landed.
#
#   Tools/demo.sh [OUTPUT.mp4]   the scripted session on a virtual desktop
#   Tools/demo.sh --app          on a machine with a desktop session: start the application
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
Tools/build.sh
if [ "${1:-}" = "--app" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo.sh --app needs a desktop session (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
    exit 1
  fi
  exec build/bin/zentrope
fi
Tools/demo-session.sh "$@"
