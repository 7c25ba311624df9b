// A file removed when a signal ends the process: the host can end a program
// with SIGTERM or SIGHUP (or the person with Ctrl-C) where DOS never did, and
// a file that only the program's normal end removes would stay behind.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos.h"

namespace dos {
namespace {

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// Process state by nature, reached by the handler alone: the path is kept
// where the handler can read it without allocating.
std::array<char, 4096> g_path{};
volatile sig_atomic_t g_armed = 0;
std::array<struct sigaction, kEndingSignals.size()> g_previous{};
bool g_installed = false;

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  if (g_armed) {
    g_armed = 0;
    ::unlink(g_path.data());
  }
  // Whatever was there before takes the signal next (the terminal's restore,
  // then the default action, which ends the process).
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

void remove_if_ended_by_signal(const std::string& path) {
  g_armed = 0;
  if (path.empty() || path.size() >= g_path.size()) return;
  std::memcpy(g_path.data(), path.c_str(), path.size() + 1);
  if (!g_installed) {
    g_installed = true;
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &g_previous[i]);
      // A signal the program ignores stays ignored (nohup).
      if (g_previous[i].sa_handler == SIG_IGN) continue;
      ::sigaction(kEndingSignals[i], &sa, nullptr);
    }
  }
  g_armed = 1;
}

}  // namespace dos
