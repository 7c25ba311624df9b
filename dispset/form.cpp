#include "dispset/form.h"

#include <cstring>

#include "common/escape_button.h"
#include "common/screen_driver.h"

namespace dispset {
namespace {

// x1, x2, y1, y2 in pixels; row, column, width in cells. The buttons' rows
// follow the screen: until draw_form sets them their rectangles hold no point.
constexpr ItemTable kInitialItems = {{
    {1, 1, 1, 1, 1, 1, 1},  // 0: placeholder; toggling "no item" touches one cell
    {32, 312, 30, 41, 4, 5, 35},  // 1: field Monitor Type
    {384, 480, 32, 39, 4, 48, 12},  // 2: choice CGA
    {384, 480, 40, 47, 5, 48, 12},  // 3: choice EGA
    {384, 480, 48, 55, 6, 48, 12},  // 4: choice HGA
    {496, 592, 32, 39, 4, 62, 12},  // 5: choice MGA
    {496, 592, 40, 47, 5, 62, 12},  // 6: choice VGA
    {496, 592, 48, 55, 6, 62, 12},  // 7: choice ATT
    {32, 312, 62, 73, 8, 5, 35},  // 8: field Panel background
    {32, 312, 78, 89, 10, 5, 35},  // 9: field Button background
    {32, 312, 94, 105, 12, 5, 35},  // 10: field Button border
    {32, 312, 110, 121, 14, 5, 35},  // 11: field Window/Button Text
    {32, 312, 126, 137, 16, 5, 35},  // 12: field Report window title
    {32, 312, 142, 153, 18, 5, 35},  // 13: field Report window border
    {384, 480, 80, 87, 10, 48, 12},  // 14: colour choice 0
    {384, 480, 88, 95, 11, 48, 12},  // 15: colour choice 1
    {384, 480, 96, 103, 12, 48, 12},  // 16: colour choice 2
    {384, 480, 104, 111, 13, 48, 12},  // 17: colour choice 3
    {384, 480, 112, 119, 14, 48, 12},  // 18: colour choice 4
    {384, 480, 120, 127, 15, 48, 12},  // 19: colour choice 5
    {384, 480, 128, 135, 16, 48, 12},  // 20: colour choice 6
    {384, 480, 136, 143, 17, 48, 12},  // 21: colour choice 7
    {496, 592, 80, 87, 10, 62, 12},  // 22: colour choice 8
    {496, 592, 88, 95, 11, 62, 12},  // 23: colour choice 9
    {496, 592, 96, 103, 12, 62, 12},  // 24: colour choice 10
    {496, 592, 104, 111, 13, 62, 12},  // 25: colour choice 11
    {496, 592, 112, 119, 14, 62, 12},  // 26: colour choice 12
    {496, 592, 120, 127, 15, 62, 12},  // 27: colour choice 13
    {496, 592, 128, 135, 16, 62, 12},  // 28: colour choice 14
    {496, 592, 136, 143, 17, 62, 12},  // 29: colour choice 15
    {408, 432, 168, 175, 21, 51, 3},  // 30: option YES
    {448, 464, 168, 175, 21, 56, 2},  // 31: option NO
    {328, 392, 0, -1, 0, 40, 10},  // 32: button Generate
    {408, 472, 0, -1, 0, 50, 10},  // 33: button Undo
    {488, 552, 0, -1, 0, 60, 10},  // 34: button Defaults
    {common::kEscapeLeft, common::kEscapeRight, 0, -1, 0, common::kEscapeColumn, 10},  // 35: button Escape
}};

struct LayoutText {
  std::uint8_t row, column;
  const char* text;
  bool framed;
};

// In drawing order. The blanks are part of the texts: they size the frames
// and leave room for the values written at column 28.
constexpr std::array<LayoutText, 16> kLayout = {{
    {0, 31, "Runtime Definitions", false},
    {2, 13, "Monitor Definition:", false},
    {2, 53, "Monitor Choices:", false},
    {6, 13, "Color Definitions:", false},
    {8, 53, "Color choices:", false},
    {4, 5, "         Monitor Type:             ", true},
    {4, 48, "CGA           MGA         ", false},
    {5, 48, "EGA           VGA         ", false},
    {6, 48, "HGA           ATT         ", false},
    {8, 5, "     Panel background:             ", true},
    {10, 5, "    Button background:             ", true},
    {12, 5, "        Button border:             ", true},
    {14, 5, "   Window/Button Text:             ", true},
    {16, 5, "  Report window title:             ", true},
    {18, 5, " Report window border:             ", true},
    {21, 8, " Show user defined buttons on .PCX panel:          ", true},
}};

constexpr std::array<const char*, 4> kButtonLabels = {"Generate", "  Undo  ", "Defaults", " Escape "};

}  // namespace

ItemTable initial_item_table() noexcept { return kInitialItems; }

int hit_test(const ItemTable& items, int x, int y) noexcept {
  for (int k = 1; k < kItemCount; ++k) {
    const FormItem& it = items[static_cast<std::size_t>(k)];
    if (it.x1 <= x && x <= it.x2 && it.y1 <= y && y <= it.y2) return k;
  }
  return 0;
}

void toggle(const ItemTable& items, int k) {
  const FormItem& it = items[static_cast<std::size_t>(k)];
  drv::f0e_toggle(static_cast<std::uint8_t>(it.row), static_cast<std::uint8_t>(it.column),
                  static_cast<std::uint16_t>(it.width), static_cast<std::uint16_t>(highlight_height(k)));
}

void draw_box(int x1, int y1, int x2, int y2) {
  const auto rect = [](int a, int b, int c, int d) {
    drv::f49_rectangle(static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), static_cast<std::int16_t>(c),
                       static_cast<std::int16_t>(d));
  };
  drv::f32_colour(8);
  rect(x1, y1, x2, y2);
  // C++ division truncates towards zero, as the signed halves must.
  drv::f54_fill(static_cast<std::int16_t>((x1 + x2) / 2), static_cast<std::int16_t>((y1 + y2) / 2));
  drv::f32_colour(0);
  rect(x1, y1, x2, y2);
  rect(x1 - 1, y1, x2 + 1, y2);
  rect(x1 - 2, y1, x2 + 2, y2);
  rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  rect(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  drv::f32_colour(0);
}

void draw_framed_label(int row, int column, const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  draw_box(8 * column - 3, 8 * row - 3, 8 * (column + length) + 2, 8 * row + 10);
  drv::f47_text(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column), text);
}

void draw_form(ItemTable& items, unsigned rows) {
  drv::faa_begin_boxes();
  draw_box(381, 29, 594, 58);
  draw_box(381, 77, 594, 146);
  drv::fab_end_boxes();
  for (const LayoutText& t : kLayout) {
    if (t.framed) {
      draw_framed_label(t.row, t.column, t.text);
    } else {
      drv::f47_text(t.row, t.column, t.text);
    }
  }
  const auto button_row = static_cast<std::int16_t>(static_cast<int>(rows) - 2);
  for (int i = 0; i < 4; ++i) {
    drv::fc2_button(static_cast<std::uint8_t>(button_row), static_cast<std::uint8_t>(40 + 10 * i), kButtonLabels[static_cast<std::size_t>(i)]);
  }
  for (int k = kGenerate; k <= kEscape; ++k) {
    FormItem& it = items[static_cast<std::size_t>(k)];
    it.y1 = static_cast<std::int16_t>(8 * static_cast<int>(rows) - 16);
    it.y2 = static_cast<std::int16_t>(8 * static_cast<int>(rows) - 4);
    it.row = button_row;
  }
}

}  // namespace dispset
