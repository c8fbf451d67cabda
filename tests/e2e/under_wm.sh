#!/usr/bin/env bash
# under_wm.sh RUNS PROGRAM [ARGS...]: runs a Qt Test program RUNS times on a private X server
# with a window manager (Xvfb + openbox), where windows get real frames; fails when any run does.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xsession.sh
source "$here/xsession.sh"

runs=$1
shift
trap xs_stop EXIT
xs_start '#404040' || exit 1
failed=0
export LP_EXPECT_FRAMES=1  # the tests wait for the window manager to frame their windows
for ((i = 1; i <= runs; i++)); do
  log=$XS_DIR/run$i.log
  if ! QT_QPA_PLATFORM=xcb timeout 120 "$@" >"$log" 2>&1; then
    failed=$((failed + 1))
    echo "run $i of $runs failed:"
    grep -E '^(FAIL|   Loc|   Actual|   Expected)|Totals' "$log" || tail -n 20 "$log"
  fi
done
echo "$((runs - failed)) of $runs runs passed on $DISPLAY with openbox"
((failed == 0))
