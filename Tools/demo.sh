#!/usr/bin/env bash
# Installs what Zentrope needs, builds it and runs the headless tool.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
Tools/build.sh
build/bin/zentrope-cli --help
