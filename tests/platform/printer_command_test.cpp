// The rule of the wait for a printer command whose input has ended, on a
// clock the test sets: looks at the bytes still in its pipe, one a second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/printer_command.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(CommandEndClock, OnlyACommandThatTookEverythingOrStalledUnwatchedRunsOutOfTime) {
  struct Case {
    const char* what;
    bool stall_ends;
    std::vector<std::size_t> untaken;  // at 0 s, 1 s, 2 s ...
    int overdue_at;                    // the first look that finds it overdue; -1: none
  };
  const std::vector<Case> cases = {
      {"took everything at once", false, {0, 0, 0, 0, 0, 0, 0}, 5},
      {"takes slowly for ten seconds, then nothing is left", false,
       {100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0, 0, 0, 0, 0, 0}, 15},
      {"stalls with bytes left, watched", false, {100, 100, 100, 100, 100, 100, 100, 100}, -1},
      {"stalls with bytes left, unwatched", true, {100, 100, 100, 100, 100, 100, 100}, 5},
      {"takes a little every four seconds, unwatched", true, {100, 100, 100, 100, 99, 99, 99, 99, 98, 98}, -1},
      {"unwatched, took everything", true, {5, 0, 0, 0, 0, 0, 0}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::CommandEndClock clock(c.stall_ends);
    int found = -1;
    for (std::size_t t = 0; t < c.untaken.size() && found < 0; ++t) {
      if (clock.overdue(c.untaken[t], static_cast<std::int64_t>(t) * kSecond + 7)) found = static_cast<int>(t);
    }
    EXPECT_EQ(found, c.overdue_at);
  }
}

}  // namespace
