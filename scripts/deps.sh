#!/usr/bin/env bash
# deps.sh [GROUP...]: installs the Debian packages of the named groups, only those missing.
#   run      building and running the two programs (the window also needs Qt's translations,
#            for its own texts in Russian, and a sans with Arial's metrics, for its captions)
#   test     the tests, benchmarks, fuzzers, manual pages and the format check
#   package  building, installing and checking the Debian package (lintian, and a new user's
#            first start on a private X server)
#   tools    the picture generator (LEAFPRESS_TOOLS)
# Without a GROUP: all of them.
set -euo pipefail
declare -A group=(
  [run]="build-essential cmake ninja-build pkg-config
         libre2-dev qt6-base-dev libgl-dev libxcb1-dev xdg-utils
         qt6-translations-l10n fonts-liberation"
  [test]="libpcre2-dev libgtest-dev libbenchmark-dev help2man
          clang libclang-rt-14-dev clang-format clang-tidy
          xvfb xauth openbox xdotool x11-utils imagemagick xclip weston qt6-wayland xwayland
          dbus-daemon at-spi2-core python3-pyatspi
          acl parallel cmark"
  [package]="help2man dpkg-dev file desktop-file-utils appstream man-db lintian
             xdg-utils xvfb xauth openbox xdotool x11-utils imagemagick"
  [tools]="qt6-svg-dev"
)
(($#)) || set -- run test package tools
pkgs=()
for g in "$@"; do
  [ -n "${group[$g]+set}" ] || { echo "deps.sh: no group '$g'" >&2; exit 2; }
  # shellcheck disable=SC2206  # the names are split on blanks
  pkgs+=(${group[$g]})
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
