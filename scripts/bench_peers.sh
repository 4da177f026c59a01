#!/usr/bin/env bash
# The engine on real files side by side with its peers, in one run: our engine (in process,
# native, one thread), clamscan (the same signatures as its database: no default databases, no
# bytecode), YARA (the same body signatures as hex-string rules; -p 1 and -p 2), and cat, md5sum,
# sha256sum as the floor of reading and hashing the same files. Each is timed from outside with
# /usr/bin/time (wall seconds, peak resident memory); the detections are compared (ours and
# clamscan's must be the same; YARA's, which has no hash signatures, a part of them). clamav and
# yara are installed from Debian when missing.
#
#   scripts/bench_peers.sh [--fast]
#
# The corpus (about 1 GB of this machine's /usr, --fast: 64 MB) is copied once into
# $QWS_BENCH_CACHE (/var/tmp/qws-bench); the planted samples and signatures are made afresh in
# $QWS_BENCH_WORK (/tmp/qws-peers-bench). Not part of ./test.sh: the full run takes minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
megabytes=1024
large=large
if [ "${1:-}" = "--fast" ]; then
  megabytes=64
  large=
fi
cache=${QWS_BENCH_CACHE:-/var/tmp/qws-bench}
work=${QWS_BENCH_WORK:-/tmp/qws-peers-bench}

