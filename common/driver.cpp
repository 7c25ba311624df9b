#include "common/driver.h"

#include "screen/resident.h"

namespace common {
namespace {
// The interrupt vector: nullptr stands for the resident stand-in.
Driver* vector_f3 = nullptr;
}  // namespace

Driver* set_driver(Driver* driver) noexcept {
  Driver* previous = vector_f3 ? vector_f3 : &screen::resident_driver();
  vector_f3 = driver;
  return previous;
}

void call_driver(Regs& regs) {
  Driver& d = vector_f3 ? *vector_f3 : screen::resident_driver();
  d.interrupt(regs);
}

}  // namespace common
