#!/bin/sh
# Runs every fuzz target in the fuzz build for SECONDS seconds each, starting
# from the seed corpus in fuzz/corpus/<target> (copied, so the seeds stay as
# committed). Findings land in build-fuzz/findings/. A target that leaves
# anything behind in its temporary directory fails too; where a private
# /dev/shm can be mounted (root), what a target leaves there counts as well.
set -eu
build=${1:-build-fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/findings"
status=0
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  work="$build/corpus/$name"
  mkdir -p "$work"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/"; fi
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -artifact_prefix="$build/findings/$name-" -print_final_stats=1 "$work" 2>"$build/$name.log"; then
    echo "finding in $name: see $build/$name.log and $build/findings/"
    tail -n 30 "$build/$name.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$build/$name.log" || true
  # A short run of its own, in an empty TMPDIR, then in an empty /dev/shm.
  scratch="$build/scratch/$name"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  TMPDIR="$scratch" "$target" -runs=20 "$work" >/dev/null 2>&1 || true
  left=$(ls -A "$scratch")
  if [ -z "$left" ] && unshare --mount true 2>/dev/null; then
    left=$(env -u TMPDIR unshare --mount sh -c 'mount -t tmpfs -o size=64m tmpfs /dev/shm || exit 0
      "$1" -runs=20 "$2" >/dev/null 2>&1; ls -A /dev/shm' sh "$target" "$work" 2>&1) || true
  fi
  if [ -n "$left" ]; then
    echo "$name left behind: $left"
    status=1
  fi
done
exit $status
