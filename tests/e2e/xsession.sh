# shellcheck shell=bash
# Shared by the end-to-end test and scripts/look.sh (sourced, not run): a private X server with
# a window manager, the window program on it, and the few moves a person makes with the mouse
# and keyboard. Everything started here is stopped by xs_stop.

XS_DIR=""
XS_PIDS=()
LP_PID=""
LP_WID=""
WX=0
WY=0

xs_log() { printf '%s\n' "$*" >&2; }

# Polls a command until it succeeds or SECS pass: xs_poll SECS CMD...
xs_poll() {
  local secs=$1; shift
  local deadline=$((SECONDS + secs))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# xs_start ROOT_COLOUR: Xvfb 1024x768x24 on a free display, the root painted ROOT_COLOUR,
# openbox managing it. Exports DISPLAY and XAUTHORITY.
xs_start() {
  local root_colour=$1
  XS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lp-xs.XXXXXX")
  local cookie
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  export XAUTHORITY=$XS_DIR/auth
  # The server takes every cookie in the file, whatever display it names.
  touch "$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
  # -displayfd lets the server pick a free display number and tell us which. -noreset: else the
  # server resets when its last client (the check below) leaves, and turns openbox away meanwhile.
  Xvfb -displayfd 5 -auth "$XAUTHORITY" -nolisten tcp -noreset -screen 0 1024x768x24 \
    5>"$XS_DIR/display" >"$XS_DIR/xvfb.log" 2>&1 &
  XS_PIDS+=($!)
  if ! xs_poll 20 test -s "$XS_DIR/display"; then
    xs_log "Xvfb did not start:"; cat "$XS_DIR/xvfb.log" >&2
    return 1
  fi
  DISPLAY=:$(tr -d '\n' <"$XS_DIR/display")
  export DISPLAY
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
  xs_poll 10 xdpyinfo >/dev/null 2>&1 || { xs_log "X server $DISPLAY does not answer"; return 1; }

  openbox --sm-disable >"$XS_DIR/openbox.log" 2>&1 &
  XS_PIDS+=($!)
  # A window manager announces itself on the root window.
  xs_poll 20 xs_wm_ready || { xs_log "openbox did not start:"; cat "$XS_DIR/openbox.log" >&2; return 1; }

  # After openbox, which clears the root window when it starts.
  xs_poll 10 xs_paint_root "$root_colour" || { xs_log "the root window is not $root_colour"; return 1; }
}

# xs_start_kept ROOT_COLOUR ART: xs_start, and once more if the server or the window manager did
# not come up; the first try's logs are kept in ART.
xs_start_kept() {
  xs_start "$1" && return 0
  for f in "$XS_DIR"/*.log; do cp "$f" "$2/first-try-${f##*/}"; done 2>/dev/null
  xs_stop
  xs_log "the X session did not start; trying once more"
  xs_start "$1"
}

