#!/usr/bin/env bash
# Sourced by the benchmark scripts.
# bench_needs PROG: stops unless PROG is built; installs /usr/bin/time (Debian's time) if missing.
bench_needs() {
  [ -x "$1" ] || { echo "no program at $1 (build it first)" >&2; exit 2; }
  if [ ! -x /usr/bin/time ]; then
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq time >/dev/null
  fi
}
