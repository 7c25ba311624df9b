/*
 * Draws the Escape button and hit-tests clicks, both from the row count.
 */
#include "common/escape_button.h"

#include <cstdint>

#include "common/screen_driver.h"

namespace common {

void draw_escape_button(unsigned rows, const char* label) {
  drv::fc2_button(static_cast<std::uint8_t>(rows - 2), kEscapeColumn, label);
}

bool inside_escape_button(unsigned rows, int x, int y) noexcept {
  // With 25 rows, y runs from 184 to 196.
  return x >= kEscapeLeft && x <= kEscapeRight && y >= escape_top(rows) && y <= escape_bottom(rows);
}

}  // namespace common
