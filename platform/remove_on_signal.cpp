#include "platform/remove_on_signal.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "doors/signal_hub.h"

namespace dos::own_file_end {
namespace {

// Process state by nature, read by a signal handler and an exit action: the
// path is kept where they can read it without allocating. Written only
// while disarmed.
std::array<char, 4096> g_path{};
dev_t g_device = 0;
ino_t g_inode = 0;
pid_t g_owner = 0;  // the process that made the file
std::atomic<bool> g_armed{false};

// lstat and unlink are async-signal-safe. A name that no longer leads to
// the file (someone put another in its place) is not ours to remove.
void remove_now() noexcept {
  if (!g_armed.exchange(false) || ::getpid() != g_owner) return;
  struct stat st {};
  if (::lstat(g_path.data(), &st) == 0 && st.st_dev == g_device && st.st_ino == g_inode) ::unlink(g_path.data());
}

doors::signals::Verdict on_signal(int) noexcept {
  const int saved_errno = errno;
  remove_now();
  errno = saved_errno;
  return doors::signals::Verdict::go_on;
}

// A signal that came in the middle would find the file disarmed and end
// the process with the file still there.
void at_exit() {
  sigset_t interrupts{}, before{};
  sigemptyset(&interrupts);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, sig);
  ::sigprocmask(SIG_BLOCK, &interrupts, &before);
  remove_now();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void prepare() {
  // For the life of the process: a signal may come while it ends.
  static const auto* const registration = [] {
    std::atexit(at_exit);
    return new doors::signals::Registration(doors::signals::Stage::temporary_files, on_signal,
                                            doors::signals::kInterrupts);
  }();
  (void)registration;
}

void arm(const std::string& path, dev_t device, ino_t inode) noexcept {
  g_armed = false;
  if (path.size() >= g_path.size()) return;
  std::memcpy(g_path.data(), path.c_str(), path.size() + 1);
  g_device = device;
  g_inode = inode;
  g_owner = ::getpid();
  g_armed = true;
}

void disarm() noexcept { g_armed = false; }

}  // namespace dos::own_file_end
