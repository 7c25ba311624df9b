#include "common/program_path.h"

#include "platform/dos.h"

namespace common {

ProgramPath split_program_path(std::string_view arg0) {
  ProgramPath p;
  p.directory = std::string(arg0);
  const auto sep = p.directory.rfind(dos::kPathSeparator);
  if (sep == std::string::npos) {
    // DOS always passed a full path; a bare name here means the current
    // directory, and the whole name is the base name.
    p.directory.clear();
    p.base_name = std::string(arg0);
  } else {
    p.base_name = p.directory.substr(sep + 1);
    p.directory.resize(sep + 1);
  }
  const auto dot = p.base_name.rfind('.');
  if (dot != std::string::npos) p.base_name.resize(dot);
  return p;
}

}  // namespace common
