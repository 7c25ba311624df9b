#!/bin/sh
# The README's pictures of every screen, from headless scripted runs: each
# run is traced, and the moment to show is replayed from its trace into the
# composed picture (scale 1: 640 x 400, the 4:3 look of the 200-line screen).
# Run by `make screenshots` with the build folder as $1; writes doc/screens/.
# Look at every picture after a change: they are checked by eye.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out="$here/doc/screens"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
[ -n "${KEEP:-}" ] && echo "runs kept in $work"
mkdir -p "$out"

# A program directory of our own, the example application beside it.
cp "$build"/bin/* "$work/"
cd "$work"
./appfiles make "$here/examples/demo.txt" DEMO
# Seven records with editable colours (CGA, a blue panel), for the picker.
record='\074\074\001\001\000\007\017\007\007\000\200\002\310\000\001\076\076\000'
for k in 1 2 3 4 5 6 7; do printf "$record"; done >EDIT.qxg

# run NAME SCRIPT PROGRAM ARGS...: a headless run, traced into NAME.trace.
run() {
  name=$1 script=$2
  shift 2
  printf "$script" >"$name.script"
  rm -f "$name.trace"
  VSCREEN_MODE=headless VSCREEN_SCRIPT="$work/$name.script" VSCREEN_TRACE="$work/$name.trace" \
    PRN="$work/printed" STANDIN_LOG="$work/standin.log" timeout 30 "$@" >/dev/null 2>&1 || true
}
# shot NAME [--before TEXT [--nth K]]: the picture of that moment of NAME's run.
shot() {
  name=$1
  shift
  "$build/tools/trace_picture" "$work/$name.trace" "$out/$name.png" --scale 1 "$@"
  echo "doc/screens/$name.png"
}

run studio 'key 27 1\n' ./studio DEMO
shot studio --before "studio 62"

run dispset-form 'key 27 1\n' ./dispset DEMO /SPAWNED
shot dispset-form

cp EDIT.qxg DEMO2.qxg
run dispset-colours 'polls 1\nmouse 172 67 1\nmouse 172 67 0\npolls 20\nkey 27 1\n' ./dispset DEMO2 /SPAWNED
shot dispset-colours

seq 1 400 | sed 's/^/A line of the file to print, number /' >notes.txt
run fileprt '' ./fileprt notes.txt
shot fileprt --before 'text="25.00"'

run treeprt '' ./treeprt DEMO
shot treeprt --before "treeprt 1D"

run appbuild 'key 9 15\nkey 9 15\nkey 13 28\nkey 27 1\n' ./appbuild DEMO /SPAWNED
shot appbuild --before "appbuild 47 bh=04 bl=25"

STANDIN_LVLORDER_EXIT=3 STANDIN_LVLORDER_STDERR='lvlorder: DEMO.qxh line 12: level 4 follows level 2\nlvlorder: 1 error, nothing written' \
  run error-window 'key 9 15\nkey 9 15\nkey 13 28\nkey 27 1\n' ./appbuild DEMO /SPAWNED
shot error-window

STANDIN_CODEMAKE_EXIT=2 run corruption-box 'key 9 15\nkey 9 15\nkey 13 28\nkey 27 1\nkey 27 1\n' ./appbuild DEMO /SPAWNED
shot corruption-box --before "appbuild 1E"
