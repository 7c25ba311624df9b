#!/bin/sh
# Benchmark (not a test): treeprt's hierarchy report of 99 999 entries, the
# most an entry code can index, over mixed depths and every entry kind,
# printed headless into a file. Prints the best of a few runs, the rate, and
# the ratio to `cat` copying the same printed bytes (the cost of merely
# moving them). Usage: bench/treeprt_bench.sh [build folder]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
entries=99999
runs=${RUNS:-3}

# The application as text: 500 viewables, one hierarchy record per entry.
awk -v n="$entries" 'BEGIN {
  for (k = 1; k <= 500; k++)
    printf "viewable %d\n  file_name \"V%d.PCX\"\n  title \"%s\"\n  fallback_title \"Fallback %d\"\n", k, k, (k % 7 ? "Viewable " k : ""), k
  for (i = 0; i < n; i++) {
    kind = i % 3
    link = kind == 0 ? 0 : (kind == 1 ? 1 + i % 500 : -1)
    printf "hierarchy %d\n  link %d\n  title \"Entry %d\"\n", i, link, i
    if (i % 5 == 0) print "  hotspot 1 2 3 4"
  }
  print "outline"
  split("0 1 2 3 3 2 1 2 3 4 5 4 1", depth, " ")
  for (i = 0; i < n; i++) printf "  entry %d depth %d\n", i, depth[1 + i % 13]
}' >"$work/bench.txt"
"$build/bin/appfiles" make "$work/bench.txt" "$work/BENCH"

now_ns() { date +%s%N; }
best=""
for r in $(seq "$runs"); do
  rm -f "$work/report.prn"
  start=$(now_ns)
  (cd "$work" && VSCREEN_MODE=headless PRN="$work/report.prn" "$build/bin/treeprt" BENCH /SPAWNED >/dev/null)
  took=$(( $(now_ns) - start ))
  if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
done

cat_best=""
for r in $(seq "$runs"); do
  start=$(now_ns)
  cat "$work/report.prn" >"$work/copy.prn"
  took=$(( $(now_ns) - start ))
  if [ -z "$cat_best" ] || [ "$took" -lt "$cat_best" ]; then cat_best=$took; fi
done

bytes=$(wc -c <"$work/report.prn")
lines=$(wc -l <"$work/report.prn")
awk -v ns="$best" -v cat_ns="$cat_best" -v n="$entries" -v bytes="$bytes" -v lines="$lines" 'BEGIN {
  printf "treeprt, %d entries: %.1f ms (best of runs), %.0f entries/s, %d bytes in %d lines (%d pages)\n",
         n, ns / 1e6, n / (ns / 1e9), bytes, lines, lines / 66
  printf "cat of the same bytes: %.1f ms; ratio treeprt / cat: %.1f\n", cat_ns / 1e6, ns / cat_ns
}'
