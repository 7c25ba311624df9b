#include "common/cancel_test.h"

#include "common/escape_button.h"
#include "common/screen_driver.h"
#include "doors/vector.h"
#include "platform/dos.h"

namespace common {
namespace {

// Both reads made one after the other. Every waiting key is taken; only
// Escape counts. An extended key comes as 0 and its scan code: both are
// taken, so a scan code of 27 (Alt+]) is not mistaken for Escape.
[[gnu::noinline]] bool cancel_by_reads(unsigned rows) {
  const drv::Mouse m = drv::f62_mouse();
  if (dos::console_key_waiting()) {
    const int key = dos::console_read_key();
    if (key == 0) {
      dos::console_read_key();
    } else if (key == 27) {
      return true;
    }
  }
  return m.buttons != 0 && inside_escape_button(rows, m.x, m.y);
}

}  // namespace

// Flattened: the driver's answer, asked before every character, comes
// inline here (link-time optimisation sees its body).
[[gnu::flatten]] bool cancel_requested(unsigned rows) {
  if (doors::take_quiet_polls(1) != 0) [[likely]] return false;
  return cancel_by_reads(rows);
}

[[gnu::flatten]] std::uint64_t skip_quiet_cancel_tests(std::uint64_t most, const RepeatedText* each) noexcept {
  if (!each) return doors::take_quiet_polls(most);
  return doors::take_quiet_polls(most, doors::Regs::pair(each->row, each->col), each->text);
}

}  // namespace common
