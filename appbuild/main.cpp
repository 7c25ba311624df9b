// appbuild: the application generation driver.
#include <string>

#include "appbuild/pipeline.h"
#include "common/arguments.h"
#include "common/program_path.h"
#include "common/screen_driver.h"
#include "common/uncaught_exception.h"
#include "platform/dos.h"

// Turns the command line into a RunState and returns the pipeline's exit code, or the usage code
// for bad arguments.
int main(int argc, char** argv) try {
  appbuild::RunState state;
  const common::Arguments args = common::apply_argument_rule(argc, argv);
  // Set before the check, since the usage text needs the base name.
  state.program = common::split_program_path(dos::program_path(argv[0]));
  if (!args.ok()) {
    common::print_usage(state.program.base_name, "\n\n");
    drv::f02_usage_error();
    return common::kUsageExitCode;
  }
  state.spawned = args.spawned;
  state.application_name = args.application_name;
  return appbuild::run_pipeline(state);
} catch (...) {
  // The state is already destroyed here, so ErrorCapture's destructor has ended a running capture.
  return common::report_uncaught_exception(argv[0]);
}
