#!/usr/bin/env bash
# Rewrites a plain PDF with Debian's qpdf as real writers store it: with object streams and its
# streams deflated, with its streams deflated in place, and encrypted with AES-256 (user password
# "user", and the empty one). A missing qpdf fails the script, and so the test that needs it.
#
#   make_pdf_fixtures.sh <file.pdf> <out folder>
# Writes <out>/<name>.objstm.pdf, .flate.pdf, .encrypted.pdf and .empty-password.pdf for <name>.pdf.
set -euo pipefail
file=$1
out=$2
mkdir -p "$out"
name=$(basename "$file" .pdf)
# qpdf exits 3 when it only warned.
run() { qpdf "$@" || [ $? -eq 3 ]; }
run --compress-streams=y --object-streams=generate "$file" "$out/$name.objstm.pdf"
run --stream-data=compress "$file" "$out/$name.flate.pdf"
run --encrypt user owner 256 -- "$file" "$out/$name.encrypted.pdf"
run --encrypt "" owner 256 -- "$file" "$out/$name.empty-password.pdf"
