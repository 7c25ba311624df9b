// Work that is due about once per period, asked for on a path that runs once
// per printed character (the printers poll the mouse and the keyboard before
// every character): the terminal's read, the showing of what was drawn.
//
// Asking costs a decrement. The clock is read only every `stride` asks (at
// most kMaxStride), and the stride follows the pace of the asks so that the
// clock is read a few times per period whether they come every few
// nanoseconds or every few milliseconds.
#pragma once

#include <cstdint>

namespace screen {

// The monotonic clock in nanoseconds.
std::int64_t monotonic_ns() noexcept;

class PollGate {
 public:
  // Where the gate reads the time, in nanoseconds: the monotonic clock, or
  // one a test sets.
  using Clock = std::int64_t (*)() noexcept;

  // At most this many asks between two clock reads. Large enough that the
  // clock's reads stay a small part of what the asks between them cost,
  // even where the clock is slow to read (a virtual machine's); small enough
  // that a path that suddenly slows down is noticed after at most this many
  // of its slower asks (the printers' slow moments, a device or a disk, are
  // waits of their own that read the terminal anyway): at an ask every
  // microsecond, as the printers make them, within 16 ms.
  static constexpr std::int32_t kMaxStride = 16384;

  explicit PollGate(std::int64_t period_ns, Clock clock = monotonic_ns) noexcept
      : period_ns_(period_ns), clock_(clock) {}

  // One ask: true when a period has passed since the gate last opened.
  bool due() noexcept { return --countdown_ <= 0 && check(); }
  // The period starts again from now (the work was done at another moment).
  void restart() noexcept;
  // An ask is due() && false while this stays above 1 after it: a caller
  // that knows it may decrement it itself (the quiet reads do).
  std::int32_t* countdown() noexcept { return &countdown_; }

 private:
  [[gnu::noinline]] bool check() noexcept;

  std::int64_t period_ns_;
  Clock clock_;
  std::int64_t now_ns_ = 0;  // the latest clock read
  std::int64_t opened_ns_ = INT64_MIN / 2;  // never: the first ask that reads the clock opens it
  std::int32_t stride_ = 1;
  std::int32_t countdown_ = 0;
};

}  // namespace screen
