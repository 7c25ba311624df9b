// dispset: skeleton applying the start-up convention.
#include <string>

#include "common/startup.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  const std::string arg0 = dos::program_path(argv[0]);
  const common::Arguments args = common::apply_argument_rule(argc, argv);
  if (!args.ok()) {
    common::print_usage(common::split_program_path(arg0).base_name, "\n\n");
    return common::kUsageExitCode;
  }
  common::take_over_screen(args.spawned);
  common::hand_back_screen(args.spawned);
  return 0;
}
