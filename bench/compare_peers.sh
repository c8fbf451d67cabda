#!/usr/bin/env bash
# Times leafpress-convert beside cp and other text-to-HTML converters on the same corpora of real
# text (100 MB and 10 MB), best of three warm runs each, and prints wall time and peak memory with
# their ratios to cp and to leafpress-convert.
# Usage: bench/compare_peers.sh [path/to/leafpress-convert] [work folder]
#   PEERS_SLOW_LIMIT  seconds a peer may take on 100 MB (estimated from 10 MB) before it is run on
#                     the 10 MB corpus alone (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prog=$(realpath -m "${1:-$root/build/release/leafpress-convert}")
work=${2:-/var/tmp/lpbench}
limit=${PEERS_SLOW_LIMIT:-60}
[ -x "$prog" ] || { echo "no program at $prog (build it first)" >&2; exit 2; }
mkdir -p "$work"

need=()
command -v cmark-gfm >/dev/null || need+=(cmark-gfm)
command -v markdown >/dev/null || need+=(discount)
command -v txt2html >/dev/null || need+=(txt2html)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
fi

"$root/bench/make_corpus.sh" "$work/corpus100.txt" 100
"$root/bench/make_corpus.sh" "$work/corpus10.txt" 10
out=$work/peer-out
trap 'rm -f "$out"' EXIT

# The commands, each given IN and OUT as $1 and $2.
names=(cp leafpress-convert "cmark-gfm -e autolink" "markdown (discount)" txt2html)
cmds=(
  'exec cp "$1" "$2"'
  'exec "$LP" --force -o "$2" "$1"'
  'exec cmark-gfm -e autolink "$1" > "$2"'
  'exec markdown "$1" > "$2"'
  'exec txt2html "$1" > "$2"'
)
export LP=$prog

# run CMD IN: "seconds peak_kb" of one run, or "fail STATUS" when the command failed.
run() {
  local start end m st=0
  rm -f "$out"
  start=$(date +%s%N)
  m=$(/usr/bin/time -f %M sh -c "$1" _ "$2" "$out" 2>&1 >/dev/null) || st=$?
  end=$(date +%s%N)
  if [ "$st" -ne 0 ]; then
    echo "fail $(grep -o 'signal [0-9]*' <<<"$m" || echo "exit $st")"
    return
  fi
  awk -v t=$(( (end - start) / 1000 )) -v m="$(tail -1 <<<"$m")" 'BEGIN { printf "%.3f %d\n", t / 1e6, m }'
}
# best CMD IN: the best time of three and the largest peak; a failure ends the tries.
best() {
  local bt="" bm=0 t m
  for _ in 1 2 3; do
    read -r t m < <(run "$1" "$2")
    if [ "$t" = fail ]; then echo "fail ${m// /_}"; return; fi
    if [ -z "$bt" ] || awk -v a="$t" -v b="$bt" 'BEGIN { exit !(a < b) }'; then bt=$t; fi
    [ "$m" -gt "$bm" ] && bm=$m
  done
  echo "$bt $bm"
}

declare -A T M
for corpus in 10 100; do
  cat "$work/corpus$corpus.txt" > /dev/null  # warm
  for i in "${!names[@]}"; do
    if [ "$corpus" = 100 ] && [ "$i" -gt 1 ]; then
      # A peer whose 10 MB run says 100 MB would take too long stays on 10 MB.
      if [ "${T[10,$i]}" = fail ] ||
         awk -v t="${T[10,$i]}" -v l="$limit" 'BEGIN { exit !(t * 10 > l) }'; then continue; fi
    fi
    read -r t m < <(best "${cmds[$i]}" "$work/corpus$corpus.txt")
    T[$corpus,$i]=$t
    M[$corpus,$i]=$m
  done
done

echo "Real text (package copyright files and changelogs); best of 3 warm runs; peak = max RSS."
for corpus in 100 10; do
  echo
  echo "$corpus MB corpus"
  printf '| %-22s | %9s | %9s | %11s | %10s | %11s | %10s |\n' Command "Wall (s)" "Peak (MB)" "Time / cp" "Time / LP" "Peak / cp" "Peak / LP"
  printf '|%s|%s|%s|%s|%s|%s|%s|\n' ------------------------ ----------- ----------- ------------- ------------ ------------- ------------
  for i in "${!names[@]}"; do
    if [ -z "${T[$corpus,$i]:-}" ]; then
      printf '| %-22s | %-69s |\n' "${names[$i]}" "not run: 10 MB took $(printf %s "${T[10,$i]}") s"; continue
    fi
    if [ "${T[$corpus,$i]}" = fail ]; then
      printf '| %-22s | %-69s |\n' "${names[$i]}" "FAILED: ${M[$corpus,$i]//_/ }"; continue
    fi
    awk -v n="${names[$i]}" -v t="${T[$corpus,$i]}" -v m="${M[$corpus,$i]}" \
        -v ct="${T[$corpus,0]}" -v cm="${M[$corpus,0]}" -v lt="${T[$corpus,1]}" -v lm="${M[$corpus,1]}" \
      'BEGIN { printf "| %-22s | %9.3f | %9.1f | %10.1fx | %9.2fx | %10.1fx | %9.2fx |\n", n, t, m / 1024, t / ct, t / lt, m / cm, m / lm }'
  done
done
