#include "screen/terminal_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "screen/cp437.h"
#include "screen/poll_gate.h"

// ncurses' terminfo layer. Its headers name a type `struct screen`, which
// would clash with this project's namespace: renamed for this file only (it
// is only ever a pointer in C functions, so linking does not see the name).
#define screen ncurses_screen
#include <curses.h>
#include <term.h>
#undef screen

namespace screen {
namespace {

// A lone ESC with nothing after it for this long is the Esc key.
constexpr std::int64_t kEscDelayNs = 30'000'000;

// Mouse: any-event tracking (moves without a button too, for the hover
// highlight) with the SGR encoding; a terminal without SGR falls back to the
// legacy bytes, which the decoder reads as well.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
// The keyboard protocol: the query, and the flags pushed when it is answered
// (1 disambiguate, 2 report releases, 8 every key as a sequence, which is
// what reports a modifier key pressed alone).
constexpr std::string_view kKittyQuery = "\x1b[?u";
constexpr std::string_view kKittyPush = "\x1b[>11u";
constexpr std::string_view kKittyPop = "\x1b[<u";

constexpr std::uint16_t kCtrlC = 3;

static_assert(sizeof(termios) <= sizeof(TerminalShare::modes), "the saved modes must fit the shared record");

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string capability(const char* name) {
  const char* s = ::tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

std::string with_parameters(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  const char* s = ::tiparm(cap.c_str(), a, b);
  return s ? s : "";
}

termios raw_modes(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No ISIG: Ctrl-C arrives as a key (also under the keyboard protocol,
  // which sends it as a sequence) and is turned into SIGINT here.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  // Reads return at once with what is there: the program polls.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

// ---- the signal path --------------------------------------------------
// A signal handler may use only async-signal-safe calls, so what it writes
// is prepared beforehand. One terminal per process: this is process state
// by nature, reached by the handlers alone.

struct SignalRestore {
  int in_fd = -1, out_fd = -1;
  TerminalShare* chain = nullptr;
  std::array<char, 512> bytes{};  // mouse off, plain attributes, cursor on, main screen
  std::size_t length = 0;
};
SignalRestore g_restore;
volatile sig_atomic_t g_armed = 0;    // g_restore is complete and this process owns the terminal
volatile sig_atomic_t g_resized = 0;  // SIGWINCH came

constexpr std::array<int, 10> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                               SIGBUS, SIGFPE,  SIGILL, SIGABRT, SIGSYS};
std::array<struct sigaction, 32> g_previous{};  // by signal number
bool g_handlers_installed = false;

void restore_from_signal() noexcept {
  if (!g_armed || !g_restore.chain || g_restore.chain->owner_pid != ::getpid()) return;
  g_armed = 0;
  const int out = g_restore.out_fd;
  if (g_restore.chain->kitty_pushed) (void)!::write(out, kKittyPop.data(), kKittyPop.size());
  (void)!::write(out, g_restore.bytes.data(), g_restore.length);
  if (g_restore.chain->modes_saved) {
    termios t{};
    std::memcpy(&t, g_restore.chain->modes.data(), sizeof t);
    ::tcsetattr(g_restore.in_fd, TCSANOW, &t);
  }
  ::tcflush(g_restore.in_fd, TCIFLUSH);  // mouse reports already on their way would land at the shell prompt
  g_restore.chain->owner_pid = 0;
  g_restore.chain->kitty_pushed = 0;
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
}

}  // namespace

TerminalFrontend::TerminalFrontend(TerminalShare& chain, const FrontendSettings& settings, int in_fd, int out_fd)
    : chain_(chain), in_fd_(in_fd), out_fd_(out_fd), pid_(::getpid()), mouse_(settings.has_mouse),
      rows_(settings.rows) {
  colours_ = std::max(0, ::tigetnum("colors"));
  cup_ = capability("cup");
  sgr0_ = capability("sgr0");
  bold_ = capability("bold");
  rev_ = capability("rev");
  setaf_ = capability("setaf");
  setab_ = capability("setab");
  if (setaf_.empty() || setab_.empty()) colours_ = 0;
  el_ = capability("el");
  ed_ = capability("ed");
  clear_ = capability("clear");
  civis_ = capability("civis");
  cnorm_ = capability("cnorm");
  smcup_ = capability("smcup");
  rmcup_ = capability("rmcup");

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
  g_restore.chain = &chain_;
  // A program started in its owner's place owns the terminal as it finds it.
  if (owner()) join();
}

TerminalFrontend::~TerminalFrontend() {
  ::close(in_fd_);
  ::close(out_fd_);
}

bool TerminalFrontend::owner() const noexcept { return chain_.owner_pid == pid_; }

void TerminalFrontend::write_out(const std::string& bytes) const { write_all(out_fd_, bytes); }

void TerminalFrontend::join() {
  if (joined_) return;
  joined_ = true;
  full_ = true;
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
    chain_.owner_pid = pid_;
    chain_.kitty_pushed = 0;
    chain_.presenter_pid = 0;
    // Without a mouse (VSCREEN_MOUSE=none) the terminal keeps its own use
    // of it, selecting text.
    write_out(smcup_ + civis_ + std::string(mouse_ ? kMouseOn : "") + std::string(kKittyQuery));
  }
  if (owner()) g_armed = 1;
  g_resized = 1;  // take the size now
}

void TerminalFrontend::restore() {
  g_armed = 0;
  std::string out;
  if (chain_.kitty_pushed) out += kKittyPop;
  out.append(g_restore.bytes.data(), g_restore.length);
  write_out(out);
  if (chain_.modes_saved) {
    termios t{};
    std::memcpy(&t, chain_.modes.data(), sizeof t);
    ::tcsetattr(in_fd_, TCSADRAIN, &t);
  }
  ::tcflush(in_fd_, TCIFLUSH);
  chain_.owner_pid = 0;
  chain_.presenter_pid = 0;
  chain_.kitty_pushed = 0;
}

void TerminalFrontend::stop() {
  if (joined_ && owner()) restore();
  joined_ = false;
  last_ = nullptr;
  too_small_ = false;
  shown_.clear();
  pending_.clear();
}

void TerminalFrontend::hand_over() {
  // The successor finds the terminal as it is; this image is about to go.
  joined_ = false;
  last_ = nullptr;
}

void TerminalFrontend::check_size() {
  if (!g_resized) return;
  g_resized = 0;
  winsize ws{};
  int rows = 0, cols = 0;
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = std::max(0, ::tigetnum("lines"));
    cols = std::max(0, ::tigetnum("cols"));
  }
  if (rows != term_rows_ || cols != term_cols_) {
    term_rows_ = rows;
    term_cols_ = cols;
    full_ = true;
  }
}

void TerminalFrontend::present(const VirtualScreen& screen) {
  join();
  last_ = &screen;
  rows_ = screen.rows();
  check_size();
  if (chain_.presenter_pid != pid_) full_ = true;
  draw(screen);
  chain_.presenter_pid = pid_;
}

void TerminalFrontend::show_notice(int rows) {
  const std::string need = "This screen needs a terminal of 80 x " + std::to_string(rows) + " characters;";
  const std::string have = "this one has " + std::to_string(term_cols_) + " x " + std::to_string(term_rows_) + ".";
  const std::string ask = "Please make the window larger.";
  std::string out = sgr0_ + clear_;
  const std::string_view notice[] = {need, have, ask};
  int row = std::max(0, term_rows_ / 2 - 1);
  for (std::string_view line : notice) {
    // Wrapped to the width there is, each piece centred.
    const auto width = static_cast<std::size_t>(std::max(term_cols_, 1));
    while (!line.empty() && row < term_rows_) {
      std::string_view piece = line.substr(0, width);
      if (piece.size() < line.size()) {
        const auto blank = piece.rfind(' ');
        if (blank != std::string_view::npos && blank > 0) piece = piece.substr(0, blank);
      }
      const int col = std::max(0, (term_cols_ - static_cast<int>(piece.size())) / 2);
      out += with_parameters(cup_, row, col);
      out += piece;
      line.remove_prefix(piece.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      ++row;
    }
  }
  write_out(out);
}

void TerminalFrontend::append_colours(std::string& out, const CellLook& look) const {
  out += sgr0_;
  const std::uint8_t fg = terminal_colour(look.fg), bg = terminal_colour(look.bg);
  if (colours_ >= 16) {
    out += with_parameters(setaf_, fg);
    out += with_parameters(setab_, bg);
  } else if (colours_ >= 8) {
    // Eight colours: a bright foreground is the bold one, a bright
    // background its dark form.
    if (fg >= 8) out += bold_;
    out += with_parameters(setaf_, fg & 7);
    out += with_parameters(setab_, bg & 7);
  }
  if (look.reverse) out += rev_;
}

void TerminalFrontend::draw(const VirtualScreen& screen) {
  const int rows = screen.rows();
  if (term_rows_ < rows || term_cols_ < kColumns) {
    if (!too_small_ || full_) show_notice(rows);
    too_small_ = true;
    full_ = false;
    shown_.clear();
    return;
  }
  if (too_small_) {
    too_small_ = false;
    full_ = true;
  }
  std::string out;
  const std::size_t cells = static_cast<std::size_t>(rows) * kColumns;
  const bool full = full_ || shown_.size() != cells;
  const Damage& damage = screen.damage();
  if (!full && damage.empty()) return;
  if (full) {
    // Every cell is written over in place: no clearing, so no blank flash.
    // What lies beyond the 80 x R cells is wiped once.
    shown_.assign(cells, CellLook{0, 0, 0, false});
    out += sgr0_;
    if (term_cols_ > kColumns && !el_.empty()) {
      for (int r = 0; r < rows; ++r) out += with_parameters(cup_, r, kColumns) + el_;
    }
    if (term_rows_ > rows && !ed_.empty()) out += with_parameters(cup_, rows, 0) + ed_;
  }
  full_ = false;

  // Only the damaged cells and their neighbours are worked out again: the
  // look of a cell depends on the pixels just beyond its edges.
  auto around = [&](int r) {
    if (full) return Damage::Run{0, kColumns - 1};
    Damage::Run near;
    for (int d = -1; d <= 1; ++d) {
      if (r + d < damage.top() || r + d > damage.bottom()) continue;
      const Damage::Run& run = damage.row(r + d);
      if (run.empty()) continue;
      near.left = std::min(near.left, static_cast<std::int16_t>(std::max(run.left - 1, 0)));
      near.right = std::max(near.right, static_cast<std::int16_t>(std::min(run.right + 1, kColumns - 1)));
    }
    return near;
  };
  const int first = full ? 0 : std::max(damage.top() - 1, 0);
  const int last = full ? rows - 1 : std::min(damage.bottom() + 1, rows - 1);
  CellLook pen;                  // the attributes last set
  bool pen_set = false;          // none yet in this drawing
  int at_row = -1, at_col = -1;  // where the cursor is, when known
  for (int r = first; r <= last; ++r) {
    const Damage::Run redo = around(r);
    for (int c = redo.left; c <= redo.right; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * kColumns + static_cast<std::size_t>(c);
      const CellLook look = look_of(screen, r, c);
      CellLook& shown = shown_[i];
      if (look == shown) continue;
      if (r != at_row || c != at_col) out += with_parameters(cup_, r, c);
      if (!pen_set || look.fg != pen.fg || look.bg != pen.bg || look.reverse != pen.reverse) {
        append_colours(out, look);
        pen = look;
        pen_set = true;
      }
      append_utf8(out, look.glyph);
      shown = look;
      at_row = r;
      at_col = c + 1 < kColumns ? c + 1 : -1;  // after the last column the cursor waits to wrap
    }
  }
  if (!out.empty()) {
    // Plain attributes for whoever writes next.
    out += sgr0_;
    write_out(out);
  }
}

void TerminalFrontend::read_terminal(std::int64_t now) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(n));
    last_byte_ns_ = now;
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  if (pending_.empty()) return;
  const bool final = now - last_byte_ns_ >= kEscDelayNs;
  const DecodeResult r = decode_terminal_input(pending_, final);
  pending_.erase(0, r.consumed);
  for (const InputEvent& e : r.events) handle(e);
}

