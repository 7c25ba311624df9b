// dispset: the runtime display settings editor of one application.
#include <string>

#include "common/arguments.h"
#include "common/program_path.h"
#include "common/uncaught_exception.h"
#include "dispset/event_loop.h"
#include "platform/dos.h"

// The function try block also catches what the argument and path calls throw. The path is split
// before the arguments are checked because the usage text needs the base name.
int main(int argc, char** argv) try {
  const common::Arguments args = common::apply_argument_rule(argc, argv);
  const common::ProgramPath path = common::split_program_path(dos::program_path(argv[0]));
  if (!args.ok()) {
    common::print_usage(path.base_name, "\n\n");
    return common::kUsageExitCode;
  }
  // Declared before form, which keeps a reference to it.
  dispset::Keyboard bios;
  dispset::EventLoop form({args.application_name, path.directory, path.base_name, args.spawned}, bios);
  return form.run();
} catch (...) {
  return common::report_uncaught_exception(argv[0]);
}
