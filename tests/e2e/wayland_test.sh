#!/usr/bin/env bash
# End-to-end test of the window program inside a Wayland session: weston, nested in a private X
# server, with the program on Wayland itself or on weston's Xwayland. Driven with xdotool as a
# person would: the outline, a conversion and its coloured preview, F1 help and the About box
# opened above the window and whole, "_" and restoring, "X".
#
# wayland_test.sh LEAFPRESS MAIN_BMP DATA_DIR wayland|xwayland [SCALE]
# Screenshots and logs go to $E2E_ARTIFACTS (default: ./e2e-artifacts).
set -uo pipefail

leafpress=$1 picture=$2 data=$3 platform=$4 scale=${5:-1}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wlsession.sh
. "$here/wlsession.sh"
# shellcheck source=checks.sh
. "$here/checks.sh"

art=${E2E_ARTIFACTS:-$PWD/e2e-artifacts}
rm -rf "$art" && mkdir -p "$art"
work=$(mktemp -d "${TMPDIR:-/tmp}/lp-e2e.XXXXXX")
background='#10E070'  # not in the picture, so it can only be the desktop showing through
LP_PID=""
LP_LOG=$work/leafpress.log
MAIN=""   # the main window: its xdg_toplevel on Wayland, its X window on Xwayland
WX=0 WY=0 # its top-left corner on the screen, in screen pixels

cleanup() {
  kill "$watchdog" 2>/dev/null
  [ -n "$LP_PID" ] && kill "$LP_PID" 2>/dev/null
  [ -n "$WL_DIR" ] && cp "$WL_DIR"/*.log "$art/" 2>/dev/null
  cp "$LP_LOG" "$art/" 2>/dev/null
  wl_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
budget=${E2E_BUDGET:-200}
( trap 'kill "$s" 2>/dev/null; exit 0' TERM; sleep "$budget" & s=$!; wait "$s"; kill -USR1 $$ ) &
watchdog=$!
trap 'fail "out of time: the whole test may take $budget s"; exit 1' USR1

STEP=start
failed=()
started=$SECONDS
log() { printf '[%3ds] %s\n' $((SECONDS - started)) "$*"; }
fail() {
  log "FAIL [$STEP]: $*"
  wl_shot "$art/fail-$STEP.png" 2>/dev/null && log "  screenshot: $art/fail-$STEP.png"
  failed+=("$STEP")
  return 1
}
run_step() { STEP=$1; log "step $1"; "step_$1"; }

# Window coordinates (x y, in the window's own pixels) of the controls the test uses.
readonly SOURCE_EDIT=(180 38) CONVERT_BUTTON=(420 130) ABOUT_BUTTON=(420 175)
readonly MINIMISE_BUTTON=(429 240) CLOSE_BUTTON=(465 240) UP_ARROW=(340 144) PREVIEW_SPOT=(170 180)
readonly PREVIEW_RECT=(305 105 16 128)
# The picture's opaque part starts this far into the window.
readonly PICTURE_OFFSET=(4 6)

# The screen point of a window point.
at() { echo $((WX + $1 * scale)) $((WY + $2 * scale)); }
click() { local p; read -ra p < <(at "$1" "$2"); wl_click "${p[@]}"; }

# --- the program's windows, as the platform names them ---------------------------------------

# Lines of the protocol log so far: what happens after a mark is what an action brought.
mark() { wc -l <"$LP_LOG"; }

if [ "$platform" = wayland ]; then
  # The xdg_toplevel most recently titled to match REGEX after line MARK.
  find_window() {
    tail -n +"$(($2 + 1))" "$LP_LOG" | grep -aE "xdg_toplevel@[0-9]+\.set_title\(\"$1\"\)" |
      tail -n1 | sed -n 's/.*-> \(xdg_toplevel@[0-9]*\)\.set_title.*/\1/p' | grep .
  }
  parent_of_is_main() {
    tail -n +"$(($2 + 1))" "$LP_LOG" | grep -aqF "$1.set_parent($MAIN)"
  }
  window_gone() { tail -n +"$(($2 + 1))" "$LP_LOG" | grep -aqF "$1.destroy()"; }
