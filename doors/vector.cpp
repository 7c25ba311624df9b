/*
 * Swaps the pointer that call_driver reads, so the next call uses the new driver.
 */
#include "doors/vector.h"

namespace doors {

Driver* set_driver(Driver* driver) noexcept {
  Driver* previous = detail::vector_f3;
  detail::vector_f3 = driver;
  return previous;
}

}  // namespace doors
