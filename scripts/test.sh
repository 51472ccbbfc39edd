#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$@"
build="${VELMORA_BUILD_DIR:-$here/build}"
ctest --test-dir "$build" --output-on-failure -j 2
