#include "screen/terminal_frontend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "screen/console_text.h"
#include "screen/terminal_ownership.h"
#include "screen/terminal_signals.h"
#include "screen/terminal_terminfo.h"

namespace screen {

using namespace tty;

TerminalFrontend::TerminalFrontend(TerminalShare& chain, const FrontendSettings& settings, int in_fd, int out_fd)
    : chain_(chain), in_fd_(in_fd), out_fd_(out_fd), in_waits_((::fcntl(in_fd, F_GETFL) & O_NONBLOCK) == 0),
      pid_(::getpid()), mouse_(settings.has_mouse),
      rows_(settings.rows) {
  colours_ = std::max(0, number("colors"));
  cup_ = raw_capability("cup");
  sgr0_ = capability("sgr0");
  bold_ = capability("bold");
  rev_ = capability("rev");
  setaf_ = raw_capability("setaf");
  setab_ = raw_capability("setab");
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view ct = colorterm ? colorterm : "";
  direct_colour_ = ct == "truecolor" || ct == "24bit" || flag("RGB") || flag("Tc");
  if (setaf_.empty() || setab_.empty()) {
    colours_ = 0;
    direct_colour_ = false;
  }
  utf8_ = locale_is_utf8();
  if (!utf8_) {
    // acsc pairs the alternate set's keys with what the terminal sends for them.
    const std::string pairs = raw_capability("acsc");
    smacs_ = capability("smacs");
    rmacs_ = capability("rmacs");
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      acs_[static_cast<unsigned char>(pairs[i])] = pairs[i + 1];
    }
    if (smacs_.empty()) acs_.fill(0);
  }
  el_ = capability("el");
  ed_ = capability("ed");
  clear_ = capability("clear");
  civis_ = capability("civis");
  cnorm_ = capability("cnorm");
  smcup_ = capability("smcup");
  rmcup_ = capability("rmcup");
  const std::string take = smcup_ + civis_ + (utf8_ ? "" : capability("enacs")) + std::string(mouse_ ? kMouseOn : "");
  if (take.size() <= g_restore.take.size()) {
    std::memcpy(g_restore.take.data(), take.data(), take.size());
    g_restore.take_length = take.size();
  }

  std::string restore_bytes(kMouseOff);
  restore_bytes += sgr0_ + cnorm_;
  // Without a second screen to go back to, the drawing is wiped instead, so
  // that the shell prompt does not land in the middle of it.
  restore_bytes += rmcup_.empty() ? clear_ : rmcup_;
  if (restore_bytes.size() <= g_restore.bytes.size()) {
    std::memcpy(g_restore.bytes.data(), restore_bytes.data(), restore_bytes.size());
    g_restore.length = restore_bytes.size();
  }
  g_restore.in_fd = in_fd_;
  g_restore.out_fd = out_fd_;
  g_restore.parent = ::getppid();
  g_restore.chain = &chain_;
  // A program started in its owner's place owns the terminal as it finds it.
  if (owner()) join();
}

TerminalFrontend::~TerminalFrontend() {
  ::close(in_fd_);
  ::close(out_fd_);
}

void TerminalFrontend::write_out(const std::string& bytes) const { write_all(out_fd_, bytes); }

namespace {

// The terminal's input on a description of this process's own, which does
// not wait: in the raw modes a read waits for a byte (so that a shell given
// the terminal in them never reads an end of file), and the description the
// shell shares must stay as it is. Where the terminal cannot be opened by
// name, a duplicate of `fd`, read only when poll says a byte is there.
int own_input(int fd) {
  char name[256];
  struct stat given {}, opened {};
  if (::ttyname_r(fd, name, sizeof name) == 0 && ::fstat(fd, &given) == 0) {
    int own = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0 && own < 3) {
      // Not in the place of a standard descriptor that was closed.
      const int moved = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
      ::close(own);
      own = moved;
    }
    if (own >= 0 && ::fstat(own, &opened) == 0 && opened.st_rdev == given.st_rdev) return own;
    if (own >= 0) ::close(own);
  }
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

std::unique_ptr<Frontend> make_terminal_frontend(const FrontendSettings& settings) {
  if (!settings.terminal) return nullptr;
  if (!::isatty(0) || !::isatty(1)) {
    write_all(2, "vscreen: the terminal mode needs a terminal on standard input and output; running headless\n");
    return nullptr;
  }
  const int in_fd = own_input(0);
  const int out_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (in_fd < 0 || out_fd < 0 || !set_up(out_fd)) {
    const char* term = std::getenv("TERM");
    const std::string msg = std::string("vscreen: the terminal type ") + (term ? term : "(TERM is not set)") +
                            " cannot show the screen; running headless\n";
    write_all(2, msg);
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    return nullptr;
  }
  return std::make_unique<TerminalFrontend>(*settings.terminal, settings, in_fd, out_fd);
}

}  // namespace screen
