#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every fuzz target over its corpus.
#
#   scripts/fuzz.sh [seconds per target] [targets at once] [target...]
#
# Defaults: 15 seconds, all targets at once (at most the number of processors), every
# target. The seed corpus is made afresh by our own writers (build-fuzz/seeds/); what a
# run finds new is kept in build-fuzz/corpus/<target>/ for the next run, and an input
# that breaks a target is written to build-fuzz/findings/<target>/. Exits 1 when any
# target failed. WARDEN_FUZZ_SEED fixes libFuzzer's random seed: a run with a given seed
# over a fresh corpus tries the same inputs in the same order on every machine (a slower
# one just gets less far), so what it finds can be found again. A longer run, for example ten minutes each, four at a time:
#   nice -n 19 scripts/fuzz.sh 600 4
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-15}"
parallel="${2:-$(nproc)}"
shift $(( $# > 2 ? 2 : $# ))
build="${WARDEN_FUZZ_BUILD:-$here/build-fuzz}"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWARDEN_FUZZ=ON -DWARDEN_TESTS=OFF -DWARDEN_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_all --parallel "$(nproc)"

rm -rf "$build/seeds"
"$build/fuzz/fuzz_make_seeds" "$build/seeds" "$here"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_resource fuzz_sxx fuzz_vdisk_stream fuzz_daemon_request fuzz_string_format
           fuzz_rtf fuzz_internal_key fuzz_language_text fuzz_picture_container fuzz_certificate
           fuzz_password_list)
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

run_one() {
  local t="$1"
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  local seed=()
  if [ -n "${WARDEN_FUZZ_SEED:-}" ]; then seed=(-seed="$WARDEN_FUZZ_SEED"); fi
  # libFuzzer ends a timed run without the exit handlers that would remove a target's
  # scratch files: each run gets a temporary folder of its own, removed after it.
  local scratch status=0
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/warden-fuzz-run-XXXXXX")"
  TMPDIR="$scratch" "$build/fuzz/$t" "${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
    "$build/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 || status=$?
  rm -rf "$scratch"
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $t: $(grep -E '^stat::number_of_executed_units' "$build/logs/$t.log" | awk '{print $2}') runs, nothing found"
  else
    echo "fuzz: $t FAILED (log: $build/logs/$t.log, input: $build/findings/$t/)"
    grep -E 'ERROR|invariant|ASSERT|runtime error' "$build/logs/$t.log" | head -5 || true
    return 1
  fi
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
done
exit $failed
