// How one cell of the virtual screen looks on a character terminal: a glyph
// in a foreground colour over a background colour. The terminal has one
// glyph and two colours per cell where the PC had 8 x 8 pixels, so the pixel
// plane is read for its shapes: a uniform cell is its colour, a cell split in
// halves is a half block, a thin line along a cell's edge (window frames) is
// a box-drawing line; a character drawn in the cell wins over all of these.
//
// Colours here are palette indexes of the PC (0-15); terminal_colour() says
// which of the terminal's 16 colours shows each.
#pragma once

#include <cstdint>

#include "screen/virtual_screen.h"

namespace screen {

struct CellLook {
  char32_t glyph = U' ';
  std::uint8_t fg = 7, bg = 0;  // PC palette indexes
  bool reverse = false;         // a highlight (0Eh), shown as reverse video
  bool operator==(const CellLook&) const = default;
};

CellLook look_of(const VirtualScreen& screen, int row, int col);

// The terminal's colour number (the ANSI order: 0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, 8-15 their bright forms)
// of a PC palette index (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8-15 their bright forms, 14 yellow).
constexpr std::uint8_t terminal_colour(std::uint8_t pc) noexcept {
  constexpr std::uint8_t kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<std::uint8_t>(kBase[pc & 7] + (pc & 8));
}

// On a terminal of eight colours: the terminal colours (0-7) and whether
// the foreground is bold. Such terminals (xterm, the Linux console, tmux)
// show bold text in the bright form of its colour, so a bright foreground is
// the bold form of its dark colour; a bright background has no such form and
// is shown dark. Only text that would so take its background's very colour
// (blue on light blue) takes the nearest colour that differs, so that it
// stays readable. Text in the very colour of its background on the PC stays
// unreadable, as it was there.
struct EightColourPen {
  std::uint8_t fg = 7, bg = 0;
  bool bold = false;
  bool operator==(const EightColourPen&) const = default;
};
EightColourPen eight_colour_pen(std::uint8_t pc_fg, std::uint8_t pc_bg) noexcept;

// For a terminal that takes no UTF-8: the key of `glyph` in the alternate
// character set (terminfo's acsc: 'q' for a horizontal line), 0 if it has
// none; and a plain ASCII stand-in for it.
char acs_key(char32_t glyph) noexcept;
// A half block (a thick frame line) has no stand-in: the cell shows whole
// in the colour of its shape, the half that is not the screen's `background`
// colour, so that the frame still reads as a bar. Other looks are returned
// as they are.
CellLook without_half_blocks(const CellLook& look, std::uint8_t background) noexcept;
char ascii_stand_in(char32_t glyph) noexcept;

}  // namespace screen
