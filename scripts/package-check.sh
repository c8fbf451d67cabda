#!/usr/bin/env bash
# package-check.sh [BUILD_DIR]: builds the Debian package with cpack, checks it with lintian
# (any error or warning fails), installs it with apt-get, runs both programs from /usr/bin,
# has a new user (made here, and removed) start the window and convert the proposed sample and
# open the text in another editor while LeafPress is the default one, validates the desktop
# entry, the AppStream metadata and the manual pages as installed, and removes the package
# again. BUILD_DIR (default build/package) is configured and built first; an existing build
# tree keeps its own options. LP_CHECK_USER names the new user (default leafpress-check);
# LP_CHECK_SHOTS, a folder to keep its screenshots in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/package}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# Waits for another apt-get to finish instead of failing at once.
apt_wait=(-o DPkg::Lock::Timeout=300)
"$root/scripts/deps.sh" package

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/leafpress_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/leafpress_*.deb)
echo "== $deb"
dpkg-deb -f "$deb" Package Version Maintainer Depends

# Informational tags are shown too; each is fixed or overridden in data/lintian-overrides.
# (lintian warns that it runs as root, where CI runs it.)
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'root privileges' >&2) ||
  { echo "package-check: lintian found errors or warnings" >&2; exit 1; }
echo "lintian: no errors or warnings"

work=$(mktemp -d "${TMPDIR:-/tmp}/leafpress-package.XXXXXX")
installed=0
user=${LP_CHECK_USER:-leafpress-check}
made_user=0
cleanup() {
  if ((installed)); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" remove -y -qq leafpress >/dev/null || true
  fi
  if ((made_user)); then "${sudo_cmd[@]}" userdel --remove "$user" 2>/dev/null || true; fi
  "${sudo_cmd[@]}" rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

# apt-get wants a path with a slash to take a file instead of a package name.
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq "$(realpath "$deb")" >/dev/null
installed=1

[ "$(command -v leafpress-convert)" = /usr/bin/leafpress-convert ] || fail "leafpress-convert is not in /usr/bin"
/usr/bin/leafpress-convert --version
# A conversion by the installed program, of the installed sample.
cp /usr/share/leafpress/Convert.txt "$work/notes.txt"
/usr/bin/leafpress-convert "$work/notes.txt"
grep -q '<a href=' "$work/notes.htm" || fail "the converted page has no links"
echo "converted the installed sample: $(wc -c <"$work/notes.htm") bytes"
# The window program answers these before it needs a display.
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/leafpress --version
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/leafpress --help >/dev/null
# The installed window starts with a file and is still up after a few seconds.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/leafpress "$work/notes.txt" >"$work/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/window.log" >&2; fail "the window program ended with status $status"; }
echo "the window started with a file and stayed up"

# A new user's first start, on a private X server: the window as installed, with no arguments.
id "$user" >/dev/null 2>&1 && fail "the user $user exists already; name another in LP_CHECK_USER"
"${sudo_cmd[@]}" useradd --create-home --shell /bin/bash "$user"
made_user=1
home=$(getent passwd "$user" | cut -d: -f6)
# The scripts and the output where the user can reach them, wherever this tree is.
mkdir -m 755 "$work/first-start" "$work/first-start/out"
cp tests/e2e/first_start.sh tests/e2e/xsession.sh "$work/first-start/"
"${sudo_cmd[@]}" chown "$user" "$work/first-start/out"
chmod 755 "$work"
status=0
"${sudo_cmd[@]}" runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  bash "$work/first-start/first_start.sh" /usr/bin/leafpress "$work/first-start/out" || status=$?
if [ -n "${LP_CHECK_SHOTS:-}" ]; then
  mkdir -p "$LP_CHECK_SHOTS" && cp "$work/first-start/out"/* "$LP_CHECK_SHOTS/"
fi
((status == 0)) || { cat "$work/first-start/out"/*.log >&2 2>/dev/null; fail "the new user's first start failed"; }

desktop-file-validate /usr/share/applications/org.leafpress.LeafPress.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.leafpress.LeafPress.metainfo.xml
for icon in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
  [ -s "/usr/share/icons/hicolor/$icon/apps/org.leafpress.LeafPress.png" ] || fail "no $icon icon"
done
for page in leafpress leafpress-convert; do
  file=$(ls /usr/share/man/man1/"$page".1*)
  # groff's warnings (bad requests, lines it cannot fit) fail the check.
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man -l $file failed"
  [ -z "$out" ] || fail "man -l $file: $out"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" | grep -q 'EXIT STATUS' || fail "$page(1) has no exit status"
  echo "rendered $file"
done

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" remove -y -qq leafpress >/dev/null
installed=0
[ ! -e /usr/bin/leafpress-convert ] || fail "leafpress-convert is still installed after removal"
echo "package-check: the package builds, installs, works and is removed"
