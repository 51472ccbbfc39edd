#!/usr/bin/env bash
# Screenshots of kit-gallery on a virtual X screen (Xvfb), at 100 % and 200 %
# display scaling: the gallery, a message box beside it, a slider hint and an
# open menu. Needs a build (scripts/build.sh) and the packages of scripts/setup.sh.
#   bash scripts/kit_screenshot.sh [OUTPUT_FOLDER]   (default: build/kit-shots)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$here/build}"
out="${1:-$build/kit-shots}"
gallery="$build/bin/kit-gallery"
[ -x "$gallery" ] || { echo "kit-gallery not built: run scripts/build.sh first" >&2; exit 1; }
mkdir -p "$out"
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT

shoot() {  # scale screen-size file
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$1" XDG_RUNTIME_DIR="$runtime" \
    xvfb-run -a -s "-screen 0 $2x24" bash -c '
      "$1" --quit-after 6000 &
      app=$!
      sleep 3
      import -window root "$2"
      wait "$app"
    ' shoot "$gallery" "$3"
  echo "wrote $3"
}

shoot 1 1600x1000 "$out/kit-gallery-100.png"
shoot 2 3200x2000 "$out/kit-gallery-200.png"
