// Placeholder until the virtual screen lands: answers geometry and colours,
// has no input.
#include "screen/resident.h"

#include <array>

namespace screen {
namespace {
class PlaceholderDriver final : public common::Driver {
 public:
  void interrupt(common::Regs& r) override {
    using common::Regs;
    switch (r.ah()) {
      case 0x23:
        r.ax = Regs::pair(25, 80);
        r.si = 5;
        r.cx = 200;
        r.dx = 1;
        r.bx = 0;
        break;
      case 0xA3:
        c_ = {r.cl(), r.dl(), r.dh(), r.bh(), r.ch(), r.al(), Regs::hi(r.si), r.bl()};
        break;
      case 0xA4:
        r.cx = Regs::pair(c_[4], c_[0]);
        r.dx = Regs::pair(c_[2], c_[1]);
        r.bx = Regs::pair(c_[3], c_[7]);
        r.ax = Regs::pair(c_[6], c_[5]);
        break;
      case 0x62:
        r.ax = r.bx = r.cx = r.dx = 0;
        break;
      default:
        break;
    }
  }

 private:
  std::array<std::uint8_t, 8> c_{};
};
}  // namespace

common::Driver& resident_driver() {
  static PlaceholderDriver d;
  return d;
}
std::optional<KeyCode> peek_key() { return std::nullopt; }
KeyCode read_key() { return 0x011B; }
std::uint8_t shift_state() { return 0; }
void note_activity() noexcept {}
void before_overlay() {}
}  // namespace screen
