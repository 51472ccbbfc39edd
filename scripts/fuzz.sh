#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz/ (or $VELMORA_FUZZ_BUILD_DIR),
# writes the seed corpora and runs every target (or the ones named) for the
# given seconds each, two at a time (VELMORA_FUZZ_JOBS=1: one at a time, for a
# machine shared with other work). Prints one line per target: minutes run,
# executions, crashes; exit status 1 when any target found something (the
# input that did it lands in build-fuzz/artifacts/<target>/).
#   bash scripts/fuzz.sh 600                   # every target, 10 minutes each
#   VELMORA_FUZZ_JOBS=1 VELMORA_FUZZ_TIMEOUT=60 nice -n 15 bash scripts/fuzz.sh 600
#   bash scripts/fuzz.sh 60 fuzz_bmp fuzz_mask
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-60}"
jobs="${VELMORA_FUZZ_JOBS:-2}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] &&
  targets=(fuzz_bmp fuzz_image fuzz_photo fuzz_raw fuzz_plugin fuzz_settings fuzz_language fuzz_mask)

# Only the targets and their seed writer: the window layers are no part of any target.
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja \
  -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_seeds fuzz_bmp fuzz_image fuzz_photo fuzz_raw fuzz_plugin \
  fuzz_settings fuzz_language fuzz_mask
# The seed writer makes a HEIC with libheif's HEVC encoder, which leaves a block of x265 behind.
LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp}" "$build/bin/fuzz_seeds" "$build/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
# The program refuses pictures beyond its memory limit before libFuzzer's own limit bites.
export VELMORA_MEMORY_LIMIT="${VELMORA_MEMORY_LIMIT:-1G}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
run_one() {
  local t="$1"
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
  # -rss_limit_mb: a reader that allocates far more than its input can fill is a finding too.
  # The timeout is wall-clock time: on a machine busy with other work, VELMORA_FUZZ_TIMEOUT
  # raises it so that a starved run is not taken for a hang.
  "$build/bin/$t" "$build/corpus/$t" "$build/seeds/$t" -max_total_time="$seconds" \
    -timeout="${VELMORA_FUZZ_TIMEOUT:-20}" \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    >"$build/logs/$t.log" 2>&1 || true
}
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-15s %8s %12s %8s %10s\n' target minutes executions crashes slow-units
for t in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo 0)
  # libFuzzer's closing line "Done N runs in S second(s)" gives the time actually run.
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$build/logs/$t.log" | grep -o '[0-9]* second' |
    grep -o '[0-9]*' || true)
  mins=$([ -n "$secs" ] && awk -v s="$secs" 'BEGIN { printf "%.1f", s / 60 }' || echo '?')
  # Crashes, sanitizer reports, leaks, hangs and memory blow-ups all leave an input behind.
  found=$(find "$build/artifacts/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  slow=$(find "$build/artifacts/$t" -type f -name 'slow-unit-*' | wc -l)
  printf '%-15s %8s %12s %8s %10s\n' "$t" "$mins" "${execs:-0}" "$found" "$slow"
  [ "$found" -eq 0 ] || status=1
done
exit "$status"
