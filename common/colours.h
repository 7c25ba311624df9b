// The programs' colour sets, and the driver's colours kept and given back.
#pragma once

#include "common/screen_driver.h"

namespace common {

// Colour sets in the argument order of A3h (colour 1 first).
inline constexpr drv::Colours kDefaultColours = {1, 0, 1, 0, 2, 1, 0, 9};
inline constexpr drv::Colours kDispsetColours = {1, 0, 1, 0, 0, 1, 0, 9};

// Reads the driver's colours (A4h), keeps them, installs `colours` (A3h);
// gives the saved ones back with restore().
class SavedColours {
 public:
  explicit SavedColours(const drv::Colours& install);
  void restore() const;
  const drv::Colours& saved() const noexcept { return saved_; }

 private:
  drv::Colours saved_{};
};

}  // namespace common
