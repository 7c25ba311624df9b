// The static side of the "Runtime Definitions" form: its item table with hit
// rectangles (pixels) and highlight areas (cells), the hit test, the
// highlight toggle and the drawing of boxes, framed labels and the form.
#pragma once

#include <array>
#include <cstdint>

namespace dispset {

struct FormItem {
  std::int16_t x1, x2, y1, y2;     // hit rectangle, pixels, inclusive
  std::int16_t row, column, width;  // highlight area, cells
};

inline constexpr int kItemCount = 36;
using ItemTable = std::array<FormItem, kItemCount>;

// Item numbers the other parts name.
inline constexpr int kMonitorTypeField = 1;
inline constexpr int kFirstMonitorChoice = 2;  // monitor type 1 (CGA)
inline constexpr int kFirstColourField = 8;
inline constexpr int kLastColourField = 13;
inline constexpr int kFirstColourChoice = 14;  // colour number 0 (Black)
inline constexpr int kYes = 30;
inline constexpr int kNo = 31;
inline constexpr int kGenerate = 32;
inline constexpr int kUndo = 33;
inline constexpr int kDefaults = 34;
inline constexpr int kEscape = 35;

constexpr bool is_colour_field(int k) noexcept { return k >= kFirstColourField && k <= kLastColourField; }
constexpr bool is_field(int k) noexcept { return k == kMonitorTypeField || is_colour_field(k); }
constexpr bool is_monitor_choice(int k) noexcept { return k >= 2 && k <= 7; }
constexpr bool is_colour_choice(int k) noexcept { return k >= 14 && k <= 29; }
constexpr bool is_choice(int k) noexcept { return is_monitor_choice(k) || is_colour_choice(k); }
constexpr bool is_option(int k) noexcept { return k == kYes || k == kNo; }
constexpr bool is_button(int k) noexcept { return k >= kGenerate && k <= kEscape; }

// The table as fixed in the program; the button entries' y1, y2 and row are
// completed by draw_form for the screen's row count (until then no point
// hits a button).
ItemTable initial_item_table() noexcept;

// The lowest-numbered item 1-35 whose hit rectangle holds (x, y), or 0.
int hit_test(const ItemTable& items, int x, int y) noexcept;

// Buttons are highlighted over two rows, every other item over one.
constexpr int highlight_height(int k) noexcept { return is_button(k) ? 2 : 1; }

// Inverts item k's highlight area (0Eh); a second call restores it.
void toggle(const ItemTable& items, int k);

// A box in colour 8 with a black frame, pixels.
void draw_box(int x1, int y1, int x2, int y2);
void draw_framed_label(int row, int column, const char* text);

// Draws the whole form on a screen of `rows` text rows and completes the
// button entries of `items` for that row count.
void draw_form(ItemTable& items, unsigned rows);

}  // namespace dispset
