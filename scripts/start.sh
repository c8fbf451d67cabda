#!/usr/bin/env bash
# Builds the two programs and starts the window; without a display, converts the bundled sample
# instead. scripts/test.sh builds the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Only what the two programs need: no tests, benchmarks or manual pages.
scripts/deps.sh run
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLEAFPRESS_BENCH=OFF \
  -DLEAFPRESS_MAN=OFF
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/leafpress ]; then
  exec build/release/leafpress
fi
cat >&2 <<MSG
No display found (DISPLAY is not set), so the window cannot open here. Either:
  - run scripts/start.sh from a terminal of your desktop session, or over 'ssh -X';
  - look at the window on a virtual display: scripts/look.sh -o /tmp/leafpress-look SOURCE [DEST]
    converts SOURCE in the window and saves two screenshots there;
  - convert without the window: build/release/leafpress-convert --help
MSG
build/release/leafpress-convert --force build/release/Convert.txt
echo "Converted the bundled sample with the command-line converter: $root/build/release/Convert.htm"
