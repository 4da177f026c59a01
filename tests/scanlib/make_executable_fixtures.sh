#!/usr/bin/env bash
# Executables that hold a file, built with Debian's tools (scripts/setup.sh installs them): the
# fixtures of the executable tests and seeds of the fuzz targets. A missing tool fails the
# script, and so the test that needs it.
#
#   make_executable_fixtures.sh <file> <out folder>
# Writes into <out>:
#   stub32.exe, stub64.exe          small MinGW programs (PE32, PE32+) without an overlay
#   stub.elf                        the same for the host (ELF64)
#   <name>.carrier32.exe, .carrier64.exe, .carrier.elf
#                                   programs whose read-only data holds <file> (for packing)
#   <name>.sfx.zip.exe              stub + ZIP, offsets adjusted to the file (zip -A)
#   <name>.sfx-appended.zip.exe     stub + ZIP as it is (offsets from the archive's start)
#   <name>.sfx.7z.exe               7z's own console SFX module (Debian's is a Linux program)
#   <name>.sfx-appended.7z.exe      stub + 7z
#   <name>.sfx.cab.exe              stub + a gcab cabinet
#   <name>.nsis-<compressor>.exe    makensis installers: solid-lzma, lzma, zlib, solid-zlib, bzip2,
#                                   solid-bzip2; solid-bzip2-blocks (the file behind 2 MB, in a
#                                   later bzip2 block: "[NSIS] file 2")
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

cat >stub.c <<'EOF'
#include <stdio.h>
int main(int argc, char** argv) { printf("%d %s\n", argc, argv[0]); return 0; }
EOF
x86_64-w64-mingw32-gcc -O2 -s stub.c -o "$out/stub64.exe"
i686-w64-mingw32-gcc -O2 -s stub.c -o "$out/stub32.exe"
gcc -O2 -s stub.c -o "$out/stub.elf"

# The file in the program's read-only data, behind some text that packs well.
cat >carrier.c <<EOF
#include <stdio.h>
// Both spellings of each name: i686 Windows prefixes C names with "_".
__asm__(".section .rodata\n.globl carried\n.globl _carried\ncarried:\n_carried:\n.incbin \"$work/$name\"\n"
        ".byte 0\n.globl carried_end\n.globl _carried_end\ncarried_end:\n_carried_end:\n.text\n");
extern const char carried[], carried_end[];
static const char filler[] =
    "A program that carries a file in its data, packed by the tests to show that the packed "
    "image is unpacked and its data found. A program that carries a file in its data, packed "
    "by the tests to show that the packed image is unpacked and its data found.";
int main(void) { printf("%d %s\n", (int)(carried_end - carried), filler); return 0; }
EOF
sed 's/\.rodata/.rdata,\\"dr\\"/' carrier.c >carrier_win.c
x86_64-w64-mingw32-gcc -O2 -s carrier_win.c -o "$out/$name.carrier64.exe"
i686-w64-mingw32-gcc -O2 -s carrier_win.c -o "$out/$name.carrier32.exe"
gcc -O2 -s carrier.c -o "$out/$name.carrier.elf"

printf 'a clean file beside it\n' >readme.txt
zip -q -X archive.zip readme.txt "$name"
cat "$out/stub64.exe" archive.zip >"$out/$name.sfx-appended.zip.exe"
cp "$out/$name.sfx-appended.zip.exe" "$out/$name.sfx.zip.exe"
zip -q -A "$out/$name.sfx.zip.exe"
sfx_module=/usr/lib/p7zip/7zCon.sfx
[ -f "$sfx_module" ] || { echo "7z's SFX module $sfx_module is missing" >&2; exit 1; }
7z a -bd -bso0 -bsp0 -y -sfx"$sfx_module" "$out/$name.sfx.7z.exe" readme.txt "$name"
7z a -bd -bso0 -bsp0 -y archive.7z readme.txt "$name"
cat "$out/stub64.exe" archive.7z >"$out/$name.sfx-appended.7z.exe"
gcab -c -z archive.cab readme.txt "$name"
cat "$out/stub64.exe" archive.cab >"$out/$name.sfx.cab.exe"

for compressor in "solid-lzma:/SOLID lzma" "lzma:lzma" "zlib:zlib" "solid-zlib:/SOLID zlib" "bzip2:bzip2" \
                  "solid-bzip2:/SOLID bzip2"; do
  cat >installer.nsi <<EOF
SetCompressor ${compressor#*:}
OutFile "$out/$name.nsis-${compressor%%:*}.exe"
InstallDir "\$TEMP\\qws-fixture"
RequestExecutionLevel user
Section
SetOutPath "\$INSTDIR"
File "$name"
SectionEnd
EOF
  makensis -V1 installer.nsi >/dev/null
done
# Data over bzip2's 900 kB block: the file lies in the second block, behind 2 MB of numbers.
seq 1 300000 >numbers.txt
cat >installer.nsi <<EOF
SetCompressor /SOLID bzip2
OutFile "$out/$name.nsis-solid-bzip2-blocks.exe"
InstallDir "\$TEMP\\qws-fixture"
RequestExecutionLevel user
Section
SetOutPath "\$INSTDIR"
File "numbers.txt"
File "$name"
SectionEnd
EOF
makensis -V1 installer.nsi >/dev/null
