#!/usr/bin/env bash
# Speed figures of both methods on one photograph, measured in one run, with the
# ratios we hold ourselves to. Usage:
#   bash bench/compare.sh [IMAGE.jpg] [RUNS]
# Default image: the sample photograph scaled to 6000 x 4000 (written to a
# temporary folder); default runs: 5. Needs a build (scripts/build.sh) in
# $VELMORA_BUILD_DIR or build/. OpenCV (python3-opencv), ImageMagick and libvips
# (libvips-tools: vips) are measured when they are installed; nothing here
# needs them. With $VELMORA_BASELINE_DIR set to another build folder (say of
# the branch's base), its programs are measured in the same rounds as figures
# named base_*, with after/before ratios.
#
# The write section saves the decoded picture in every format and runs each
# format's reference encoder on the same pixels at the same settings, where it
# is installed: cjpeg (libjpeg-turbo-progs), cwebp (webp), heif-enc
# (libheif-examples), cjxl (libjxl-tools), vips pngsave (libvips-tools), tiffcp
# (libtiff-tools) and ImageMagick for BMP. A reference is a whole process that
# reads the picture as PPM or uncompressed TIFF (heif-enc: a stored PNG); our
# figure is the save alone, with its temporary file and sync. WRITES=0 skips
# the section.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${VELMORA_BUILD_DIR:-$here/build}/bin"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

baseline="${VELMORA_BASELINE_DIR:+$VELMORA_BASELINE_DIR/bin}"
for program in bench_figures velmora-cli; do
  for folder in "$bin" ${baseline:+"$baseline"}; do
    [[ -x "$folder/$program" ]] || { echo "missing $folder/$program: build first (scripts/build.sh)" >&2; exit 1; }
  done
done

image="${1:-}"
if [[ -z "$image" ]]; then
  image="$work/sample_6000x4000.jpg"
  "$bin/bench_figures" --sample "$image"
fi

figures="$work/figures.txt"
: >"$figures"

# The whole-process figures: each tool is added with a name, then all run
# round by round, every tool once a round, so that a slow spell of the shared
# machine falls on all of them alike. Each figure is the min and median wall
# seconds and the median CPU seconds of the process and its children.
process_names=()
add_process() {
  local name="$1"
  shift
  process_names+=("$name")
  declare -g -a "command_$name"
  local -n command="command_$name"
  command=("$@")
  : >"$work/$name.wall"
  : >"$work/$name.cpu"
}

run_once() {
  local name="$1" t0 t1 c0 c1
  local -n command="command_$name"
  c0=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  t0=$(date +%s.%N)
  "${command[@]}" >/dev/null 2>&1 || { echo "failed: ${command[*]}" >&2; return 1; }
  t1=$(date +%s.%N)
  c1=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  awk -v a="$t1" -v b="$t0" 'BEGIN {print a - b}' >>"$work/$name.wall"
  awk -v a="$c1" -v b="$c0" -v t="$(getconf CLK_TCK)" 'BEGIN {print (a - b) / t}' >>"$work/$name.cpu"
}

