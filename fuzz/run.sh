#!/bin/sh
# Runs every fuzz target in the fuzz build for SECONDS seconds each, starting
# from the seed corpus in fuzz/corpus/<target> (copied, so the seeds stay as
# committed). Findings land in build-fuzz/findings/.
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
done
exit $status
