#include "screen/terminal_signals.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "screen/terminal_ownership.h"
#include "screen/terminal_paint.h"

namespace screen::tty {

SignalRestore g_restore;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

namespace {

// SIGPIPE too: a printer pipe whose reader went away must not leave the
// terminal raw.
constexpr std::array<int, 11> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS,
                                               SIGFPE, SIGILL,  SIGABRT, SIGSYS, SIGPIPE};
std::array<struct sigaction, 32> g_previous{};  // by signal number
bool g_handlers_installed = false;

void restore_from_signal() noexcept {
  if (!g_armed || !g_restore.chain || !gives_back(*g_restore.chain)) return;
  g_armed = 0;
  const int out = g_restore.out_fd;
  if (g_restore.chain->kitty_pushed) write_all(out, kKittyPop);
  write_all(out, {g_restore.bytes.data(), g_restore.length});
  if (g_restore.chain->modes_saved) {
    termios t{};
    std::memcpy(&t, g_restore.chain->modes.data(), sizeof t);
    ::tcsetattr(g_restore.in_fd, TCSANOW, &t);
  }
  ::tcflush(g_restore.in_fd, TCIFLUSH);  // mouse reports already on their way would land at the shell prompt
  g_restore.chain->owner_pid = 0;
  g_restore.chain->kitty_pushed = 0;
  g_restore.chain->device = 0;
  write_held(out, *g_restore.chain);
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  restore_from_signal();
  // Whatever was there before takes the signal again: the default action
  // ends the program with it (a fault faults again on return).
  ::sigaction(sig, &g_previous[static_cast<std::size_t>(sig)], nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void on_resize(int) { g_resized = 1; }

void on_continue(int) { g_continued = 1; }

// SIGTSTP (a stop asked for, as by `kill -TSTP` or a shell's job control):
// the terminal as it was found while stopped, the screen's modes again on
// continuing; the drawing is repainted then (takings).
void on_stop(int sig) {
  const int saved_errno = errno;
  TerminalShare* t = g_restore.chain;
  const bool mine = g_armed && t != nullptr && t->owner_pid == ::getpid();
  const int in = g_restore.in_fd, out = g_restore.out_fd;
  termios found{};
  if (mine) {
    if (t->kitty_pushed) write_all(out, kKittyPop);
    write_all(out, {g_restore.bytes.data(), g_restore.length});
    if (t->modes_saved) {
      std::memcpy(&found, t->modes.data(), sizeof found);
      ::tcsetattr(in, TCSADRAIN, &found);
    }
  }
  struct sigaction ours {}, deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  ::sigaction(sig, &deflt, &ours);
  sigset_t just{};
  sigemptyset(&just);
  sigaddset(&just, sig);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(sig);  // stopped here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &just, nullptr);
  ::sigaction(sig, &ours, nullptr);
  if (mine) {
    if (t->modes_saved) {
      const termios raw = raw_modes(found);
      ::tcsetattr(in, TCSADRAIN, &raw);
    }
    write_all(out, {g_restore.take.data(), g_restore.take_length});
    if (t->kitty_pushed) write_all(out, kKittyPush);
    ++t->takings;
  }
  g_continued = 1;
  errno = saved_errno;
}

}  // namespace

void install_handlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  // A crash from a stack overflow has no stack left for the handler: it
  // runs on a stack of its own, unless the program set one up already.
  static std::array<char, 64 * 1024> alternate_stack;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ours{};
    ours.ss_sp = alternate_stack.data();
    ours.ss_size = alternate_stack.size();
    ::sigaltstack(&ours, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (const int sig : kFatalSignals) {
    ::sigaction(sig, nullptr, &g_previous[static_cast<std::size_t>(sig)]);
    // A signal the program ignores stays ignored (the shell's nohup, or a
    // spawner that ignores SIGINT while its child runs).
    if (g_previous[static_cast<std::size_t>(sig)].sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = on_resize;  // no SA_RESTART: the idle wait wakes up
  sigemptyset(&winch.sa_mask);
  ::sigaction(SIGWINCH, &winch, nullptr);
  struct sigaction cont = winch;
  cont.sa_handler = on_continue;
  ::sigaction(SIGCONT, &cont, nullptr);
  struct sigaction stop {};
  ::sigaction(SIGTSTP, nullptr, &stop);
  if (stop.sa_handler != SIG_IGN) {
    stop = {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
  }
}

}  // namespace screen::tty
