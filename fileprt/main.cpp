// fileprt: prints one text file in pages with a header on each.
#include "common/arguments.h"
#include "common/uncaught_exception.h"
#include "fileprt/file_printer.h"
#include "platform/dos.h"

int main(int argc, char** argv) try {
  fileprt::PrinterOnDemand printer;
  return fileprt::run(dos::program_path(argv[0]), common::apply_argument_rule(argc, argv), printer);
} catch (...) {
  return common::report_uncaught_exception(argv[0]);
}