# The peers, from Debian.
missing=()
command -v clamscan >/dev/null || missing+=(clamav)
command -v yara >/dev/null || missing+=(yara)
[ -x /usr/bin/time ] || missing+=(time)
if ((${#missing[@]})); then
  echo "== installing ${missing[*]} from Debian"
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
    { "${as_root[@]}" apt-get update >/dev/null && "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
fi

# Only the benchmark program, optimised (the bench build's configuration).
if [ ! -f build/bench/CMakeCache.txt ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  mkdir -p build
  cmake -S . -B build/bench -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DQWS_BENCH=ON \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${launcher[@]}" >build/configure-bench.log 2>&1 ||
    { cat build/configure-bench.log; exit 1; }
fi
cmake --build build/bench --target peers_bench -j"$(nproc)" >/dev/null
bench=build/bench/bin/peers_bench

mkdir -p "$work"
corpus=$("$bench" prepare "$cache" "$megabytes" "$work" $large)
find "$corpus" -type f -print0 | sort -z >"$work/files"
files=$(tr -cd '\0' <"$work/files" | wc -c)
bytes=$(xargs -0 -a "$work/files" stat -c %s | awk '{ s += $1 } END { print s }')
mkdir -p "$work/empty"
hashes=$(cat "$work"/db/*.hdb "$work"/db/*.hsb | wc -l)
bodies=$(wc -l <"$work/db/bench.ndb")

echo "corpus: $corpus: $files files, $bytes bytes; signatures: $hashes hash, $bodies body"
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs a command under /usr/bin/time; sets seconds, peak (MiB) and keeps its output in $work/out.<tag>.
measure() {
  local tag=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.$tag" "$@" >"$work/out.$tag" 2>"$work/err.$tag" || true
  read -r seconds kilobytes < <(tail -n 1 "$work/time.$tag")
  peak=$(awk -v k="$kilobytes" 'BEGIN { printf "%.0f", k / 1024 }')
}
rows=()
row() {  # name seconds peak detections [scanned bytes]
  local rate=-
  [ -n "${5:-}" ] && rate=$(awk -v b="$5" -v s="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }')
  rows+=("$(printf '| %s | %s | %s | %s | %s |' "$1" "$2" "$rate" "$3" "$4")")
}

# Detections as sorted "path: name" lines, names without clamscan's suffix for unofficial ones.
clam_detections() { sed -n 's/ FOUND$//p' "$1" | sed 's/\.UNOFFICIAL$//' | sort; }
# YARA prints "rule path"; rule names are the signature names with '_' for '.' and '-'.
yara_detections() { awk '{ r = $1; $1 = ""; sub(/^ /, ""); print $0 ": " r }' "$1" | sort; }
normalise() { sed 's/[.-]/_/g' | sort; }

echo "== cat, md5sum, sha256sum"
measure cat xargs -0 -a "$work/files" cat
row "cat (read limit)" "$seconds" "$peak" - "$bytes"
measure md5 xargs -0 -a "$work/files" md5sum
row "md5sum" "$seconds" "$peak" - "$bytes"
measure sha256 xargs -0 -a "$work/files" sha256sum
row "sha256sum" "$seconds" "$peak" - "$bytes"

echo "== our engine"
measure ours "$bench" scan "$work/db" "$corpus"
sort "$work/out.ours" >"$work/detections.ours"
row "our engine, in process, native, 1 thread, all signatures" "$seconds" "$peak" "$(wc -l <"$work/detections.ours")" "$bytes"
measure ours_load "$bench" load "$work/db"
row "our engine, loading the signatures only" "$seconds" "$peak" -
# Peak memory does not grow with the file: one file of 512 MiB (the system files, repeated; no
# planted sample, so that the whole file is read).
mkdir -p "$work/big"
if [ ! -f "$work/big/big.bin" ]; then
  { for _ in $(seq 8); do grep -zv '/planted/' "$work/files" | xargs -0 cat; done || true; } 2>/dev/null |
    head -c $((512 << 20)) >"$work/big/big.bin.part" || true
  mv "$work/big/big.bin.part" "$work/big/big.bin"
fi
measure ours_big "$bench" scan "$work/db" "$work/big"
row "our engine, one file of 512 MiB" "$seconds" "$peak" "$(wc -l <"$work/out.ours_big")" $((512 << 20))

echo "== clamscan"
clam=(clamscan --database="$work/db" --bytecode=no -r --infected --no-summary)
measure clam "${clam[@]}" "$corpus"
clam_detections "$work/out.clam" >"$work/detections.clam"
row "clamscan, all signatures" "$seconds" "$peak" "$(wc -l <"$work/detections.clam")" "$bytes"
# clamscan also unpacks gzip, tar and the like (much of /usr/share); ours looks into ZIP only.
measure clam_flat "${clam[@]}" --scan-archive=no "$corpus"
row "clamscan, all signatures, archives not unpacked" "$seconds" "$peak" "$(clam_detections "$work/out.clam_flat" | wc -l)" "$bytes"
measure clam_load "${clam[@]}" "$work/empty"
row "clamscan, loading the signatures only" "$seconds" "$peak" -

echo "== yara"
for threads in 1 2; do
  measure "yara$threads" yara -r -p "$threads" "$work/bodies.yar" "$corpus"
  yara_detections "$work/out.yara$threads" >"$work/detections.yara$threads"
  row "YARA, the body signatures as hex-string rules, $threads thread(s)" "$seconds" "$peak" \
    "$(wc -l <"$work/detections.yara$threads")" "$bytes"
done
measure yara_load yara -p 1 "$work/bodies.yar" "$work/empty"
row "YARA, compiling the rules only" "$seconds" "$peak" -

if [ -n "$large" ]; then
  echo "== loading 4,000,000 hash and 100,000 body signatures"
  measure ours_large "$bench" load "$work/db-large"
  row "our engine, loading the large set only" "$seconds" "$peak" -
  measure clam_large clamscan --database="$work/db-large" --bytecode=no -r --no-summary "$work/empty"
  row "clamscan, loading the large set only" "$seconds" "$peak" -
fi

echo
echo "| Tool | wall s | MB/s | peak MiB | detections |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

status=0
sort "$work/expected.txt" >"$work/expected.sorted"
if cmp -s "$work/detections.ours" "$work/detections.clam"; then
  echo "detections: ours and clamscan's are the same ($(wc -l <"$work/detections.ours"))"
else
  echo "detections: ours and clamscan's DIFFER:"
  diff "$work/detections.ours" "$work/detections.clam" || true
  status=1
fi
if comm -23 "$work/expected.sorted" "$work/detections.ours" | grep -q .; then
  echo "planted samples that we missed:"
  comm -23 "$work/expected.sorted" "$work/detections.ours"
  status=1
fi
for threads in 1 2; do
  extra=$(comm -13 <(normalise <"$work/detections.ours") <(normalise <"$work/detections.yara$threads"))
  if [ -n "$extra" ]; then
    echo "YARA ($threads) found what we did not:"
    echo "$extra"
    status=1
  fi
done
[ $status = 0 ] && echo "YARA's detections are a part of ours"
exit $status
