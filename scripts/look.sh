#!/usr/bin/env bash
# look.sh [-b BUILD_DIR] [-o OUT_DIR] SOURCE [DEST]
# Builds the window program, starts it on a private X server (Xvfb + openbox, no display
# needed), types SOURCE (and DEST, if given) into its two path fields, and saves two pictures
# of the window to OUT_DIR (default: docs/): window-before.png with the paths typed in, and
# window-after.png once the conversion has finished. The parts of the window that its outline
# cuts away are transparent in the pictures. An existing DEST is overwritten.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,8s/^# \{0,1\}//p' "$0"; exit "${1:-2}"; }

build=$root/build/release
out=$root/docs
while getopts 'b:o:h' opt; do
  case $opt in
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    h) usage 0 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
(($# == 1 || $# == 2)) || usage
source_path=$(realpath -- "$1")
dest_path=""
(($# == 2)) && dest_path=$(realpath -m -- "$2")
# Where the page goes: DEST, or SOURCE with the extension .htm, as the program derives it.
page=$dest_path
if [ -z "$page" ]; then
  page=$source_path
  name=${page##*/}
  [[ $name == *.* ]] && page=${page%.*}
  page+=.htm
fi
[ -f "$source_path" ] || { echo "look.sh: no such file: $1" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target leafpress >/dev/null

# shellcheck source=../tests/e2e/xsession.sh
. "$root/tests/e2e/xsession.sh"
root_colour='#10E070'  # made transparent in the pictures
log=$(mktemp "${TMPDIR:-/tmp}/leafpress-look.XXXXXX")
trap 'xs_stop; rm -f "$log" "$log".png' EXIT
trap 'exit 130' INT TERM

die() {
  echo "look.sh: $*" >&2
  [ -s "$log" ] && { echo "--- program output:" >&2; cat "$log" >&2; }
  exit 1
}

# The window's picture (487 x 306) with the desktop around its outline made transparent.
save_window() {
  xs_geometry "$LP_WID"
  xs_shot "$log.png"
  convert "$log.png" -crop "487x306+$WX+$WY" +repage -fuzz 0 -transparent "$root_colour" "$1"
  echo "saved $1"
}

xs_start "$root_colour" || die "could not start Xvfb with openbox"
lp_start "$build/leafpress" "$log" || die "the window did not appear"
xs_type_into 180 38 "$source_path"
xs_type_into 180 84 "$dest_path"
# On to the read-only preview, which shows no blinking caret.
xdotool key --clearmodifiers Tab
xs_wait_still 10 || die "the window did not settle"
save_window "$out/window-before.png"

xs_click 420 130  # "Конвертировать"
deadline=$((SECONDS + 120)) asked=0
while :; do
  if box=$(xs_find_window 'Done$'); then
    xs_answer "$box" || die "the 'Done' message did not close"
    break
  elif box=$(xs_find_window 'Error$'); then
    # The overwrite question, once; any other box so captioned reports a failure.
    if ((asked)) || [ ! -e "$page" ]; then
      xs_shot "$out/look-error.png"
      die "the program reported an error (see $out/look-error.png)"
    fi
    asked=1
    xs_answer "$box" || die "the overwrite question did not close"
  elif box=$(xs_find_window 'LEAFPRESS \|$'); then
    xs_shot "$out/look-error.png"
    die "the program reported a failure (see $out/look-error.png)"
  fi
  ((SECONDS < deadline)) || die "the conversion did not finish within 120 s"
  kill -0 "$LP_PID" 2>/dev/null || die "the program ended during the conversion"
  sleep 0.1
done
xs_wait_still 10 || die "the window did not settle"
save_window "$out/window-after.png"
