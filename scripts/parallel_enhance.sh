#!/usr/bin/env bash
# Enhances every photograph of SOURCE_DIR into TARGET_DIR with GNU parallel: one
# `velmora-cli enhance` per file, each with one engine thread, as many at once as
# a machine has cores -- on this machine, or on every host that GNU parallel's
# own options name (PARALLEL="--sshloginfile hosts" with the folders mounted at
# the same paths everywhere). Nothing is shared but the target folder: a file
# whose result is already there is left out, so a run that was stopped or lost
# a host is simply started again.
#
#   bash scripts/parallel_enhance.sh SOURCE_DIR TARGET_DIR [ENHANCE OPTIONS...]
#
# ENHANCE OPTIONS go to every `velmora-cli enhance` (e.g. --method 2 --quality 90).
# Results are TARGET_DIR/NAME$RESULT_SUFFIX.$RESULT_FORMAT (default NAME_1.jpg).
# Environment: VELMORA_CLI (default: velmora-cli on the PATH), PARALLEL (options
# for GNU parallel, e.g. "-j4" or "--sshloginfile hosts --joblog run.log"),
# SHARE=I/N (a worker of an array job: only every N-th file of the sorted list,
# starting with the I-th, counted from 0).
# Exit status: 0 when every file has its result, 1 when some failed (their error
# lines are on stderr; the other results are kept), 2 for a usage error.
set -euo pipefail

usage() {
  echo "usage: bash scripts/parallel_enhance.sh SOURCE_DIR TARGET_DIR [ENHANCE OPTIONS...]" >&2
  exit 2
}
[[ $# -ge 2 ]] || usage
source_dir="$1"
target_dir="$2"
shift 2
[[ -d "$source_dir" ]] || { echo "parallel_enhance: $source_dir is not a folder" >&2; exit 2; }
command -v parallel >/dev/null || { echo "parallel_enhance: GNU parallel is not installed" >&2; exit 2; }
mkdir -p "$target_dir"
# Results never go among the photographs themselves.
if [[ "$(cd "$source_dir" && pwd -P)" == "$(cd "$target_dir" && pwd -P)" ]]; then
  echo "parallel_enhance: TARGET_DIR must not be SOURCE_DIR" >&2
  exit 2
fi

share_index=0 share_count=1
if [[ -n "${SHARE:-}" ]]; then
  [[ "$SHARE" =~ ^([0-9]+)/([0-9]+)$ ]] && ((10#${BASH_REMATCH[1]} < 10#${BASH_REMATCH[2]})) ||
    { echo "parallel_enhance: SHARE=\"$SHARE\" is not I/N with I < N" >&2; exit 2; }
  share_index=$((10#${BASH_REMATCH[1]})) share_count=$((10#${BASH_REMATCH[2]}))
fi

export VELMORA_CLI="${VELMORA_CLI:-velmora-cli}"
export RESULT_SUFFIX="${RESULT_SUFFIX:-_1}"
export RESULT_FORMAT="${RESULT_FORMAT:-jpg}"
export TARGET_DIR="$target_dir"

# One file: skipped when its result exists (results are renamed into place
# whole, so an existing one is complete).
enhance_one() {
  local file="$1"
  shift
  local name="${file##*/}"
  local result="$TARGET_DIR/${name%.*}$RESULT_SUFFIX.$RESULT_FORMAT"
  [[ -e "$result" ]] && return 0
  "$VELMORA_CLI" enhance -q --threads 1 "$@" "$file" -o "$result"
}
export -f enhance_one

# This worker's share of the sorted list.
take_share() {
  local k=0 file
  while IFS= read -r -d '' file; do
    ((k++ % share_count == share_index)) && printf '%s\0' "$file"
  done
  return 0
}

# The files velmora-cli reads, by extension, in a stable order.
find "$source_dir" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.jpe' \
  -o -iname '*.jfif' -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.png' -o -iname '*.bmp' \
  -o -iname '*.dib' -o -iname '*.dng' -o -iname '*.cr2' -o -iname '*.cr3' -o -iname '*.nef' \
  -o -iname '*.arw' -o -iname '*.orf' -o -iname '*.rw2' -o -iname '*.raf' -o -iname '*.pef' \) -print0 |
  LC_ALL=C sort -z | take_share |
  parallel -0 --halt never --env enhance_one --env VELMORA_CLI --env RESULT_SUFFIX --env RESULT_FORMAT \
    --env TARGET_DIR enhance_one {} "$@" && failed=0 || failed=$?
if [[ $failed -ne 0 ]]; then
  echo "parallel_enhance: $failed file(s) failed" >&2
  exit 1
fi
