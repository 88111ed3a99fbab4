#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Zentrope with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs
# every test there, the desktop app's included (its suites start the sanitized program itself,
# e.g. App.ShellProcessTests quits it by SIGTERM in every state). Extra arguments go to ctest
# (e.g. -R Bundle, or -R App.ShellProcessTests). Any sanitizer report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROPE_SANITIZE=ON \
  -DZENTROPE_BUILD_APP=ON >/dev/null
cmake --build build-asan -j "$jobs"
# Leaks are reported at exit; libraries that keep process-wide caches on purpose (fontconfig,
# pango, GLib types) are listed in the suppressions file.
# No strict_string_checks: it takes strndup and friends to need a terminator within n bytes, and
# libxkbcommon-x11 rightly strndups X atom names that have none.
# Mesa unloads its software driver when the app's last OpenGL context goes, before the leak check
# at exit: what that driver keeps would then be reported from an unknown module, past any
# suppression. Loaded from the start, it stays, and its keepings are suppressed by name below.
preload=""
for driver in /usr/lib/*/dri/swrast_dri.so; do
  [ -f "$driver" ] && preload=$driver && break
done
if [ -n "$preload" ]; then
  export LD_PRELOAD="$preload${LD_PRELOAD:+ $LD_PRELOAD}"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/Tools/sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/Tools/sanitizers/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Qt Test's own limit per test function (5 minutes) grows as CTest's do (see CMakeLists.txt).
export QTEST_FUNCTION_TIMEOUT=900000
cd build-asan
ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
