#!/bin/sh
# The main job on the example application: its hierarchy report, printed by
# treeprt through the printer stand-in into a file under the build folder,
# headless, then shown. Run by `make demo` with the build folder as $1.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
demo="$build/demo"
report="$demo/DEMO.prn"

mkdir -p "$demo"
# The three data files from their readable text.
"$build/bin/appfiles" make "$here/demo.txt" "$demo/DEMO"

# The printer stand-in appends, as pages pile up on a printer: start afresh.
rm -f "$report"
echo "treeprt DEMO (its messages on standard output follow):"
(cd "$demo" && VSCREEN_MODE=headless PRN="$report" "$build/bin/treeprt" DEMO)

echo
echo "The printed report, $report ($(wc -l <"$report") lines, 66 a page):"
echo "------------------------------------------------------------------------"
# Each page as printed, its filling empty lines counted instead of shown.
tr -d '\r' <"$report" | awk '
  function end_page() { if (blanks) printf "(%d empty lines complete page %d)\n", blanks, page; blanks = 0 }
  (NR - 1) % 66 == 0 { end_page(); page++ }
  $0 == "" { blanks++; next }
  { while (blanks) { print ""; blanks-- } print }
  END { end_page() }'
echo "------------------------------------------------------------------------"
