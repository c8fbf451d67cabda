#!/usr/bin/env bash
# Whole-process comparison of 20 MB inputs made to stress link marking (dense addresses, runs that
# make a search rescan its text) against 20 MB of ordinary text, each run in turn with the
# ordinary one (A B A B ...), so that a ratio holds while the machine's speed drifts. Given two
# programs (an older build first, say), each input is run with both in the same turn.
# Usage: bench/dense_vs_text.sh [-n PAIRS] [-o PAGE] [PROGRAM...]
#   PAIRS  runs of each input and of the ordinary text (default 7)
#   PAGE   where pages go (default a file in the work folder; /dev/null leaves out the writing)
#   LP_BENCH_WORK  folder for the inputs, kept between runs (default a new one under /var/tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pairs=7
page=
while getopts n:o: opt; do
  case $opt in
    n) pairs=$OPTARG ;;
    o) page=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- "$root/build/release/leafpress-convert"
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
for p in "$@"; do bench_needs "$p"; done
work=${LP_BENCH_WORK:-$(mktemp -d /var/tmp/lpdense.XXXXXX)}
mkdir -p "$work"
page=${page:-$work/page.htm}
trap 'rm -f "$work/page.htm"' EXIT

small=$((20 * 1024 * 1024))
"$root/bench/make_corpus.sh" "$work/ordinary.txt" 20
make_input() {  # name python-expression-of-the-bytes (n is the size)
  [ -s "$work/$1.txt" ] || python3 -c "import random, sys; rng = random.Random(1); n=$small
sys.stdout.buffer.write(($2)[:n])" > "$work/$1.txt"
}
make_input dense_links "b'x@y.z www.q.r/s?t=u#v ' * (n // 21 + 1)"
make_input letters "b'a' * (n - 5) + b' @x.y'"
make_input www_dots "b'www.' + b'a.' * (n // 2)"
make_input www_repeated "b'www.' * (n // 4)"
make_input www_query_repeated "b'www.a.b?' * (n // 8)"
make_input query "b'http://example.com/p?' + b'a=b&' * (n // 4)"
make_input slashes "b'http://example.com' + b'/' * 1000000 + b'?' + b'a=b&' * (n // 4)"
make_input endless_path "b'http://a.b' + b'/c' * (n // 2)"
make_input query_name "b'www.a.b?' + b'x' * n"
make_input at_signs "b'a@' * (n // 2)"
make_input mail_repeated "b'x@a.b.c@' * (n // 8)"
make_input dots "b'a.' * (n // 2)"
make_input bytes "rng.randbytes(n).replace(b'\\0', b'\\1')"
make_input nuls "bytes(n)"
inputs=(dense_links letters www_dots www_repeated www_query_repeated query slashes endless_path
  query_name at_signs mail_repeated dots bytes nuls)

cat "$work"/*.txt > /dev/null  # warm the page cache
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$pairs" "$page" "$work" "$#" "$@" "${inputs[@]}" <<'EOF'
import os, statistics, sys, time

pairs, page, work, nprog = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
progs, inputs = sys.argv[5:5 + nprog], sys.argv[5 + nprog:]

def run(prog, name):
    """Wall and CPU seconds of one whole conversion."""
    t0 = time.perf_counter()
    pid = os.spawnv(os.P_NOWAIT, prog, [prog, "-f", "-q", "-o", page, f"{work}/{name}.txt"])
    _, status, use = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{prog} failed on {name}")
    return wall, use.ru_utime + use.ru_stime

print(f"20 MB inputs against 20 MB of ordinary text, {pairs} pairs each, in turn; "
      "median of the pairs' ratios (target <= 3)")
for p, prog in enumerate(progs):
    print(f"[{p + 1}] {prog}")
head = f"  {'input':<20}" + "".join(f"  [{p + 1}] wall s  cpu s  wall x  cpu x" for p in range(nprog))
print(head)
for name in inputs:
    row = f"  {name:<20}"
    for prog in progs:
        ratios, cpus, walls, times = [], [], [], []
        for _ in range(pairs + 1):  # the first pair warms up and is not counted
            base = run(prog, "ordinary")
            this = run(prog, name)
            times.append((base, this))
        for base, this in times[1:]:
            walls.append(this[0] / base[0])
            cpus.append(this[1] / base[1] if base[1] > 0 else float("nan"))
        wall = statistics.median(t[1][0] for t in times[1:])
        cpu = statistics.median(t[1][1] for t in times[1:])
        row += f"  {wall:11.3f} {cpu:6.3f} {statistics.median(walls):7.2f} {statistics.median(cpus):6.2f}"
    print(row, flush=True)
base = [run(progs[0], "ordinary") for _ in range(pairs)]
print(f"  {'ordinary (alone)':<20}  {statistics.median(b[0] for b in base):11.3f} "
      f"{statistics.median(b[1] for b in base):6.3f}")
EOF
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(inputs kept in $work)"
