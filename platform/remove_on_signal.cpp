// A file removed when a signal ends the process: the host can end a program
// with SIGTERM or SIGHUP (or the person with Ctrl-C) where DOS never did, and
// a file that only the program's normal end removes would stay behind.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "doors/signal_hub.h"
#include "platform/dos.h"

namespace dos {
namespace {

// Process state by nature, reached by the handler alone: the path is kept
// where the handler can read it without allocating.
std::array<char, 4096> g_path{};
volatile sig_atomic_t g_armed = 0;

doors::signals::Verdict remove_file(int) noexcept {
  const int saved_errno = errno;
  if (g_armed) {
    g_armed = 0;
    ::unlink(g_path.data());
  }
  errno = saved_errno;
  return doors::signals::Verdict::go_on;
}

}  // namespace

void remove_if_ended_by_signal(const std::string& path) {
  g_armed = 0;
  if (path.empty() || path.size() >= g_path.size()) return;
  std::memcpy(g_path.data(), path.c_str(), path.size() + 1);
  // For the life of the process: a signal may come while it ends.
  static const auto* const registration = new doors::signals::Registration(
      doors::signals::Stage::temporary_files, remove_file, doors::signals::kInterrupts);
  (void)registration;
  g_armed = 1;
}

}  // namespace dos
