# The benchmarks' text, sourced by bench/run.sh and bench/paper.sh.
# make_text BYTES: lines of 1 to 79 characters (no line wraps on the paper),
# LF ends, the same text for the same size on every run.
make_text() {
  awk -v bytes="$1" 'BEGIN {
    srand(1); text = "The quick brown fox jumps over the lazy dog while the printer keeps going on";
    while (total < bytes) {
      n = 1 + int(rand() * 79); line = substr(text text, 1 + total % 40, n);
      if (total + n + 1 > bytes) line = substr(line, 1, bytes - total - 1);
      print line; total += length(line) + 1;
    }
  }'
}
