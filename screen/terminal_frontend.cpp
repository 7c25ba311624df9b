#include "screen/terminal_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "screen/console_text.h"
#include "screen/cp437.h"
#include "screen/dump.h"

// ncurses' terminfo layer. Its headers name a type `struct screen`, which
// would clash with this project's namespace: renamed for this file only (it
// is only ever a pointer in C functions, so linking does not see the name).
#define screen ncurses_screen
#include <curses.h>
#include <term.h>
#undef screen

namespace screen {
namespace {

// Polls of the printers come once per character: the terminal itself is
// read at most once a millisecond of such polling (a clock read costs no
// system call).
constexpr std::int64_t kReadGateNs = 1'000'000;
// A lone ESC with nothing after it for this long is the Esc key.
constexpr std::int64_t kEscDelayNs = 30'000'000;

// Mouse: button-event tracking (presses, drags and releases; a mouse merely
// moved leaves the pointer where the program put it, as a PC mouse at rest
// does) with the SGR encoding; a terminal without SGR falls back to the
// legacy bytes, which the decoder reads as well.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
// The keyboard protocol: the query, and the flags pushed when it is answered
// (1 disambiguate, 2 report releases, 8 every key as a sequence, which is
// what reports a modifier key pressed alone).
constexpr std::string_view kKittyQuery = "\x1b[?u";
constexpr std::string_view kKittyPush = "\x1b[>11u";
constexpr std::string_view kKittyPop = "\x1b[<u";

constexpr std::uint16_t kCtrlC = 3;

static_assert(sizeof(termios) <= sizeof(TerminalShare::modes), "the saved modes must fit the shared record");

std::int64_t monotonic_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// terminfo strings may ask for padding ("$<5>"): tputs turns that into
// what the terminal needs (delays, pad characters, or nothing).
std::string* g_padded = nullptr;
int put_padded(int c) {
  g_padded->push_back(static_cast<char>(c));
  return c;
}
std::string padded(const char* cap) {
  std::string out;
  if (cap == nullptr || *cap == '\0') return out;
  g_padded = &out;
  ::tputs(cap, 1, put_padded);
  g_padded = nullptr;
  return out;
}

// The capability as terminfo has it (padding marks and parameters in it).
std::string raw_capability(const char* name) {
  const char* s = ::tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// A capability without parameters, ready to write.
std::string capability(const char* name) { return padded(raw_capability(name).c_str()); }

// `cap` as raw_capability() gave it, with its parameters, ready to write.
std::string with_parameters(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  return padded(::tiparm(cap.c_str(), a, b));
}

bool flag(const char* name) { return ::tigetflag(name) > 0; }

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
  std::array<char, 512> take{};   // the screen's modes again: second screen, cursor off, mouse on
  std::size_t take_length = 0;
  pid_t parent = 0;  // this process's parent when the frontend was made
};
SignalRestore g_restore;
volatile sig_atomic_t g_armed = 0;      // g_restore is complete and this process takes part in the terminal
volatile sig_atomic_t g_resized = 0;    // SIGWINCH came
volatile sig_atomic_t g_continued = 0;  // SIGCONT came: what was drawn may be gone

// SIGPIPE too: a printer pipe whose reader went away must not leave the
// terminal raw.
constexpr std::array<int, 11> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS,
                                               SIGFPE, SIGILL,  SIGABRT, SIGSYS, SIGPIPE};
std::array<struct sigaction, 32> g_previous{};  // by signal number
bool g_handlers_installed = false;

void write_raw(int fd, const char* data, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Async-signal-safe: decimal digits of `v` at the end of `buf`; returns the first.
char* digits(char* end, std::uint64_t v) noexcept {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

// The process has ended (a zombie not yet waited for counts as ended) or
// never was. Async-signal-safe.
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

// This process gives the terminal back: it owns it, or its owner is gone
// (killed, or ended without its handlers) and this one is still here.
bool gives_back(const TerminalShare& t) noexcept {
  if (t.owner_pid == 0) return false;
  if (t.owner_pid == ::getpid()) return true;
  // The owner is mostly the caller: when it dies, this process is given to
  // another parent before it hears of it (and before the dead one shows as
  // ended), so a new parent tells first.
  if (t.owner_pid == g_restore.parent && ::getppid() != g_restore.parent) return true;
  return process_gone(t.owner_pid);
}

// What the programs wrote while the screen was up, onto the normal screen.
// Async-signal-safe.
void write_held(int fd, TerminalShare& t) noexcept {
  const std::size_t n = std::min<std::size_t>(t.held_length, t.held.size());
  write_raw(fd, t.held.data(), n);
  if (t.held_dropped != 0) {
    if (n > 0 && t.held[n - 1] != '\n') write_raw(fd, "\r\n", 2);  // the note on a line of its own
    char note[96];
    char* const end = note + sizeof note;
    constexpr std::string_view kTail = " more bytes of output came while the screen was up; they were not kept\n";
    constexpr std::string_view kHead = "vscreen: ";
    char number[24];
    const char* first = digits(number + sizeof number, t.held_dropped);
    char* p = note;
    for (char c : kHead) *p++ = c;
    for (const char* q = first; q < number + sizeof number; ++q) *p++ = *q;
    for (char c : kTail) {
      if (p < end) *p++ = c;
    }
    write_raw(fd, note, static_cast<std::size_t>(p - note));
  }
  t.held_length = 0;
  t.held_dropped = 0;
}

void restore_from_signal() noexcept {
  if (!g_armed || !g_restore.chain || !gives_back(*g_restore.chain)) return;
  g_armed = 0;
  const int out = g_restore.out_fd;
  if (g_restore.chain->kitty_pushed) write_raw(out, kKittyPop.data(), kKittyPop.size());
  write_raw(out, g_restore.bytes.data(), g_restore.length);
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
    if (t->kitty_pushed) write_raw(out, kKittyPop.data(), kKittyPop.size());
    write_raw(out, g_restore.bytes.data(), g_restore.length);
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
    write_raw(out, g_restore.take.data(), g_restore.take_length);
    if (t->kitty_pushed) write_raw(out, kKittyPush.data(), kKittyPush.size());
    ++t->takings;
  }
  g_continued = 1;
  errno = saved_errno;
}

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

}  // namespace

TerminalFrontend::TerminalFrontend(TerminalShare& chain, const FrontendSettings& settings, int in_fd, int out_fd)
    : chain_(chain), in_fd_(in_fd), out_fd_(out_fd), pid_(::getpid()), mouse_(settings.has_mouse),
      rows_(settings.rows) {
  colours_ = std::max(0, ::tigetnum("colors"));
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

bool TerminalFrontend::owner() const noexcept { return chain_.owner_pid == pid_; }

void TerminalFrontend::write_out(const std::string& bytes) const { write_all(out_fd_, bytes); }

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
  if (chain_.modes_saved) {
    termios t{};
    std::memcpy(&t, chain_.modes.data(), sizeof t);
    ::tcsetattr(in_fd_, TCSADRAIN, &t);
  }
  ::tcflush(in_fd_, TCIFLUSH);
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
  show_pointer();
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
  if (direct_colour_) {
    // The PC's own colours, where the terminal takes any.
    const Rgb f = kPalette[look.fg & 0x0F], b = kPalette[look.bg & 0x0F];
    char sgr[48];
    std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm", f.r, f.g, f.b, b.r, b.g, b.b);
    out += sgr;
  } else if (colours_ >= 16) {
    out += with_parameters(setaf_, terminal_colour(look.fg));
    out += with_parameters(setab_, terminal_colour(look.bg));
  } else if (colours_ >= 8) {
    const EightColourPen pen = eight_colour_pen(look.fg, look.bg);
    if (pen.bold) out += bold_;
    out += with_parameters(setaf_, pen.fg);
    out += with_parameters(setab_, pen.bg);
  }
  if (look.reverse) out += rev_;
}

CellLook TerminalFrontend::charset_look(const CellLook& look, const VirtualScreen& screen) const noexcept {
  return utf8_ ? look : without_half_blocks(look, screen.colour(Role::screen_background));
}

void TerminalFrontend::append_glyph(std::string& out, char32_t glyph) const {
  if (utf8_) {
    append_utf8(out, glyph);
  } else if (glyph >= 0x20 && glyph < 0x7F) {
    out += static_cast<char>(glyph);
  } else if (const char key = acs_key(glyph); key != 0 && acs_[static_cast<unsigned char>(key)] != 0) {
    out += smacs_;
    out += acs_[static_cast<unsigned char>(key)];
    out += rmacs_;
  } else {
    out += ascii_stand_in(glyph);
  }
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
  const bool full = full_ || shown_.size() != cells || seen_cells_.size() != cells ||
                    seen_pixels_.size() != screen.pixels().size();
  // A present comes before every read that follows a driver call, mostly
  // with nothing changed (a mouse read is a driver call): comparing the
  // planes with what was drawn from costs far less than working out every
  // cell's look again.
  std::vector<bool> redo;
  if (!full) {
    if (std::equal(seen_cells_.begin(), seen_cells_.end(), screen.cells().begin()) &&
        std::equal(seen_pixels_.begin(), seen_pixels_.end(), screen.pixels().begin())) {
      return;
    }
    // A changed cell, and its neighbours: the look of a cell depends on the
    // pixels just beyond its edges.
    redo.assign(cells, false);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * kColumns + static_cast<std::size_t>(c);
        bool changed = !(seen_cells_[i] == screen.cells()[i]);
        for (int y = 0; y < kCellPixels && !changed; ++y) {
          const std::size_t at = static_cast<std::size_t>(r * kCellPixels + y) * kPixelWidth +
                                 static_cast<std::size_t>(c * kCellPixels);
          changed = !std::equal(seen_pixels_.begin() + static_cast<std::ptrdiff_t>(at),
                                seen_pixels_.begin() + static_cast<std::ptrdiff_t>(at + kCellPixels),
                                screen.pixels().begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (!changed) continue;
        for (const auto& [dr, dc] : {std::pair{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
          const int nr = r + dr, nc = c + dc;
          if (nr >= 0 && nr < rows && nc >= 0 && nc < kColumns) {
            redo[static_cast<std::size_t>(nr) * kColumns + static_cast<std::size_t>(nc)] = true;
          }
        }
      }
    }
  }
  seen_cells_.assign(screen.cells().begin(), screen.cells().end());
  seen_pixels_.assign(screen.pixels().begin(), screen.pixels().end());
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

  CellLook pen;                  // the attributes last set
  bool pen_set = false;          // none yet in this drawing
  int at_row = -1, at_col = -1;  // where the cursor is, when known
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * kColumns + static_cast<std::size_t>(c);
      if (!full && !redo[i]) continue;
      const CellLook look = charset_look(look_of(screen, r, c), screen);
      CellLook& shown = shown_[i];
      if (look == shown) continue;
      if (r != at_row || c != at_col) out += with_parameters(cup_, r, c);
      if (!pen_set || look.fg != pen.fg || look.bg != pen.bg || look.reverse != pen.reverse) {
        append_colours(out, look);
        pen = look;
        pen_set = true;
      }
      append_glyph(out, look.glyph);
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

// The terminal hung up, or this process may read it no more (its session
// went on without it): the program ends as on a hang-up, and the last of
// the chain gives the terminal back.
void TerminalFrontend::terminal_gone() {
  ::raise(SIGHUP);
  std::exit(128 + SIGHUP);  // SIGHUP is ignored (nohup): the end all the same
}

void TerminalFrontend::read_terminal(std::int64_t now) {
  chain_.reader_pid = pid_;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) terminal_gone();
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
    // While a child runs, it is the child that is interrupted, as a
    // terminal interrupts its foreground job.
    if (interrupt_pid_ > 0) {
      ::kill(interrupt_pid_, SIGINT);
    } else {
      ::raise(SIGINT);
    }
    return;
  }
  if (e.kind == InputEvent::Kind::mouse) {
    // While the notice is up the person cannot see where a click would
    // land: it is not taken. Keys wait, in order, as typed ahead.
    if (too_small_) return;
    using Action = InputEvent::MouseAction;
    if (e.action == Action::press || e.action == Action::drag) {
      pointer_held_ = true;
      pointer_cell_ = std::clamp(e.row, 0, rows_ - 1) * kColumns + std::clamp(e.col, 0, kColumns - 1);
    } else if (e.action == Action::release) {
      pointer_held_ = false;
    }
  }
  feed_.take(e, rows_);
}

// While a button is held the pointer's cell shows in reverse video, so that
// a drag shows where the release will land; otherwise the pointer is where
// the program put it and shows nothing of its own.
void TerminalFrontend::show_pointer() {
  if (shown_.empty() || !last_ || too_small_) {
    pointer_shown_ = -1;
    return;
  }
  // A drawing since put the cell's own look there.
  if (pointer_shown_ >= 0 && shown_[static_cast<std::size_t>(pointer_shown_)] != pointer_look_) pointer_shown_ = -1;
  const int want = pointer_held_ ? pointer_cell_ : -1;
  if (want == pointer_shown_) return;
  std::string out;
  auto paint = [&](int i, bool marked) {
    CellLook look = charset_look(look_of(*last_, i / kColumns, i % kColumns), *last_);
    if (marked) look.reverse = !look.reverse;
    out += with_parameters(cup_, i / kColumns, i % kColumns);
    append_colours(out, look);
    append_glyph(out, look.glyph);
    shown_[static_cast<std::size_t>(i)] = look;
    return look;
  };
  if (pointer_shown_ >= 0) paint(pointer_shown_, false);
  if (want >= 0 && static_cast<std::size_t>(want) < shown_.size()) pointer_look_ = paint(want, true);
  pointer_shown_ = want;
  out += sgr0_;
  write_out(out);
}

bool TerminalFrontend::poll(Input& input) {
  join();
  if (g_continued || chain_.takings != takings_seen_) {
    // Back from a stop: the terminal was the shell's meanwhile.
    g_continued = 0;
    takings_seen_ = chain_.takings;
    full_ = true;
    g_resized = 1;
  }
  if (g_resized) {
    check_size();
    if (last_ && full_) draw(*last_);
  }
  const std::int64_t now = monotonic_ns();
  bool moved = false;
  const bool esc_due = !pending_.empty() && now - last_byte_ns_ >= kEscDelayNs;
  if (readable_ || esc_due || now - last_read_ns_ >= kReadGateNs) {
    readable_ = false;
    last_read_ns_ = now;
    const std::size_t before = pending_.size();
    const std::int64_t last_byte = last_byte_ns_;
    read_terminal(now);
    moved = last_byte_ns_ != last_byte || pending_.size() != before;
  }
  const bool applied = feed_.apply(input);
  if (pointer_held_ || pointer_shown_ >= 0) show_pointer();
  return applied || moved;
}

void TerminalFrontend::wait_idle(int timeout_ms) {
  if (!pending_.empty()) {
    const std::int64_t left_ns = kEscDelayNs - (monotonic_ns() - last_byte_ns_);
    timeout_ms = std::clamp(static_cast<int>(left_ns / 1'000'000) + 1, 0, timeout_ms);
  }
  pollfd p{in_fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) > 0) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone();
    readable_ = true;
  }
}

