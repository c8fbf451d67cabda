#!/usr/bin/env bash
# End-to-end test of the window program on a real X server (Xvfb + openbox), driven with xdotool
# as a person would: outline, typing both paths, converting over an existing page, the page on
# disk, the coloured preview, a drag over it putting its text in the PRIMARY selection, F1 help,
# dragging the window, tapping its background and closing it.
#
# window_test.sh LEAFPRESS LEAFPRESS_CONVERT MAIN_BMP DATA_DIR
# Screenshots and logs go to $E2E_ARTIFACTS (default: ./e2e-artifacts).
set -uo pipefail

leafpress=$1 converter=$2 picture=$3 data=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xsession.sh
. "$here/xsession.sh"
# shellcheck source=checks.sh
. "$here/checks.sh"
# shellcheck source=steps.sh
. "$here/steps.sh"

art=${E2E_ARTIFACTS:-$PWD/e2e-artifacts}
rm -rf "$art" && mkdir -p "$art"
work=$(mktemp -d "${TMPDIR:-/tmp}/lp-e2e.XXXXXX")
root_colour='#10E070'  # not in the picture, so it can only be the desktop showing through
steps_shot() { xs_shot "$1"; }

cleanup() {
  steps_stop_budget
  xs_stop_kept "$art"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
steps_budget "${E2E_BUDGET:-200}"

# Window coordinates (x y) of the controls the test uses.
readonly SOURCE_EDIT=(180 38) DEST_EDIT=(180 84) CONVERT_BUTTON=(420 130) CLOSE_BUTTON=(465 240)
readonly PREVIEW_RECT=305x105+16+128
# A spot of bare background between the two arrow pictures.
readonly DRAG_SPOT=(340 172) DRAG_BY=(120 80)
readonly UP_ARROW=(340 144)
# A drag over the preview: from the start of its first line to the middle of its second.
readonly PREVIEW_SELECT=(22 134 200 148)

# Compares a screenshot's window rectangle with the masks; prints the two mismatch counts.
window_mismatch() {
  xs_geometry "$LP_WID" || return 1
  xs_crop "$1" "$work/crop.png"
  outline_mismatch "$work/crop.png" "$root_colour" "$work"
}

step_start() {
  xs_start_kept "$root_colour" "$art" || { fail "no X server with a window manager"; return 1; }
  log "  X server $DISPLAY"
  lp_start "$leafpress" "$art/leafpress.log" || { fail "the main window did not appear"; return 1; }
  log "  main window $LP_WID at $WX,$WY"
}

step_outline() {
  make_masks "$picture" "$work" || { fail "no masks from $picture"; return 1; }
  # The window paints after it maps; poll until it shows its picture (or time runs out).
  local deadline=$((SECONDS + 15)) outline picture
  while :; do
    xs_shot "$work/shot.png"
    read -r outline picture < <(window_mismatch "$work/shot.png")
    [ "${outline:-x}" = 0 ] && [ "${picture:-x}" = 0 ] && break
    if ((SECONDS >= deadline)); then
      cp "$work/outline-diff.png" "$art/outline-diff.png" 2>/dev/null
      cp "$work/picture-diff.png" "$art/picture-diff.png" 2>/dev/null
      fail "outline: ${outline:-?} pixels on the wrong side of the outline, ${picture:-?} background pixels" \
        "not showing the picture (see outline-diff.png, picture-diff.png)"
      return 1
    fi
    sleep 0.2
  done
  cp "$work/shot.png" "$art/start.png"
}

step_paths() {
  cp "$data/letter.txt" "$work/letter.txt"
  printf 'stale page\r\n' >"$work/letter.htm"
  xs_type_into "${SOURCE_EDIT[@]}" "$work/letter.txt"
  xs_type_into "${DEST_EDIT[@]}" "$work/letter.htm"
  xs_shot "$art/paths.png"
}

step_overwrite_question() {
  xs_click "${CONVERT_BUTTON[@]}"
  local box
  box=$(xs_wait_window 'Error$' 15) || { fail "no question about the existing page"; return 1; }
  if [ "$(cat "$work/letter.htm")" != $'stale page\r' ]; then
    fail "the page was touched before the question was answered"
  fi
  xs_shot "$art/question.png"
  xs_answer "$box" || { fail "the question did not take Return (Yes)"; return 1; }
}

step_done_message() {
  local box
  box=$(xs_wait_window 'Done$' 30) || {
    fail "no 'Done' message (a box captioned 'Error' here would mean the source path was refused)"
    return 1
  }
  xs_shot "$art/done.png"
  xs_answer "$box" || { fail "the 'Done' message did not close on Return"; return 1; }
}

step_page() {
  local ok=0
  "$converter" -o - "$work/letter.txt" >"$work/expected.htm" 2>"$art/convert.log" || { fail "leafpress-convert -o - failed"; ok=1; }
  if ! cmp "$work/letter.htm" "$work/expected.htm"; then
    fail "the window's page differs from leafpress-convert's"; ok=1
  fi
  if ! cmp "$work/letter.htm" "$data/letter.htm"; then
    fail "the window's page differs from the expected page $data/letter.htm"; ok=1
  fi
  cp "$work/letter.htm" "$art/letter.htm"
  return $ok
}

step_preview() {
  # The colouring leaves the end of the page in view; the up arrow brings its head, whose meta
  # line holds quoted values.
  xs_geometry "$LP_WID"
  xs_pointer_to $((WX + UP_ARROW[0])) $((WY + UP_ARROW[1]))
  xdotool click --repeat 40 --delay 20 1
  local deadline=$((SECONDS + 10)) blue red green
  while :; do
    xs_shot "$work/shot.png"
    xs_geometry "$LP_WID"
    xs_crop "$work/shot.png" "$work/crop.png"
    convert "$work/crop.png" -crop "$PREVIEW_RECT" +repage "$work/preview.png"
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

# A drag over the preview's head selects text, and the selection becomes the X PRIMARY selection,
# which a middle click pastes elsewhere.
step_primary() {
  local page selected
  page=$(iconv -f windows-1251 -t utf-8 "$work/letter.htm" | tr -d '\r')
  xs_geometry "$LP_WID"
  xs_pointer_to $((WX + PREVIEW_SELECT[0])) $((WY + PREVIEW_SELECT[1]))
  xdotool mousedown 1
  xs_pointer_to $((WX + PREVIEW_SELECT[2] / 2)) $((WY + PREVIEW_SELECT[3]))
  xs_pointer_to $((WX + PREVIEW_SELECT[2])) $((WY + PREVIEW_SELECT[3]))
  xdotool mouseup 1
  primary_is_page() {
    selected=$(timeout 5 xclip -o -selection primary 2>/dev/null) &&
      ((${#selected} >= 10)) && [[ "$page" == *"$selected"* ]]
  }
  if ! xs_poll 5 primary_is_page; then
    fail "after a drag over the preview the PRIMARY selection holds '${selected:-}', not a part of the page"
    return 1
  fi
  log "  PRIMARY: ${selected//$'\n'/\\n}"
}

step_help() {
  timeout 10 xdotool windowactivate --sync "$LP_WID" 2>/dev/null
  xs_poll 5 xs_is_active "$LP_WID" || { fail "the main window does not take the keyboard"; return 1; }
  xdotool key --clearmodifiers F1
  local help
  help=$(xs_wait_window 'Help the program$' 10) || { fail "F1 opened no help window"; return 1; }
  xs_shot "$art/help.png"
  # Its frame offers a close box alone: openbox lists what the frame's buttons may do.
  local allowed
  allowed=$(xprop -id "$help" _NET_WM_ALLOWED_ACTIONS)
  if [[ $allowed != *_NET_WM_ACTION_CLOSE* || $allowed == *MINIMIZE* || $allowed == *MAXIMIZE* ]]; then
    fail "the help window's frame offers more than closing: $allowed"
  fi
  # Its default button closes it, so the rest of the window is free again.
  xs_answer "$help" || { fail "the help window did not close on Return"; return 1; }
}

step_drag() {
  xs_geometry "$LP_WID"
  local x0=$WX y0=$WY sx=$((WX + DRAG_SPOT[0])) sy=$((WY + DRAG_SPOT[1])) i
  xs_pointer_to "$sx" "$sy"
  xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xs_pointer_to $((sx + DRAG_BY[0] * i / 10)) $((sy + DRAG_BY[1] * i / 10))
    sleep 0.03
  done
  xdotool mouseup 1
  moved() { xs_geometry "$LP_WID" && ((WX == x0 + DRAG_BY[0] && WY == y0 + DRAG_BY[1])); }
  if ! xs_poll 5 moved; then
    fail "dragging the background from $x0,$y0 by ${DRAG_BY[*]} left the window at $WX,$WY"
    return 1
  fi
  log "  moved from $x0,$y0 to $WX,$WY"
  xs_shot "$art/moved.png"
}

# A press and release with no time between (a touchpad tap) on the background, a few times:
# afterwards the window stays put while the pointer moves on.
step_tap() {
  local i x0 y0
  for i in 1 2 3 4 5 6; do
    xs_geometry "$LP_WID"
    x0=$WX y0=$WY
    xs_pointer_to $((WX + DRAG_SPOT[0])) $((WY + DRAG_SPOT[1]))
    xdotool mousedown 1 mouseup 1
    sleep 0.2
    xs_pointer_to $((WX + DRAG_SPOT[0] + 60)) $((WY + DRAG_SPOT[1] + 40))
    sleep 0.3
    xs_geometry "$LP_WID"
    if ((WX != x0 || WY != y0)); then
      fail "tap $i on the background left the window following the pointer: $x0,$y0 -> $WX,$WY"
      xdotool click 1  # lets it go, for the steps after
      return 1
    fi
  done
}

step_close() {
  xs_geometry "$LP_WID"
  xs_click "${CLOSE_BUTTON[@]}"
  if ! xs_poll 20 xs_gone "$LP_PID"; then
    fail "the program still runs 20 s after 'X' was clicked"
    return 1
  fi
  local status=0
  wait "$LP_PID" || status=$?
  LP_PID=""
  ((status == 0)) || { fail "the program ended with status $status"; return 1; }
}

run_step start || exit 1
for s in outline paths overwrite_question done_message page preview primary help drag tap close; do
  run_step "$s"
done

steps_result
