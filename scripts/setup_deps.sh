# The libraries that the Windows builds link statically and Debian ships no MinGW build of,
# built from Debian's source packages once per compiler into build/deps/<triple>: libpng, and
# the container readers (bzip2, xz's liblzma, zstd, expat for XAR's table of contents,
# libarchive, libmspack) with only their decoding libraries: no programs, tests, docs, crypto,
# ACL, iconv. Each library is skipped once built; independent ones build side by side.
# Sourced by setup.sh, which sets $root and $deps.
triples=(x86_64-w64-mingw32 i686-w64-mingw32)
logs="$deps/logs"
mkdir -p "$deps/src" "$logs"

# Unpacks Debian's source package <name> into build/deps/src once.
fetch_source() {
  local name=$1 dir
  dir=$(ls -d "$deps/src/$name"-[0-9]*/ 2>/dev/null | head -n 1 || true)
  [ -n "$dir" ] && return
  if ! apt-get source --print-uris -q "$name" >/dev/null 2>&1; then
    # Mirror the binary package sources as source entries.
    local src_list=/etc/apt/sources.list.d/qws-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src_list"
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"${src_list%.sources}.list"
    fi
    apt-get update -q
  fi
  (cd "$deps/src" && apt-get source -q "$name" >"$logs/source-$name.log" 2>&1) && return
  # A mirror may list a source version whose files it no longer holds (a security update
  # replaced on the server): take the newest of the other versions it offers, the newest of
  # all being the one that just failed.
  local version
  for version in $(apt-cache showsrc "$name" | awk '/^Version:/ {print $2}' | sort -u -r -V | tail -n +2); do
    rm -rf "$deps/src/$name"-[0-9]*/
    (cd "$deps/src" && apt-get source -q "$name=$version" >>"$logs/source-$name.log" 2>&1) && return
  done
  echo "setup: no source of $name could be fetched" >&2
  exit 1
}

source_dir() { ls -d "$deps/src/$1"-[0-9]*/ | head -n 1; }

toolchain() {
  case $1 in x86_64*) echo "$root/cmake/toolchain-mingw-x64.cmake" ;; *) echo "$root/cmake/toolchain-mingw-x86.cmake" ;; esac
}

# Each builder: <triple> <source folder>; installs into $deps/<triple>, configuring in a fresh
# build folder (the cache of a failed run would keep its failed checks).
build_png() {
  rm -rf "$deps/build-png-$1"
  cmake -S "$2" -B "$deps/build-png-$1" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$(toolchain "$1")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
  cmake --build "$deps/build-png-$1" -j2 && cmake --install "$deps/build-png-$1"
}

