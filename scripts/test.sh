#!/usr/bin/env bash
# Builds and runs every test: a Release build, then an ASan+UBSan build; then the engine and
# command-line tests in a ThreadSanitizer build (clang).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DLEAFPRESS_BENCH=ON \
  -DLEAFPRESS_MAN=ON
ctest --test-dir build/release --output-on-failure -j2
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DLEAFPRESS_SANITIZE=ON -DLEAFPRESS_BENCH=OFF \
  -DLEAFPRESS_MAN=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j2 -LE 'nosan|e2e'
# The engine's and the converter's threads under ThreadSanitizer: no window, so no Qt to build.
scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DLEAFPRESS_TSAN=ON -DLEAFPRESS_GUI=OFF -DLEAFPRESS_BENCH=OFF -DLEAFPRESS_MAN=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j2 -LE 'nosan|e2e'
