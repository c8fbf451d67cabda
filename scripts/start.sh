#!/usr/bin/env bash
# Builds LeafPress and starts the window; without a display, converts the bundled sample instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/leafpress ]; then
  exec build/release/leafpress
fi
echo "No display found (DISPLAY is not set): the window needs an X or Wayland session." >&2
echo "Run this script from a desktop terminal, or under a virtual display: xvfb-run -a scripts/start.sh" >&2
build/release/leafpress-convert --force build/release/Convert.txt
echo "Converted the sample with the command-line converter: $root/build/release/Convert.htm"
