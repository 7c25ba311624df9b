// treeprt: prints the menu hierarchy of one application as a paged,
// indented report on the printer.
#include "common/uncaught_exception.h"
#include "platform/printer.h"
#include "treeprt/program.h"

int main(int argc, char** argv) try {
  return treeprt::run_treeprt(argc, argv, &dos::Printer::device);
} catch (...) {
  return common::report_uncaught_exception(argv[0]);
}
