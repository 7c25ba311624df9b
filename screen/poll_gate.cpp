/*
 * Times the last batch of asks and sizes the next one from it, so that the clock is read about
 * four times a period.
 */
#include "screen/poll_gate.h"

#include <time.h>

#include <algorithm>

namespace screen {

std::int64_t monotonic_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void PollGate::restart() noexcept {
  now_ns_ = clock_();
  opened_ns_ = now_ns_;
}

bool PollGate::check() noexcept {
  const std::int64_t now = clock_();
  const std::int64_t since = now - now_ns_;  // over the last `stride_` asks
  now_ns_ = now;
  // Aim for four clock reads a period.
  const std::int64_t aim = std::max<std::int64_t>(period_ns_ / 4, 1);
  if (since < aim / 2) {
    stride_ = std::min(stride_ * 2, kMaxStride);
  } else if (since > aim * 2) {
    // With a period of 16 ms the aim is 4 ms: 100 asks that took 16 ms cut the stride to 100 * 4 /
    // 16 = 25.
    stride_ = static_cast<std::int32_t>(std::max<std::int64_t>(1, stride_ * aim / since));
  }
  countdown_ = stride_;
  if (now - opened_ns_ < period_ns_) return false;
  opened_ns_ = now;
  return true;
}

}  // namespace screen