void TerminalFrontend::wait_child(Input& input, int pid, int child_fd, int timeout_ms) {
  // Only a program that has taken part in the terminal reads it: before
  // this one drew, the terminal is as it was found (or its child's), and
  // taking part now would leave this one drawing later without taking it.
  const bool reads = joined_ && chain_.owner_pid != 0 &&
                     (chain_.reader_pid == 0 || chain_.reader_pid == pid_ || process_gone(chain_.reader_pid));
  pollfd p[2] = {{in_fd_, POLLIN, 0}, {child_fd, POLLIN, 0}};
  pollfd* first = reads ? &p[0] : &p[1];
  const nfds_t count = static_cast<nfds_t>((reads ? 1 : 0) + (child_fd >= 0 ? 1 : 0));
  if (reads && !pending_.empty()) {
    const std::int64_t left_ns = kEscDelayNs - (monotonic_ns() - last_byte_ns_);
    timeout_ms = std::clamp(static_cast<int>(left_ns / 1'000'000) + 1, 0, timeout_ms);
  }
  if (count == 0) {
    Frontend::wait_idle(timeout_ms);
  } else if (::poll(first, count, timeout_ms) > 0 && reads && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    terminal_gone();
  }
  if (!reads) return;
  interrupt_pid_ = pid;
  read_terminal(monotonic_ns());
  interrupt_pid_ = 0;
  feed_.apply(input);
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
