#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/deps"

packages=(
  cmake make g++ clang libclang-rt-14-dev dpkg-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev
  wine wine64 xvfb xauth x11-utils imagemagick fonts-dejavu-core
  zlib1g-dev libpng-dev libgcrypt20-dev googletest libgtest-dev
  libcpp-httplib-dev libsqlite3-dev nlohmann-json3-dev python3-jsonschema pkgconf
  tinyproxy zip ccache librsvg2-bin icoutils
  libarchive-dev libbz2-dev liblzma-dev libzstd-dev libmspack-dev
<<<<<<< HEAD
  p7zip-full gcab cpio genisoimage ncompress zstd xz-utils bzip2 libarchive-tools mscompress
  sharutils macutils
=======
  p7zip-full gcab cpio genisoimage ncompress zstd xz-utils bzip2 libarchive-tools mscompress qpdf msitools
>>>>>>> docs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

source "$root/scripts/setup_deps.sh"
echo "setup: ready"
