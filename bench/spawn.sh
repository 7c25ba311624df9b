#!/usr/bin/env bash
# Whether the host's start of a child (doors/spawn_linux.cpp: clone3 with
# CLONE_CLEAR_SIGHAND) still earns its place beside the portable one
# (posix_spawn with POSIX_SPAWN_SETSIGDEF): appbuild's chain headless from a
# Release build of each, against sh -c running the same four programs,
# alternating, every run on the same one CPU; the medians and ratios, then
# the system calls of one chain of each (strace -f -c, where strace is).
#
# Usage: bench/spawn.sh [host-build [portable-build]]   (env: CHAIN_RUNS, 101)
# The builds default to build-release (make bench makes it) and
# build-release-portable, made here when missing:
#   cmake -S . -B build-release-portable -DCMAKE_BUILD_TYPE=Release \
#         -DBUILD_TESTING=OFF -DPORTABLE_SPAWN=ON
#
# Measured so (Linux 7.3, glibc 2.36, 15 CPUs shared with other builds, two
# rounds of 101): the host's start 1.020 and 1.031 x sh -c, the portable
# one 1.109 and 1.109 x; one chain made 312 system calls (30 of them
# rt_sigaction) with the host's start, 1024 (742) with the portable one, and
# sh -c 270. The portable child asks for each of the 64 signals in turn, and
# the caller asks which it catches before every start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
host=${1:-$root/build-release}
portable=${2:-$root/build-release-portable}
runs=${CHAIN_RUNS:-101}

[ -x "$host/bin/appbuild" ] || { echo "no $host/bin/appbuild: make bench first" >&2; exit 1; }
if [ ! -x "$portable/bin/appbuild" ]; then
  cmake -S "$root" -B "$portable" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPORTABLE_SPAWN=ON >/dev/null
  cmake --build "$portable" -j "${JOBS:-4}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}
"$cxx" -O2 -std=c++20 -o "$work/runstat" "$here/runstat.cpp"

for way in host portable; do
  build=$host
  [ "$way" = portable ] && build=$portable
  mkdir -p "$work/$way"
  for p in appbuild dispset lvlorder codemake appcomp studio; do cp "$build/bin/$p" "$work/$way/"; done
  "$build/bin/appfiles" make "$root/examples/demo.txt" "$work/$way/DEMO"
  printf 'key 9 15\nkey 9 15\nkey 13 28\n' >"$work/$way/generate.script"
done

# measure NAME DIR COMMAND...: one run in DIR; appends its wall time to $work/NAME.
measure() {
  local name=$1 dir=$2
  shift 2
  rm -f "$dir/DEMO.qxg"
  (cd "$dir" && VSCREEN_MODE=headless VSCREEN_SCRIPT=generate.script "$work/runstat" -p -o "$work/last" -- "$@" \
    </dev/null >/dev/null)
  read -r wall _ _ status <"$work/last"
  [ "$status" = 0 ] || { echo "$name: exit status $status" >&2; exit 1; }
  echo "$wall" >>"$work/$name.runs"
}
median() {
  sort -g "$work/$1.runs" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

sh_chain='./dispset DEMO /SPAWNED && ./lvlorder DEMO && ./codemake DEMO /SPAWNED && ./appcomp DEMO'
for _ in $(seq "$runs"); do
  measure host "$work/host" ./appbuild DEMO
  measure portable "$work/portable" ./appbuild DEMO
  measure sh "$work/host" sh -c "$sh_chain"
done

s=$(median sh)
echo "appbuild's chain, medians of $runs alternating runs, $(uname -sr)"
for way in host portable; do
  m=$(median "$way")
  awk -v w="$way" -v m="$m" -v s="$s" 'BEGIN { printf "  %-9s %.4f s   %.3f x sh -c\n", w, m, m / s }'
done
awk -v s="$s" 'BEGIN { printf "  %-9s %.4f s\n", "sh -c", s }'

if command -v strace >/dev/null; then
  echo "system calls of one chain (strace -f -c): all, rt_sigaction"
  for way in host portable sh; do
    dir=$work/$way
    [ "$way" = sh ] && dir=$work/host
    rm -f "$dir/DEMO.qxg"
    if [ "$way" = sh ]; then
      (cd "$dir" && VSCREEN_MODE=headless VSCREEN_SCRIPT=generate.script strace -f -c -o "$work/strace" \
        sh -c "$sh_chain" </dev/null >/dev/null 2>&1)
    else
      (cd "$dir" && VSCREEN_MODE=headless VSCREEN_SCRIPT=generate.script strace -f -c -o "$work/strace" \
        ./appbuild DEMO </dev/null >/dev/null 2>&1)
    fi
    # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace")
    sigs=$(awk '$NF == "rt_sigaction" { print $4 }' "$work/strace")
    printf '  %-9s %s, %s\n' "$way" "$calls" "${sigs:-0}"
  done
fi
