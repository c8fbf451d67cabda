#!/usr/bin/env bash
# Converts a 1 GB source of real text with leafpress-convert and reports the wall time and the
# peak memory against the input's size (goal: peak <= 2x the input).
# Usage: bench/huge.sh [path/to/leafpress-convert] [work folder] [size in MB, default 1024]
#   HEAPTRACK=1  also record the run with heaptrack, to see which allocations make the peak
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prog=$(realpath -m "${1:-$root/build/release/leafpress-convert}")
work=${2:-/var/tmp/lpbench}
mb=${3:-1024}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_needs "$prog"
mkdir -p "$work"
src=$work/corpus$mb.txt
page=$work/huge-out.htm
"$root/bench/make_corpus.sh" "$src" "$mb"
trap 'rm -f "$page"' EXIT

in_bytes=$(stat -c %s "$src")
cat "$src" > /dev/null  # warm
log=$work/huge-time.txt
/usr/bin/time -v "$prog" --force -o "$page" "$src" 2> "$log" || { cat "$log"; exit 1; }
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$log")
peak_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
out_bytes=$(stat -c %s "$page")
awk -v i="$in_bytes" -v o="$out_bytes" -v w="$wall" -v p="$peak_kb" 'BEGIN {
  printf "input %.0f MB, page %.0f MB\n", i / 1048576, o / 1048576
  printf "wall %s, peak RSS %.0f MB = %.2fx the input (goal <= 2)\n", w, p / 1024, p * 1024 / i }'
grep -E 'User time|System time|Major|Minor' "$log" | sed 's/^\s*/  /'

if [ "${HEAPTRACK:-0}" = 1 ]; then
  command -v heaptrack >/dev/null || { echo "heaptrack is not installed" >&2; exit 2; }
  rm -f "$work"/heaptrack.leafpress-convert.*
  (cd "$work" && heaptrack "$prog" --force -o "$page" "$src" >/dev/null 2>&1) || true
  data=$(ls "$work"/heaptrack.leafpress-convert.* | head -1)
  heaptrack_print -f "$data" --print-peaks 1 --print-allocators 0 --print-temporary 0 \
    --print-leaks 0 -n 8 2>/dev/null | sed -n '/PEAK MEMORY CONSUMERS/,$p' | head -60
fi