build_bzip2() {
  rm -rf "$deps/build-bzip2-$1"
  # Its Makefile builds the programs too: compile the library's seven files.
  local out="$deps/build-bzip2-$1" f
  mkdir -p "$out" "$deps/$1/lib" "$deps/$1/include"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    "$1-gcc-posix" -O2 -D_FILE_OFFSET_BITS=64 -c "$2/$f.c" -o "$out/$f.o" || return 1
  done
  "$1-ar" rcs "$deps/$1/lib/libbz2.a" "$out"/*.o && cp "$2/bzlib.h" "$deps/$1/include/"
}

build_xz() {
  rm -rf "$deps/build-xz-$1"
  mkdir -p "$deps/build-xz-$1"
  (cd "$deps/build-xz-$1" && "$2/configure" --host="$1" --prefix="$deps/$1" --disable-shared --enable-static \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts \
    --disable-doc --disable-nls --enable-threads=no CC="$1-gcc-posix" && make -j2 -C src/liblzma install)
}

build_zstd() {
  rm -rf "$deps/build-zstd-$1"
  cmake -S "$2/build/cmake" -B "$deps/build-zstd-$1" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$(toolchain "$1")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/$1" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
  cmake --build "$deps/build-zstd-$1" -j2 && cmake --install "$deps/build-zstd-$1"
}

# Without DTD support, which a table of contents never needs (and whose code a Debian patch
# leaves uncompilable as a static CMake build).
build_expat() {
  rm -rf "$deps/build-expat-$1"
  cmake -S "$2/expat" -B "$deps/build-expat-$1" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$(toolchain "$1")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/$1" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF \
    -DEXPAT_DTD=OFF
  cmake --build "$deps/build-expat-$1" -j2 && cmake --install "$deps/build-expat-$1"
}

build_mspack() {
  rm -rf "$deps/build-mspack-$1"
  mkdir -p "$deps/build-mspack-$1"
  (cd "$deps/build-mspack-$1" && "$2/configure" --host="$1" --prefix="$deps/$1" --disable-shared --enable-static \
    CC="$1-gcc-posix" && make -j2 libmspack.la && make install-libLTLIBRARIES install-includeHEADERS)
}

build_archive() {
  rm -rf "$deps/build-archive-$1"
  # Static liblzma and expat declare their functions for linking a DLL unless told; the
  # include folder lets the configure checks see the headers of the libraries built above; zlib
  # is Debian's static one, so that libarchive calls it directly, not through a DLL's table. The
  # one check that would run a Windows program (whether zlib needs ZLIB_WINAPI: Debian's does
  # not) fails at once instead of reaching Wine.
  cmake -S "$2" -B "$deps/build-archive-$1" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$(toolchain "$1")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/$1" \
    "-DCMAKE_C_FLAGS=-DLZMA_API_STATIC -DXML_STATIC -I$deps/$1/include" -DPOSIX_REGEX_LIB=NONE \
    -DCMAKE_CROSSCOMPILING_EMULATOR=false -DZLIB_LIBRARY="/usr/$1/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$1/include" \
    -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON -DENABLE_ZSTD=ON -DENABLE_EXPAT=ON \
    -DENABLE_LIBXML2=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_XATTR=OFF -DENABLE_ACL=OFF -DENABLE_ICONV=OFF \
    -DENABLE_TEST=OFF -DENABLE_INSTALL=OFF -DENABLE_WERROR=OFF
  cmake --build "$deps/build-archive-$1" --target archive_static -j2 || return 1
  mkdir -p "$deps/$1/lib" "$deps/$1/include"
  cp "$deps/build-archive-$1/libarchive/libarchive_static.a" "$deps/$1/lib/libarchive.a"
  cp "$2/libarchive/archive.h" "$2/libarchive/archive_entry.h" "$deps/$1/include/"
}

# library, Debian source package, the file that shows it built, the libraries it needs first;
# started in this order, so that libarchive, the longest, starts as early as it can.
libraries=(
  "bzip2 bzip2 libbz2.a"
  "xz xz-utils liblzma.a"
  "zstd libzstd libzstd.a"
  "expat expat libexpat.a"
  "archive libarchive libarchive.a bzip2 xz zstd expat"
  "mspack libmspack libmspack.a"
  "png libpng1.6 libpng16.a"
)

built() { [ -f "$deps/$1/lib/$2" ]; }

declare -A pending=() done_=()
order=()
for entry in "${libraries[@]}"; do
  read -r lib package file needs <<<"$entry"
  for triple in "${triples[@]}"; do
    if built "$triple" "$file"; then done_["$lib $triple"]=1; else pending["$lib $triple"]="$package $file $needs"; order+=("$lib $triple"); fi
  done
done

if ((${#pending[@]})); then
  started=$SECONDS
  for key in "${order[@]}"; do
    read -r package _ <<<"${pending[$key]}"
    fetch_source "$package"
  done
  echo "setup: sources ready after $((SECONDS - started)) s"
  started=$SECONDS
  # Build what is pending, at most two at a time (each also uses up to two jobs), each once the
  # libraries it needs are there.
  declare -A running=()
  failed=0
  while ((${#pending[@]} || ${#running[@]})); do
    for key in "${order[@]}"; do
      [ -n "${pending[$key]:-}" ] || continue
      ((${#running[@]} >= 2)) && break
      read -r lib triple <<<"$key"
      read -r package file needs <<<"${pending[$key]}"
      ready=1
      for need in $needs; do [ -n "${done_["$need $triple"]:-}" ] || ready=0; done
      ((ready)) || continue
      echo "setup: building $lib for $triple"
      ("build_$lib" "$triple" "$(source_dir "$package")" >"$logs/$lib-$triple.log" 2>&1 && built "$triple" "$file") &
      running[$!]=$key
      unset "pending[$key]"
    done
    ((${#running[@]})) || { echo "setup: nothing left that can be built" >&2; exit 1; }
    finished=
    if wait -n -p finished; then status=0; else status=$?; fi
    [ -n "$finished" ] || continue
    key=${running[$finished]}
    unset "running[$finished]"
    if ((status == 0)); then
      done_[$key]=1
    else
      read -r lib triple <<<"$key"
      echo "setup: building $lib for $triple failed; the end of $logs/$lib-$triple.log:" >&2
      tail -n 30 "$logs/$lib-$triple.log" >&2
      failed=1
      pending=()
    fi
  done
  ((failed)) && exit 1
  echo "setup: the libraries for the Windows targets built in $((SECONDS - started)) s"
fi
