#!/usr/bin/env bash
# Puts the Windows programs of the build into one folder with a checksum list, ready to be
# copied to a Windows machine:
#
#   QuellixWebSweep.exe, qwscan.exe           the x86 programs (they run on 32- and 64-bit Windows)
#   x64/QuellixWebSweep.exe, x64/qwscan.exe   the x64 programs, when the x64 build is there
#   SHA256SUMS                                their SHA-256 sums (check: sha256sum -c SHA256SUMS)
#
# Both programs are single files that carry the scanning library (the wizard also its images and
# the detection database). The script takes the build as it stands and builds only when the x86
# programs are missing (scripts/setup.sh, then scripts/build.sh host x86: the Windows builds need
# the host build's tools and keys). QWS_BUILD_DIR names another build folder to take the programs
# from; that one is only read, never built.
#
#   scripts/package.sh [folder]    (default: dist/ in the source tree)
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
programs=(QuellixWebSweep.exe qwscan.exe)

usage() { sed -n '2,15s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }
fail() { echo "package: $*" >&2; exit 1; }

case ${1:-} in
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; exit 2 ;;
esac
(($# <= 1)) || { usage >&2; exit 2; }
out=$(realpath -m "${1:-$root/dist}")

if [ -n "${QWS_BUILD_DIR:-}" ]; then
  build=$(realpath -m "$QWS_BUILD_DIR")
  own_build=0
else
  build="$root/build"
  own_build=1
fi

# The machine a Windows program is built for: i386 or x64, or nothing when the file is not one.
pe_machine() {
  local file=$1 b0 b1 b2 b3 header machine
  [ "$(head -c 2 "$file")" = MZ ] || return 0
  read -r b0 b1 b2 b3 < <(od -An -tu1 -j60 -N4 "$file")
  header=$((b0 | b1 << 8 | b2 << 16 | b3 << 24))
  [ "$(od -An -tx1 -j"$header" -N4 "$file" | tr -d ' \n')" = 50450000 ] || return 0
  machine=$(od -An -tx1 -j$((header + 4)) -N2 "$file" | tr -d ' \n')
  case $machine in
    4c01) echo i386 ;;
    6486) echo x64 ;;
  esac
}

# All programs of one build target are there.
complete() {
  local program
  for program in "${programs[@]}"; do
    [ -f "$build/$1/bin/$program" ] || return 1
  done
}

if ! complete x86; then
  ((own_build)) || fail "no x86 programs in $build/x86/bin (${programs[*]}); build them there first"
  echo "package: no x86 build yet: building it (scripts/build.sh host x86)"
  "$root/scripts/setup.sh" || fail "scripts/setup.sh failed"
  "$root/scripts/build.sh" host x86 || fail "the build failed (scripts/build.sh host x86)"
  complete x86 || fail "the build did not produce ${programs[*]} in $build/x86/bin"
fi
targets=(x86)
if complete x64; then
  targets+=(x64)
else
  echo "package: no x64 build in $build/x64: the package holds the x86 programs only"
fi

# Every program is checked before anything is written.
listed=() sources=()
for target in "${targets[@]}"; do
  machine=i386 folder=""
  [ "$target" = x86 ] || machine=x64 folder=x64/
  for program in "${programs[@]}"; do
    from="$build/$target/bin/$program"
    found=$(pe_machine "$from")
    [ "$found" = "$machine" ] || fail "$from is not a Windows $machine program (${found:-not a Windows program})"
    listed+=("$folder$program") sources+=("$from")
  done
done

# The folder: new, empty, or an earlier package, whose files are replaced.
if [ -e "$out" ] && [ ! -d "$out" ]; then
  fail "$out exists and is not a folder"
fi
if [ -f "$out/SHA256SUMS" ]; then
  earlier=()
  while read -r _ name; do
    name=${name#\*}
    case $name in
      QuellixWebSweep.exe | qwscan.exe | x64/QuellixWebSweep.exe | x64/qwscan.exe) earlier+=("$name") ;;
      *) fail "$out/SHA256SUMS lists $name: not a package of this script" ;;
    esac
  done <"$out/SHA256SUMS"
  for name in "${earlier[@]}"; do rm -f "$out/$name"; done
  rm -f "$out/SHA256SUMS"
  [ ! -d "$out/x64" ] || rmdir --ignore-fail-on-non-empty "$out/x64"
fi
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  fail "$out holds other files; give a new or empty folder"
fi

for i in "${!listed[@]}"; do
  mkdir -p "$(dirname "$out/${listed[i]}")"
  cp "${sources[i]}" "$out/${listed[i]}"
  echo "package: ${listed[i]}  (from ${sources[i]}, built $(date -r "${sources[i]}" '+%Y-%m-%d %H:%M'))"
done
(cd "$out" && sha256sum "${listed[@]}" >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
echo "package: $out"
sed 's/^/  /' "$out/SHA256SUMS"
