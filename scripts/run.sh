#!/usr/bin/env bash
# Sets up the machine, builds Velmora and runs it on the built-in sample
# photograph: the window (velmora) when a display is available, otherwise
# velmora-cli, which enhances the sample into winter_enhanced.jpg. Extra
# arguments go to `velmora-cli enhance`, e.g.
#   bash scripts/run.sh --depth 16 --cell-width 80
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
build="${VELMORA_BUILD_DIR:-$here/build}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/bin/velmora" ] && [ $# -eq 0 ]; then
  # The window opens the last photograph, on a first start the sample.
  exec "$build/bin/velmora"
fi
out="$here/winter_enhanced.jpg"
"$build/bin/velmora-cli" enhance --timing "$@" "$here/resources/winter.jpg" -o "$out"
echo "Enhanced the sample photograph into $out"
if [ -x "$build/bin/velmora" ]; then
  echo "No display here: on a desktop, start the window with $build/bin/velmora"
fi