median_of() { sort -g "$1" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

run_processes() {
  local name i
  for ((i = 0; i < runs; i++)); do
    for name in "${process_names[@]}"; do run_once "$name"; done
  done
  for name in "${process_names[@]}"; do
    printf 'figure %-22s %10.4f %10.4f %10.4f\n' "$name" "$(sort -g "$work/$name.wall" | head -1)" \
      "$(median_of "$work/$name.wall")" "$(median_of "$work/$name.cpu")" | tee -a "$figures"
  done
}

# Peak memory of one run (GNU time's maximum resident set) in MB and as a
# multiple of the decoded picture (3 bytes a pixel); skipped without GNU time.
peak_memory() {
  local name="$1"
  shift
  [[ -x /usr/bin/time ]] || return 0
  /usr/bin/time -o "$work/peak" -f %M "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  awk -v n="$name" -v kb="$(tail -1 "$work/peak")" -v px="$(awk '$1 == "size" {print $2 * $4}' "$figures")" \
    'BEGIN {printf "peak   %-22s %8.1f MB %6.2f x the decoded picture\n", n, kb * 1024 / 1e6, kb * 1024 / (3 * px)}' |
    tee -a "$figures"
}

echo "== in process (velmora)"
if [[ -n "$baseline" ]]; then
  # Build and baseline take turns, so that a slow spell falls on both.
  : >"$work/now.txt"
  : >"$work/base.txt"
  for ((i = 0; i < runs; i++)); do
    "$bin/bench_figures" --runs 1 "$image" >>"$work/now.txt"
    "$baseline/bench_figures" --runs 1 "$image" >>"$work/base.txt"
  done
  # Per figure: the min of the runs, the median and the median CPU time.
  fold_runs() {
    local name
    for name in $(awk '$1 == "figure" && !seen[$2]++ {print $2}' "$1"); do
      awk -v n="$name" '$1 == "figure" && $2 == n {print $3}' "$1" | sort -g >"$work/walls"
      awk -v n="$name" '$1 == "figure" && $2 == n {print $5}' "$1" | sort -g >"$work/cpus"
      printf 'figure %-22s %10.4f %10.4f %10.4f\n' "$2$name" "$(head -1 "$work/walls")" \
        "$(median_of "$work/walls")" "$(median_of "$work/cpus")"
    done
  }
  awk '$1 == "size" {print; exit}' "$work/now.txt" | tee -a "$figures"
  fold_runs "$work/now.txt" "" | tee -a "$figures"
  fold_runs "$work/base.txt" base_ | tee -a "$figures"
else
  "$bin/bench_figures" --runs "$runs" "$image" | tee -a "$figures"
fi

# velmora-cli keeps freed memory for its next allocations (glibc mallopt); the
# other tools run with the same allocator setting.
same_allocator=(env GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=2147483647)
add_process cli_method1 "$bin/velmora-cli" enhance -q "$image" -o "$work/m1.jpg"
add_process cli_method2 "$bin/velmora-cli" enhance -q --method 2 "$image" -o "$work/m2.jpg"
if [[ -n "$baseline" ]]; then
  add_process base_cli_method1 "$baseline/velmora-cli" enhance -q "$image" -o "$work/b1.jpg"
  add_process base_cli_method2 "$baseline/velmora-cli" enhance -q --method 2 "$image" -o "$work/b2.jpg"
fi

# The python that has OpenCV (a pyenv shim may hide the system's).
python=""
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import cv2' 2>/dev/null; then
    python="$candidate"
    break
  fi
done
if [[ -n "$python" ]]; then
  echo "== OpenCV in process (Lab, CLAHE on L, back to BGR)"
  cat >"$work/clahe.py" <<'EOF'
import sys, time, statistics, cv2
image, runs = cv2.imread(sys.argv[1]), int(sys.argv[2])
clahe = cv2.createCLAHE(clipLimit=2.0, tileGridSize=(8, 8))
walls, cpus = [], []
for _ in range(runs):
    t, c = time.perf_counter(), time.process_time()
    lab = cv2.cvtColor(image, cv2.COLOR_BGR2LAB)
    l, a, b = cv2.split(lab)
    out = cv2.cvtColor(cv2.merge((clahe.apply(l), a, b)), cv2.COLOR_LAB2BGR)
    walls.append(time.perf_counter() - t)
    cpus.append(time.process_time() - c)
print("figure %-22s %10.4f %10.4f %10.4f" % ("opencv_clahe", min(walls), statistics.median(walls),
                                            statistics.median(cpus)))
if len(sys.argv) > 3:
    cv2.imwrite(sys.argv[3], out, [cv2.IMWRITE_JPEG_QUALITY, 90])
EOF
  "$python" "$work/clahe.py" "$image" "$runs" | tee -a "$figures"
  cat >"$work/clahe_process.py" <<'EOF'
import sys, cv2
image = cv2.imread(sys.argv[1])
clahe = cv2.createCLAHE(clipLimit=2.0, tileGridSize=(8, 8))
l, a, b = cv2.split(cv2.cvtColor(image, cv2.COLOR_BGR2LAB))
out = cv2.cvtColor(cv2.merge((clahe.apply(l), a, b)), cv2.COLOR_LAB2BGR)
cv2.imwrite(sys.argv[2], out, [cv2.IMWRITE_JPEG_QUALITY, 90])
EOF
  add_process opencv_process "${same_allocator[@]}" "$python" "$work/clahe_process.py" "$image" "$work/cv.jpg"
else
  echo "(python3-opencv not installed: OpenCV figures skipped)"
fi

magick=""
for candidate in magick convert; do
  if command -v "$candidate" >/dev/null && "$candidate" -version 2>/dev/null | grep -q ImageMagick; then
    magick="$candidate"
    break
  fi
done
if command -v vips >/dev/null; then
  add_process vips_copy "${same_allocator[@]}" vips copy "$image" "$work/vips.jpg[Q=90,optimize-coding]"
else
  echo "(libvips-tools not installed: the vips figure skipped)"
fi

if [[ -n "$magick" ]]; then
  add_process imagemagick_process "${same_allocator[@]}" "$magick" "$image" -local-contrast 20x50 -quality 90 \
    "$work/im.jpg"
else
  echo "(ImageMagick not installed: its figure skipped)"
fi

echo "== whole process: decode, enhance, encode (the source JPEG's quality; the default sample is written at"
echo "   90), every tool once a round: ${process_names[*]}"
run_processes
peak_memory cli_method1 "$bin/velmora-cli" enhance -q "$image" -o "$work/m1.jpg"
peak_memory cli_method1_16bit "$bin/velmora-cli" enhance -q --depth 16 "$image" -o "$work/m1_16bit.jpg"
peak_memory cli_method2 "$bin/velmora-cli" enhance -q --method 2 "$image" -o "$work/m2.jpg"
if [[ -n "$baseline" ]]; then
  peak_memory base_cli_method1 "$baseline/velmora-cli" enhance -q "$image" -o "$work/b1.jpg"
  peak_memory base_cli_method2 "$baseline/velmora-cli" enhance -q --method 2 "$image" -o "$work/b2.jpg"
  # The results must not change.
  for m in 1 2; do
    cmp -s "$work/m$m.jpg" "$work/b$m.jpg" || echo "method $m: the result differs from the baseline's" >&2
  done
fi

# Ratios of medians and of minima (wall clock), as far as both figures were
# measured; on a busy machine the minima are the steadier.
median() { awk -v n="$1" '$1 == "figure" && $2 == n {print $4}' "$figures"; }
minimum() { awk -v n="$1" '$1 == "figure" && $2 == n {print $3}' "$figures"; }
ratio() {
  local label="$1" a b
  a=$(median "$2")
  b=$(median "$3")
  if [[ -n "$a" && -n "$b" ]]; then
    printf '%-48s %8.3f %8.3f  (target %s)\n' "$label" "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')" \
      "$(awk -v a="$(minimum "$2")" -v b="$(minimum "$3")" 'BEGIN {print a / b}')" "$4"
  fi
}
ratio_min() {
  local label="$1" a b
  a=$(minimum "$2")
  b=$(minimum "$3")
  if [[ -n "$a" && -n "$b" ]]; then
    printf '%-48s %8.3f  (target %s)\n' "$label" "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')" "$4"
  fi
}
echo "== ratios (of medians, of minima)"
ratio "GridMapping24 / OpenCV in-process CLAHE" grid_mapping24 opencv_clahe "<= 0.5"
ratio "GridMapping48 / GridMapping24" grid_mapping48 grid_mapping24 "<= 2"
ratio "velmora-cli method 1 / OpenCV whole process" cli_method1 opencv_process "<= 1.0"
ratio "velmora-cli method 1 / ImageMagick" cli_method1 imagemagick_process "<= 0.15"
ratio "velmora-cli method 2 / OpenCV whole process" cli_method2 opencv_process "<= 2"
ratio "method-2 re-run after a shift / whole run" m2_rerun_shift m2_run "<= 0.25"
ratio "GridMapping24 / copy of the decoded image" grid_mapping24 copy "-"
ratio "velmora-cli method 1 / JPEG decode" cli_method1 jpeg_decode "-"
ratio_min "velmora-cli method 1 / vips copy (minima)" cli_method1 vips_copy "<= 1.8"
ratio_min "velmora-cli method 1 / OpenCV whole process (minima)" cli_method1 opencv_process "<= 0.30"

if [[ -n "$baseline" ]]; then
  echo "== after / before (of medians, of minima)"
  for name in grid_mapping24 grid_mapping48 m2_segmentation m2_merge_levels m2_distance_map m2_normalisation m2_run \
    cli_method1 cli_method2; do
    a=$(median "$name")
    b=$(median "base_$name")
    [[ -n "$a" && -n "$b" ]] || continue
    printf '%-48s %8.3f %8.3f\n' "$name" "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')" \
      "$(awk -v a="$(minimum "$name")" -v b="$(minimum "base_$name")" 'BEGIN {print a / b}')"
  done
  ratio "before: GridMapping24 / OpenCV in-process CLAHE" base_grid_mapping24 opencv_clahe "<= 0.5"
  ratio "before: velmora-cli method 2 / OpenCV whole process" base_cli_method2 opencv_process "<= 2"
fi

[[ "${WRITES:-1}" == 0 ]] && exit 0
echo "== write: each format's save (velmora, in process) and its reference encoder (a process), quality 90"
"$bin/bench_figures" --runs "$runs" --writes "$image" | tee -a "$figures"
process_names=()
have() { command -v "$1" >/dev/null; }
if have vips; then
  vips copy "$image" "$work/pic.ppm"
  # 257 v: the 16-bit picture the in-process figures save.
  vips linear "$image" "$work/wide.v" 257 0
  vips cast "$work/wide.v" "$work/pic16.v" ushort
  vips copy "$work/pic16.v" "$work/pic16.ppm"
else
  echo "(libvips-tools not installed: no reference encoder figures)"
  exit 0
fi
vips copy "$work/pic.ppm" "$work/pic.tif"
vips cast "$work/pic16.ppm" "$work/pic16.tif" ushort
vips pngsave "$work/pic.ppm" "$work/stored.png" --compression 0
have cjpeg && add_process ref_cjpeg cjpeg -quality 90 -optimize -outfile "$work/r.jpg" "$work/pic.ppm"
have cwebp && add_process ref_cwebp cwebp -quiet -q 90 -mt "$work/pic.ppm" -o "$work/r.webp"
have heif-enc && add_process ref_heif_enc_avif heif-enc -A -q 90 -p speed=9 -p threads=2 "$work/stored.png" \
  -o "$work/r.avif"
# Distance 1.0 is what quality 90 maps to.
have cjxl && add_process ref_cjxl cjxl --quiet -d 1.0 -e 5 "$work/pic.ppm" "$work/r.jxl"
# libpng's defaults, as the PNG writer uses them: level 6, every row filter tried.
add_process ref_vips_png vips pngsave "$work/pic.ppm" "$work/r.png" --compression 6 --filter all
add_process ref_vips_png16 vips pngsave "$work/pic16.ppm" "$work/r16.png" --compression 6 --filter all
have tiffcp && add_process ref_tiffcp tiffcp -c lzw:2 "$work/pic.tif" "$work/r.tif"
have tiffcp && add_process ref_tiffcp16 tiffcp -c lzw:2 "$work/pic16.tif" "$work/r16.tif"
[[ -n "$magick" ]] && add_process ref_imagemagick_bmp "$magick" "$work/pic.ppm" "BMP3:$work/r.bmp"
run_processes
for r in r.jpg r.webp r.avif r.jxl r.png r16.png r.tif r16.tif r.bmp; do
  [[ -f "$work/$r" ]] && printf 'bytes  %-22s %12s\n' "ref $r" "$(stat -c %s "$work/$r")"
done
echo "== write ratios (minima)"
ratio_min "JPEG save / cjpeg -optimize" write_jpeg ref_cjpeg "<= 1.3"
ratio_min "WebP save / cwebp" write_webp ref_cwebp "<= 1.3"
ratio_min "AVIF save / heif-enc" write_avif ref_heif_enc_avif "<= 1.3"
ratio_min "JPEG XL save / cjxl" write_jxl ref_cjxl "<= 1.3"
ratio_min "PNG save / vips pngsave" write_png ref_vips_png "<= 1.3"
ratio_min "16-bit PNG save / vips pngsave" write_png16 ref_vips_png16 "<= 1.3"
ratio_min "TIFF save / tiffcp" write_tiff ref_tiffcp "<= 1.3"
ratio_min "16-bit TIFF save / tiffcp" write_tiff16 ref_tiffcp16 "<= 1.3"
ratio_min "BMP save / ImageMagick" write_bmp ref_imagemagick_bmp "<= 1.3"
