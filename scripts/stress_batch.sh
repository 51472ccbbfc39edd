#!/usr/bin/env bash
# Stress run of the batch: velmora-cli batch --jobs 2 over N generated files (a
# mix of valid, corrupt and odd-sized images; python3 writes them), then the
# same run stopped by two quick Ctrl-C. Checks the error lines, that no
# temporary or partial file is left, and prints the peak memory (which must not
# grow with N).   bash scripts/stress_batch.sh [N] [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-500}"
cli="${2:-$here/build}/bin/velmora-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

python3 - "$work/in" "$count" <<'PY'
import struct, sys, random
folder, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
def bmp(w, h, seed):
    row = (w * 3 + 3) // 4 * 4
    data = bytearray()
    for y in range(h):
        line = bytearray()
        for x in range(w):
            line += bytes(((x * 3 + seed) % 200 + 30, (y * 5 + seed) % 180 + 40, (x * y + seed) % 150 + 60))
        data += line + b"\0" * (row - 3 * w)
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return head + info + bytes(data)
valid = [bmp(160 + 8 * i, 120 + 4 * i, i) for i in range(5)]
for i in range(count):
    kind = i % 10
    name = f"{folder}/img{i:04d}"
    if kind < 6:
        open(name + ".bmp", "wb").write(valid[i % 5])
    elif kind == 6:
        open(name + ".bmp", "wb").write(valid[i % 5][: 54 + random.randint(0, 3000)])  # truncated
    elif kind == 7:
        open(name + ".jpg", "wb").write(b"not a picture at all")  # corrupt
    elif kind == 8:
        open(name + ".bmp", "wb").write(bmp(1, 50 + i % 30, i))  # one column: too small
    else:
        open(name + ".bmp", "wb").write(bmp(8, 8, i))  # smaller than a cell
PY

expect_failed=$((count * 4 / 10))
echo "files: $count ($((count - expect_failed)) valid)"
/usr/bin/time -f "peak memory: %M KiB, %e s" "$cli" batch -q --jobs 2 --cell-width 10 "$work/in" "$work/out" \
  2>"$work/err" || true
grep -E "files processed|peak memory" "$work/err"
errors=$(grep -cE '^velmora-cli: \[?img[0-9]{4}' "$work/err" || true)
for kind in "unable to open imagefile. (" "is too small for any cell width"; do
  echo "error lines with \"$kind\": $(grep -c -- "$kind" "$work/err" || true)"
done
written=$(find "$work/out" -type f -name '*_1.jpg' | wc -l)
leftovers=$(find "$work/out" -name '.*' | wc -l)
echo "results: $written, error lines: $errors, hidden leftovers: $leftovers"
[ "$written" -eq $((count - expect_failed)) ] && [ "$errors" -eq "$expect_failed" ] && [ "$leftovers" -eq 0 ]

# The same run stopped by two quick Ctrl-C: every result is whole, nothing else left.
rm -rf "$work/out"
"$cli" batch -q --jobs 2 --cell-width 10 "$work/in" "$work/out" 2>"$work/err2" &
pid=$!
sleep 1
kill -INT "$pid"
sleep 0.05
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
echo "stopped run: exit $status, $(find "$work/out" -type f | wc -l) results, $(find "$work/out" -name '.*' | wc -l) hidden leftovers"
tail -1 "$work/err2"
[ "$status" -eq 130 ] && [ "$(find "$work/out" -name '.*' | wc -l)" -eq 0 ]
for f in "$work"/out/*; do
  "$cli" enhance -q --cell-width 10 "$f" -o "$work/check.png" 2>/dev/null || { echo "damaged result: $f"; exit 1; }
done
echo "every result of the stopped run reads back"
