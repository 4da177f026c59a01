#!/usr/bin/env bash
# The engine over ordinary files before and after a change, side by side in one run: builds
# scan_bench of <base> (default: main) in a temporary export and of this tree, runs them in
# turn on the same generated corpus (QWS_BENCH_RUNS times each, 3 by default) and prints each
# run with the median and the best of each. On a shared machine the runs of one binary differ
# more than the two binaries do: compare the medians and the bests, not two single runs.
#
#   bench/engine_before_after.sh [base revision] [megabytes]    (default main, 64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-main}
megabytes=${2:-64}
runs=${QWS_BENCH_RUNS:-3}
work=${QWS_BENCH_WORK:-/tmp/qws-before-after}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
mkdir -p "$work"

build() {  # <source folder> <build folder>
  cmake -S "$1" -B "$2" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DQWS_BENCH=ON -DQWS_WERROR=OFF \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$2" --target scan_bench -j"$(nproc)" >/dev/null
}
rm -rf "$work/before-src"
mkdir -p "$work/before-src"
git -C "$root" archive "$base" | tar -x -C "$work/before-src"
echo "building scan_bench of $base ($(git -C "$root" rev-parse --short "$base")) and of this tree ..."
build "$work/before-src" "$work/before-build"
build "$root" "$root/build/bench"

rate() { sed -n 's/^engine scan alone .*: \([0-9.]*\) MB\/s.*/\1/p'; }
before=() after=()
for ((i = 1; i <= runs; i++)); do
  before+=("$("$work/before-build/bin/scan_bench" "$work/corpus" "$megabytes" | rate)")
  after+=("$("$root/build/bench/bin/scan_bench" "$work/corpus" "$megabytes" | rate)")
done
best() { printf '%s\n' "$@" | sort -g | tail -n 1; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
row() {  # <label> <figures...>
  local label=$1
  shift
  printf '| %s | %s | %s | %s |\n' "$label" "$(IFS='|'; echo "$*" | sed 's/|/ | /g')" "$(median "$@")" "$(best "$@")"
}
echo "engine scan alone over $megabytes MB of ordinary files (MB/s), runs in turn; load average $(cut -d' ' -f1-3 /proc/loadavg):"
printf '| | %s | median | best |\n|---|%s---|---|\n' "$(seq -s ' | ' 1 "$runs")" "$(printf -- '---|%.0s' $(seq "$runs"))"
row "before ($base)" "${before[@]}"
row "after (this tree)" "${after[@]}"
