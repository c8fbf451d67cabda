#!/usr/bin/env bash
# parallel_recipe.sh CONVERTER: the README's recipe for converting an archive on several
# machines, run with the local machine as its one host over a small folder. Every page must be
# the one the converter writes here, and a file that fails must be named, with a failing status.
set -euo pipefail
converter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/archive/letters/2009"
ln -s "$converter" "$work/bin/leafpress-convert"
export PATH="$work/bin:$PATH"

cd "$work/archive"
printf 'Mail ann@example.org\n\nor see www.example.com.\n' >notes.txt
printf 'A line of its own.\r\n\r\nhttp://example.org/a?b=c#d\r\n' >'letters/to bob.txt'
printf '\xcf\xf0\xe8\xe2\xe5\xf2 www.example.ru\n' >letters/2009/old.txt
printf 'never converted\n' >broken.txt
mkdir broken.htm # its page cannot be written
sources=(notes.txt 'letters/to bob.txt' letters/2009/old.txt)
for s in "${sources[@]}"; do leafpress-convert -o - "$s" >"$work/${s//\//_}.expected"; done

sshlogin=:
# The recipe, as the README gives it.
set +e
# shellcheck disable=SC1083  # {} and {.} are parallel's, not the shell's
find . -type f -name '*.txt' -print0 |
  parallel -0 --will-cite -S "$sshlogin" \
    --transferfile {} --return {.}.htm --cleanup \
    leafpress-convert -f -- {} 2>"$work/err"
status=$?
set -e

fail=0
for s in "${sources[@]}"; do
  page=${s%.txt}.htm
  if ! cmp -s "$page" "$work/${s//\//_}.expected"; then
    echo "FAIL: $page is not the page leafpress-convert writes here" >&2
    fail=1
  fi
done
if [ "$status" -eq 0 ]; then
  echo "FAIL: the run ended with status 0 though broken.txt failed" >&2
  fail=1
fi
if ! grep -qx 'leafpress-convert: ./broken.htm: Is a directory' "$work/err"; then
  echo "FAIL: the failure was not named; standard error held:" >&2
  cat "$work/err" >&2
  fail=1
fi
# Nothing but the sources and their pages.
left=$(find . -type f ! -name '*.txt' ! -name '*.htm' | sort)
if [ -n "$left" ]; then
  echo "FAIL: left behind: $left" >&2
  fail=1
fi
exit "$fail"
