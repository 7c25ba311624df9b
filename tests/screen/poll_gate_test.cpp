// The gate in front of the terminal's read and the showing of what was
// drawn: it opens at most once a period however fast it is asked, and asks
// that come slower than the period each find it open. The gate reads a
// clock the test sets, one step of time per ask.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "screen/poll_gate.h"

namespace {

using screen::PollGate;

constexpr std::int64_t kPeriodNs = 1'000'000;

std::int64_t g_now_ns = 0;
std::int64_t test_clock() noexcept { return g_now_ns; }

// The clock after each of `asks` asks `step_ns` apart that found the gate open.
std::vector<std::int64_t> openings(PollGate& gate, long asks, std::int64_t step_ns) {
  std::vector<std::int64_t> at;
  for (long i = 0; i < asks; ++i) {
    g_now_ns += step_ns;
    if (gate.due()) at.push_back(g_now_ns);
  }
  return at;
}

TEST(PollGate, AskedAsFastAsPossibleItOpensAtMostOnceAPeriod) {
  // Asks from one every nanosecond to one every microsecond: the gate opens
  // a period after it last opened, or as late as the next clock read, at
  // most kMaxStride asks later.
  for (const std::int64_t step_ns : {1, 10, 100, 1000}) {
    SCOPED_TRACE(step_ns);
    g_now_ns = 1'000'000'000;
    PollGate gate(kPeriodNs, test_clock);
    const auto at = openings(gate, 50 * kPeriodNs / step_ns, step_ns);
    ASSERT_GE(at.size(), 2u);
    for (std::size_t i = 1; i < at.size(); ++i) {
      EXPECT_GE(at[i] - at[i - 1], kPeriodNs) << "opening " << i;
      EXPECT_LE(at[i] - at[i - 1], kPeriodNs + PollGate::kMaxStride * step_ns) << "opening " << i;
    }
  }
}

TEST(PollGate, AsksSlowerThanThePeriodEachFindItOpenEvenAfterAFastStretch) {
  g_now_ns = 1'000'000'000;
  PollGate gate(kPeriodNs, test_clock);
  openings(gate, 100'000, 1);  // the stride grows
  // The first slow asks may still count down the fast stretch's stride, at
  // most kMaxStride of them; from then on each finds the gate open.
  constexpr int kAsks = PollGate::kMaxStride + 5;
  int first = -1, opened = 0;
  for (int i = 0; i < kAsks; ++i) {
    g_now_ns += kPeriodNs * 6 / 5;
    if (!gate.due()) continue;
    if (first < 0) first = i;
    ++opened;
  }
  ASSERT_GE(first, 0) << "a slow ask never found the gate open";
  EXPECT_EQ(opened, kAsks - first);
}

TEST(PollGate, ARestartStartsThePeriodAgain) {
  g_now_ns = 1'000'000'000;
  PollGate gate(kPeriodNs, test_clock);
  ASSERT_FALSE(openings(gate, 1, 1).empty()) << "the first ask that reads the clock opens the gate";
  g_now_ns += kPeriodNs;
  gate.restart();
  const std::int64_t restarted = g_now_ns;
  // Asks a tenth of a period apart for a period and a half: none opens it
  // within a period of the restart, a later one does.
  const auto at = openings(gate, 15, kPeriodNs / 10);
  ASSERT_FALSE(at.empty());
  EXPECT_GE(at.front() - restarted, kPeriodNs);
}

}  // namespace
