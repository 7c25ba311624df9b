// The frontend's input: the terminal's bytes read and decoded into the
// chain's keyboard, mouse and shift state.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "screen/poll_gate.h"
#include "screen/terminal_frontend.h"
#include "screen/terminal_ownership.h"
#include "screen/terminal_signals.h"

namespace screen {
namespace {

constexpr std::uint16_t kCtrlC = 3;
constexpr std::uint16_t kCtrlBackslash = 28;

}  // namespace

using namespace tty;

// The terminal hung up, or this process may read it no more (its session
// went on without it): the program ends as on a hang-up, and the last of
// the chain gives the terminal back.
void TerminalFrontend::terminal_gone() {
  ::raise(SIGHUP);
  std::exit(128 + SIGHUP);  // SIGHUP is ignored (nohup): the end all the same
}

void TerminalFrontend::read_terminal(std::int64_t now) {
  chain_.reader_pid = pid_;
  if (chain_.carried_length > 0) {
    pending_.insert(0, chain_.carried.data(), chain_.carried_length);
    last_byte_ns_ = chain_.carried_at_ns;
    chain_.carried_length = 0;
  }
  char buf[4096];
  for (;;) {
    pollfd ready{in_fd_, POLLIN, 0};
    if (in_waits_ && ::poll(&ready, 1, 0) <= 0) break;
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) terminal_gone();
    if (n <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(n));
    last_byte_ns_ = now;
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  decode_pending(now);
}

void TerminalFrontend::decode_pending(std::int64_t now) {
  if (pending_.empty()) return;
  const bool final = now - last_byte_ns_ >= kEscDelayNs;
  const DecodeResult r = decode_terminal_input(pending_, final);
  pending_.erase(0, r.consumed);
  for (const InputEvent& e : r.events) handle(e);
}

void TerminalFrontend::interrupt(int sig) const noexcept {
  ::kill(interrupted_, sig);
  // A step of a group of its own that touched the terminal was stopped for
  // it (it is not the terminal's foreground): it takes the signal once it
  // goes on.
  if (interrupted_ < 0) ::kill(interrupted_, SIGCONT);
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
    if (interrupted_ != 0) {
      interrupt(SIGINT);
    } else {
      ::raise(SIGINT);
    }
    return;
  }
  if (e.kind == InputEvent::Kind::key && (e.key & 0xFF) == kCtrlBackslash && interrupted_ != 0) {
    // The terminal's quit, for the child alone: to the programs of the
    // screen it stays a key.
    interrupt(SIGQUIT);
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
  // The resident driver asks at most about once a millisecond while a
  // printer polls once per character, so every ask reads the terminal.
  const std::int64_t now = monotonic_ns();
  const std::size_t before = pending_.size();
  const std::int64_t last_byte = last_byte_ns_;
  read_terminal(now);
  const bool moved = last_byte_ns_ != last_byte || pending_.size() != before;
  const bool applied = feed_.apply(input, too_small_);
  if (pointer_held_ || pointer_shown_ >= 0) show_pointer();
  return applied || moved;
}

void TerminalFrontend::wait_idle(int timeout_ms) {
  if (!pending_.empty()) {
    const std::int64_t left_ns = kEscDelayNs - (monotonic_ns() - last_byte_ns_);
    timeout_ms = std::clamp(static_cast<int>(left_ns / 1'000'000) + 1, 0, timeout_ms);
  }
  pollfd p{in_fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) terminal_gone();
}

}  // namespace screen
