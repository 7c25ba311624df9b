#!/bin/sh
# Runs every test program of a build once under valgrind's memcheck,
# following into the built programs the tests start (the host's own tools
# are left alone), and sums up the errors. The tests' time limits were set
# for native speed, so a slow case may time out here: the memory errors are
# what this run is for.
#
#   tests/robustness/valgrind.sh [build-dir]     (after `make build`)
set -u
build=${1:-build}
logs=$(cd "$build" && pwd)/valgrind
rm -rf "$logs"
mkdir -p "$logs"
# Side by side through xargs, not as background jobs: a shell starts those
# with SIGINT ignored, and the tests that interrupt a program need it not to
# be (env puts it back where this script itself was started so).
default_int=
if env --default-signal=INT true 2>/dev/null; then default_int="env --default-signal=INT"; fi
export logs default_int
ls "$build"/tests/*_test | xargs -P "$(nproc 2>/dev/null || echo 4)" -I{} sh -c '
  name=$(basename "$1")
  $default_int valgrind --trace-children=yes --trace-children-skip="/bin/*,/usr/bin/*,/usr/local/bin/*" \
    --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --log-file="$logs/$name.%p.log" "$1" >"$logs/$name.out" 2>&1' sh {}
bad=$(grep -l -E 'ERROR SUMMARY: [1-9]' "$logs"/*.log || true)
echo "processes checked: $(ls "$logs"/*.log | wc -l), by program:"
grep -h '^==[0-9]*== Command: ' "$logs"/*.log | awk '{print $3}' | sed 's|.*/||' | sort | uniq -c
for t in "$build"/tests/*_test; do
  name=$(basename "$t")
  printf '%s: %s\n' "$name" "$(grep -E '^\[  (PASSED|FAILED) ' "$logs/$name.out" | tr '\n' ' ')"
done
if [ -n "$bad" ]; then
  echo "memcheck reports in:"
  echo "$bad"
  exit 1
fi
echo "no memcheck reports"
