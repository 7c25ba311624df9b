// The application's settings the tmux tests start from: CGA selected, its
// colours editable, the panel background blue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dispset/settings_file.h"

namespace tmuxtest {

inline std::string editable_settings() {
  dispset::RecordSet set;
  set.fill(dispset::built_in_default());
  for (std::size_t k = 0; k < set.size(); ++k) {
    set[k].monitor_type = static_cast<std::uint8_t>(k == 0 ? 1 : k);
    set[k].panel_background = 1;
    set[k].colors_editable = k <= 1 ? 1 : 0;
  }
  const auto bytes = dispset::encode(set);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tmuxtest
