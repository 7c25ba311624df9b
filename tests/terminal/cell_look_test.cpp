// What each kind of cell of the virtual screen looks like in a terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen/cell_look.h"
#include "screen/console_text.h"

namespace {

using screen::CellLook;
using screen::VirtualScreen;

std::string show(const CellLook& l) {
  return "U+" + std::to_string(static_cast<unsigned>(l.glyph)) + " fg " + std::to_string(l.fg) + " bg " +
         std::to_string(l.bg) + (l.reverse ? " reverse" : "");
}

// Default colours of a started screen: background 1, frames 0, window
// background 1, button border 0, face 2, label 1, text 9.
TEST(CellLook, EachKindOfCell) {
  // Each case draws on a fresh screen and checks the single cell at row, col, so a scene is
  // repeated for each cell examined.
  struct Case {
    const char* what;
    std::function<void(VirtualScreen&)> draw;
    int row, col;
    CellLook look;
  };
  // Window {10, 20, 12, 5} covers rows 10 to 14 and columns 20 to 31, hence the corner at 14, 31.
  // The button reaches down to pixel row 196, so it fills the upper part of row 24 (192 to 199),
  // and its border touches one pixel column, 632, of column 79.
  const std::vector<Case> cases = {
      {"a blank cell is its colour", [](VirtualScreen&) {}, 5, 5, {U' ', 9, 1, false}},
      {"ESC written with 47h is its glyph, never the control",
       [](VirtualScreen& s) { s.write_text(2, 3, "\x1b[2J"); }, 2, 3, {U'\u2190', 9, 1, false}},
      {"BBh is the double corner", [](VirtualScreen& s) { s.write_text(2, 3, "\xBB"); }, 2, 3, {U'\u2557', 9, 1, false}},
      {"a highlighted character is reverse video in its own colours",
       [](VirtualScreen& s) {
         s.write_text(2, 3, "A");
         s.toggle({2, 3, 1, 1});
       },
       2, 3, {U'A', 9, 1, true}},
      {"a highlighted blank is reverse video too, so a highlight bar is one colour",
       [](VirtualScreen& s) { s.toggle({2, 3, 4, 1}); }, 2, 4, {U' ', 9, 1, true}},
      {"a window frame on a screen of the window's colour shows as lines: corner",
       [](VirtualScreen& s) { s.open_window({10, 20, 12, 5}); }, 10, 20, {U'\u250C', 0, 1, false}},
      {"... top edge", [](VirtualScreen& s) { s.open_window({10, 20, 12, 5}); }, 10, 25, {U'\u2500', 0, 1, false}},
      {"... right edge", [](VirtualScreen& s) { s.open_window({10, 20, 12, 5}); }, 12, 31, {U'\u2502', 0, 1, false}},
      {"... bottom right", [](VirtualScreen& s) { s.open_window({10, 20, 12, 5}); }, 14, 31, {U'\u2518', 0, 1, false}},
      {"... inside", [](VirtualScreen& s) { s.open_window({10, 20, 12, 5}); }, 12, 25, {U' ', 9, 1, false}},
      {"a push button's label sits on its face",
       [](VirtualScreen& s) { s.button(23, 70, " Escape "); }, 23, 72, {U'E', 1, 2, false}},
      {"... its first blank is plain face: the change of colour shows the edge",
       [](VirtualScreen& s) { s.button(23, 70, " Escape "); }, 23, 71, {U' ', 1, 2, false}},
      {"... the row below holds the lower part of the face, a half block",
       [](VirtualScreen& s) { s.button(23, 70, " Escape "); }, 24, 75, {U'\u2580', 2, 1, false}},
      {"... the one pixel of border in the next cell does not show",
       [](VirtualScreen& s) { s.button(23, 70, " Escape "); }, 23, 79, {U' ', 9, 1, false}},
      {"a box over the lower half of a cell is a half block",
       [](VirtualScreen& s) {
         s.set_draw_colour(8);
         // The box fills pixel rows 4 to 7 of the cell. The glyph is still the upper half block:
         // its foreground is the colour of the upper half (1) and its background that of the lower
         // (8).
         s.rectangle(0, 4, 7, 7);
         s.fill(3, 5);
       },
       0, 0, {U'\u2580', 1, 8, false}},
      {"a box over the right half of a cell is a half block",
       [](VirtualScreen& s) {
         s.set_draw_colour(8);
         s.rectangle(4, 0, 7, 7);
         s.fill(5, 3);
       },
       0, 0, {U'\u258C', 1, 8, false}},
      {"a highlighted half block keeps its shape in the inverted colours",
       [](VirtualScreen& s) {
         s.set_draw_colour(8);
         s.rectangle(0, 4, 7, 7);
         s.fill(3, 5);
         // Inversion flips the four bits of both colours, 1 to 14 and 8 to 7. The look carries
         // them already inverted, so reverse is false; setting it too would swap the halves.
         s.toggle({0, 0, 1, 1});
       },
       0, 0, {U'\u2580', 14, 7, false}},
      {"text is opaque: a character written over a box stands on the screen background",
       [](VirtualScreen& s) {
         s.set_draw_colour(8);
         s.rectangle(0, 0, 15, 7);
         s.fill(3, 3);
         // The box spans cells 0 and 1, and writing after it is what turns this cell's background
         // from 8 back to 1. The next case reverses the order and keeps the 8.
         s.write_text(0, 1, "x");
       },
       0, 1, {U'x', 9, 1, false}},
      {"a box drawn over text shows its colour behind the character",
       [](VirtualScreen& s) {
         s.write_text(0, 1, "x");
         s.set_draw_colour(8);
         s.rectangle(0, 0, 15, 7);
         s.fill(3, 3);
       },
       0, 1, {U'x', 9, 8, false}},
      {"a window's frame drawn over what another left keeps its line on every edge",
       [](VirtualScreen& s) {
         s.set_draw_colour(4);
         s.rectangle(0, 0, 639, 199);
         s.fill(3, 3);
         // A row of solid blocks directly above the window's top edge at row 2, with colour 4
         // around it: neighbouring content must not turn the edge into a block or tint it.
         s.write_text(1, 0, std::string(80, '\xDB'));
         s.open_window({2, 2, 10, 5});
       },
       2, 5, {U'\u2500', 0, 1, false}},
      {"... its corner too",
       [](VirtualScreen& s) {
         s.set_draw_colour(4);
         s.rectangle(0, 0, 639, 199);
         s.fill(3, 3);
         s.open_window({2, 2, 10, 5});
       },
       6, 11, {U'\u2518', 0, 1, false}},
      {"blanks written over a box clear it",
       [](VirtualScreen& s) {
         s.set_draw_colour(8);
         s.rectangle(0, 0, 15, 7);
         s.fill(3, 3);
         s.write_text(0, 0, "  ");
       },
       0, 0, {U' ', 9, 1, false}},
  };
  for (const auto& c : cases) {
    screen::OwnedScreen owned(25);
    c.draw(owned.screen());
    const CellLook got = screen::look_of(owned.screen(), c.row, c.col);
    EXPECT_EQ(got, c.look) << c.what << ": got " << show(got) << ", want " << show(c.look);
  }
}

TEST(CellLook, PaletteOntoTheTerminalsSixteenColours) {
  // PC: black blue green cyan red magenta brown light-grey, then bright.
  // Terminal: black red green yellow blue magenta cyan white, then bright.
  const std::uint8_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // The PC keeps blue in bit 0 and red in bit 2, the terminal the other way round, so the mapping
  // swaps those two bits and leaves green and brightness alone: 3 (011) becomes 6 (110), and 11
  // becomes 14.
  for (std::uint8_t pc = 0; pc < 16; ++pc) EXPECT_EQ(screen::terminal_colour(pc), expected[pc]) << int(pc);
}

TEST(CellLook, EightColoursShowBrightAsBold) {
  struct Case {
    std::uint8_t fg, bg;
    screen::EightColourPen pen;
  };
  // Terminal colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
  const Case cases[] = {
      {9, 1, {4, 4, true}},    // bright blue on blue: bold blue, which these terminals show bright
      {15, 7, {7, 7, true}},   // white on light grey
      {10, 2, {2, 2, true}},   // light green on green
      {8, 0, {0, 0, true}},    // dark grey on black: bold black
      {9, 0, {4, 0, true}},    // bright blue on black
      {14, 1, {3, 4, true}},   // yellow on blue
      {0, 7, {0, 7, false}},
      {7, 9, {7, 4, false}},   // a bright background is shown dark
      // Still one colour after that: the nearest colour that differs.
      {1, 9, {5, 4, false}},   // blue on light blue (shown blue)
      {0, 8, {1, 0, false}},   // black on dark grey (shown black): red, the nearest to black
      // The very colour of its background stays so, as on the PC, bright ones too.
      {1, 1, {4, 4, false}},
      {9, 9, {4, 4, false}},
      {0, 0, {0, 0, false}},
  };
  for (const Case& c : cases) {
    const screen::EightColourPen got = screen::eight_colour_pen(c.fg, c.bg);
    EXPECT_EQ(got, c.pen) << int(c.fg) << " on " << int(c.bg) << ": got " << int(got.fg) << " on " << int(got.bg)
                          << (got.bold ? " bold" : "");
  }
}

TEST(CellLook, CharactersForATerminalWithoutUtf8) {
  struct Case {
    char32_t glyph;
    // acs is the key letter in the terminal's alternate character set, 0 where none is expected;
    // ascii is the plain fallback, '?' for what has no likeness. A double line shares q with the
    // single one but has its own '='.
    char acs, ascii;
  };
  const Case cases[] = {
      {U'\u2500', 'q', '-'}, {U'\u2550', 'q', '='}, {U'\u2502', 'x', '|'}, {U'\u250C', 'l', '+'},
      {U'\u2557', 'k', '+'}, {U'\u2518', 'j', '+'}, {U'\u2588', '0', '#'}, {U'\u2592', 'a', '%'},
      {U'A', 0, 'A'},         {U'\u00E9', 0, '?'},   {U'\u263A', 0, '?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screen::acs_key(c.glyph), c.acs) << static_cast<unsigned>(c.glyph);
    EXPECT_EQ(screen::ascii_stand_in(c.glyph), c.ascii) << static_cast<unsigned>(c.glyph);
  }
  // A half block is a bar of the colour that is not the screen's (here 1):
  // a blank, in reverse video where that colour is the foreground.
  EXPECT_EQ(screen::without_half_blocks({U'\u2580', 0, 1, false}, 1), (CellLook{U' ', 0, 1, true}));
  EXPECT_EQ(screen::without_half_blocks({U'\u258C', 1, 0, false}, 1), (CellLook{U' ', 1, 0, false}));
  // Without the flag these colours give a reversed blank, as in the first check; a reverse flag
  // already on the look cancels that.
  EXPECT_EQ(screen::without_half_blocks({U'\u258C', 0, 1, true}, 1), (CellLook{U' ', 0, 1, false}));
  EXPECT_EQ(screen::without_half_blocks({U'\u2500', 0, 1, false}, 1), (CellLook{U'\u2500', 0, 1, false}));
}

TEST(ConsoleText, ControlCharactersAreShownVisibly) {
  struct Case {
    std::string in;
    // Decides how the bytes C2 9B are read: in UTF-8 they are one control, shown as M-^[, while
    // otherwise C2 passes as a character and only 9B is replaced.
    bool utf8;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Can't open \x1b[2J\x1b]0;x\a\r\n\r\n", true, "Can't open ^[[2J^[]0;x^G\r\n\r\n"},
      {std::string("tab\tback\bspace\x7f nul\x00!", 21), true, "tab\tback\bspace^? nul^@!"},
      {"caf\xc3\xa9 \xe2\x94\x80", true, "caf\xc3\xa9 \xe2\x94\x80"},  // characters pass
      {"\xc2\x9b" "2J", true, "M-^[2J"},                                   // C1 CSI, as UTF-8
      {"\x9b" "2J \xff", true, "M-^[2J \xff"},                            // a stray C1 byte
      {"\x9b" "2J \xe9", false, "M-^[2J \xe9"},                           // Latin-1 text passes
      {"\xc2\x9b", false, "\xc2M-^["},
  };
  for (const Case& c : cases) {
    // The character after a caret comes from flipping bit 40h: 1Bh gives [ and 7Fh gives ?. A
    // control from 80h up gets M- and then the same for its value less 80h, so 9Bh is M-^[. Tab,
    // backspace, CR and LF pass unchanged.
    EXPECT_EQ(screen::visible_controls(c.in, c.utf8), c.out) << c.in;
  }
}

}  // namespace
