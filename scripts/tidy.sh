#!/usr/bin/env bash
# tidy.sh [BUILD]: runs clang-tidy (checks in .clang-tidy) over the sources under src/, with the
# compile commands of a build tree (default build/tidy, configured here). Fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/tidy}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DBUILD_TESTING=OFF -DLEAFPRESS_BENCH=OFF -DLEAFPRESS_MAN=OFF >/dev/null
# moc's output must exist for the sources that include it; nothing is compiled.
cmake --build "$build" --target lpresources_autogen lpplatform_autogen lpcontrols_autogen \
  lppreview_autogen lpapp_autogen >/dev/null
mapfile -t files < <(git ls-files 'src/*.cpp')
# Two files per clang-tidy process, as many processes as cores; xargs fails if any finds anything.
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet
