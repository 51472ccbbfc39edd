#!/usr/bin/env bash
# The GNU parallel example of a large batch: every photograph gets the result a
# single velmora-cli enhance gives it, a bad file fails alone, a second run
# leaves finished results untouched, and the source folder is never a target.
#   bash parallel_enhance_test.sh VELMORA_CLI SOURCE_ROOT   (exit 77: skipped)
set -euo pipefail
cli="$1"
root="$2"
if ! command -v parallel >/dev/null; then
  echo "GNU parallel not installed: skipped"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
# A small 24-bit BMP of noise (300 x 200): quick to enhance.
{
  printf 'BM\x56\xbf\x02\x00\0\0\0\0\x36\0\0\0\x28\0\0\0\x2c\x01\0\0\xc8\0\0\0\x01\0\x18\0'
  printf '\0\0\0\0\x20\xbf\x02\x00\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0'
  head -c 180000 /dev/urandom
} >"$work/in/win ter.bmp"
cp "$work/in/win ter.bmp" "$work/in/second.BMP"
echo "not a picture" >"$work/in/bad.jpg"
echo "notes" >"$work/in/notes.txt"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() { VELMORA_CLI="$cli" PARALLEL=-j2 bash "$root/scripts/parallel_enhance.sh" "$@"; }

status=0
run "$work/in" "$work/out" --cell-width 20 2>"$work/err" || status=$?
[[ $status -eq 1 ]] || fail "exit $status with a bad file, expected 1"
grep -q "bad.jpg" "$work/err" || fail "no error line for bad.jpg"
[[ "$(ls "$work/out" | sort | tr '\n' '|')" == "second_1.jpg|win ter_1.jpg|" ]] || fail "results: $(ls "$work/out")"
"$cli" enhance -q --cell-width 20 "$work/in/win ter.bmp" -o "$work/direct.jpg"
cmp -s "$work/direct.jpg" "$work/out/win ter_1.jpg" || fail "differs from a single enhance"
cmp -s "$work/direct.jpg" "$work/out/second_1.jpg" || fail "differs from a single enhance"

# Started again: finished results stay as they are; without the bad file all is done.
before="$(stat -c '%i %Y' "$work/out/second_1.jpg")"
rm "$work/in/bad.jpg"
run "$work/in" "$work/out" --cell-width 20 || fail "second run exit $?"
[[ "$(stat -c '%i %Y' "$work/out/second_1.jpg")" == "$before" ]] || fail "a finished result was made again"

# Array-job workers: each takes its share; together they make every result once.
SHARE=1/2 run "$work/in" "$work/shared" --cell-width 20 || fail "share 1/2 exit $?"
[[ "$(ls "$work/shared")" == "win ter_1.jpg" ]] || fail "share 1/2 made: $(ls "$work/shared")"
SHARE=0/2 run "$work/in" "$work/shared" --cell-width 20 || fail "share 0/2 exit $?"
[[ "$(ls "$work/shared" | wc -l)" -eq 2 ]] || fail "shares made: $(ls "$work/shared")"
cmp -s "$work/direct.jpg" "$work/shared/second_1.jpg" || fail "a share's result differs"
for bad in 2/2 1/0 x/2; do
  status=0
  SHARE=$bad run "$work/in" "$work/shared" 2>/dev/null || status=$?
  [[ $status -eq 2 ]] || fail "SHARE=$bad: exit $status, expected 2"
done

status=0
run "$work/in" "$work/in/." 2>/dev/null || status=$?
[[ $status -eq 2 ]] || fail "source folder as target: exit $status, expected 2"
[[ "$(ls "$work/in" | wc -l)" -eq 3 ]] || fail "something was written into the source folder"
echo "ok"
