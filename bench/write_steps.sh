#!/usr/bin/env bash
# The write step of velmora-cli in every format, and its peak memory at 16 bits,
# for two builds measured in one run: before and after a change. Usage:
#   bash bench/write_steps.sh OLD_BIN_DIR NEW_BIN_DIR [IMAGE.jpg] [RUNS]
# Each figure is the minimum over RUNS (default 3) of the seconds velmora-cli
# --timing reports for writing the method-1 result at quality 90, the builds
# taking turns so that a slow spell of the shared machine falls on both. The
# whole process is timed for JPEG too. Default image: the sample photograph
# scaled to 6000 x 4000. Peak memory (GNU time, /usr/bin/time) is of one run at
# --depth 16 with a memory limit of 397M, the 24-megapixel sample's stated need
# being 389 MB.
set -euo pipefail
old="$1"
new="$2"
runs="${4:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
image="${3:-}"
if [[ -z "$image" ]]; then
  image="$work/sample_6000x4000.jpg"
  "$new/bench_figures" --sample "$image"
fi

formats=(jpg:8 png:8 png:16 tif:8 tif:16 webp:8 avif:8 jxl:8 bmp:8)
for ((i = 0; i < runs; i++)); do
  for build in old new; do
    bin="${!build}"
    for f in "${formats[@]}"; do
      ext="${f%%:*}" depth="${f##*:}"
      "$bin/velmora-cli" enhance -q --timing --quality 90 --depth "$depth" "$image" -o "$work/out.$ext" 2>&1 |
        awk -v k="$build $ext $depth" '$1 == "write" {print k, $2}' >>"$work/write"
    done
    t0=$(date +%s.%N)
    "$bin/velmora-cli" enhance -q --quality 90 "$image" -o "$work/whole.jpg"
    t1=$(date +%s.%N)
    awk -v a="$t1" -v b="$t0" -v k="$build" 'BEGIN {print k, a - b}' >>"$work/whole"
  done
done

least() { awk -v k="$1" '{key = $1; for (i = 2; i < NF; ++i) key = key " " $i} key == k && (m == "" || $NF < m) {m = $NF} END {print m}' "$2"; }
printf '%-10s %10s %10s %8s\n' "write" "old s" "new s" "new/old"
for f in "${formats[@]}"; do
  ext="${f%%:*}" depth="${f##*:}"
  a=$(least "old $ext $depth" "$work/write")
  b=$(least "new $ext $depth" "$work/write")
  printf '%-10s %10.3f %10.3f %8.2f\n' "$ext/$depth" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN {print b / a}')"
done
a=$(least old "$work/whole")
b=$(least new "$work/whole")
printf '%-10s %10.3f %10.3f %8.2f\n' "whole jpg" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN {print b / a}')"

[[ -x /usr/bin/time ]] || exit 0
printf '%-10s %10s %10s\n' "peak MB" "old" "new"
for ext in jpg png tif; do
  line="$ext/16"
  for build in old new; do
    bin="${!build}"
    /usr/bin/time -o "$work/peak" -f %M "$bin/velmora-cli" enhance -q --depth 16 --memory-limit 397M "$image" \
      -o "$work/peak.$ext" >/dev/null 2>&1 || line="$line (failed)"
    line="$line $(awk '{printf "%10.1f", $1 * 1024 / 1e6}' "$work/peak")"
  done
  echo "$line"
done
