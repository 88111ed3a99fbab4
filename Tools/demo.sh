#!/usr/bin/env bash
# The main job from a fresh machine: installs what Zentrope needs, builds it, then records a short
# scripted session on a virtual desktop, lets Zentrope plan the edit by itself and exports the
# finished video (see Tools/demo-session.sh). Prints where the video landed.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
Tools/build.sh
Tools/demo-session.sh "$@"
