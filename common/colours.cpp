/*
 * Swaps the driver's colours on construction; no destructor undoes it, only restore().
 */
#include "common/colours.h"

namespace common {

SavedColours::SavedColours(const drv::Colours& install) : saved_(drv::fa4_get_colours()) {
  drv::fa3_set_colours(install);
}

void SavedColours::restore() const { drv::fa3_set_colours(saved_); }

}  // namespace common
