// The argument rule shared by the four programs, with the "/SPAWNED"
// marker, and the usage message.
#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr int kUsageExitCode = 1;

struct Arguments {
  bool spawned = false;
  int count = 0;                 // argument count after the marker was taken out (argument 0 included)
  std::string application_name;  // argument 1 when count == 2
  bool ok() const noexcept { return count == 2; }
};

// The argument rule: with exactly three arguments, "/SPAWNED" (exact case) as
// argument 1 or as argument 2 sets the flag and leaves the name in argument 1.
Arguments apply_argument_rule(int argc, const char* const* argv);

// "SYNTAX:   %s <FILENAME>" followed by `line_ends`, on standard output.
void print_usage(std::string_view name, std::string_view line_ends);

}  // namespace common
