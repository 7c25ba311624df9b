// The interrupt vector: a driver a test installs gets every call, and the
// one before it comes back however many were stacked.
#include <gtest/gtest.h>

#include <vector>

#include "doors/vector.h"

// The resident stand-in is not linked here: a call that reached it would
// fail the test instead of starting a screen.
void doors::resident_interrupt(Regs& regs) {
  ADD_FAILURE() << "the resident stand-in was called with AH " << int{regs.ah()};
}

namespace {

class Numbered final : public doors::Driver {
 public:
  explicit Numbered(int n, std::vector<int>& calls) : n_(n), calls_(calls) {}
  void interrupt(doors::Regs& r) override {
    calls_.push_back(n_);
    r.bx = static_cast<std::uint16_t>(r.ax + n_);
  }

 private:
  int n_;
  std::vector<int>& calls_;
};

TEST(Vector, InstalledDriversNestAndTheResidentComesBack) {
  std::vector<int> calls;
  Numbered one(1, calls), two(2, calls);
  ASSERT_TRUE(doors::resident_on_vector());
  EXPECT_EQ(doors::set_driver(&one), nullptr);
  EXPECT_EQ(doors::set_driver(&two), &one);
  doors::Regs r;
  r.ax = doors::Regs::pair(0x62, 0);
  doors::call_driver(r);
  EXPECT_EQ(r.bx, 0x6202);
  EXPECT_EQ(doors::set_driver(&one), &two);
  doors::call_driver(r);
  EXPECT_EQ(doors::set_driver(nullptr), &one);
  EXPECT_TRUE(doors::resident_on_vector());
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
}

}  // namespace
