// The file of the running program, which both the screen stand-in (the name
// in its trace and messages) and the DOS stand-in (argument 0) want.
#pragma once

#include <string>

namespace doors {

// The running program's file as the system names it (empty when it cannot
// tell), found once a process.
const std::string& running_program_file();

}  // namespace doors
