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

class PollGate {
 public:
  // At most this many asks between two clock reads. A path that suddenly
  // slows down is noticed after at most this many of its slower asks (the
  // printers' slow moments, a device or a disk, are waits of their own that
  // read the terminal anyway): an ask at least every microsecond, as the
  // printers make them, is noticed within 16 ms. At their pace 16384 asks
  // are some 20 to 100 microseconds; a clock read every 1024 made fileprt in
  // a terminal a fifth slower than headless, and every 64 a quarter slower
  // still, the clock being slow to read on a virtual machine.
  static constexpr std::int32_t kMaxStride = 16384;

  explicit PollGate(std::int64_t period_ns) noexcept : period_ns_(period_ns) {}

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
  std::int64_t now_ns_ = 0;  // the latest clock read
  std::int64_t opened_ns_ = INT64_MIN / 2;  // never: the first ask that reads the clock opens it
  std::int32_t stride_ = 1;
  std::int32_t countdown_ = 0;
};

// The monotonic clock in nanoseconds.
std::int64_t monotonic_ns() noexcept;

}  // namespace screen
