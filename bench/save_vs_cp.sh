#!/usr/bin/env bash
# Whole-process cost of saving a 100 MB conversion as a new page and over an existing one,
# against copying the same page with cp (no flush) and with dd conv=fsync (flushed).
# A new page is written without a flush; a page over an existing non-empty one is flushed,
# and so is its folder after the rename.
# Usage: bench/save_vs_cp.sh [path/to/leafpress-convert] [work folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prog=${1:-$root/build/release/leafpress-convert}
work=${2:-$(mktemp -d /var/tmp/lpbench.XXXXXX)}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_needs "$prog"
mkdir -p "$work"
trap 'rm -f "$work"/page.htm "$work"/out.htm' EXIT

corpus=$work/corpus.txt
"$root/bench/make_corpus.sh" "$corpus" 100
"$prog" --force -o "$work/page.htm" "$corpus" 2>/dev/null
cat "$corpus" "$work/page.htm" > /dev/null  # warm the page cache

# best_of3 fresh|over CMD...: "wall cpu" seconds, each the best of three runs. fresh removes
# out.htm before each run; over leaves a full copy of the page there.
best_of3() {
  local mode=$1 best_w="" best_c="" line w c
  shift
  for _ in 1 2 3; do
    rm -f "$work/out.htm"
    [ "$mode" = over ] && cp "$work/page.htm" "$work/out.htm"
    sync
    line=$(/usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null | tail -1)
    read -r w u s <<<"$line"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    { [ -z "$best_w" ] || awk -v a="$w" -v b="$best_w" 'BEGIN { exit !(a < b) }'; } && best_w=$w
    { [ -z "$best_c" ] || awk -v a="$c" -v b="$best_c" 'BEGIN { exit !(a < b) }'; } && best_c=$c
  done
  echo "$best_w $best_c"
}

echo "100 MB of text, $(stat -c %s "$work/page.htm") bytes of page (best of 3; wall s, cpu s):"
printf '  %-12s %-26s %-26s %-26s\n' "" leafpress-convert "cp of the page" "dd conv=fsync of the page"
for mode in fresh over; do
  read -r lw lc < <(best_of3 "$mode" "$prog" --force -o "$work/out.htm" "$corpus")
  read -r cw cc < <(best_of3 "$mode" cp "$work/page.htm" "$work/out.htm")
  read -r dw dc < <(best_of3 "$mode" dd if="$work/page.htm" of="$work/out.htm" bs=4M conv=fsync \
    status=none)
  printf '  %-12s %6s wall %6s cpu      %6s wall %6s cpu      %6s wall %6s cpu\n' \
    "$([ "$mode" = fresh ] && echo "new page" || echo "over a page")" "$lw" "$lc" "$cw" "$cc" "$dw" "$dc"
done
echo "(corpus kept in $work)"
