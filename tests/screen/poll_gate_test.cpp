// The gate in front of the terminal's read and the showing of what was
// drawn: it opens at most once a period however fast it is asked, and asks
// that come slower than the period each find it open.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "screen/poll_gate.h"

namespace {

using screen::PollGate;

constexpr std::int64_t kPeriodNs = 1'000'000;

TEST(PollGate, AskedAsFastAsPossibleItOpensAtMostOnceAPeriod) {
  PollGate gate(kPeriodNs);
  const std::int64_t start = screen::monotonic_ns();
  long opened = 0, asks = 0;
  while (screen::monotonic_ns() - start < 30 * kPeriodNs) {
    for (int i = 0; i < 1000; ++i, ++asks) opened += gate.due() ? 1 : 0;
  }
  const std::int64_t elapsed = screen::monotonic_ns() - start;
  EXPECT_GE(opened, 1);
  EXPECT_LE(opened, elapsed / kPeriodNs + 1) << asks << " asks";
}

TEST(PollGate, AsksSlowerThanThePeriodEachFindItOpenEvenAfterAFastStretch) {
  PollGate gate(kPeriodNs);
  for (int i = 0; i < 100'000; ++i) gate.due();  // the stride grows
  // The first slow asks may still count down the fast stretch's stride, at
  // most kMaxStride of them; from then on each finds the gate open.
  constexpr int kAsks = PollGate::kMaxStride + 5;
  int first = -1, opened = 0;
  for (int i = 0; i < kAsks; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(1200));
    if (!gate.due()) continue;
    if (first < 0) first = i;
    ++opened;
  }
  ASSERT_GE(first, 0) << "a slow ask never found the gate open";
  EXPECT_EQ(opened, kAsks - first);
}

}  // namespace
