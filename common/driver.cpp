#include "common/driver.h"

#include "screen/resident.h"

namespace common {

Driver* set_driver(Driver* driver) noexcept {
  Driver& resident = screen::resident_driver();
  Driver* previous = detail::vector_f3 ? detail::vector_f3 : &resident;
  // The resident stand-in put back is the direct entry again.
  detail::vector_f3 = driver == &resident ? nullptr : driver;
  return previous;
}

}  // namespace common
