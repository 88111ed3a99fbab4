#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each one in turn, niced, for SECONDS (default 600), one at a time.
#   Tools/fuzz.sh [SECONDS] [TARGET ...]      e.g. Tools/fuzz.sh 60 fuzz_meta fuzz_caf
# New interesting inputs land in build-fuzz/Fuzz/work/<target>; a crash leaves crash-* files in
# build-fuzz/fuzz-findings/. Add a finding to Fuzz/corpus/<target>/ and a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_meta fuzz_events fuzz_zooms fuzz_style fuzz_bundle fuzz_picture fuzz_caf fuzz_media)
Tools/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROPE_FUZZ=ON \
  -DZENTROPE_BUILD_APP=OFF -DZENTROPE_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
mkdir -p build-fuzz/fuzz-findings
for t in "${targets[@]}"; do
  work=build-fuzz/Fuzz/work/$t
  mkdir -p "$work"
  echo "== $t: $seconds s"
  nice -n 10 build-fuzz/fuzz/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/fuzz-findings/"$t"- "$work" Fuzz/corpus/"$t"
done
