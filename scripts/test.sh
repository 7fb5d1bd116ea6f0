#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test headless, then runs the fuzz targets
# for a short time.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
build="$here/build-test"
bash "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARDEN_SANITIZE=ON -DWARDEN_WERROR=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
# A test that fails is run once more: LeakSanitizer's exit-time tracer now and then
# crashes ("Tracer caught signal 11") after a passing test on a loaded machine; a real
# failure fails twice and stays red.
ctest --output-on-failure --timeout 600 -j "$(nproc)" --repeat until-pass:2

# The fuzz targets, briefly over their seed corpus, with a fixed seed so that a failure
# here can be repeated anywhere (scripts/fuzz.sh runs them longer, with any seed).
WARDEN_FUZZ_SEED="${WARDEN_FUZZ_SEED:-1}" bash "$here/scripts/fuzz.sh" "${WARDEN_FUZZ_SECONDS:-15}"
