#!/usr/bin/env bash
# The whole scan pipeline beside the engine it wraps, in one run. For each corpus the engine scans
# in process natively (build/bench), then qwscan.exe scans the same files under Wine with the same
# signatures as a signed module set: once on the plain library (the bridge's own folder walk, one
# library call per file) and once on the anti-stealth one (the library's folder scan with
# callbacks), each with one and with two threads (--threads), each the best of QWS_BENCH_RUNS
# runs (3). The corpora:
#   small  2,000 files of 1 kB          (the per-file cost)
#   large  one file of 200 MB           (the throughput)
#   real   64 MB of this machine's /usr, as scripts/bench_peers.sh --fast copies it
# The fixed cost of a run (qwscan.exe over an empty folder: Wine, the library written out, the
# engine set up, the modules loaded) is measured with each module set and taken off to give the
# per-file cost. Last, the detection benchmark natively and under Wine, side by side.
#
#   scripts/bench.sh [small|large|real|detection]...    (default: all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=${QWS_BENCH_WORK:-/tmp/qws-pipeline-bench}
cache=${QWS_BENCH_CACHE:-/var/tmp/qws-bench}
runs=${QWS_BENCH_RUNS:-3}
parts=("$@")
((${#parts[@]})) || parts=(small large real detection)

# Only what the benchmark runs: the optimised engine benchmarks and the Windows programs.
# QWS_HOST_BUILD_DIR: a host build's folder for module_set and the signing key (build/host).
host=${QWS_HOST_BUILD_DIR:-build/host}
if [ ! -f "$host/bin/module_set" ]; then scripts/build.sh host >/dev/null; fi
if [ ! -f build/bench/CMakeCache.txt ]; then scripts/build.sh bench >/dev/null; fi
cmake --build build/bench --target scan_bench peers_bench detection_bench -j"$(nproc)" >/dev/null
if [ ! -f build/x64/CMakeCache.txt ]; then scripts/build.sh x64 >/dev/null; fi
cmake --build build/x64 --target qwscan detection_bench_win -j"$(nproc)" >/dev/null

source scripts/wine-env.sh
qws_wine_prefix
wine cmd /c exit >/dev/null 2>&1 </dev/null || true  # Wine's own processes up before timing
qwscan="$root/build/x64/bin/qwscan.exe"
winpath() { echo "Z:${1//\//\\}"; }
now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
mkdir -p "$work/empty"
echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs qwscan with a case's module set and prints "<seconds> <objects> <threats>".
run_qwscan() {
  local case_work=$1 folder=$2 start end out objects threats
  shift 2
  start=$(now)
  out=$(wine "$qwscan" --no-update --work "$(winpath "$case_work/qwscan")" --archives --unwanted --unsafe \
    --suspicious "$@" "$(winpath "$folder")" 2>&1 | tr '\r' '\n' || true)
  end=$(now)
  objects=$(sed -n 's/^Scanned \([0-9]*\) objects\.$/\1/p' <<<"$out")
  threats=$(sed -n 's/^\([0-9]*\) threat(s) found.*/\1/p' <<<"$out")
  [ -n "$objects" ] || { echo "bench: qwscan did not scan:" >&2; echo "$out" >&2; exit 1; }
  echo "$(calc "$end - $start") $objects ${threats:-0}"
}
# The best of a few runs: the machine is shared, and a run can only be slowed down by others.
best_qwscan() {
  local best="" line
  for _ in $(seq "$runs"); do
    line=$(run_qwscan "$@")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  echo "$best"
}

header() {
  printf '%-44s %8s %9s %8s %10s %6s\n' "scanner" "MB/s" "files/s" "seconds" "ms/file" "found"
}
# name seconds files bytes found [fixed cost]: the per-file cost is after the fixed cost.
row() {
  local scan_seconds
  scan_seconds=$(calc "$2 - ${6:-0}")
  printf '%-44s %8.1f %9.0f %8.3f %10.4f %6s\n' "$1" "$(calc "$4 / 1048576 / $2")" "$(calc "$3 / $2")" "$2" \
    "$(calc "1000 * $scan_seconds / $3")" "$5"
}

# case_work folder files bytes engine_total engine_scan engine_found
pipeline_rows() {
  local case_work=$1 folder=$2 files=$3 bytes=$4 engine_total=$5 engine_scan=$6 engine_found=$7
  "$host/bin/module_set" build --key "$host/keys/modules.key" --build 23001 \
    --out "$case_work/qwscan/Modules" "$case_work"/db/* >/dev/null
  local empty plain stealth
  read -r empty _ _ < <(best_qwscan "$case_work" "$work/empty")
  header
  row "engine, native, in process (loading included)" "$engine_total" "$files" "$bytes" "$engine_found"
  row "engine scan alone (signatures loaded)" "$engine_scan" "$files" "$bytes" "$engine_found"
  local name args seconds objects found
  local variants=("own walk|" "--anti-stealth|--anti-stealth") threads one
  for variant in "${variants[@]}"; do
    name=${variant%%|*}
    args=${variant#*|}
    for threads in 1 2; do
      # shellcheck disable=SC2086  # the arguments split on purpose
      read -r seconds objects found < <(best_qwscan "$case_work" "$folder" $args --threads $threads)
      row "qwscan.exe $name, --threads $threads" "$seconds" "$files" "$bytes" "$found" "$empty"
      printf '  %s objects; the scan after the fixed cost %.2fx the engine'"'"'s scan, the run %.2fx the engine'"'"'s\n' \
        "$objects" "$(calc "($seconds - $empty) / $engine_scan")" "$(calc "$seconds / $engine_total")"
      if ((threads == 1)); then
        one=$seconds
      else
        printf '  2 threads against 1, the scan after the fixed cost: %.2fx as fast\n' \
          "$(calc "($one - $empty) / ($seconds - $empty)")"
      fi
    done
  done
  printf 'fixed cost of a qwscan.exe run with this module set (empty folder): %.3f s\n' "$empty"
}

# A corpus made by scan_bench: its files and signatures in the case's folder.
scan_bench_case() {
  local title=$1 case_work=$2
  shift 2
  rm -rf "$case_work"
  mkdir -p "$case_work"
  local out files bytes total scan found
  out=$(build/bench/bin/scan_bench "$case_work" "$@")
  files=$(sed -n 's/^corpus: \([0-9]*\) files.*/\1/p' <<<"$out")
  bytes=$(sed -n 's/^corpus: .*(\([0-9]*\) bytes).*/\1/p' <<<"$out")
  total=$(sed -n 's/^engine  *[0-9].*(\([0-9.]*\) s)$/\1/p' <<<"$out")
  scan=$(sed -n 's/^engine scan alone .*(\([0-9.]*\) s)$/\1/p' <<<"$out")
  found=$(sed -n 's/^engine .* \([0-9]*\) found .*/\1/p' <<<"$out")
  grep -q '^expected detections found: yes' <<<"$out" || { echo "$out" >&2; exit 1; }
  echo
  echo "== $title: $files files, $bytes bytes"
  pipeline_rows "$case_work" "$case_work/corpus" "$files" "$bytes" "$total" "$scan" "$found"
}

# The real files of scripts/bench_peers.sh --fast with its signatures.
real_case() {
  local case_work=$work/real corpus out files bytes loaded scanned found
  mkdir -p "$case_work"
  corpus=$(build/bench/bin/peers_bench prepare "$cache" 64 "$case_work")
  build/bench/bin/peers_bench scan "$case_work/db" "$corpus" >"$case_work/found" 2>"$case_work/figures"
  out=$(cat "$case_work/figures")
  files=$(sed -n 's/.*; \([0-9]*\) files, .*/\1/p' <<<"$out")
  bytes=$(sed -n 's/.* files, \([0-9]*\) bytes .*/\1/p' <<<"$out")
  loaded=$(sed -n 's/.* loaded in \([0-9.]*\) s;.*/\1/p' <<<"$out")
  scanned=$(sed -n 's/.* scanned in \([0-9.]*\) s.*/\1/p' <<<"$out")
  found=$(grep -c . "$case_work/found" || true)
  echo
  echo "== real files ($corpus): $files files, $bytes bytes"
  pipeline_rows "$case_work" "$corpus" "$files" "$bytes" "$(calc "$loaded + $scanned")" "$scanned" "$found"
}

detection_case() {
  echo
  echo "== detection database: native (build/bench/bin/detection_bench) | Windows build under Wine"
  paste -d'|' <(build/bench/bin/detection_bench) <(wine build/x64/bin/detection_bench_win.exe 2>/dev/null | tr -d '\r') |
    awk -F'|' '{ printf "%-112s | %s\n", $1, $2 }'
}

for part in "${parts[@]}"; do
  case $part in
    small) scan_bench_case "2,000 files of 1 kB" "$work/small" 2000 1024 ;;
    large) scan_bench_case "one file of 200 MB" "$work/large" 1 $((200 << 20)) ;;
    real) real_case ;;
    detection) detection_case ;;
    *) echo "bench: unknown part $part (small, large, real, detection)" >&2; exit 2 ;;
  esac
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
