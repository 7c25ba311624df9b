#!/usr/bin/env bash
# The input recorder's cost, for bench/run.sh: fileprt on a large text file
# in a tmux pane of 80 x 25, and dispset's form left waiting 5 s in one,
# each with VSCREEN_RECORD and without, alternating, RUNS times (default 3;
# fileprt three times as often). The recorder passes when the median with it
# is no higher than the slowest of the runs
# without it. Along the way it checks that a recording is a header alone
# where nobody typed, and that fileprt printed the same bytes both ways.
#
# Usage: bench/record.sh BUILD_DIR TEXT_FILE
# Prints one tab-separated row per result: what, with the recorder, without
# (median and scatter), difference, target, verdict.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin="$(cd "$1" && pwd)/bin"
text=$(realpath "$2")
runs=${RECORD_RUNS:-${RUNS:-3}}
idle_seconds=5

row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@"; }
if ! command -v tmux >/dev/null; then
  row "the recorder in tmux" "tmux is missing" "" "" "within the scatter" ""
  exit 0
fi

work=$(mktemp -d)
socket="bench-record-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"${CXX:-c++}" -O2 -std=c++20 -o "$work/runstat" "$here/runstat.cpp"

# in_pane NAME FIELD DIR RUNSTAT_OPTIONS COMMAND...: one run by hand in a
# new pane; field FIELD of runstat's line (1 wall, 2 CPU seconds) appended
# to NAME.runs.
in_pane() {
  local name=$1 field=$2 dir=$3 options=$4
  shift 4
  local line=""
  for a in "$@"; do line+=" $(printf '%q' "$a")"; done
  rm -f "$work/last"
  tmux_ new-session -d -x 80 -y 25 -c "$dir" "$work/runstat $options -o $work/last --$line"
  while [ ! -s "$work/last" ]; do sleep 0.05; done
  tmux_ kill-server 2>/dev/null || true
  local status
  status=$(awk '{ print $4 }' "$work/last")
  # dispset ends by the runner's SIGTERM after its wait.
  [ "$status" = 0 ] || [ "$status" = 143 ] || { echo "$name in tmux: exit status $status" >&2; exit 1; }
  awk -v f="$field" '{ print $f }' "$work/last" >>"$work/$name.runs"
}

stat_of() {  # median, lowest, highest of NAME.runs
  sort -g "$work/$1.runs" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}

mkdir -p "$work/fileprt" "$work/form"
cp "$text" "$work/fileprt/input.txt"
for p in dispset; do cp "$bin/$p" "$work/form/"; done
for r in $(seq "$runs"); do
  for _ in 1 2 3; do
    rm -f "$work"/fileprt/*.prn
    in_pane fileprt_plain 1 "$work/fileprt" -p env PRN="$work/fileprt/plain.prn" "$bin/fileprt" input.txt
    in_pane fileprt_recorded 1 "$work/fileprt" -p env PRN="$work/fileprt/recorded.prn" \
      VSCREEN_RECORD="$work/fileprt.rec" "$bin/fileprt" input.txt
  done
  in_pane idle_plain 2 "$work/form" "-k $idle_seconds" ./dispset DEMO
  in_pane idle_recorded 2 "$work/form" "-k $idle_seconds" env VSCREEN_RECORD="$work/form.rec" ./dispset DEMO
done
cmp -s "$work/fileprt/plain.prn" "$work/fileprt/recorded.prn" ||
  { echo "fileprt printed differently while recording" >&2; exit 1; }
for rec in fileprt form; do
  [ "$(grep -vc '^#' "$work/$rec.rec")" = 0 ] || { echo "$rec: a recording with steps nobody typed" >&2; exit 1; }
done

for what in fileprt idle; do
  read -r with _ _ < <(stat_of "${what}_recorded")
  read -r without low high < <(stat_of "${what}_plain")
  # Faster than every run without it is no cost either: only above the
  # slowest run without it does the recorder show.
  verdict=$(awk -v m="$with" -v hi="$high" 'BEGIN { print (m <= hi ? "met" : "NOT MET") }')
  if [ $what = fileprt ]; then
    label="fileprt in tmux, $(($(stat -c %s "$text") / 1000000)) MB, recording"
    unit=s
  else
    label="dispset idle $idle_seconds s in tmux, recording: CPU"
    unit="s CPU"
  fi
  row "$label" "$(printf '%.3f %s' "$with" "$unit")" \
    "without: $(printf '%.3f (%.3f to %.3f) %s' "$without" "$low" "$high" "$unit")" \
    "$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%+.3f", a - b }')" "within the scatter" "$verdict"
done
