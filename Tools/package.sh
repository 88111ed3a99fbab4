#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package build/zentrope_<version>_<arch>.deb (install it with
# `sudo apt install ./build/zentrope_*.deb`, remove it with `sudo apt remove zentrope`).
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
Tools/build.sh
cd build
cpack -G DEB
ls -1 "$PWD"/zentrope_*.deb
