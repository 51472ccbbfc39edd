#!/usr/bin/env bash
# ThreadSanitizer run of the parallel parts: the batch with several jobs (in
# process and through velmora-cli) and every test of the layers that run threads.
# Builds into build-tsan/ (or $VELMORA_TSAN_BUILD_DIR); extra arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_TSAN_BUILD_DIR:-$here/build-tsan}"
VELMORA_BUILD_DIR="$build" bash "$here/scripts/build.sh" -DVELMORA_TSAN=ON -DVELMORA_BUILD_BENCH=OFF
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$build" --output-on-failure -j 2 -R 'workflow|cli|imaging|support' "$@"