else
  find_window() {
    DISPLAY=$WL_X11 xdotool search --all --onlyvisible --pid "$LP_PID" --name "$1" 2>/dev/null |
      grep -vx "${MAIN:-none}" | head -n1 | grep .
  }
  parent_of_is_main() {
    local owner
    owner=$(DISPLAY=$WL_X11 xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$owner" ] && (($(printf '%d' "$owner") == MAIN))
  }
  window_gone() { ! DISPLAY=$WL_X11 xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
fi

# wait_window REGEX MARK SECS: prints the window once it is there.
wait_window() {
  local deadline=$((SECONDS + $3)) id
  while ((SECONDS < deadline)); do
    if id=$(find_window "$1" "$2"); then echo "$id"; return 0; fi
    kill -0 "$LP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The screen as it is once two screenshots a moment apart agree (up to SECS).
still_shot() {
  local out=$1 deadline=$((SECONDS + ${2:-10}))
  wl_shot "$out"
  while ((SECONDS < deadline)); do
    sleep 0.3
    wl_shot "$out.next.png"
    if [ "$(count_diff "$out" "$out.next.png")" = 0 ]; then rm -f "$out.next.png"; return 0; fi
    mv "$out.next.png" "$out"
  done
  rm -f "$out.next.png"
  return 1
}

# Where the window is. On Xwayland, as the X server has it (weston's windows are where they are
# on the screen); on Wayland, which tells no program where its windows are, the screenshot's only
# thing other than the desktop is its picture.
locate_main() {
  local shot=$work/locate.png box w h x y info
  if [ "$platform" = xwayland ]; then
    still_shot "$shot" 10 || return 1
    info=$(DISPLAY=$WL_X11 xwininfo -id "$MAIN" 2>/dev/null) || return 1
    WX=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    WY=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    [ -n "$WX" ] && [ -n "$WY" ]
    return
  fi
  wl_park_pointer
  still_shot "$shot" 10 || return 1
  box=$(convert "$shot" -fuzz 0 -trim -format '%wx%h%X%Y' info:) || return 1
  IFS='x+' read -r w h x y <<<"$box"
  ((w == 477 * scale && h == 282 * scale)) || { log "  the screen shows ${box} besides the desktop"; return 1; }
  WX=$((x - PICTURE_OFFSET[0] * scale)) WY=$((y - PICTURE_OFFSET[1] * scale))
}

# weston shades what lies under an X window it does not frame.
shading=$([ "$platform" = xwayland ] && echo shaded)
window_mismatch() { outline_mismatch "$1" "$background" "$work" "$shading"; }

crop_main() {
  convert "$1" -crop "$((495 * scale))x$((320 * scale))+$WX+$WY" +repage "$2"
}

# --- steps ---------------------------------------------------------------------------------------

step_start() {
  wl_start "$background" "$scale" "$([ "$platform" = xwayland ] && echo xwayland)" ||
    { fail "no weston"; return 1; }
  log "  weston at scale $scale on $DISPLAY${WL_X11:+, Xwayland $WL_X11}"
  if [ "$platform" = wayland ]; then
    WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland "$leafpress" >"$LP_LOG" 2>&1 &
  else
    DISPLAY=$WL_X11 QT_QPA_PLATFORM=xcb "$leafpress" >"$LP_LOG" 2>&1 &
  fi
  LP_PID=$!
  MAIN=$(wait_window '\|  LEAFPRESS \|' 0 30) || { fail "the main window did not appear"; return 1; }
  [ "$platform" = xwayland ] && MAIN=$((MAIN))
  local deadline=$((SECONDS + 20))
  until locate_main; do
    ((SECONDS < deadline)) || { fail "the main window is not on the screen"; return 1; }
  done
  log "  main window $MAIN at $WX,$WY"
}

step_identity() {
  if [ "$platform" = wayland ]; then
    grep -aqF "$MAIN.set_app_id(\"org.leafpress.LeafPress\")" "$LP_LOG" ||
      fail "the application id is not the desktop entry's"
    # The caption flight has no window of its own here.
    local toplevels
    toplevels=$(grep -ac 'get_toplevel' "$LP_LOG")
    ((toplevels == 1)) || fail "$toplevels top-level windows at the start, not the main window alone"
  else
    DISPLAY=$WL_X11 xprop -id "$MAIN" WM_CLASS | grep -qF '"org.leafpress.LeafPress"' ||
      fail "the window class is not the desktop entry's"
  fi
}

step_outline() {
  make_masks "$picture" "$work" "$scale" || { fail "no masks from $picture"; return 1; }
  wl_shot "$work/shot.png"
  crop_main "$work/shot.png" "$work/crop.png"
  local outline bare
  read -r outline bare < <(window_mismatch "$work/crop.png")
  cp "$work/shot.png" "$art/start.png"
  if [ "${outline:-x}" != 0 ] || [ "${bare:-x}" != 0 ]; then
    cp "$work/outline-diff.png" "$work/picture-diff.png" "$art/" 2>/dev/null
    fail "outline: ${outline:-?} pixels on the wrong side of the outline, ${bare:-?} background" \
      "pixels not showing the picture (see outline-diff.png, picture-diff.png)"
  fi
}

step_convert() {
  cp "$data/letter.txt" "$work/letter.txt"
  click "${SOURCE_EDIT[@]}"
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 8 --clearmodifiers -- "$work/letter.txt"
  local m box
  m=$(mark)
  click "${CONVERT_BUTTON[@]}"
  box=$(wait_window '.*Done' "$m" 30) || { fail "no 'Done' message"; return 1; }
  wl_poll 5 parent_of_is_main "$box" "$m" || fail "the 'Done' message is not the window's own"
  sleep 0.5
  xdotool key --clearmodifiers Return
  wl_poll 10 window_gone "$box" "$m" || { fail "the 'Done' message did not close on Return"; return 1; }
  cmp -s "$work/letter.htm" "$data/letter.htm" || fail "the page differs from $data/letter.htm"
}

step_preview() {
  local p
  read -ra p < <(at "${UP_ARROW[@]}")
  wl_pointer_to "${p[@]}"
  xdotool click --repeat 40 --delay 20 1
  wl_park_pointer
  local deadline=$((SECONDS + 10)) blue red green
  local r=("${PREVIEW_RECT[@]}")
  while :; do
    wl_shot "$work/shot.png"
    crop_main "$work/shot.png" "$work/crop.png"
    convert "$work/crop.png" -crop "$((r[0] * scale))x$((r[1] * scale))+$((r[2] * scale))+$((r[3] * scale))" \
      +repage "$work/preview.png"
    read -r blue red green < <(preview_colours "$work/preview.png")
    ((blue >= 20 && red >= 20 && green >= 20)) && break
    if ((SECONDS >= deadline)); then
      cp "$work/preview.png" "$art/preview.png"
      fail "preview colours: text (blue) $blue, markup (red) $red, values (green) $green pixels"
      return 1
    fi
    sleep 0.2
  done
  log "  preview pixels: text $blue, markup $red, values $green"
  cp "$work/shot.png" "$art/converted.png"
}

# open_checked NAME REGEX ACTION...: opens a window by ACTION, checks that it is the main window's
# and shows its button whole; leaves its id in OPENED and its rectangle in OPENED_AT.
OPENED="" OPENED_AT=""
open_checked() {
  local name=$1 regex=$2 m
  shift 2
  still_shot "$work/before.png" 10
  m=$(mark)
  "$@"
  OPENED=$(wait_window "$regex" "$m" 15) || { fail "no $name window"; return 1; }
  wl_poll 5 parent_of_is_main "$OPENED" "$m" || fail "the $name window is not the main window's own"
  still_shot "$work/after.png" 10
  cp "$work/after.png" "$art/$name.png"
  OPENED_AT=$(new_window "$work/before.png" "$work/after.png" "$work/$name-window.png") ||
    { fail "the $name window does not show"; return 1; }
  log "  $name window $OPENED at $OPENED_AT"
  whole_button "$work/$name-window.png" $((60 * scale)) $((15 * scale)) ||
    { cp "$work/$name-window.png" "$art/"; fail "the $name window's button is cut"; }
}

press_f1() { xdotool key --clearmodifiers F1; }

# The main window takes the keyboard: a click into the preview, which moves nothing. (A press
# on the background starts the compositor's move, which weston's Xwayland ends without
# activating the window.)
activate_main() {
  click "${PREVIEW_SPOT[@]}"
  sleep 0.3
}

step_help() {
  local m
  activate_main
  open_checked help 'Справка  / Help the program' press_f1 || return 1
  m=$(mark)
  xdotool key --clearmodifiers Return
  wl_poll 10 window_gone "$OPENED" "$m" || fail "the help window did not close on Return"
}

step_about() {
  local m
  open_checked about 'О программе.*' click "${ABOUT_BUTTON[@]}" || return 1
  m=$(mark)
  xdotool key --clearmodifiers Return
  wl_poll 10 window_gone "$OPENED" "$m" || fail "the About box did not close on Return"
}

# Drags a window (its rectangle WxH+X+Y) by its title bar to the top or the bottom of the screen,
# whichever lies farther from the main window: wholly clear of it.
drag_clear_of_main() {
  local w h x y to from i
  IFS='x+' read -r w h x y <<<"$1"
  from=$((y + 10 * scale))
  if ((WY + 160 * scale >= 384 * scale)); then to=$((10 * scale)); else to=$(((768 - 10) * scale - h)); fi
  wl_pointer_to $((x + w / 3)) "$from"
  xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((x + w / 3)) $((from + (to - from) * i / 8))
    sleep 0.05
  done
  xdotool mouseup 1
  wl_park_pointer
}

# The main window shows at its place, its outline and picture as at the start (up to SECS); with
# "overlapped", another window may cover a part of it, though not most of it.
main_shown() {
  local deadline=$((SECONDS + $1)) overlapped=${2:-} outline bare
  while :; do
    wl_shot "$work/shot.png"
    crop_main "$work/shot.png" "$work/crop.png"
    read -r outline bare < <(window_mismatch "$work/crop.png")
    [ "$outline" = 0 ] && [ "$bare" = 0 ] && return 0
    [ -n "$overlapped" ] && ((outline < 5000 * scale * scale)) && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.3
  done
}

step_minimise() {
  activate_main
  open_checked help 'Справка  / Help the program' press_f1 || return 1
  local help=$OPENED m
  drag_clear_of_main "$OPENED_AT"
  main_shown 5 || { fail "the help window could not be moved off the main window"; return 1; }
  m=$(mark)
  click "${MINIMISE_BUTTON[@]}"
  gone_from_screen() {
    wl_shot "$work/shot.png"
    [ "$(convert "$work/shot.png" -fuzz 0 -trim -format '%w' info: 2>/dev/null)" = 1 ]
  }
  wl_poll 10 gone_from_screen || { fail "'_' left windows on the screen"; return 1; }
  log "  minimised"
  [ "$platform" = xwayland ] || grep -aqF "$MAIN.set_minimized()" "$LP_LOG" ||
    fail "'_' did not minimise the main window"
  # Back through weston's window switcher, as a person without a task bar would.
  m=$(mark)
  xdotool keydown super key Tab
  sleep 0.3
  xdotool keyup super
  # The help window comes back where the compositor puts it, over the main window maybe.
  main_shown 15 overlapped || { fail "the main window did not come back"; return 1; }
  log "  the main window is back"
  local back
  if [ "$platform" = wayland ]; then
    back=$(wait_window 'Справка  / Help the program' "$m" 10) || { fail "the help window did not come back"; return 1; }
  else
    wl_poll 10 eval '! window_gone "$help" 0' || { fail "the help window did not come back"; return 1; }
  fi
  wl_shot "$art/restored.png"
}

# weston's X window manager minimises no X window: the program takes "_" back, and the help window
# it hid shows again.
step_minimise_declined() {
  # weston hands the keyboard back a moment after the last help window closed: a click before
  # that leaves F1 unheard.
  sleep 1
  activate_main
  open_checked help 'Справка  / Help the program' press_f1 || return 1
  local help=$OPENED
  click "${MINIMISE_BUTTON[@]}"
  wl_poll 5 window_gone "$help" 0 || { fail "'_' did not hide the help window"; return 1; }
  wl_poll 10 eval '! window_gone "$help" 0' || { fail "the help window did not come back"; return 1; }
  main_shown 10 overlapped || fail "the main window does not show after '_'"
}

step_close() {
  click "${CLOSE_BUTTON[@]}"
  if ! wl_poll 20 wl_gone "$LP_PID"; then
    fail "the program still runs 20 s after 'X' was clicked"
    return 1
  fi
  local status=0
  wait "$LP_PID" || status=$?
  LP_PID=""
  ((status == 0)) || fail "the program ended with status $status"
}

run_step start || exit 1
steps=(identity outline convert preview help about minimise close)
[ "$platform" = xwayland ] && steps=(identity outline convert preview help minimise_declined about close)
for s in "${steps[@]}"; do
  run_step "$s"
done

log "finished in $((SECONDS - started)) s; artifacts in $art"
if ((${#failed[@]})); then
  log "FAILED steps: ${failed[*]}"
  exit 1
fi
log "all steps passed"
