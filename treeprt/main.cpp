// treeprt: prints the menu hierarchy of one application as a paged,
// indented report on the printer.
#include "platform/printer.h"
#include "treeprt/program.h"

int main(int argc, char** argv) { return treeprt::run_treeprt(argc, argv, &dos::Printer::device); }
