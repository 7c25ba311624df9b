#include "doors/running_program.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>

namespace doors {

// The path the program was started by, with its links resolved. The
// kernel's link under /proc names the same file but is the slower look, so
// it is asked only when that path does not resolve.
const std::string& running_program_file() {
  static const std::string file = [] {
    char buf[PATH_MAX + 1];
    const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (started_as && ::realpath(started_as, buf)) return std::string(buf);
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }();
  return file;
}

}  // namespace doors
