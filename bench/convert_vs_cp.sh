#!/usr/bin/env bash
# Whole-process comparison of leafpress-convert against cp on 100 MB of real text, and of the
# inputs made to stress a search against ordinary text of the same size.
# Usage: bench/convert_vs_cp.sh [path/to/leafpress-convert] [work folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prog=${1:-$root/build/release/leafpress-convert}
work=${2:-$(mktemp -d /var/tmp/lpbench.XXXXXX)}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_needs "$prog"
mkdir -p "$work"
trap 'rm -f "$work"/*.htm "$work"/copy.txt' EXIT

size=$((100 * 1024 * 1024))
corpus=$work/corpus.txt
"$root/bench/make_corpus.sh" "$corpus" 100

# best_of3 CMD...: prints "seconds peak_kb", the best time of three and the largest peak.
best_of3() {
  local best="" peak=0 t m start end
  for _ in 1 2 3; do
    rm -f "$work"/out.htm "$work"/copy.txt
    start=$(date +%s%N)
    m=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    [ -z "$best" ] || [ "$t" -lt "$best" ] && best=$t
    [ "$m" -gt "$peak" ] && peak=$m
  done
  awk -v t="$best" -v m="$peak" 'BEGIN { printf "%.3f %d\n", t / 1e6, m }'
}

cat "$corpus" > /dev/null  # warm the page cache
read -r cp_t cp_m < <(best_of3 cp "$corpus" "$work/copy.txt")
read -r lp_t lp_m < <(best_of3 "$prog" --force -o "$work/out.htm" "$corpus")
in_kb=$(( size / 1024 ))
echo "100 MB of package copyright files and changelogs ($(grep -o -E 'www\.|https?://|ftp://' "$corpus" | wc -l) web and $(grep -o '@' "$corpus" | wc -l) @ signs):"
printf '  %-22s %8s s  peak %7d KB\n' cp "$cp_t" "$cp_m" leafpress-convert "$lp_t" "$lp_m"
awk -v a="$lp_t" -v b="$cp_t" -v m="$lp_m" -v i="$in_kb" \
  'BEGIN { printf "  time: %.2fx cp (target <= 2)   peak memory: %.2fx the input (target <= 0.25)\n", a / b, m / i }'

# 20 MB inputs made to stress a search, against 20 MB of the ordinary text.
small=$((20 * 1024 * 1024))
make_input() {  # name python-expression-of-the-text
  [ -s "$work/$1.txt" ] || python3 -c "import sys; n=$small; sys.stdout.write(($2)[:n])" > "$work/$1.txt"
}
head -c "$small" "$corpus" > "$work/ordinary.txt"
make_input letters "'a' * (n - 5) + ' @x.y'"
make_input www_dots "'www.' + 'a.' * (n // 2)"
make_input query "'http://example.com/p?' + 'a=b&' * (n // 4)"
make_input slashes "'http://example.com' + '/' * 1000000 + '?' + 'a=b&' * (n // 4)"
make_input at_signs "'a@' * (n // 2)"
make_input dots "'a.' * (n // 2)"
make_input dense_links "'x@y.z www.q.r/s?t=u#v ' * (n // 21 + 1)"
read -r base_t base_m < <(best_of3 "$prog" --force -o "$work/out.htm" "$work/ordinary.txt")
echo "20 MB inputs (best of 3; ratio to ordinary text, target <= 3):"
printf '  %-10s %8s s  peak %7d KB\n' ordinary "$base_t" "$base_m"
for name in dense_links letters www_dots query slashes at_signs dots; do
  read -r t m < <(best_of3 "$prog" --force -o "$work/out.htm" "$work/$name.txt")
  awk -v n="$name" -v t="$t" -v m="$m" -v b="$base_t" \
    'BEGIN { printf "  %-10s %8s s  peak %7d KB  %.2fx\n", n, t, m, t / b }'
done
echo "(inputs kept in $work)"
