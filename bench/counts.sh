#!/usr/bin/env bash
# Instruction counts and system calls, the figures a loaded machine leaves
# steady: callgrind's count of treeprt on the bench application (99 999
# entries, as bench/run.sh makes it), of fileprt on 10 MB of text, and of
# appbuild's chain (every process of it), all headless; then the system
# calls of one chain (strace -f -c), by call. Each build after the first
# gets its ratio against the first. Outputs are compared across builds
# (treeprt's page headers, which carry the time, aside).
#
# Usage: bench/counts.sh BUILD [BUILD...]   (a build folder with bin/ in it,
# Release as `make bench` makes it: cmake -S . -B rel
# -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF)
#
# Measured so (Linux 7.3, valgrind 3.19, GCC 12, LTO; counts of one run,
# which repeat to a few thousand):
#   what       b045611   63dfaf9^  63dfaf9   main c53cbd6
#   treeprt    104.9 M   104.6 M   134.3 M   100.0 M (134.2 M without its fix)
#   fileprt     96.8 M    97.4 M    97.4 M    99.7 M
#   chain        4.28 M                        4.30 M (dispset +15 k, appbuild +4 k,
#                                              each stand-in 2 k fewer)
# The chain's system calls went from 311 to 325: dispset's settings file is
# opened and replaced relative to its folder, with a look at the file before
# the rename, and appbuild looks at its capture file before each step.
# treeprt's rise at 63dfaf9 was no work of that commit's: the report,
# inlined into a function that runs once, had its record decoding guessed
# just below two thirds of that function's count and built for size, each
# field's copy a rep movsb that callgrind counts byte by byte. On this AMD
# host (fast short rep movsb) the wall time did not tell the builds apart:
# CPU 0.146 s and 0.145 s, medians of 41 alternating runs on one CPU.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/counts.sh BUILD [BUILD...]" >&2; exit 2; }
builds=()
for b in "$@"; do
  b=$(cd "$b" && pwd)
  for p in treeprt fileprt appbuild dispset lvlorder codemake appcomp studio appfiles; do
    [ -x "$b/bin/$p" ] || { echo "no $b/bin/$p" >&2; exit 1; }
  done
  builds+=("$b")
done
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/text.sh
. "$here/text.sh"
# shellcheck source=bench/tree.sh
. "$here/tree.sh"
make_text $((10 * 1000 * 1000)) >"$work/input.txt"
make_tree >"$work/tree.txt"
printf 'key 9 15\nkey 9 15\nkey 13 28\n' >"$work/generate.script"

# instructions OUT-PREFIX COMMAND...: callgrind over COMMAND and what it
# starts; prints the sum of every process's count.
instructions() {
  local prefix=$1
  shift
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$prefix.%p" "$@" \
    >/dev/null 2>"$prefix.log" </dev/null
  awk '/^totals:/ { s += $2 } END { print s }' "$prefix".[0-9]*
}

declare -A count
i=0
for b in "${builds[@]}"; do
  d="$work/$i"
  mkdir -p "$d/tree" "$d/text" "$d/chain"
  "$b/bin/appfiles" make "$work/tree.txt" "$d/tree/BENCH"
  count[$i,treeprt]=$(cd "$d/tree" &&
    instructions "$d/cg.treeprt" env VSCREEN_MODE=headless PRN="$d/tree/out.prn" "$b/bin/treeprt" BENCH /SPAWNED)
  cp "$work/input.txt" "$d/text/"
  count[$i,fileprt]=$(cd "$d/text" &&
    instructions "$d/cg.fileprt" env VSCREEN_MODE=headless PRN="$d/text/out.prn" "$b/bin/fileprt" input.txt)
  for p in appbuild dispset lvlorder codemake appcomp studio; do cp "$b/bin/$p" "$d/chain/"; done
  "$b/bin/appfiles" make "$root/examples/demo.txt" "$d/chain/DEMO"
  count[$i,chain]=$(cd "$d/chain" &&
    instructions "$d/cg.chain" env VSCREEN_MODE=headless VSCREEN_SCRIPT="$work/generate.script" ./appbuild DEMO)
  cp "$d/chain/DEMO.qxg" "$d/DEMO.qxg"
  if command -v strace >/dev/null; then
    rm -f "$d/chain/DEMO.qxg"
    (cd "$d/chain" && env VSCREEN_MODE=headless VSCREEN_SCRIPT="$work/generate.script" \
      strace -f -c -o "$d/strace.txt" ./appbuild DEMO >/dev/null 2>&1 </dev/null)
    # strace -c: "% time, seconds, usecs/call, calls, [errors,] syscall".
    awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print $NF, $4 }' "$d/strace.txt" | sort >"$d/calls"
  fi
  if [ "$i" -gt 0 ]; then
    cmp -s <(sed 's/^Page .*//' "$work/0/tree/out.prn") <(sed 's/^Page .*//' "$d/tree/out.prn") ||
      { echo "treeprt printed differently in $b" >&2; exit 1; }
    cmp -s "$work/0/text/out.prn" "$d/text/out.prn" || { echo "fileprt printed differently in $b" >&2; exit 1; }
    cmp -s "$work/0/DEMO.qxg" "$d/DEMO.qxg" || { echo "the chain wrote different settings in $b" >&2; exit 1; }
  fi
  i=$((i + 1))
done

echo "Instructions (callgrind Ir; the chain: all its processes)"
printf '%-12s' "what"
for b in "${builds[@]}"; do printf '%22s' "$(basename "$(dirname "$b")")/$(basename "$b")"; done
echo
for what in treeprt fileprt chain; do
  printf '%-12s' "$what"
  for ((j = 0; j < i; j++)); do
    if [ "$j" -eq 0 ]; then
      printf '%22s' "$(awk -v c="${count[$j,$what]}" 'BEGIN { printf "%.2f M", c / 1e6 }')"
    else
      printf '%22s' "$(awk -v c="${count[$j,$what]}" -v f="${count[0,$what]}" \
        'BEGIN { printf "%.2f M (%.3f x)", c / 1e6, c / f }')"
    fi
  done
  echo
done
if [ -s "$work/0/calls" ]; then
  echo
  echo "System calls of one chain (strace -f -c), where the builds differ"
  cut -d' ' -f1 "$work"/*/calls | sort -u >"$work/names"
  for ((j = 0; j < i; j++)); do
    join -a1 -e0 -o 0,2.2 "$work/names" "$work/$j/calls" >"$work/col.$j"
  done
  paste -d' ' "$work"/col.* | awk '{ same = 1; for (k = 4; k <= NF; k += 2) if ($k != $2) same = 0;
    t = ""; for (k = 2; k <= NF; k += 2) { t = t sprintf("%8s", $k); sum[k] += $k }
    if (!same) printf "%-16s%s\n", $1, t }
    END { t = ""; for (k = 2; k <= NF; k += 2) t = t sprintf("%8s", sum[k]); printf "%-16s%s\n", "total", t }'
fi
