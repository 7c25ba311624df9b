#include "screen/terminal_ownership.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "screen/terminal_frontend.h"
#include "screen/terminal_paint.h"
#include "screen/terminal_signals.h"

namespace screen {
namespace tty {

termios raw_modes(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No ISIG: Ctrl-C arrives as a key (also under the keyboard protocol,
  // which sends it as a sequence) and is turned into SIGINT here.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

char* digits(char* end, std::uint64_t v) noexcept {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

bool process_gone(std::int32_t pid) noexcept {
  if (pid <= 0) return true;
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  char path[40] = "/proc/";
  char number[24];
  char* const end = number + sizeof number;
  const char* first = digits(end, static_cast<std::uint64_t>(pid));
  std::size_t at = 6;
  for (const char* p = first; p < end; ++p) path[at++] = *p;
  for (const char* p = "/stat"; *p; ++p) path[at++] = *p;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char stat[512];
  const ssize_t n = ::read(fd, stat, sizeof stat);
  ::close(fd);
  // "pid (name) S ...": the state follows the last parenthesis.
  for (ssize_t i = n - 1; i >= 0; --i) {
    if (stat[i] == ')') return i + 2 < n && (stat[i + 2] == 'Z' || stat[i + 2] == 'X');
  }
  return false;
}

bool gives_back(const TerminalShare& t) noexcept {
  if (t.owner_pid == 0) return false;
  if (t.owner_pid == ::getpid()) return true;
  // The owner is mostly the caller: when it dies, this process is given to
  // another parent before it hears of it (and before the dead one shows as
  // ended), so a new parent tells first.
  if (t.owner_pid == g_restore.parent && ::getppid() != g_restore.parent) return true;
  return process_gone(t.owner_pid);
}

}  // namespace tty

using namespace tty;

bool TerminalFrontend::owner() const noexcept { return chain_.owner_pid == pid_; }

void TerminalFrontend::join() {
  if (joined_) return;
  joined_ = true;
  full_ = true;
  takings_seen_ = chain_.takings;
  install_handlers();
  if (chain_.owner_pid == 0) {
    termios found{};
    if (::tcgetattr(in_fd_, &found) == 0) {
      std::memcpy(chain_.modes.data(), &found, sizeof found);
      chain_.modes_saved = 1;
      const termios raw = raw_modes(found);
      ::tcsetattr(in_fd_, TCSADRAIN, &raw);
    } else {
      chain_.modes_saved = 0;
    }
    struct stat st {};
    chain_.device = ::fstat(out_fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_rdev) : 0;
    chain_.owner_pid = pid_;
    chain_.kitty_pushed = 0;
    chain_.presenter_pid = 0;
    ++chain_.takings;
    takings_seen_ = chain_.takings;
    // Without a mouse (VSCREEN_MOUSE=none) the terminal keeps its own use
    // of it, selecting text.
    write_out(std::string(g_restore.take.data(), g_restore.take_length) + std::string(kKittyQuery));
  }
  g_armed = 1;
  g_resized = 1;  // take the size now
}

void TerminalFrontend::restore() {
  g_armed = 0;
  pointer_shown_ = -1;
  std::string out;
  if (chain_.kitty_pushed) out += kKittyPop;
  out.append(g_restore.bytes.data(), g_restore.length);
  write_out(out);
  {
    const AnyGroupMayGiveBack any_group;
    if (chain_.modes_saved) {
      termios t{};
      std::memcpy(&t, chain_.modes.data(), sizeof t);
      ::tcsetattr(in_fd_, TCSADRAIN, &t);
    }
    ::tcflush(in_fd_, TCIFLUSH);
  }
  chain_.owner_pid = 0;
  chain_.presenter_pid = 0;
  chain_.kitty_pushed = 0;
  chain_.device = 0;
  write_held(out_fd_, chain_);
}

void TerminalFrontend::stop() {
  if (joined_ && gives_back(chain_)) restore();
  joined_ = false;
  last_ = nullptr;
  too_small_ = false;
  shown_.clear();
  pending_.clear();
}

void TerminalFrontend::hand_over() {
  // The successor finds the terminal as it is; this image is about to go,
  // and what it read but could not tell apart yet goes to the next reader.
  if (joined_ && !pending_.empty() && chain_.reader_pid == pid_) {
    const std::size_t n = std::min(pending_.size(), chain_.carried.size());
    std::memcpy(chain_.carried.data(), pending_.data(), n);
    chain_.carried_length = static_cast<std::uint8_t>(n);
    chain_.carried_at_ns = last_byte_ns_;
  }
  pending_.clear();
  joined_ = false;
  last_ = nullptr;
}

}  // namespace screen
