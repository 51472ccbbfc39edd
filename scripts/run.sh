#!/usr/bin/env bash
# Sets up the machine, builds Velmora and enhances the built-in sample photograph.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
build="${VELMORA_BUILD_DIR:-$here/build}"
cli="$build/bin/velmora-cli"
if [ -x "$cli" ]; then
  out="$here/winter_enhanced.jpg"
  "$cli" enhance "$here/resources/winter.jpg" -o "$out" "$@"
  echo "Enhanced the sample photograph into $out"
else
  echo "Built everything into $build (the command-line tool is not part of the build yet)."
fi
