#!/usr/bin/env bash
# Makes a corpus of real text: the package copyright files and changelogs under /usr/share/doc,
# repeated to the size asked. An existing file of exactly that size is kept.
# Usage: bench/make_corpus.sh OUT SIZE_MB
set -euo pipefail
out=${1:?usage: make_corpus.sh OUT SIZE_MB}
size=$(( ${2:?usage: make_corpus.sh OUT SIZE_MB} * 1024 * 1024 ))
[ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -eq "$size" ] && exit 0

base=$(mktemp "${out}.base.XXXXXX")
trap 'rm -f "$base" "$out.tmp"' EXIT
cat /usr/share/doc/*/copyright >> "$base" 2>/dev/null || true
for f in /usr/share/doc/*/changelog*.gz; do zcat "$f" >> "$base" 2>/dev/null || true; done
[ -s "$base" ] || { echo "no text under /usr/share/doc" >&2; exit 2; }
# Addresses must not be rare; sprinkle some in if they are.
per_mb=$(( $(grep -o -E 'www\.|https?://|@' "$base" | wc -l) * 1048576 / $(stat -c %s "$base") ))
if [ "$per_mb" -lt 500 ]; then
  awk 'NR % 40 == 0 { $0 = $0 " see www.example.org/docs/a.html or write to ann@example.org" } 1' \
    "$base" > "$base.x" && mv "$base.x" "$base"
fi
: > "$out.tmp"
# Doubling keeps the number of appends small for large sizes.
while [ "$(stat -c %s "$base")" -lt "$size" ]; do cat "$base" "$base" > "$base.x" && mv "$base.x" "$base"; done
head -c "$size" "$base" > "$out.tmp"
mv "$out.tmp" "$out"
