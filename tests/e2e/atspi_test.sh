#!/usr/bin/env bash
# The window read over AT-SPI, as a screen reader reads it: a private X server with a window
# manager, the accessibility bus, and atspi_check.py reading the tree and converting through it.
# Runs itself under a D-Bus session of its own.
#
# atspi_test.sh LEAFPRESS DATA_DIR
# The tree as read and the logs go to $E2E_ARTIFACTS (default: ./e2e-artifacts).
set -uo pipefail

if [ -z "${LP_ATSPI_SESSION:-}" ]; then
  LP_ATSPI_SESSION=1 exec dbus-run-session -- "$BASH" "$0" "$@"
fi

leafpress=$1 data=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xsession.sh
. "$here/xsession.sh"

art=${E2E_ARTIFACTS:-$PWD/e2e-artifacts}
rm -rf "$art" && mkdir -p "$art"
work=$(mktemp -d "${TMPDIR:-/tmp}/lp-atspi.XXXXXX")

cleanup() {
  xs_stop_kept "$art"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

xs_start_kept '#10E070' "$art" || { echo "FAIL: no X server with a window manager" >&2; exit 1; }
# The accessibility bus; the registry comes up on the first call to it.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$XS_DIR/at-spi.log" 2>&1 &
XS_PIDS+=($!)

cp "$data/letter.txt" "$work/notes.txt"
# pyatspi is Debian's: the system's Python, whatever else is on the PATH.
timeout 180 /usr/bin/python3 "$here/atspi_check.py" "$leafpress" "$work/notes.txt" "$art/tree.txt"
