// The wait for a child: the terminal read meanwhile where the child does
// not read it, and Ctrl-C and Ctrl-\ interrupting the child (with its
// group) as a terminal's signals interrupt its foreground job, which the
// raw terminal sends none of.
#include <poll.h>

#include <algorithm>

#include "screen/poll_gate.h"
#include "screen/terminal_frontend.h"
#include "screen/terminal_ownership.h"
#include "screen/terminal_signals.h"

namespace screen {

using namespace tty;

void TerminalFrontend::wait_child(Input& input, int interrupted, int child_fd, int timeout_ms) {
  // Only a program that has taken part in the terminal reads it: before
  // this one drew, the terminal is as it was found (or its child's), and
  // taking part now would leave this one drawing later without taking it.
  const bool other_reads =
      chain_.reader_pid != 0 && chain_.reader_pid != pid_ && !process_gone(chain_.reader_pid);
  const bool reads = joined_ && chain_.owner_pid != 0 && !other_reads;
  // What this one read before the child began to read (a lone ESC waiting
  // for its delay, a click waiting for its press to be seen) no one else
  // has: it is still passed on, without reading more.
  const bool passes_on = joined_ && other_reads && (!pending_.empty() || !feed_.empty());
  pollfd p[2] = {{in_fd_, POLLIN, 0}, {child_fd, POLLIN, 0}};
  pollfd* first = reads ? &p[0] : &p[1];
  const nfds_t count = static_cast<nfds_t>((reads ? 1 : 0) + (child_fd >= 0 ? 1 : 0));
  if ((reads || passes_on) && !pending_.empty()) {
    const std::int64_t left_ns = kEscDelayNs - (monotonic_ns() - last_byte_ns_);
    timeout_ms = std::clamp(static_cast<int>(left_ns / 1'000'000) + 1, 0, timeout_ms);
  }
  if (passes_on && pending_.empty()) timeout_ms = std::min(timeout_ms, 1);  // the feed waits for the child's reads
  if (count == 0) {
    Frontend::wait_idle(timeout_ms);
  } else if (::poll(first, count, timeout_ms) > 0 && reads && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    terminal_gone();
  }
  if (!reads && !passes_on) return;
  // A resize while this one's drawing is up (its child shows nothing) may
  // put the notice up or take it down, and with it the hold on the keys.
  if (reads && g_resized && last_ && chain_.presenter_pid == pid_) {
    check_size();
    if (full_) draw(*last_);
  }
  interrupted_ = interrupted;
  if (reads) {
    read_terminal(monotonic_ns());
  } else {
    decode_pending(monotonic_ns());
  }
  interrupted_ = 0;
  feed_.apply(input, too_small_);
}

}  // namespace screen
