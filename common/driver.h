// The door to the resident screen driver: one register block, one entry point
// (the stand-in of software interrupt F3h) and an interrupt vector that a test
// may point at a driver of its own.
#pragma once

#include "common/regs.h"
#include "screen/quiet_reads.h"

namespace common {

// Whatever sits on interrupt F3h. The resident screen stand-in is the one
// installed at start; tests install a recorder.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void interrupt(Regs& regs) = 0;
};

// Points the vector at `driver` (nullptr: the resident stand-in again) and
// returns what it pointed at before. The caller keeps `driver` alive while it
// is installed.
Driver* set_driver(Driver* driver) noexcept;

namespace detail {
// The interrupt vector: nullptr stands for the resident stand-in.
inline Driver* vector_f3 = nullptr;
}  // namespace detail

// The vector holds the resident stand-in.
inline bool resident_on_vector() noexcept { return detail::vector_f3 == nullptr; }

// The software interrupt itself. The resident stand-in is entered directly,
// without a virtual call, so that a read that changes nothing (the mouse
// read before every printed character) is done right here; a driver a test
// installed gets every call.
[[gnu::always_inline]] inline void call_driver(Regs& regs) {
  if (detail::vector_f3) [[unlikely]] {
    detail::vector_f3->interrupt(regs);
  } else {
    screen::resident_interrupt(regs);
  }
}

}  // namespace common
