#!/usr/bin/env bash
# Packs one file, beside a clean one, into every container format that Debian's tools write
# (scripts/setup.sh installs them): the fixtures of the container tests and the seeds of the
# container fuzz target. A missing tool fails the script, and so the test that needs it.
#
#   make_container_fixtures.sh <file> <out folder>
# Writes <out>/<file name>.<format suffix>; see the table in tests/scanlib/containers_test.cpp.
set -euo pipefail
file=$(realpath "$1")
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$file")
cd "$work"
cp "$file" "$name"
printf 'a clean file beside it\n' >readme.txt
touch -d 2026-01-01 "$name" readme.txt

zip -q -X "$out/$name.zip" readme.txt "$name"
# ZIP's other methods and layouts. A member that does not shrink is stored instead, so the ZIP
# tests check which method each member got.
zip -q -X -Z bzip2 "$out/$name.bzip2.zip" readme.txt "$name"
zip -q -X -fz "$out/$name.zip64.zip" readme.txt "$name"
zip -q -X -fd - readme.txt "$name" | cat >"$out/$name.streamed.zip"
for method in Deflate64 LZMA XZ PPMd; do
  7z a -tzip -mm=$method -bd -bso0 -bsp0 -y "$out/$name.${method,,}.zip" readme.txt "$name"
done
7z a -tzip -mem=AES256 -psecret -bd -bso0 -bsp0 -y "$out/$name.aes.zip" "$name"
7z a -bd -bso0 -bsp0 -y "$out/$name.7z" readme.txt "$name"
gcab -c -n "$out/$name.stored.cab" readme.txt "$name"
gcab -c -n -z "$out/$name.mszip.cab" readme.txt "$name"
for format in ustar pax gnu; do tar --format=$format -cf "$out/$name.$format.tar" readme.txt "$name"; done
for format in bin odc newc; do printf '%s\n' readme.txt "$name" | cpio -o -H $format --quiet >"$out/$name.$format.cpio"; done
ar rcD "$out/$name.a" readme.txt "$name"
mkdir iso && cp readme.txt "$name" iso/
genisoimage -quiet -r -o "$out/$name.iso" iso
bsdtar --format xar -cf "$out/$name.xar" readme.txt "$name"
tar -czf "$out/$name.tar.gz" readme.txt "$name"
gzip -c -n "$name" >"$out/$name.gz"
bzip2 -c "$name" >"$out/$name.bz2"
xz -c "$name" >"$out/$name.xz"
xz --format=lzma -c "$name" >"$out/$name.lzma"
zstd -q -c "$name" >"$out/$name.zst"
compress -f -c "$name" >"$out/$name.Z"
# MS compress names its output after the input, the last letter replaced by "_".
mkdir szdd && cp "$name" szdd/
mscompress "szdd/$name"
mv szdd/*_ "$out/"
# One archive inside another.
zip -q -X inner.zip "$name"
7z a -bd -bso0 -bsp0 -y "$out/$name.nested.7z" readme.txt inner.zip
# Encrypted 7z members, a 7z whose directory is encrypted too, and an encrypted ZIP member.
7z a -bd -bso0 -bsp0 -y -psecret "$out/$name.encrypted.7z" "$name"
7z a -bd -bso0 -bsp0 -y -psecret -mhe=on "$out/$name.encrypted-directory.7z" "$name"
zip -q -X -P secret "$out/$name.encrypted.zip" "$name"
# Mail: messages and a mailbox (Python's email module), uuencode (sharutils), BinHex (macutils).
python3 "$here/mail_fixtures.py" "$name" readme.txt "$out"
{ uuencode readme.txt readme.txt; uuencode "$name" "$name"; } >"$out/$name.uu"
uuencode -m "$name" "$name" >"$out/$name.b64.uu"
{ printf 'From: ann@example.org\nTo: bob@example.net\nSubject: the file\nDate: Thu, 01 Jan 2026 10:00:00 +0000\n\nThe file as you asked:\n\n'; uuencode "$name" "$name"; } >"$out/$name.uu.eml"
binhex -d "$name" >"$out/$name.hqx"
