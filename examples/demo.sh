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

# The same report on emulated line-printer paper: a PDF of one page per
# 66-line form, and a picture of its first page where poppler-utils is there.
pdf="$demo/DEMO.pdf"
(cd "$demo" && VSCREEN_MODE=headless PRN="pdf:$pdf" "$build/bin/treeprt" DEMO >/dev/null)
echo
if command -v pdfinfo >/dev/null && command -v pdftoppm >/dev/null; then
  echo "The same report as a PDF, $pdf (pages: $(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }'));"
  pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$pdf" "$demo/DEMO-page1"
  echo "its first page as a picture: $demo/DEMO-page1.png"
else
  echo "The same report as a PDF: $pdf (poppler-utils shows its pages)"
fi

# The generation chain on the same application, as studio would start it:
# dispset's form answered by a script (Tab, Tab, Enter: Generate), then the
# three outside stand-ins, then the hand-back to studio.
script="$demo/generate.script"
printf 'key 9 15\nkey 9 15\nkey 13 28\n' >"$script"
rm -f "$demo/standin.log" "$demo/DEMO.qxg"
echo
echo "appbuild DEMO /SPAWNED, headless, Generate chosen on the form:"
(cd "$demo" && VSCREEN_MODE=headless VSCREEN_SCRIPT="$script" VSCREEN_DUMP="$demo/screen.txt" \
  STANDIN_LOG="$demo/standin.log" "$build/bin/appbuild" DEMO /SPAWNED)
echo "The outside stand-ins the chain started after dispset, in order ($demo/standin.log):"
sed 's/^/  /' "$demo/standin.log"
echo "DEMO.qxg as dispset wrote it (7 records of 18 bytes):"
od -An -tx1 -w18 -v "$demo/DEMO.qxg" | sed 's/^/ /'
echo "The screen as the chain left it ($demo/screen.txt):"
sed 's/^/  |/' "$demo/screen.txt"

# The form is alive: the example's dispset.cfg gives every monitor type its
# own record. VGA chosen with the mouse brings up its colours and the colour
# choices; Panel background, then Lightred, then Generate.
script="$demo/vga.script"
printf 'polls 1\nmouse 520 44 1\nmouse 520 44 0\nmouse 172 67 1\nmouse 172 67 0\nmouse 544 115 1\nmouse 544 115 0\nmouse 360 190 1\nmouse 360 190 0\n' >"$script"
echo
echo "dispset DEMO, headless: VGA, Panel background, Lightred, Generate ($demo/form.txt):"
(cd "$demo" && VSCREEN_MODE=headless VSCREEN_SCRIPT="$script" VSCREEN_DUMP="$demo/form.txt" \
  VSCREEN_PNG="$demo/form.png" VSCREEN_PNG_SCALE=1 "$build/bin/dispset" DEMO)
sed 's/^/  |/' "$demo/form.txt"
echo "The record DEMO.qxg now selects, as 'appfiles settings DEMO.qxg' shows it:"
"$build/bin/appfiles" settings "$demo/DEMO.qxg" | sed -n '2,13s/^/ /p'

# What was made, and the next step, named from where `make demo` was run.
shown=${1:-build}/demo
echo
echo "Made in $shown/: the report DEMO.prn, the same as a PDF DEMO.pdf, and"
if [ -f "$demo/DEMO-page1.png" ]; then
  echo "pictures of its first page and of the form, DEMO-page1.png and form.png."
else
  echo "a picture of the form, form.png."
fi
echo "Try the form by hand: cd $shown && ../bin/studio DEMO (G, Enter, Q)"
