// A driver for interrupt F3h that records every call and answers geometry,
// colours and the mouse from values a test sets.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "doors/vector.h"

namespace testsupport {

struct Call {
  std::uint8_t function = 0;
  doors::Regs in;       // registers as the binding passed them
  std::string text;      // the ES:SI text, for 47h and C2h
};

class RecordingDriver final : public doors::Driver {
 public:
  RecordingDriver() { previous_ = doors::set_driver(this); }
  ~RecordingDriver() override { doors::set_driver(previous_); }
  RecordingDriver(const RecordingDriver&) = delete;
  RecordingDriver& operator=(const RecordingDriver&) = delete;

  void interrupt(doors::Regs& r) override {
    using doors::Regs;
    Call c{r.ah(), r, {}};
    if ((c.function == 0x47 || c.function == 0xC2) && r.es_si) c.text = static_cast<const char*>(r.es_si);
    calls.push_back(c);
    switch (c.function) {
      case 0x23:
        r.ax = Regs::pair(rows, 80);
        r.si = factor;
        r.cx = pixel_height;
        r.dx = display_type;
        r.bx = 0;
        break;
      case 0xA3:
        colours = {r.cl(), r.dl(), r.dh(), r.bh(), r.ch(), r.al(), Regs::hi(r.si), r.bl()};
        break;
      case 0xA4:
        r.cx = Regs::pair(colours[4], colours[0]);
        r.dx = Regs::pair(colours[2], colours[1]);
        r.bx = Regs::pair(colours[3], colours[7]);
        r.ax = Regs::pair(colours[6], colours[5]);
        break;
      case 0x62: {
        Mouse m = mouse.empty() ? last_mouse : mouse.front();
        if (!mouse.empty()) mouse.pop_front();
        last_mouse = m;
        r.cx = m.x;
        r.dx = m.y;
        r.ax = m.buttons;
        r.bx = 0;
        break;
      }
      case 0x1E:
        r.ax = wait_result;
        break;
      default:
        break;
    }
  }

  // Function numbers in call order.
  std::vector<std::uint8_t> functions() const {
    std::vector<std::uint8_t> f;
    for (const auto& c : calls) f.push_back(c.function);
    return f;
  }

  struct Mouse {
    std::uint16_t x = 0, y = 0;
    std::uint8_t buttons = 0;
  };

  std::vector<Call> calls;
  std::uint8_t rows = 25;
  std::uint16_t factor = 5, pixel_height = 200, display_type = 1;
  std::array<std::uint8_t, 8> colours{7, 7, 7, 7, 7, 7, 7, 7};
  std::deque<Mouse> mouse;  // answers of 62h in turn; the last one stays
  Mouse last_mouse;
  std::uint8_t wait_result = 1;

 private:
  doors::Driver* previous_ = nullptr;
};

}  // namespace testsupport
