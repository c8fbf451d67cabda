# shellcheck shell=bash
# Shared by the Wayland end-to-end test and scripts/look.sh (sourced, not run): weston nested in
# a private X server (its X11 back end, so that xdotool drives it and ImageMagick photographs it),
# optionally with its Xwayland, and the window program on it. Everything started here is stopped
# by wl_stop.

WL_DIR=""
WL_PIDS=()
WL_SCALE=1
WL_X11=""      # weston's Xwayland display, when it runs one
WL_OUTER=""    # the private X server that weston draws into

wl_log() { printf '%s\n' "$*" >&2; }

wl_poll() {
  local secs=$1; shift
  local deadline=$((SECONDS + secs))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# wl_start BACKGROUND SCALE [xwayland]: Xvfb of 1024x768 logical pixels times SCALE, weston on it
# at that scale with a plain BACKGROUND (#RRGGBB) and no panel. Exports DISPLAY (the Xvfb, for
# xdotool and import), XDG_RUNTIME_DIR and WAYLAND_DISPLAY; with "xwayland", WL_X11 names the X
# display weston serves to X11 programs.
wl_start() {
  local background=${1#\#} scale=$2 xwayland=${3:-}
  WL_SCALE=$scale
  WL_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lp-wl.XXXXXX")
  chmod 700 "$WL_DIR"
  # A strip right of weston's output: see wl_pointer_to.
  Xvfb -displayfd 5 -nolisten tcp -noreset -screen 0 $((1024 * scale + 8))x$((768 * scale))x24 \
    5>"$WL_DIR/display" >"$WL_DIR/xvfb.log" 2>&1 &
  WL_PIDS+=($!)
  wl_poll 20 test -s "$WL_DIR/display" || { wl_log "Xvfb did not start"; cat "$WL_DIR/xvfb.log" >&2; return 1; }
  WL_OUTER=:$(tr -d '\n' <"$WL_DIR/display")
  export DISPLAY=$WL_OUTER
  unset XAUTHORITY
  cat >"$WL_DIR/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff$background
panel-position=none
INI
  local extra=()
  [ "$xwayland" = xwayland ] && extra+=(--xwayland)
  # The X11 back end takes the output's size in logical pixels and multiplies it by the scale.
  XDG_RUNTIME_DIR=$WL_DIR weston --config="$WL_DIR/weston.ini" --backend=x11-backend.so \
    --width=1024 --height=768 --scale="$scale" --socket=wl-test \
    --use-pixman --idle-time=0 "${extra[@]}" >"$WL_DIR/weston.log" 2>&1 &
  WL_PIDS+=($!)
  wl_poll 20 test -S "$WL_DIR/wl-test" || { wl_log "weston did not start:"; cat "$WL_DIR/weston.log" >&2; return 1; }
  export XDG_RUNTIME_DIR=$WL_DIR WAYLAND_DISPLAY=wl-test
  if [ "$xwayland" = xwayland ]; then
    wl_poll 20 grep -q 'xserver listening on display' "$WL_DIR/weston.log" ||
      { wl_log "weston started no Xwayland:"; cat "$WL_DIR/weston.log" >&2; return 1; }
    WL_X11=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$WL_DIR/weston.log" | head -n1)
  fi
  # Drawn when weston has painted its background (its output is the only window on the server).
  wl_poll 20 wl_background_shown "#$background" || { wl_log "weston shows no #$background"; return 1; }
  wl_park_pointer
}

wl_background_shown() {
  local shown
  shown=$(import -window root -crop "1x1+10+$((384 * WL_SCALE))" +repage -depth 8 -format '#%[hex:p{0,0}]' info: 2>/dev/null)
  [ "${shown^^}" = "${1^^}" ]
}

# weston's X11 back end follows the pointer by its moves within weston's window, and takes its
# place as it is only when the pointer enters the window: leaving the window first (into a strip
# beside it) puts it where it is asked to go. weston draws it into its picture where it was last:
# parked in the bottom-right corner, which the screenshots leave out.
wl_leave() {
  xdotool mousemove --sync $((1024 * WL_SCALE + 4)) $((768 * WL_SCALE - 1)) 2>/dev/null
}

wl_park_pointer() {
  wl_leave && xdotool mousemove --sync $((1024 * WL_SCALE - 1)) $((768 * WL_SCALE - 1))
}

wl_pointer_to() {
  wl_leave
  xdotool mousemove --sync "$1" "$2"
}

# wl_click X Y: a left click at a point of the screen (pixels).
wl_click() {
  wl_pointer_to "$1" "$2" && xdotool click 1 && wl_park_pointer
}

wl_stop() {
  local i pid
  for ((i = ${#WL_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${WL_PIDS[i]}
    kill "$pid" 2>/dev/null || continue
    wl_poll 5 wl_gone "$pid" || kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  WL_PIDS=()
  [ -n "$WL_DIR" ] && rm -rf "$WL_DIR"
  WL_DIR=""
}

wl_gone() { ! kill -0 "$1" 2>/dev/null; }

# The picture of weston's output.
wl_shot() { import -window root -crop "$((1024 * WL_SCALE - 8))x$((768 * WL_SCALE - 8))+0+0" +repage "$1"; }
