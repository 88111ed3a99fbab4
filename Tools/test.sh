#!/usr/bin/env bash
# Installs what Zentrope needs, builds it and runs every test. The tests start their own display
# servers (Xvfb), window managers and sound servers (PulseAudio); nothing has to be running.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
Tools/build.sh
cd build
ctest --output-on-failure --no-tests=error -j "$(nproc 2>/dev/null || echo 2)" "$@"