void TerminalFrontend::handle(const InputEvent& e) {
  if (e.kind == InputEvent::Kind::kitty_supported) {
    if (!chain_.kitty_pushed) {
      write_out(std::string(kKittyPush));
      chain_.kitty_pushed = 1;
    }
    return;
  }
  if (e.kind == InputEvent::Kind::key && (e.key & 0xFF) == kCtrlC) {
    // The way out that a person expects; the handler restores the terminal.
    ::raise(SIGINT);
    return;
  }
  // While the notice is up the person cannot see what a key or a click
  // would do: they are not taken.
  if (too_small_) return;
  feed_.take(e, rows_);
}

bool TerminalFrontend::poll(Input& input) {
  join();
  if (g_resized) {
    check_size();
    if (last_ && full_) draw(*last_);
  }
  // The resident driver asks at most about once a millisecond while a
  // printer polls once per character, so every ask reads the terminal.
  const std::int64_t now = monotonic_ns();
  const std::size_t before = pending_.size();
  const std::int64_t last_byte = last_byte_ns_;
  read_terminal(now);
  const bool moved = last_byte_ns_ != last_byte || pending_.size() != before;
  return feed_.apply(input) || moved;
}

void TerminalFrontend::wait_idle(int timeout_ms) {
  if (!pending_.empty()) {
    const std::int64_t left_ns = kEscDelayNs - (monotonic_ns() - last_byte_ns_);
    timeout_ms = std::clamp(static_cast<int>(left_ns / 1'000'000) + 1, 0, timeout_ms);
  }
  pollfd p{in_fd_, POLLIN, 0};
  ::poll(&p, 1, timeout_ms);
}

std::unique_ptr<Frontend> make_terminal_frontend(const FrontendSettings& settings) {
  if (!settings.terminal) return nullptr;
  if (!::isatty(0) || !::isatty(1)) {
    write_all(2, "vscreen: the terminal mode needs a terminal on standard input and output; running headless\n");
    return nullptr;
  }
  const int in_fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int out_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  int error = 0;
  if (in_fd < 0 || out_fd < 0 || ::setupterm(nullptr, out_fd, &error) != OK || ::tigetstr("cup") == nullptr ||
      ::tigetstr("cup") == reinterpret_cast<char*>(-1)) {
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
