#!/usr/bin/env bash
# The benchmarks against the peers, run by `make bench` on a Release build:
#   fileprt on a 100 MB text file (LF, and CR LF) against pr -l 66, cat and
#   the floor loop (the least a faithful fileprt does per character);
#   treeprt on an application of 99 999 entries against a bare pread loop;
#   appbuild's chain headless against sh -c running the same four programs,
#   and against the floor chain (the least appbuild must do beyond sh);
#   dispset left waiting 5 seconds, headless and in tmux: CPU per second;
#   fileprt and the waiting form in tmux with VSCREEN_RECORD against without;
#   fileprt's peak memory on 1 MB and on 100 MB.
# Each pair is measured in the same run, alternating, RUNS times (5; treeprt
# TREE_RUNS times, 21, and the chains CHAIN_RUNS times, 101: a report takes
# a tenth of a second and a chain about 10 ms, and the medians of 5 and of 21
# moved by a tenth and by 3 % from one run of the bench to the next), every
# run held to the same one CPU (runstat -p); the table gives medians and
# ratios. Outputs are compared, so a fast wrong
# answer cannot pass. Usage: bench/run.sh [build-dir]   (env: RUNS, IDLE_RUNS,
# TREE_RUNS, CHAIN_RUNS, MEGABYTES)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-release}" && pwd)
bin="$build/bin"
runs=${RUNS:-5}
idle_runs=${IDLE_RUNS:-3}
chain_runs=${CHAIN_RUNS:-101}
tree_runs=${TREE_RUNS:-21}
megabytes=${MEGABYTES:-100}
idle_seconds=5

for p in fileprt treeprt appbuild dispset lvlorder codemake appcomp studio appfiles; do
  [ -x "$bin/$p" ] || { echo "no $bin/$p: build first (make bench does)" >&2; exit 1; }
