// Prints numbered lines on the printer device, flushing after each one, for
// the tests of what the printer keeps and passes on:
//
//   printer_flood run K     forever; says "ready" on standard output after K lines
//   printer_flood idle K    K lines, "ready", then waits without flushing again
//   printer_flood exit K    K lines flushed, K more not flushed, then returns from main
//   printer_flood overlay K K lines flushed, then /bin/true takes the process's place
//
// Line n is "line " and n in seven digits, then CR LF: 14 bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/printer.h"

namespace {

void print_line(dos::Printer& printer, long n) {
  char line[32];
  std::snprintf(line, sizeof line, "line %07ld\r\n", n);
  printer.write(line);
}

void say_ready() { (void)!::write(1, "ready\n", 6); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const long k = std::atol(argv[2]);
  dos::Printer& printer = dos::Printer::device();
  long n = 0;
  for (; n < k; ++n) {
    print_line(printer, n + 1);
    printer.flush();
  }
  if (mode == "overlay") {
    dos::overlay("/bin/true", {});
    return 1;
  }
  if (mode == "exit") {
    for (; n < 2 * k; ++n) print_line(printer, n + 1);
    return 0;
  }
  say_ready();
  if (mode == "idle") {
    for (;;) ::pause();
  }
  for (;; ++n) {
    print_line(printer, n + 1);
    printer.flush();
  }
}
