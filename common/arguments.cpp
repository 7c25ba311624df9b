/*
 * Turns argc and argv into a count, a flag and a name, and writes the syntax line; nothing here
 * ends the program.
 */
#include "common/arguments.h"

#include "platform/dos.h"

namespace common {

Arguments apply_argument_rule(int argc, const char* const* argv) {
  Arguments a;
  a.count = argc;
  std::string arg1 = argc > 1 ? argv[1] : "";
  if (argc == 3) {
    const std::string given_third = argv[2];
    if (arg1 == "/SPAWNED") {
      a.spawned = true;
      arg1 = argv[2];
      --a.count;
    }
    // Independent of the step before: the third argument as given.
    if (given_third == "/SPAWNED") {
      a.spawned = true;
      --a.count;
    }
  }
  // With "/SPAWNED" in both places the count drops from 3 to 1, so the name stays empty and ok()
  // is false.
  if (a.count == 2) a.application_name = arg1;
  return a;
}

void print_usage(std::string_view name, std::string_view line_ends) {
  std::string msg = "SYNTAX:   ";
  msg += name;
  msg += " <FILENAME>";
  msg += line_ends;
  dos::write_handle(dos::kStdOut, msg);
}

}  // namespace common
