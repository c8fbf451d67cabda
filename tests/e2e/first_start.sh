#!/usr/bin/env bash
# first_start.sh LEAFPRESS OUT: the installed window as a new user meets it, on a private X server.
# Run as that user, with a fresh home. It checks that:
#  - started with no arguments, the window proposes the sample and "Конвертировать" converts it
#    into a page this user owns;
#  - with LeafPress made the default for text/plain, TEXT starts another editor with the text,
#    not a second LeafPress.
# Screenshots and the program's output go to OUT.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/xsession.sh
. "$here/xsession.sh"
leafpress=$1 out=$2
readonly CONVERT_BUTTON=(420 130) VIEWER_BUTTON=(368 240)
trap xs_stop EXIT
fail() { xs_shot "$out/failed.png" 2>/dev/null; echo "first start: $*" >&2; exit 1; }
data=${XDG_DATA_HOME:-$HOME/.local/share}

xs_start '#3a6ea5' || fail "no X server with a window manager"

# The first start: nothing but the program and a home.
lp_start "$leafpress" "$out/first-start.log" || fail "the main window did not appear"
sample=$data/leafpress/Convert.txt
xs_poll 10 test -f "$sample" || fail "the sample was not copied to $sample"
xs_wait_still 10 || true
xs_shot "$out/first-start.png"
xs_click "${CONVERT_BUTTON[@]}"
box=$(xs_wait_window 'Done$' 30) ||
  fail "no 'Done' message after converting the proposed sample (see failed.png)"
xs_shot "$out/converted.png"
xs_answer "$box" || fail "the 'Done' message did not close on Return"
page=${sample%.txt}.htm
[ -O "$page" ] || fail "no page $page owned by $(id -un)"
grep -q '<a href=' "$page" || fail "the page of the sample has no links"
echo "first start: the proposed sample converted to $page"
kill "$LP_PID"
wait "$LP_PID" 2>/dev/null
LP_PID=""

# LeafPress as the desktop's text/plain application, and another editor that records its
# arguments, registered as the desktop registers applications.
mkdir -p "$HOME/bin" "$data/applications"
cat >"$HOME/bin/fake-editor" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" >"$HOME/editor-args.tmp" && mv "$HOME/editor-args.tmp" "$HOME/editor-args"
SCRIPT
chmod +x "$HOME/bin/fake-editor"
printf '[Desktop Entry]\nType=Application\nName=Fake editor\nExec=%s %%F\nMimeType=text/plain;\n' \
  "$HOME/bin/fake-editor" >"$data/applications/fake-editor.desktop"
update-desktop-database "$data/applications"
xdg-mime default org.leafpress.LeafPress.desktop text/plain
default=$(xdg-mime query default text/plain)
[ "$default" = org.leafpress.LeafPress.desktop ] || fail "xdg-mime names $default, not LeafPress"

lp_start "$leafpress" "$out/text-button.log" || fail "the main window did not appear again"
xs_click "${VIEWER_BUTTON[@]}"
xs_poll 20 test -f "$HOME/editor-args" || fail "TEXT started no other editor"
[ "$(cat "$HOME/editor-args")" = "$sample" ] ||
  fail "the editor was given '$(cat "$HOME/editor-args")', not $sample"
sleep 1
running=$(pgrep -c -u "$(id -u)" -x leafpress)
[ "$running" = 1 ] || fail "$running LeafPress programs run after TEXT"
echo "first start: with LeafPress the default for text/plain, TEXT started the other editor"
