#include "screen/terminal_signals.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "doors/signal_hub.h"
#include "screen/terminal_ownership.h"
#include "screen/terminal_paint.h"

namespace screen::tty {

SignalRestore g_restore;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

namespace {

bool g_handlers_installed = false;

void restore_from_signal() noexcept {
  if (!g_armed || !g_restore.chain || !gives_back(*g_restore.chain)) return;
  g_armed = 0;
  const int out = g_restore.out_fd;
  if (g_restore.chain->kitty_pushed) write_all(out, kKittyPop);
  write_all(out, {g_restore.bytes.data(), g_restore.length});
  {
    const AnyGroupMayGiveBack any_group;
    if (g_restore.chain->modes_saved) {
      termios t{};
      std::memcpy(&t, g_restore.chain->modes.data(), sizeof t);
      ::tcsetattr(g_restore.in_fd, TCSANOW, &t);
    }
    ::tcflush(g_restore.in_fd, TCIFLUSH);  // mouse reports already on their way would land at the shell prompt
  }
  g_restore.chain->owner_pid = 0;
  g_restore.chain->kitty_pushed = 0;
  g_restore.chain->device = 0;
  write_held(out, *g_restore.chain);
}

doors::signals::Verdict on_ending_signal(int) noexcept {
  const int saved_errno = errno;
  restore_from_signal();
  errno = saved_errno;
  return doors::signals::Verdict::go_on;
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
  // Every ending signal gives the terminal back, a printer pipe whose
  // reader went away (SIGPIPE) and a crash too; the hub keeps a signal the
  // program ignores ignored.
  // For the life of the process: a signal may come while it ends.
  static const auto* const ending =
      new doors::signals::Registration(doors::signals::Stage::display, on_ending_signal, doors::signals::kEndings);
  (void)ending;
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
