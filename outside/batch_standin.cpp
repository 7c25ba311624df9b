/*
 * Runs a batch program's steps in order: the start is logged before the arguments are checked, so
 * a run with a wrong command line is logged too.
 */
#include "outside/batch_standin.h"

#include <string_view>

#include "common/arguments.h"
#include "outside/standin.h"

namespace outside {

int run_batch(const BatchProgram& program, int argc, char** argv) {
  const StandIn standin(program.name, argc, argv);
  standin.log_start();

  std::string application;
  if (program.takes_spawned) {
    const common::Arguments args = common::apply_argument_rule(argc, argv);
    if (args.ok()) application = args.application_name;
  } else if (argc == 2) {
    application = argv[1];
  }
  if (application.empty()) {
    say(std::string("SYNTAX:   ") + program.name + " <FILENAME>" + (program.takes_spawned ? " [/SPAWNED]" : "") + "\n");
    return 1;
  }

  const bool worked = !program.work || program.work(application);
  // Reached after failed work too, so this text follows whatever the work itself printed.
  standin.write_stderr_setting();
  if (!worked) return 1;
  return standin.exit_setting().value_or(1);
}

}  // namespace outside
