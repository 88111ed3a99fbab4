#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Zentrope needs, builds it and runs every test. The tests start their own display
# servers (Xvfb), window managers and sound servers (PulseAudio); nothing has to be running.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
# The C++ sources as .clang-format writes them (Tools/format.sh formats them).
Tools/format.sh --check
Tools/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs" "$@")
# Each fuzz target for a short run (20 s, label "fuzz") from its seed corpus, built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer; Tools/fuzz.sh runs them longer on demand.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROPE_FUZZ=ON \
  -DZENTROPE_BUILD_APP=OFF -DZENTROPE_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
cd build-fuzz
ctest --output-on-failure --no-tests=error -L fuzz
