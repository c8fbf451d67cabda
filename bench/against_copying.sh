#!/usr/bin/env bash
# Whole-process comparison of leafpress-convert with copying the same bytes, each pair run in turn
# (A B A B ...) so that a ratio holds while a shared machine's speed drifts:
#   new       100 MB of real text to a new page             against cp of the text
#   existing  100 MB of real text over an existing page     against dd conv=fsync of the page
#   batch     2,000 texts of 50 KB in one call              against cp -r of a folder of the texts
#   each      one process per text, over 200 texts of 50 KB against cmark, one process per text
# Prints, for each, the median wall and CPU seconds of both sides, the median of the pairs'
# ratios, the program's median peak memory, and the load average before and after.
# Usage: bench/against_copying.sh [-n PAIRS] [PROGRAM] [CASE...]
#   PAIRS  pairs of runs per case (default 5)
#   LP_BENCH_WORK  folder for the inputs, kept between runs (default /var/tmp/lpbench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pairs=5
while getopts n: opt; do
  case $opt in
    n) pairs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
prog=$(realpath -m "${1:-$root/build/release/leafpress-convert}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- new existing batch each
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_needs "$prog"
command -v cmark >/dev/null || { echo "cmark is needed (Debian package cmark)" >&2; exit 2; }
work=${LP_BENCH_WORK:-/var/tmp/lpbench}
mkdir -p "$work"
run=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$run"' EXIT

corpus=$work/corpus100.txt
"$root/bench/make_corpus.sh" "$corpus" 100
texts=$work/texts  # a clean folder of texts: no page is ever written into it
if [ "$(find "$texts" -name '*.txt' 2>/dev/null | wc -l)" -ne 2000 ]; then
  rm -rf "$texts"
  mkdir -p "$texts"
  head -c $((2000 * 51200)) "$corpus" | split -b 51200 -a 4 -d --additional-suffix=.txt - "$texts/t"
fi
cat "$corpus" "$texts"/*.txt > /dev/null  # in the page cache

# timed OUT CMD...: appends "wall cpu peak_kb" of one run of CMD to OUT (the CPU time in
# hundredths, as the system counts it).
timed() {
  local out=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -o "$run/time" -f '%U %S %M' "$@" > /dev/null
  end=$(date +%s%N)
  awk -v w=$(((end - start) / 1000)) '{ printf "%.4f %.2f %s\n", w / 1e6, $1 + $2, $3 }' \
    "$run/time" >> "$out"
}

# median FILE COLUMN
median() {
  sort -g -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# report NAME OTHER GOAL: the medians of $run/a and $run/b, and of the pairs' ratios.
report() {
  paste -d ' ' "$run/a" "$run/b" | awk '{ print $1 / $4, ($5 > 0 ? $2 / $5 : 0) }' > "$run/ratio"
  printf '%-10s leafpress-convert wall %7s s cpu %7s s peak %6s MiB | %-14s wall %7s s cpu %7s s\n' \
    "$1" "$(median "$run/a" 1)" "$(median "$run/a" 2)" \
    "$(awk '{ printf "%.1f\n", $3 / 1024 }' "$run/a" > "$run/peak"; median "$run/peak" 1)" \
    "$2" "$(median "$run/b" 1)" "$(median "$run/b" 2)"
  printf '           ratio over %d pairs: wall %sx, cpu %sx (goal: wall <= %s)\n' \
    "$pairs" "$(median "$run/ratio" 1)" "$(median "$run/ratio" 2)" "$3"
}

echo "$(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for c in "$@"; do
  : > "$run/a"
  : > "$run/b"
  case $c in
    new)
      for ((i = 0; i < pairs; i++)); do
        rm -f "$run/page.htm" "$run/copy.txt"
        timed "$run/a" "$prog" -q -o "$run/page.htm" "$corpus"
        timed "$run/b" cp "$corpus" "$run/copy.txt"
      done
      report "new" "cp" 2
      echo "           peak memory / input: $(awk -v p="$(median "$run/peak" 1)" 'BEGIN { printf "%.2f", p / 100 }') (goal <= 0.25)"
      ;;
    existing)
      "$prog" -q -f -o "$run/page.htm" "$corpus"
      cp "$run/page.htm" "$run/copy.htm"
      for ((i = 0; i < pairs; i++)); do
        timed "$run/a" "$prog" -q -f -o "$run/page.htm" "$corpus"
        timed "$run/b" dd if="$run/page.htm" of="$run/copy.htm" bs=1M conv=fsync status=none
      done
      report "existing" "dd conv=fsync" 1.1
      ;;
    batch)
      mkdir -p "$run/batch"
      cp "$texts"/*.txt "$run/batch/"
      for ((i = 0; i < pairs; i++)); do
        rm -f "$run"/batch/*.htm
        rm -rf "$run/copy"
        # shellcheck disable=SC2016  # expanded by the inner shell
        timed "$run/a" bash -c 'exec "$0" -q -f "$@"' "$prog" "$run"/batch/*.txt
        timed "$run/b" cp -r "$texts" "$run/copy"
      done
      report "batch" "cp -r" 3
      ;;
    each)
      mkdir -p "$run/each"
      cp "$texts"/t0[01][0-9][0-9].txt "$run/each/"
      n=$(find "$run/each" -name '*.txt' | wc -l)
      for ((i = 0; i < pairs; i++)); do
        rm -f "$run"/each/*.htm "$run"/each/*.html
        # shellcheck disable=SC2016  # expanded by the inner shell
        timed "$run/a" bash -c 'for f; do "$0" -q "$f" || exit; done' "$prog" "$run"/each/*.txt
        # shellcheck disable=SC2016
        timed "$run/b" bash -c 'for f; do cmark "$f" > "${f%.txt}.html" || exit; done' x \
          "$run"/each/*.txt
      done
      report "each ($n)" "cmark" 0.8
      ;;
    *)
      echo "no case '$c' (new, existing, batch, each)" >&2
      exit 2
      ;;
  esac
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