# xs_stop_kept ART: xs_stop, the session's logs kept in ART.
xs_stop_kept() {
  [ -n "$XS_DIR" ] && cp "$XS_DIR"/*.log "$1/" 2>/dev/null
  xs_stop
}

# Paints the root window COLOUR (#RRGGBB) and tells whether it shows so.
xs_paint_root() {
  local shown
  # ImageMagick's display paints the root and leaves; its status is of no use here.
  display -window root -size 16x16 "xc:$1" >/dev/null 2>&1 || true
  shown=$(import -window root -crop 1x1+0+0 +repage -depth 8 -format '#%[hex:p{0,0}]' info: 2>/dev/null)
  [ "${shown^^}" = "${1^^}" ]
}

xs_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Stops the program, the window manager and the server, newest first.
xs_stop() {
  local i pid
  if [ -n "$LP_PID" ]; then XS_PIDS+=("$LP_PID"); LP_PID=""; fi
  for ((i = ${#XS_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${XS_PIDS[i]}
    kill "$pid" 2>/dev/null || continue
    xs_poll 5 xs_gone "$pid" || kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  XS_PIDS=()
  [ -n "$XS_DIR" ] && rm -rf "$XS_DIR"
  XS_DIR=""
}

xs_gone() { ! kill -0 "$1" 2>/dev/null; }

# lp_start PROGRAM LOG: starts the window program and waits for its main window (LP_WID).
lp_start() {
  local program=$1 log=$2
  QT_QPA_PLATFORM=xcb "$program" >"$log" 2>&1 &
  LP_PID=$!
  # The opening animation may show windows of its own: the main window is the one of its size.
  xs_poll 30 xs_main_window || { xs_log "no main window within 30 s"; return 1; }
  xs_geometry "$LP_WID"
}

# Visible windows of the program other than the main window whose title matches REGEX; prints
# the first one's id. (The main window bears the application title, as error boxes do.)
xs_find_window() {
  xdotool search --all --onlyvisible --pid "$LP_PID" --name "$1" 2>/dev/null |
    grep -vx "${LP_WID:-none}" | head -n1 | grep .
}

# xs_wait_window REGEX SECS: polls for such a window; prints its id.
xs_wait_window() {
  local regex=$1 secs=$2 deadline=$((SECONDS + $2)) wid
  while ((SECONDS < deadline)); do
    if wid=$(xs_find_window "$regex"); then echo "$wid"; return 0; fi
    kill -0 "$LP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Sets LP_WID to the visible 495 x 320 window titled "|  LEAFPRESS |", if there is one.
xs_main_window() {
  local wid info
  kill -0 "$LP_PID" 2>/dev/null || return 1
  for wid in $(xdotool search --all --onlyvisible --pid "$LP_PID" --name '^\|  LEAFPRESS \|$' 2>/dev/null); do
    info=$(xwininfo -id "$wid" 2>/dev/null) || continue
    if grep -q 'Width: 495$' <<<"$info" && grep -q 'Height: 320$' <<<"$info"; then
      LP_WID=$wid
      return 0
    fi
  done
  return 1
}

xs_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
xs_not_viewable() { ! xs_viewable "$1"; }

# Sets WX and WY to the window's position on the screen.
xs_geometry() {
  local info
  [ -n "$1" ] || return 1  # xwininfo without an id waits for a click
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  WX=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  WY=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  [ -n "$WX" ] && [ -n "$WY" ]
}

# Moves the pointer to a point of the screen and waits until it is there (xdotool's --sync
# alone would wait for good when the pointer is there already).
xs_pointer_to() {
  # shellcheck disable=SC2034  # all four are set by getmouselocation
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  ((X == $1 && Y == $2)) || timeout 10 xdotool mousemove --sync "$1" "$2"
}

# Clicks at a point of the main window (window coordinates).
xs_click() {
  xs_pointer_to $((WX + $1)) $((WY + $2)) && xdotool click 1
}

# Replaces the text of the edit at a point of the main window.
xs_type_into() {
  local x=$1 y=$2 text=$3
  xs_click "$x" "$y"
  xdotool key --clearmodifiers ctrl+a BackSpace
  [ -z "$text" ] || xdotool type --delay 8 --clearmodifiers -- "$text"
}

# Answers a box with Return after giving it the keyboard; waits until it has gone.
xs_answer() {
  local wid=$1
  timeout 10 xdotool windowactivate --sync "$wid" 2>/dev/null || true
  xs_poll 5 xs_is_active "$wid" || return 1
  xdotool key --clearmodifiers Return
  xs_poll 10 xs_not_viewable "$wid"
}

xs_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

xs_shot() { import -window root "$1"; }

# xs_crop SHOT OUT: the main window's rectangle (495 x 320) out of a screenshot.
xs_crop() {
  convert "$1" -crop "495x320+$WX+$WY" +repage "$2"
}

# Waits (up to SECS) until two screenshots of the main window a moment apart are the same.
xs_wait_still() {
  local secs=$1 deadline=$((SECONDS + $1)) a b
  a=$(mktemp "${TMPDIR:-/tmp}/lp-still.XXXXXX") b=$a.b
  xs_geometry "$LP_WID" && xs_shot "$a.png" && xs_crop "$a.png" "$a.png"
  while ((SECONDS < deadline)); do
    sleep 0.2
    xs_geometry "$LP_WID" && xs_shot "$b.png" && xs_crop "$b.png" "$b.png"
    if [ "$(compare -metric AE "$a.png" "$b.png" null: 2>&1)" = 0 ]; then
      rm -f "$a" "$a.png" "$b.png"
      return 0
    fi
    mv "$b.png" "$a.png"
  done
  rm -f "$a" "$a.png" "$b.png"
  return 1
}