done
for tool in cat pr awk sed cmp sort; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
tmux_socket="bench-$$"
cleanup() {
  if command -v tmux >/dev/null; then tmux -L "$tmux_socket" kill-server 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The helpers: runstat measures one run, pread_report is treeprt's peer.
cxx=${CXX:-c++}
"$cxx" -O2 -std=c++20 -o "$work/runstat" "$here/runstat.cpp"
"$cxx" -O2 -std=c++20 -o "$work/pread_report" "$here/pread_report.cpp"
"$cxx" -O2 -std=c++20 -o "$work/floor_print" "$here/floor_print.cpp"
runstat="$work/runstat"

# measure NAME COMMAND...: one run; appends "wall cpu maxrss" to $work/NAME.
measure() {
  local name=$1
  shift
  "$runstat" -p -o "$work/last" -- "$@" </dev/null >/dev/null
  read -r wall cpu rss status <"$work/last"
  if [ "$status" != 0 ]; then
    echo "$name: exit status $status" >&2
    exit 1
  fi
  echo "$wall $cpu $rss" >>"$work/$name.runs"
}

# median NAME FIELD: the median of one field (1 wall, 2 cpu, 3 maxrss).
median() {
  awk -v f="$2" '{ print $f }' "$work/$1.runs" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rows=()
notes=()
# row WHAT THIS PEER RATIO TARGET VERDICT
row() { rows+=("$1"$'\t'"$2"$'\t'"$3"$'\t'"$4"$'\t'"$5"$'\t'"$6"); }
verdict() {
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = op == ">=" ? v >= t : op == "<=" ? v <= t : v < t; print ok ? "met" : "NOT MET" }'
}
fmt() { awk -v v="$1" -v f="$2" 'BEGIN { printf f, v }'; }

# ---- inputs --------------------------------------------------------------
# Lines of 1 to 79 characters, 10^6 bytes to the megabyte, LF ends; the same
# text with CR LF ends, which text mode reads as the same lines.
# shellcheck source=bench/text.sh
. "$here/text.sh"
mkdir -p "$work/lf" "$work/crlf" "$work/small"
make_text $((megabytes * 1000 * 1000)) >"$work/lf/input.txt"
sed 's/$/\r/' "$work/lf/input.txt" >"$work/crlf/input.txt"
make_text $((1000 * 1000)) >"$work/small/input.txt"

# ---- fileprt against pr and cat -------------------------------------------
fileprt_run() {  # DIR: prints DIR/input.txt into DIR/out.prn
  rm -f "$1/out.prn"
  (cd "$1" && measure "$2" env VSCREEN_MODE=headless PRN="$1/out.prn" "$bin/fileprt" input.txt)
}
for r in $(seq "$runs"); do
  for kind in lf crlf; do
    dir="$work/$kind"
    fileprt_run "$dir" "fileprt_$kind"
    rm -f "$dir/pr.out" "$dir/cat.out" "$dir/floor.prn"
    measure "pr_$kind" sh -c 'pr -l 66 "$0" >"$1"' "$dir/input.txt" "$dir/pr.out"
    measure "cat_$kind" sh -c 'cat "$0" >"$1"' "$dir/input.txt" "$dir/cat.out"
    (cd "$dir" && measure "floor_$kind" "$work/floor_print" input.txt "$dir/floor.prn")
  done
done
# The same lines print the same pages, whatever their line ends, and the
# floor loop printed what fileprt printed.
cmp -s "$work/lf/out.prn" "$work/crlf/out.prn" || { echo "fileprt: LF and CR LF inputs printed differently" >&2; exit 1; }
for kind in lf crlf; do
  cmp -s "$work/$kind/out.prn" "$work/$kind/floor.prn" || { echo "fileprt and the floor loop printed different pages ($kind)" >&2; exit 1; }
done
for kind in lf crlf; do
  bytes=$(stat -c %s "$work/$kind/input.txt")
  label="fileprt, $megabytes MB $( [ $kind = lf ] && echo LF || echo 'CR LF')"
  f=$(median "fileprt_$kind" 1)
  p=$(median "pr_$kind" 1)
  c=$(median "cat_$kind" 1)
  l=$(median "floor_$kind" 1)
  f_rate=$(awk -v b="$bytes" -v t="$f" 'BEGIN { print b / 1e6 / t }')
  l_rate=$(awk -v b="$bytes" -v t="$l" 'BEGIN { print b / 1e6 / t }')
  p_rate=$(awk -v b="$bytes" -v t="$p" 'BEGIN { print b / 1e6 / t }')
  c_rate=$(awk -v b="$bytes" -v t="$c" 'BEGIN { print b / 1e6 / t }')
  ratio=$(awk -v a="$f_rate" -v b="$p_rate" 'BEGIN { print a / b }')
  row "$label" "$(fmt "$f_rate" '%.0f MB/s') ($(fmt "$f" '%.2f s'))" \
    "pr -l 66: $(fmt "$p_rate" '%.0f MB/s') ($(fmt "$p" '%.2f s'))" "$(fmt "$ratio" '%.2f x')" ">= 1.5 x" \
    "$(verdict "$ratio" ">=" 1.5)"
  row "" "" "cat: $(fmt "$c_rate" '%.0f MB/s') ($(fmt "$c" '%.3f s'))" \
    "$(fmt "$(awk -v a="$f_rate" -v b="$c_rate" 'BEGIN { print a / b }')" '%.3f x')" "" ""
  # Against the floor the ratio is of times: how much longer fileprt takes.
  floor_ratio=$(awk -v a="$f" -v b="$l" 'BEGIN { print a / b }')
  row "" "" "floor loop: $(fmt "$l_rate" '%.0f MB/s') ($(fmt "$l" '%.2f s'))" "$(fmt "$floor_ratio" '%.2f x') the time" \
    "<= 1.25 x" "$(verdict "$floor_ratio" "<=" 1.25)"
done
rm -f "$work"/lf/*.out "$work"/crlf/*.out

# ---- treeprt against a bare pread loop -------------------------------------
# shellcheck source=bench/tree.sh
. "$here/tree.sh"
tree="$work/tree"
mkdir -p "$tree"
make_tree >"$tree/bench.txt"
"$bin/appfiles" make "$tree/bench.txt" "$tree/BENCH"
for r in $(seq "$tree_runs"); do
  rm -f "$tree/treeprt.prn" "$tree/pread.prn"
  (cd "$tree" && measure treeprt env VSCREEN_MODE=headless PRN="$tree/treeprt.prn" "$bin/treeprt" BENCH /SPAWNED)
  (cd "$tree" && measure pread "$work/pread_report" BENCH "$tree/pread.prn")
done
# The same pages, apart from the time in the headers.
cmp -s <(sed 's/^Page .*//' "$tree/treeprt.prn") <(sed 's/^Page .*//' "$tree/pread.prn") ||
  { echo "treeprt and the pread loop printed different reports" >&2; exit 1; }
t=$(median treeprt 1)
p=$(median pread 1)
ratio=$(awk -v a="$t" -v b="$p" 'BEGIN { print a / b }')
row "treeprt, 99 999 entries" "$(fmt "$t" '%.3f') s ($(fmt "$(awk -v t="$t" 'BEGIN { print t / 99999 * 1e6 }')" '%.2f') us/entry)" \
  "pread loop: $(fmt "$p" '%.3f') s" "$(fmt "$ratio" '%.2f x')" "<= 1.1 x" "$(verdict "$ratio" "<=" 1.1)"

"$here/terminal.sh" "$build" "$work/lf/input.txt" "$tree/BENCH" >"$work/terminal.rows" || exit 1; mapfile -t -O "${#rows[@]}" rows <"$work/terminal.rows"
"$here/record.sh" "$build" "$work/lf/input.txt" >"$work/record.rows" || exit 1; mapfile -t -O "${#rows[@]}" rows <"$work/record.rows"

# ---- appbuild's chain against sh -c -----------------------------------------
chain="$work/chain"
mkdir -p "$chain"
for p in appbuild dispset lvlorder codemake appcomp studio; do cp "$bin/$p" "$chain/"; done
cp "$build/bench/floor_chain" "$chain/"
"$bin/appfiles" make "$here/../examples/demo.txt" "$chain/DEMO"
# The form answered as a person would: Tab, Tab, Enter (Generate).
printf 'key 9 15\nkey 9 15\nkey 13 28\n' >"$chain/generate.script"
for r in $(seq "$chain_runs"); do
  rm -f "$chain/DEMO.qxg"
  (cd "$chain" && measure appbuild env VSCREEN_MODE=headless VSCREEN_SCRIPT=generate.script ./appbuild DEMO)
  cp "$chain/DEMO.qxg" "$chain/appbuild.qxg"
  rm -f "$chain/DEMO.qxg"
  (cd "$chain" && measure shchain env VSCREEN_MODE=headless VSCREEN_SCRIPT=generate.script \
    sh -c './dispset DEMO /SPAWNED && ./lvlorder DEMO && ./codemake DEMO /SPAWNED && ./appcomp DEMO')
  cp "$chain/DEMO.qxg" "$chain/sh.qxg"
  rm -f "$chain/DEMO.qxg"
  (cd "$chain" && measure floorchain env VSCREEN_MODE=headless VSCREEN_SCRIPT=generate.script ./floor_chain DEMO)
done
cmp -s "$chain/sh.qxg" "$chain/appbuild.qxg" && cmp -s "$chain/DEMO.qxg" "$chain/appbuild.qxg" ||
  { echo "the chains wrote different settings" >&2; exit 1; }
a=$(median appbuild 1)
s=$(median shchain 1)
ratio=$(awk -v a="$a" -v b="$s" 'BEGIN { print a / b }')
row "appbuild chain, headless" "$(fmt "$a" '%.4f') s" "sh -c chain: $(fmt "$s" '%.4f') s" "$(fmt "$ratio" '%.2f x')" \
  "<= 1.0 x" "$(verdict "$ratio" "<=" 1.0)"
# The floor: what appbuild must do beyond sh (its capture file, the chain's
# screen made once), and nothing else.
l=$(median floorchain 1)
row "" "" "floor chain: $(fmt "$l" '%.4f') s" "$(fmt "$(awk -v a="$a" -v b="$l" 'BEGIN { print a / b }')" '%.2f x')" "" ""
row "floor chain against sh -c" "$(fmt "$l" '%.4f') s" "sh -c chain: $(fmt "$s" '%.4f') s" \
  "$(fmt "$(awk -v a="$l" -v b="$s" 'BEGIN { print a / b }')" '%.2f x')" "" ""

# ---- idle dispset -----------------------------------------------------------
# The form waits for input that never comes; SIGTERM ends it after 5 s
# (headless it ends itself sooner, after 2 s with exit code 124: the share of
# a core is the same measure).
for r in $(seq "$idle_runs"); do
  (cd "$chain" && "$runstat" -k "$idle_seconds" -o "$work/last" -- env VSCREEN_MODE=headless ./dispset DEMO \
    </dev/null >/dev/null)
  read -r wall cpu rss status <"$work/last"
  echo "$wall $cpu $rss" >>"$work/idle_headless.runs"
  if command -v tmux >/dev/null; then
    rm -f "$work/last" "$chain/screen.txt"
    tmux -L "$tmux_socket" -f /dev/null new-session -d -x 100 -y 30 -c "$chain" \
      "$runstat -k $idle_seconds -o $work/last -- ./dispset DEMO"
    for _ in $(seq 200); do
      [ -s "$work/last" ] && break
      # What the terminal shows while it waits: the form, or nothing.
      grep -q "Runtime Definitions" "$chain/screen.txt" 2>/dev/null ||
        tmux -L "$tmux_socket" capture-pane -p >"$chain/screen.txt" 2>/dev/null || true
      sleep 0.05
    done
    tmux -L "$tmux_socket" kill-server 2>/dev/null || true
    read -r wall cpu rss status <"$work/last"
    echo "$wall $cpu $rss" >>"$work/idle_tmux.runs"
  fi
done
for mode in headless tmux; do
  [ -s "$work/idle_$mode.runs" ] || { row "dispset idle, $mode" "tmux is missing" "" "" "< 1 %" ""; continue; }
  wall=$(median "idle_$mode" 1)
  cpu=$(median "idle_$mode" 2)
  share=$(awk -v c="$cpu" -v w="$wall" 'BEGIN { print 100 * c / w }')
  what="dispset idle $idle_seconds s, $mode"
  if [ "$mode" = tmux ] && ! grep -q "Runtime Definitions" "$chain/screen.txt" 2>/dev/null; then
    what="$what *"
    notes+=("* The form did not show in tmux: this build has no terminal frontend, so dispset ran headless there.")
  fi
  row "$what" "$(fmt "$(awk -v c="$cpu" -v w="$wall" 'BEGIN { print c / w }')" '%.4f') CPU s/s" "" \
    "$(fmt "$share" '%.2f %%') of a core" "< 1 %" "$(verdict "$share" "<" 1)"
done

# ---- fileprt's peak memory ----------------------------------------------------
# The large input's figure comes from the runs above.
for r in $(seq "$runs"); do fileprt_run "$work/small" mem_small; done
small=$(median mem_small 3)
large=$(median fileprt_lf 3)
growth=$(awk -v a="$small" -v b="$large" 'BEGIN { print b - a }')
row "fileprt peak memory" "1 MB: $small KB" "$megabytes MB: $large KB" "$(fmt "$growth" '%+d KB')" "within 1024 KB" \
  "$(verdict "$(awk -v g="$growth" 'BEGIN { print g < 0 ? -g : g }')" "<" 1024)"

# ---- the table --------------------------------------------------------------
echo
echo "Medians of $runs alternating runs ($tree_runs for treeprt, $chain_runs for the chain, $idle_runs for idle), each on the same one of $(nproc) CPUs, $(uname -sr)"
{
  printf 'what\tthis system\tpeer\tratio\ttarget\tverdict\n'
  printf '%s\n' "${rows[@]}"
} | awk -F'\t' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR }
  END {
    for (r = 1; r <= n; r++) {
      line = ""
      for (i = 1; i <= 6; i++) line = line sprintf("%-" w[i] "s  ", cell[r, i])
      sub(/ +$/, "", line); print line
      if (r == 1) { rule = ""; for (i = 1; i <= 6; i++) rule = rule sprintf("%s  ", substr("----------------------------------------------------------------------------------------------------", 1, w[i])); sub(/ +$/, "", rule); print rule }
    }
  }'
for note in "${notes[@]}"; do echo "$note"; done

# ---- the PDF paper: a script of its own -------------------------------------
"$here/paper.sh" "$build"
