// Sends its first argument to the printer device, byte for byte, and ends.
#include <cstring>

#include "platform/printer.h"

int main(int argc, char** argv) {
  if (argc > 1) dos::Printer::device().write({argv[1], std::strlen(argv[1])});
  dos::Printer::device().flush();
  return 0;
}
