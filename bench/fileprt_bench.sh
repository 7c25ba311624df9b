#!/usr/bin/env bash
# Prints the time fileprt takes to print a generated 100 MB text file to a
# file printer, beside cat and pr -l 66 on the same file in the same run.
# Usage: bench/fileprt_bench.sh [build-dir] [megabytes]
set -euo pipefail

build=${1:-build}
megabytes=${2:-100}
fileprt="$build/bin/fileprt"
[ -x "$fileprt" ] || { echo "no $fileprt: run make build first" >&2; exit 1; }
for tool in cat pr awk; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/input.txt"
bytes=$((megabytes * 1000 * 1000))

# Lines of 1 to 79 characters with LF ends, 10^6 bytes to the megabyte.
awk -v bytes="$bytes" 'BEGIN {
  srand(1); text = "The quick brown fox jumps over the lazy dog while the printer keeps going on";
  while (total < bytes) {
    n = 1 + int(rand() * 79); line = substr(text text, 1 + total % 40, n);
    if (total + n + 1 > bytes) line = substr(line, 1, bytes - total - 1);
    print line; total += length(line) + 1;
  }
}' >"$input"

now() { date +%s.%N; }
# time_of NAME COMMAND...: runs the command once, prints and keeps its seconds.
declare -A seconds
time_of() {
  local name=$1
  shift
  rm -f "$work/out"
  local start end
  start=$(now)
  "$@" </dev/null >/dev/null
  end=$(now)
  seconds[$name]=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  awk -v n="$name" -v t="${seconds[$name]}" -v b="$bytes" -v o="$(stat -c %s "$work/out")" \
    'BEGIN { printf "%-12s %8.3f s %9.1f MB/s  (%d bytes out)\n", n, t, b / 1e6 / t, o }'
}

echo "input: $(stat -c %s "$input") bytes, $(wc -l <"$input") lines"
time_of fileprt env VSCREEN_MODE=headless PRN="$work/out" "$fileprt" "$input"
time_of cat sh -c 'cat "$0" >"$1"' "$input" "$work/out"
time_of "pr -l 66" sh -c 'pr -l 66 "$0" >"$1"' "$input" "$work/out"
awk -v f="${seconds[fileprt]}" -v c="${seconds[cat]}" -v p="${seconds[pr -l 66]}" \
  'BEGIN { printf "fileprt / cat: %.1f x   fileprt / pr -l 66: %.1f x\n", f / c, f / p }'
