// The split of a program's own path into its directory and base name.
#pragma once

#include <string>
#include <string_view>

namespace common {

struct ProgramPath {
  std::string directory;  // argument 0 up to and including its last separator
  std::string base_name;  // the file name without its extension
};

// A path without a separator gives an empty directory and the whole file name
// (less its extension) as base name: the program is then found in the current
// directory.
ProgramPath split_program_path(std::string_view arg0);

}  // namespace common
