#!/usr/bin/env bash
# The PDF paper against the usual way to make a PDF of a text listing:
#   fileprt printing a 10 MB file to PRN=pdf:FILE, against
#   enscript -B -L66 -o - FILE | ps2pdf - OUT.pdf on the same file;
#   wall time (median of RUNS, 3, alternating) and peak memory (the paper
#   process included: fileprt waits for it), and fileprt's peak memory into a
#   PDF for 1 MB and for 100 MB (PAPER_MEGABYTES) of input, per page.
# Page counts are checked, so a fast wrong answer cannot pass. Called by
# bench/run.sh; usage: bench/paper.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-release}" && pwd)
runs=${RUNS:-3}
large_megabytes=${PAPER_MEGABYTES:-100}

for tool in enscript ps2pdf pdfinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "paper bench skipped: $tool is missing (install the Debian packages enscript, ghostscript and poppler-utils)"
    exit 0
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -O2 -std=c++20 -o "$work/runstat" "$here/runstat.cpp"

# measure NAME COMMAND...: one run; appends "wall cpu maxrss" to $work/NAME.runs.
measure() {
  local name=$1
  shift
  "$work/runstat" -p -o "$work/last" -- "$@" </dev/null >/dev/null
  read -r wall cpu rss status <"$work/last"
  [ "$status" = 0 ] || { echo "$name: exit status $status" >&2; exit 1; }
  echo "$wall $cpu $rss" >>"$work/$name.runs"
}
median() {
  awk -v f="$2" '{ print $f }' "$work/$1.runs" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# shellcheck source=bench/text.sh
. "$here/text.sh"
pages_of() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }

make_text $((10 * 1000 * 1000)) >"$work/input.txt"
make_text $((1000 * 1000)) >"$work/small.txt"
make_text $((large_megabytes * 1000 * 1000)) >"$work/large.txt"

fileprt_pdf() {  # NAME INPUT OUTPUT
  (cd "$work" && measure "$1" env VSCREEN_MODE=headless PRN="pdf:$3" PRN_PAPER=a4 "$build/bin/fileprt" "$2" /SPAWNED)
}
for r in $(seq "$runs"); do
  fileprt_pdf paper input.txt "$work/paper.pdf"
  measure enscript sh -c 'enscript -q -B -L66 -o - "$0" | ps2pdf - "$1"' "$work/input.txt" "$work/enscript.pdf"
done
lines=$(wc -l <"$work/input.txt")
expected=$(((lines + 56) / 57))
got=$(pages_of "$work/paper.pdf")
[ "$got" = "$expected" ] || { echo "paper: $got pages, expected $expected" >&2; exit 1; }
[ "$(pages_of "$work/enscript.pdf")" = $(((lines + 65) / 66)) ] || { echo "enscript: wrong page count" >&2; exit 1; }

fileprt_pdf mem_small small.txt "$work/small.pdf"
fileprt_pdf mem_large large.txt "$work/large.pdf"

p=$(median paper 1)
e=$(median enscript 1)
echo
echo "PDF printing, 10 MB ($lines lines), medians of $runs alternating runs:"
printf '  fileprt to pdf:FILE          %6.2f s  %6d KB peak  %s pages\n' "$p" "$(median paper 3)" "$got"
printf '  enscript -B -L66 | ps2pdf    %6.2f s  %6d KB peak  %s pages\n' "$e" "$(median enscript 3)" \
  "$(pages_of "$work/enscript.pdf")"
awk -v p="$p" -v e="$e" 'BEGIN { ok = e >= p ? "met" : "NOT MET"
  printf "  time ratio (enscript / fileprt): %.2f x  target >= 1 x: %s\n", e / p, ok }'
# The pages themselves leave nothing behind; what grows is the page index
# that a PDF's end must list (cairo keeps a few dozen bytes a page for it).
small=$(median mem_small 3)
large=$(median mem_large 3)
small_pages=$(pages_of "$work/small.pdf")
large_pages=$(pages_of "$work/large.pdf")
awk -v s="$small" -v l="$large" -v m="$large_megabytes" -v sp="$small_pages" -v lp="$large_pages" 'BEGIN {
  g = l - s; per = g * 1024 / (lp - sp); ok = per < 64 ? "met" : "NOT MET"
  printf "  fileprt into a PDF, peak memory: 1 MB %d KB, %d MB %d KB (%+d KB, %.0f bytes a page)  < 64 bytes a page: %s\n", s, m, l, g, per, ok }'
