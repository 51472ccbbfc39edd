#!/usr/bin/env bash
# ThreadSanitizer run of the parallel parts: the batch with several jobs (in
# process and through velmora-cli), the threaded engines of both methods and the
# layers around them. Builds only what those tests need (no Qt layers) into
# build-tsan/ (or $VELMORA_TSAN_BUILD_DIR); extra arguments go to ctest.
#   bash scripts/tsan.sh
#   bash scripts/tsan.sh -R workflow
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_TSAN_BUILD_DIR:-$here/build-tsan}"
cmake -S "$here" -B "$build" -G Ninja -DVELMORA_TSAN=ON -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmora-cli imageio test_support test_image test_imaging \
  test_regional_mapping test_grid_mapping test_workflow test_cli
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$build" --output-on-failure -j 2 -R 'support|image|imaging|regional_mapping|grid_mapping|workflow|cli' \
  -E 'layers|format' "$@"
