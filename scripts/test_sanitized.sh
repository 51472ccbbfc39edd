#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $VELMORA_ASAN_BUILD_DIR) and runs the whole test suite there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_ASAN_BUILD_DIR:-$here/build-asan}"
VELMORA_BUILD_DIR="$build" bash "$here/scripts/build.sh" -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF
# A leak or any undefined behaviour fails the test that caused it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
# Exiv2 keeps the XMP namespaces it registers until the process ends.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j 2
