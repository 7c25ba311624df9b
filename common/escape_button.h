// The Escape button that the printers draw under their window, and the area
// a click in it counts in.
#pragma once

namespace common {

// The button stands at row R - 2, column 70 (C2h). A C2h button at column
// c and row r is clickable from x = 8c + 8 to 8c + 72 and from y = 8r to
// 8r + 12, pixels, edges included.
inline constexpr int kEscapeColumn = 70;
inline constexpr int kEscapeLeft = 8 * kEscapeColumn + 8;    // 568
inline constexpr int kEscapeRight = 8 * kEscapeColumn + 72;  // 632
constexpr int escape_top(unsigned rows) noexcept { return 8 * (static_cast<int>(rows) - 2); }
constexpr int escape_bottom(unsigned rows) noexcept { return escape_top(rows) + 12; }

void draw_escape_button(unsigned rows, const char* label = " Escape ");
bool inside_escape_button(unsigned rows, int x, int y) noexcept;

}  // namespace common
