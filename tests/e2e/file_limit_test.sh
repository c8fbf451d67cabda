#!/usr/bin/env bash
# The window under a file size limit (ulimit -f) saving a page that does not fit: the window
# stays, says why, and the old page is kept with nothing left beside it.
#
# file_limit_test.sh LEAFPRESS DATA_DIR
set -uo pipefail

leafpress=$1 data=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/lp-limit.XXXXXX")
trap 'xs_stop; rm -rf "$work"' EXIT

fail() {
  printf 'FAIL: %s\n' "$*"
  xdotool search --all --onlyvisible --pid "$LP_PID" --name . getwindowname %@ 2>/dev/null
  exit 1
}
# Running, not merely unreaped.
alive() { ps -o stat= -p "$LP_PID" 2>/dev/null | grep -qv Z; }

readonly SOURCE_EDIT=(180 38) DEST_EDIT=(180 84) CONVERT_BUTTON=(420 130)

# 1.4 MB of text, whose page cannot fit under a 256 KiB limit.
mkdir "$work/Documents"
cp "$data/letter.txt" "$work/Documents/notes.txt"
for _ in $(seq 12); do
  cat "$work/Documents/notes.txt" "$work/Documents/notes.txt" >"$work/twice" &&
    mv "$work/twice" "$work/Documents/notes.txt"
done
printf 'old page\n' >"$work/Documents/notes.htm"
# The program runs under the limit (the same process, so the window search by pid holds).
printf '#!/bin/sh\nulimit -f 512\nexec "%s"\n' "$leafpress" >"$work/limited"
chmod +x "$work/limited"

xs_start '#10E070' || fail "no X server with a window manager"
lp_start "$work/limited" "$work/leafpress.log" || fail "the main window did not appear"
xs_type_into "${SOURCE_EDIT[@]}" "$work/Documents/notes.txt"
xs_type_into "${DEST_EDIT[@]}" "$work/Documents/notes.htm"
xs_click "${CONVERT_BUTTON[@]}"
box=$(xs_wait_window 'Error$' 15) || fail "no question about the existing page"
xs_answer "$box" || fail "the question did not take Return"

# The next box must be the failure (an error box bears the program's title), from a window
# still there.
if ! box=$(xs_wait_window 'LEAFPRESS' 30); then
  alive || fail "the window ended ($(wait "$LP_PID"; echo "status $?"))"
  fail "no box telling the save failed"
fi
[ -n "${E2E_ARTIFACTS:-}" ] && xs_shot "$E2E_ARTIFACTS/file-limit.png"
xs_find_window 'Done$' >/dev/null && fail "the run says Done"
[ "$(cat "$work/Documents/notes.htm")" = "old page" ] || fail "the old page was not kept"
left=$(find "$work/Documents" -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "$work/Documents/notes.htm $work/Documents/notes.txt " ] || fail "left in the folder: $left"
xs_answer "$box" || fail "the failure box did not close on Return"
sleep 0.5
alive || fail "the window ended after the failure"
echo "ok: the window stays, says why, and keeps the old page"
