#!/usr/bin/env bash
# The printers in a terminal against the same printers headless, for
# bench/run.sh: fileprt on a large text file and treeprt on a large
# application, each started by hand in a tmux pane of 80 x 25 and headless,
# alternating, RUNS times (default 3; fileprt three times and treeprt five
# times as often); medians
# and the ratio, target within 1.2 x. Along the way it checks that both modes print the same bytes, that
# the percent field moved while fileprt ran in the pane, and that the pane's
# last picture holds what the text dump holds.
#
# Usage: bench/terminal.sh BUILD_DIR TEXT_FILE APPLICATION
#   APPLICATION: the application's files without their extension.
# Prints one tab-separated row per result: what, this system, peer, ratio,
# target, verdict.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin="$(cd "$1" && pwd)/bin"
text=$(realpath "$2")
app=$(realpath "$3")
runs=${TERMINAL_RUNS:-${RUNS:-3}}

row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@"; }
if ! command -v tmux >/dev/null; then
  row "fileprt and treeprt in tmux" "tmux is missing" "" "" "<= 1.2 x" ""
  exit 0
fi

work=$(mktemp -d)
socket="bench-terminal-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"${CXX:-c++}" -O2 -std=c++20 -o "$work/runstat" "$here/runstat.cpp"

median() {
  sort -g "$work/$1.runs" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The text a screen shows, for comparing the pane with a text dump: the
# terminal's own drawing of the pixel plane (frame lines and blocks, U+2500
# to U+259F in UTF-8) as blanks, no blanks at the line ends, no empty lines at the end.
screen_text() {
  LC_ALL=C sed 's/\xe2[\x94\x95][\x80-\xbf]/ /g; s/\xe2\x96[\x80-\x9f]/ /g; s/ *$//' |
    awk '{ l[NR] = $0; if ($0 != "") n = NR } END { for (i = 1; i <= n; i++) print l[i] }'
}

# headless NAME DIR COMMAND...: one headless run in DIR; its wall time is
# appended to NAME.runs.
headless() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && "$work/runstat" -p -o "$work/last" -- env VSCREEN_MODE=headless "$@" </dev/null >/dev/null)
  read -r wall _ _ status <"$work/last"
  [ "$status" = 0 ] || { echo "$name headless: exit status $status" >&2; exit 1; }
  echo "$wall" >>"$work/$name.runs"
}

# in_pane NAME DIR COMMAND...: one run by hand in a new pane of 80 x 25;
# its wall time is appended to NAME.runs, the percent values the pane showed
# meanwhile to NAME.percent, and its last picture is left in NAME.screen.
# The pane draws on the main screen (tmux ignores the switch to the
# alternate one), so the last picture stays when the program hands the
# terminal back; the shell sleeps on, so nothing else lands on it.
in_pane() {
  local name=$1 dir=$2
  shift 2
  local line=""
  for a in "$@"; do line+=" $(printf '%q' "$a")"; done
  rm -f "$work/last"
  tmux_ start-server \; set-option -g alternate-screen off \; \
    new-session -d -x 80 -y 25 -c "$dir" "$work/runstat -p -o $work/last --$line; sleep 600"
  while [ ! -s "$work/last" ]; do
    tmux_ capture-pane -p 2>/dev/null | sed -n 's/.*Percent Complete: \(.....\).*/\1/p' >>"$work/$name.percent" || true
    sleep 0.1
  done
  tmux_ capture-pane -p >"$work/$name.screen"
  tmux_ kill-server 2>/dev/null || true
  read -r wall _ _ status <"$work/last"
  [ "$status" = 0 ] || { echo "$name in tmux: exit status $status" >&2; exit 1; }
  echo "$wall" >>"$work/$name.runs"
}

mkdir -p "$work/fileprt" "$work/treeprt"
cp "$text" "$work/fileprt/input.txt"
for ext in qxv qxh qxe; do cp "$app.$ext" "$work/treeprt/APP.$ext"; done
for r in $(seq "$runs"); do
  # Runs of a fraction of a second scatter more: three pairs of fileprt's,
  # five of treeprt's shorter ones.
  for _ in 1 2 3; do
    rm -f "$work"/fileprt/*.prn
    headless fileprt_headless "$work/fileprt" env PRN="$work/fileprt/headless.prn" "$bin/fileprt" input.txt
    in_pane fileprt_tmux "$work/fileprt" env PRN="$work/fileprt/tmux.prn" VSCREEN_DUMP="$work/fileprt.dump" \
      "$bin/fileprt" input.txt
  done
  for _ in 1 2 3 4 5; do
    rm -f "$work"/treeprt/*.prn
    headless treeprt_headless "$work/treeprt" env PRN="$work/treeprt/headless.prn" "$bin/treeprt" APP
    in_pane treeprt_tmux "$work/treeprt" env PRN="$work/treeprt/tmux.prn" VSCREEN_DUMP="$work/treeprt.dump" \
      "$bin/treeprt" APP
  done
done
cmp -s "$work/fileprt/headless.prn" "$work/fileprt/tmux.prn" ||
  { echo "fileprt printed differently in tmux" >&2; exit 1; }
cmp -s <(sed 's/^Page .*//' "$work/treeprt/headless.prn") <(sed 's/^Page .*//' "$work/treeprt/tmux.prn") ||
  { echo "treeprt printed differently in tmux" >&2; exit 1; }

for p in fileprt treeprt; do
  t=$(median "${p}_tmux")
  h=$(median "${p}_headless")
  ratio=$(awk -v a="$t" -v b="$h" 'BEGIN { print a / b }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2 ? "met" : "NOT MET") }')
  if ! diff -q <(screen_text <"$work/${p}_tmux.screen") <(screen_text <"$work/$p.dump") >/dev/null; then
    verdict="NOT MET (the pane's last picture is not the text dump)"
  fi
  what="$p in tmux 80 x 25"
  [ $p = fileprt ] && what="$what, $(($(stat -c %s "$text") / 1000000)) MB"
  [ $p = treeprt ] && what="$what, $(basename "$app")"
  row "$what" "$(printf '%.2f s' "$t")" "headless: $(printf '%.2f s' "$h")" "$(printf '%.2f x' "$ratio")" \
    "<= 1.2 x" "$verdict"
done
moved=$(sort -u "$work/fileprt_tmux.percent" | grep -c . || true)
row "fileprt in tmux: percent field while it ran" "$moved values seen" "" "" ">= 2" \
  "$(awk -v n="$moved" 'BEGIN { print (n >= 2 ? "met" : "NOT MET") }')"
