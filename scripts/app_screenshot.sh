#!/usr/bin/env bash
# Screenshots of the main window on a virtual X screen (Xvfb): every page with
# the sample photograph and its result, in English and German, at 100 % and 200 %
# scaling. Needs a build
# (scripts/build.sh) and the packages of scripts/setup.sh.
#   bash scripts/app_screenshot.sh [OUTPUT_FOLDER]   (default: build/app-shots)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$here/build}"
out="${1:-$build/app-shots}"
gallery="$build/bin/app-gallery"
photo="$here/resources/winter.jpg"
[ -x "$gallery" ] || { echo "app-gallery not built: run scripts/build.sh first" >&2; exit 1; }
mkdir -p "$out"
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT

shoot() {  # page scale screen file language
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$2" XDG_RUNTIME_DIR="$runtime" VELMORA_RESOURCES="$here/resources" \
    xvfb-run -a -s "-screen 0 $3x24" bash -c '
      ready="$5/ready-$3-$6-$7"
      "$1" --photo "$2" --page "$3" --language "$7" --ready "$ready" --quit-after 20000 &
      app=$!
      for _ in $(seq 1 60); do [ -e "$ready" ] && break; sleep 0.5; done
      import -window root "$4"
      kill "$app" 2>/dev/null || true
      wait "$app" 2>/dev/null || true
    ' shoot "$gallery" "$photo" "$1" "$4" "$runtime" "$2" "$5"
  echo "wrote $4"
}

pages="${VELMORA_SHOT_PAGES:-method1 method2 about regions mask batch errors options}"
for language in ENG DEU; do
  suffix=""
  [ "$language" = DEU ] && suffix="-de"
  for page in $pages; do
    shoot "$page" 1 1280x800 "$out/app-$page$suffix.png" "$language"
    shoot "$page" 2 2560x1600 "$out/app-$page$suffix-200.png" "$language"
  done
done
