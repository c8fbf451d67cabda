#!/usr/bin/env bash
# Converts 2,000 files of 50 KB of real text: leafpress-convert given them all at once with -j 1
# and with -j 2, and, per file, leafpress-convert and discount's markdown started once for each.
# Prints the best of three warm runs of each (RUNS=n for another count), in total and per file.
# The pages are new each run: pages written over existing ones are flushed to disk first, which
# is the disk's time, not the conversion's (REPLACE=1 keeps them, to measure that too).
# Usage: bench/many_files.sh [path/to/leafpress-convert] [work folder] [files, default 2000]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prog=$(realpath -m "${1:-$root/build/release/leafpress-convert}")
work=${2:-/var/tmp/lpbench}
count=${3:-2000}
[ -x "$prog" ] || { echo "no program at $prog (build it first)" >&2; exit 2; }
if ! command -v markdown >/dev/null; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq discount >/dev/null
fi

mkdir -p "$work"
"$root/bench/make_corpus.sh" "$work/corpus100.txt" 100
dir=$work/many
rm -rf "$dir"
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
# Consecutive 50 KB slices of the corpus, so that every file holds different text.
split -b 51200 -a 4 -d --additional-suffix=.txt -n "$count" "$work/corpus100.txt" "$dir/f" 2>/dev/null ||
  { head -c $((count * 51200)) "$work/corpus100.txt" | split -b 51200 -a 4 -d --additional-suffix=.txt - "$dir/f"; }
files=("$dir"/f*.txt)
files=("${files[@]:0:count}")
echo "${#files[@]} files of $(stat -c %s "${files[0]}") bytes"

# Best of $1 warm runs of the rest: "wall cpu" in seconds, cpu being user + system time of the
# command and its children. On a shared machine the cpu time is the steadier figure.
best() {
  local runs=$1 b=
  shift
  for ((r = 0; r < runs; r++)); do
    [ "${REPLACE:-0}" = 1 ] || rm -f "$dir"/*.htm "$dir"/*.html
    local t
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" > /dev/null 2>&1; } 2>&1)
    b=$(awk -v t="$t" -v b="$b" 'BEGIN { split(t, x, " "); w = x[1]; c = x[2] + x[3]
      if (b != "") { split(b, y, " "); if (y[1] < w) w = y[1]; if (y[2] < c) c = y[2] }
      print w, c }')
  done
  echo "$b"
}
lp_all() { "$prog" -f -j "$1" "${files[@]}"; }
lp_each() { for f in "${files[@]}"; do "$prog" -f "$f"; done; }
md_each() { for f in "${files[@]}"; do markdown "$f" > "${f%.txt}.md.html"; done; }

lp_all 1  # warm the page cache
report() {
  awk -v n="${#files[@]}" -v t="$2" -v name="$1" 'BEGIN { split(t, x, " ")
    printf "%-36s wall %7.2f s = %6.2f ms per file, cpu %7.2f s = %6.2f ms per file\n",
      name, x[1], x[1] * 1000 / n, x[2], x[2] * 1000 / n }'
}
runs=${RUNS:-3}
report "leafpress-convert -j 1, all at once" "$(best "$runs" lp_all 1)"
report "leafpress-convert -j 2, all at once" "$(best "$runs" lp_all 2)"
report "leafpress-convert once per file" "$(best "$runs" lp_each)"
report "markdown (discount) once per file" "$(best "$runs" md_each)"
