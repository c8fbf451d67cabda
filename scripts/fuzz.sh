#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   which targets (default: all that were built)
#   FUZZ_BUILD     build folder (default build/fuzz)
# Exits non-zero when a target finds a crash, a leak, a timeout or a mismatch; the input that
# did it is kept in $FUZZ_BUILD/artifacts/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build/fuzz}
all="fuzz_line_breaks fuzz_hyperlinks fuzz_rtf_reader fuzz_markup_colors"

missing=()
command -v clang++ >/dev/null || missing+=(clang)
[ -n "$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] || missing+=(libclang-rt-dev)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLEAFPRESS_FUZZ=ON -DLEAFPRESS_BENCH=OFF -DLEAFPRESS_MAN=OFF >/dev/null
targets=${FUZZ_TARGETS:-}
if [ -z "$targets" ]; then
  known=$(ninja -C "$build" -t targets all 2>/dev/null || true)
  for t in $all; do
    if grep -q "^$t:" <<<"$known"; then targets+=" $t"; fi
  done
fi
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

failed=()
for t in $targets; do
  name=${t#fuzz_}
  seeds=fuzz/corpus/$name
  work=$build/corpus/$name     # what the run learns stays out of the repository
  art=$build/artifacts/$name
  mkdir -p "$work" "$art"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$art/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  echo "== $t: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/$t" "${args[@]}" "$work" "$seeds" >"$build/$t.log" 2>&1; then
    echo "!! $t failed; log: $build/$t.log; inputs: $art/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*differs|.*: )' "$build/$t.log" | head -20 || true
    failed+=("$t")
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/$t.log" | tail -1 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: no findings"
