// The body shared by the batch stand-ins (lvlorder, codemake, appcomp): log,
// check the command line, an optional check of the program's own, the
// standard-error text and the exit code from the settings.
#pragma once

#include <functional>
#include <string>

namespace outside {

struct BatchProgram {
  const char* name;     // as logged and in the settings, lower case
  bool takes_spawned;   // "/SPAWNED" may follow or precede the name
  // Work on the application; false when it failed (it said why on standard
  // error). Empty: nothing to do.
  std::function<bool(const std::string& application)> work;
};

// Runs the stand-in; returns its exit code: 1 on a wrong command line or a
// failed `work`, otherwise STANDIN_<NAME>_EXIT.
int run_batch(const BatchProgram& program, int argc, char** argv);

}  // namespace outside
