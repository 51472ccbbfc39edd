#!/usr/bin/env bash
# Screenshots of the image views on a virtual X screen (Xvfb): the sample
# photograph scaled to 6000 x 4000 at fit zoom, at 1:1 and zoomed in, and the mask
# editor with a blended region mask, labels and the brush. Needs a build
# (scripts/build.sh) and the packages of scripts/setup.sh.
#   bash scripts/views_screenshot.sh [OUTPUT_FOLDER]   (default: build/views-shots)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$here/build}"
out="${1:-$build/views-shots}"
gallery="$build/bin/views-gallery"
photo="$here/resources/winter.jpg"
[ -x "$gallery" ] || { echo "views-gallery not built: run scripts/build.sh first" >&2; exit 1; }
mkdir -p "$out"
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT

shoot() {  # mode file
  QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" \
    xvfb-run -a -s "-screen 0 1280x960x24" bash -c '
      ready="$5/ready-$3"
      "$1" --photo "$2" --mode "$3" --ready "$ready" --quit-after 8000 &
      app=$!
      # Loading and scaling the photograph takes a while on a busy machine.
      for _ in $(seq 1 240); do [ -e "$ready" ] && break; sleep 0.5; done
      import -window root "$4"
      wait "$app"
    ' shoot "$gallery" "$photo" "$1" "$2" "$runtime"
  echo "wrote $2"
}

for mode in fit actual zoom mask; do
  shoot "$mode" "$out/views-$mode.png"
done
