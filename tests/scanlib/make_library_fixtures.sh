#!/usr/bin/env bash
# The container fixtures of the library test under Wine, made on the Linux side before it runs:
# the EICAR test file (assembled here, never stored) packed in every format Debian's tools
# write, and the small bombs.
#
#   make_library_fixtures.sh <out folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "$1")
rm -rf "$out"
mkdir -p "$out/payload"
printf '%s%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-' 'TEST-FILE!$H+H*' >"$out/payload/eicar.com"
"$here/make_container_fixtures.sh" "$out/payload/eicar.com" "$out"
"$here/make_bombs.sh" "$out/bombs" small
# Executables: padded so that every packer compresses it, and so only the opened program shows it.
{ cat "$out/payload/eicar.com"; for i in $(seq 200); do echo "a line that packs well"; done; } >"$out/payload/eicar.txt"
"$here/make_executable_fixtures.sh" "$out/payload/eicar.txt" "$out/exe"
