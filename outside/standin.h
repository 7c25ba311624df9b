// What every outside stand-in does for tests and demos: one line in
// STANDIN_LOG when it starts, STANDIN_<NAME>_STDERR on standard error,
// STANDIN_<NAME>_EXIT as its exit code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace outside {

class StandIn {
 public:
  // `name` as logged ("lvlorder"); the settings use it in capitals.
  StandIn(std::string_view name, int argc, char** argv);

  // Appends "<name> <arg1> <arg2> ..." to STANDIN_LOG, if set, in one write.
  void log_start() const;
  // STANDIN_<NAME>_STDERR with each "\n" (backslash, n) made a line end.
  void write_stderr_setting() const;
  // STANDIN_<NAME>_EXIT, 0 when unset; nullopt (with a message on standard
  // error) when it is not a number from 0 to 255.
  std::optional<int> exit_setting() const;

  const std::string& name() const noexcept { return name_; }

 private:
  std::string setting(std::string_view what) const;  // "" when unset

  std::string name_;
  std::string upper_;
  int argc_;
  char** argv_;
};

// Writes `text` to standard error, whole.
void say(std::string_view text);

// Any text from an environment setting with "\n" sequences made line ends.
std::string line_ends(std::string_view text);

}  // namespace outside
