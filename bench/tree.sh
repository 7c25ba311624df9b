# shellcheck shell=bash
# The bench application's source, sourced by bench/run.sh and bench/counts.sh.
# make_tree: 99 999 entries (the most an entry code indexes) in a shuffled
# record order, over mixed depths and every kind: menus, viewables (some with
# only a fallback title), external programs, each of them also as a hotspot;
# the same text on every run. `appfiles make` turns it into the three files.
make_tree() {
  awk -v n=99999 'BEGIN {
    srand(7)
    for (k = 1; k <= 500; k++)
      printf "viewable %d\n  file_name \"V%d.PCX\"\n  title \"%s\"\n  fallback_title \"Fallback %d\"\n", k, k, (k % 7 ? "Viewable " k : ""), k
    for (i = 0; i < n; i++) {
      kind = i % 3
      link = kind == 0 ? 0 : (kind == 1 ? 1 + i % 500 : -1)
      printf "hierarchy %d\n  link %d\n  title \"Entry %d\"\n", i, link, i
      if (i % 5 < 2) print "  hotspot 1 2 3 4"
    }
    for (i = 0; i < n; i++) order[i] = i
    for (i = n - 1; i > 0; i--) { j = int(rand() * (i + 1)); t = order[i]; order[i] = order[j]; order[j] = t }
    print "outline"
    split("0 1 2 3 3 2 1 2 3 4 5 4 1", depth, " ")
    for (i = 0; i < n; i++) printf "  entry %d depth %d\n", order[i], depth[1 + i % 13]
  }'
}
