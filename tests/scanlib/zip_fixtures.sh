#!/usr/bin/env bash
# ZIP archives of one file written by Debian's zip and 7z in every method and layout they
# offer, for the ZIP reader's tests: the file should shrink, so that no member falls back to
# being stored. A missing tool fails the script, and so the test.
#
#   zip_fixtures.sh <file> <out folder>
set -euo pipefail
file=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$file")
cd "$work"
cp "$file" "$name"
touch -d 2026-01-01 "$name"

zip -q -X "$out/deflate.zip" "$name"
zip -q -X -Z bzip2 "$out/bzip2.zip" "$name"
zip -q -X -fz "$out/zip64.zip" "$name"
# Streaming mode: data descriptors after each member, to a pipe, and from one (named "-").
zip -q -X -fd - "$name" | cat >"$out/streamed.zip"
zip -q -X - "$name" | cat >"$out/to-pipe.zip"
zip -q -X - - <"$name" | cat >"$out/from-pipe.zip"
for method in Deflate64 BZip2 LZMA XZ PPMd; do
  7z a -tzip -mm=$method -bd -bso0 -bsp0 -y "$out/7z-${method,,}.zip" "$name"
done
zip -q -X -P secret "$out/traditional.zip" "$name"
7z a -tzip -mem=ZipCrypto -psecret -bd -bso0 -bsp0 -y "$out/7z-zipcrypto.zip" "$name"
7z a -tzip -mem=AES128 -psecret -bd -bso0 -bsp0 -y "$out/aes128.zip" "$name"
7z a -tzip -mem=AES256 -psecret -bd -bso0 -bsp0 -y "$out/aes256.zip" "$name"
