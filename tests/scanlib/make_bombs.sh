#!/usr/bin/env bash
# Decompression bombs made with Debian's tools, for the container tests (small) and the
# container benchmark (full size):
#   nested.zip  16 archives in each of 5 levels around one file of zeros (the shape of the
#               42-kilobyte "42.zip"; at full size the same 4.3 GB file, 4.5 PB in all)
#   zeros.xz, zeros.zst   one stream of zeros each
#
#   make_bombs.sh <out folder> [small|full]
set -euo pipefail
out=$(realpath -m "$1")
size=${2:-small}
case $size in
  small) zeros=$((16 << 20)) stream=$((256 << 20)) ;;
  full) zeros=4294967295 stream=$((4 << 30)) ;;
  *) echo "make_bombs: small or full" >&2; exit 2 ;;
esac
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$zeros" /dev/zero >0.dll
zip -q -X -9 page.zip 0.dll
rm 0.dll
# Each level holds 16 copies of the level below: doc*.zip hold page*.zip, and so on up.
inner=page
for level in doc chapter book lib; do
  names=()
  for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do cp "$inner.zip" "$inner$i.zip"; names+=("$inner$i.zip"); done
  zip -q -X -9 "$level.zip" "${names[@]}"
  rm "${names[@]}" "$inner.zip"
  inner=$level
done
names=()
for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do cp lib.zip "lib$i.zip"; names+=("lib$i.zip"); done
zip -q -X -9 "$out/nested.zip" "${names[@]}"
head -c "$stream" /dev/zero | xz -0 -T1 >"$out/zeros.xz"
head -c "$stream" /dev/zero | zstd -q -19 >"$out/zeros.zst"
