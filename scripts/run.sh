#!/usr/bin/env bash
# Sets up the machine, builds Velmora and enhances the built-in sample photograph
# into winter_enhanced.jpg. Extra arguments go to `velmora-cli enhance`, e.g.
#   bash scripts/run.sh --depth 16 --cell-width 80
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
build="${VELMORA_BUILD_DIR:-$here/build}"
out="$here/winter_enhanced.jpg"
"$build/bin/velmora-cli" enhance --timing "$@" "$here/resources/winter.jpg" -o "$out"
echo "Enhanced the sample photograph into $out"
