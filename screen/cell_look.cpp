#include "screen/cell_look.h"

#include <array>

#include "doors/cp437.h"
#include "screen/dump.h"

namespace screen {
namespace {

// The most frequent colour of a block of the cell's pixels (ties: the lower
// palette index, so that the choice does not depend on scanning order).
class Tally {
 public:
  void add(std::uint8_t colour) noexcept { ++counts_[colour & 0x0F]; }
  std::uint8_t top() const noexcept {
    std::uint8_t best = 0;
    for (std::uint8_t c = 1; c < 16; ++c) {
      if (counts_[c] > counts_[best]) best = c;
    }
    return best;
  }

 private:
  std::array<int, 16> counts_{};
};

bool blank(std::uint8_t ch) noexcept { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }

}  // namespace

CellLook look_of(const VirtualScreen& screen, int row, int col) {
  const Cell& cell = screen.cell(row, col);
  const bool inverted = (cell.attr & kInverted) != 0;
  // A highlight inverted the pixels too; the look is worked out from the
  // colours underneath.
  const std::uint8_t flip = inverted ? 0x0F : 0x00;
  std::array<std::array<std::uint8_t, kCellPixels>, kCellPixels> px{};
  Tally whole, top, bottom, left, right;
  for (int y = 0; y < kCellPixels; ++y) {
    for (int x = 0; x < kCellPixels; ++x) {
      const std::uint8_t c = screen.pixel(col * kCellPixels + x, row * kCellPixels + y) ^ flip;
      px[y][x] = c;
      whole.add(c);
      (y < kCellPixels / 2 ? top : bottom).add(c);
      (x < kCellPixels / 2 ? left : right).add(c);
    }
  }

  CellLook look;
  look.bg = whole.top();
  if (!blank(cell.ch)) {
    look.glyph = doors::cp437_code_point(cell.ch);
    look.fg = cell.attr & 0x0F;
    look.reverse = inverted;
    return look;
  }

  // Shapes of the pixel plane. Under a highlight they keep their shape and
  // take the inverted colours, as the PC showed them.
  auto shape = [&](char32_t glyph, std::uint8_t fg, std::uint8_t bg) {
    return CellLook{glyph, static_cast<std::uint8_t>(fg ^ flip), static_cast<std::uint8_t>(bg ^ flip), false};
  };
  if (top.top() != bottom.top()) return shape(U'\u2580', top.top(), bottom.top());     // ▀
  if (left.top() != right.top()) return shape(U'\u258C', left.top(), right.top());     // ▌

  // A line one pixel wide along an edge, in a colour of its own, between
  // this cell's colour and the same colour beyond: a window frame on a
  // screen of the window's colour, which would not show otherwise. Where the
  // colour beyond differs (a push button's border), that change of colour
  // shows the edge and the cell keeps its plain colour.
  const std::uint8_t inside = px[kCellPixels / 2][kCellPixels / 2];
  auto same_beyond = [&](int x, int y) {
    if (x < 0 || x >= kPixelWidth || y < 0 || y >= screen.pixel_height()) return true;
    const bool beyond_inverted = (screen.cell(y / kCellPixels, x / kCellPixels).attr & kInverted) != 0;
    return (screen.pixel(x, y) ^ (beyond_inverted ? 0x0F : 0x00)) == inside;
  };
  const int x0 = col * kCellPixels, y0 = row * kCellPixels;
  auto row_line = [&](int y, int beyond_y) {
    for (int x = 0; x < kCellPixels; ++x) {
      if (px[y][x] != px[y][0]) return false;
    }
    return px[y][0] != inside && same_beyond(x0 + kCellPixels / 2, beyond_y);
  };
  auto column_line = [&](int x, int beyond_x) {
    for (int y = 0; y < kCellPixels; ++y) {
      if (px[y][x] != px[0][x]) return false;
    }
    return px[0][x] != inside && same_beyond(beyond_x, y0 + kCellPixels / 2);
  };
  // A window's frame is its own whatever lies beyond it (a window opened
  // over what another left): along the edges of the open windows the line
  // shows whenever it is there.
  bool top_edge = false, bottom_edge = false, left_edge = false, right_edge = false;
  for (std::size_t i = 0; i < screen.open_windows(); ++i) {
    const Area& a = screen.window_area(i);
    const long bottom = long{a.top} + a.height - 1, right = long{a.left} + a.width - 1;
    const bool in_rows = row >= a.top && row <= bottom, in_cols = col >= a.left && col <= right;
    top_edge |= in_cols && row == a.top;
    bottom_edge |= in_cols && row == bottom;
    left_edge |= in_rows && col == a.left;
    right_edge |= in_rows && col == right;
  }
  auto edge_line = [&](int y, int beyond_y, bool window_edge) {
    return window_edge ? row_line(y, -1) : row_line(y, beyond_y);
  };
  auto side_line = [&](int x, int beyond_x, bool window_edge) {
    return window_edge ? column_line(x, -1) : column_line(x, beyond_x);
  };
  const bool t = edge_line(0, y0 - 1, top_edge), b = edge_line(kCellPixels - 1, y0 + kCellPixels, bottom_edge);
  const bool l = side_line(0, x0 - 1, left_edge), r = side_line(kCellPixels - 1, x0 + kCellPixels, right_edge);
  const std::uint8_t line = t ? px[0][1] : b ? px[kCellPixels - 1][1] : l ? px[1][0] : px[1][kCellPixels - 1];
  char32_t glyph = 0;
  if (t && l) glyph = U'\u250C';       // ┌
  else if (t && r) glyph = U'\u2510';  // ┐
  else if (b && l) glyph = U'\u2514';  // └
  else if (b && r) glyph = U'\u2518';  // ┘
  else if (t || b) glyph = U'\u2500';  // ─
  else if (l || r) glyph = U'\u2502';  // │
  if (glyph) return shape(glyph, line, inside);

  // A uniform (or nearly uniform) blank cell: its colour. A highlighted one
  // is reverse video like a highlighted character, so that a highlight bar
  // is one colour from end to end.
  look.fg = cell.attr & 0x0F;
  look.reverse = inverted;
  return look;
}

namespace {

// How far apart two colours look: squared differences, green weighing most
// and red least, as the eye sees them.
int distance(const Rgb& a, const Rgb& b) noexcept {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// The PC palette index that terminal colour `t` (0-7, not bold) shows.
std::uint8_t pc_of_terminal(std::uint8_t t) noexcept {
  constexpr std::uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[t & 7];
}

struct Substitute {
  char32_t glyph;
  char acs;    // 0: the alternate character set has none
  char ascii;
};

// Lines (single and double alike), blocks and the few symbols that the
// alternate character set has; every other character is a '?'.
constexpr Substitute kSubstitutes[] = {
    {U'\u2500', 'q', '-'}, {U'\u2550', 'q', '='}, {U'\u2502', 'x', '|'}, {U'\u2551', 'x', '|'},
    {U'\u250C', 'l', '+'}, {U'\u2552', 'l', '+'}, {U'\u2553', 'l', '+'}, {U'\u2554', 'l', '+'},
    {U'\u2510', 'k', '+'}, {U'\u2555', 'k', '+'}, {U'\u2556', 'k', '+'}, {U'\u2557', 'k', '+'},
    {U'\u2514', 'm', '+'}, {U'\u2558', 'm', '+'}, {U'\u2559', 'm', '+'}, {U'\u255A', 'm', '+'},
    {U'\u2518', 'j', '+'}, {U'\u255B', 'j', '+'}, {U'\u255C', 'j', '+'}, {U'\u255D', 'j', '+'},
    {U'\u251C', 't', '+'}, {U'\u255E', 't', '+'}, {U'\u255F', 't', '+'}, {U'\u2560', 't', '+'},
    {U'\u2524', 'u', '+'}, {U'\u2561', 'u', '+'}, {U'\u2562', 'u', '+'}, {U'\u2563', 'u', '+'},
    {U'\u252C', 'w', '+'}, {U'\u2564', 'w', '+'}, {U'\u2565', 'w', '+'}, {U'\u2566', 'w', '+'},
    {U'\u2534', 'v', '+'}, {U'\u2567', 'v', '+'}, {U'\u2568', 'v', '+'}, {U'\u2569', 'v', '+'},
    {U'\u253C', 'n', '+'}, {U'\u256A', 'n', '+'}, {U'\u256B', 'n', '+'}, {U'\u256C', 'n', '+'},
    {U'\u2588', '0', '#'}, {U'\u2591', 'a', ':'}, {U'\u2592', 'a', '%'}, {U'\u2593', 'a', '#'},
    {U'\u2580', 0, '"'},   {U'\u2584', 0, ','},   {U'\u258C', 0, '|'},   {U'\u2590', 0, '|'},
    {U'\u25A0', '~', '#'}, {U'\u2219', '~', '.'}, {U'\u00B7', '~', '.'}, {U'\u2022', '~', 'o'},
    {U'\u00B0', 'f', 'o'}, {U'\u00B1', 'g', '+'}, {U'\u2264', 'y', '<'}, {U'\u2265', 'z', '>'},
    {U'\u03C0', '{', 'n'}, {U'\u00A3', '}', 'L'}, {U'\u2191', '-', '^'}, {U'\u2193', '.', 'v'},
    {U'\u2190', ',', '<'}, {U'\u2192', '+', '>'}, {U'\u25C6', '`', '+'}, {U'\u2666', '`', '+'},
    {U'\u25B2', '-', '^'}, {U'\u25BC', '.', 'v'}, {U'\u25C4', ',', '<'}, {U'\u25BA', '+', '>'},
};

const Substitute* substitute(char32_t glyph) noexcept {
  for (const Substitute& s : kSubstitutes) {
    if (s.glyph == glyph) return &s;
  }
  return nullptr;
}

}  // namespace

EightColourPen eight_colour_pen(std::uint8_t pc_fg, std::uint8_t pc_bg) noexcept {
  pc_fg &= 0x0F;
  pc_bg &= 0x0F;
  EightColourPen pen;
  pen.fg = terminal_colour(pc_fg) & 7;
  pen.bg = terminal_colour(pc_bg) & 7;
  // Bold would show bright text on a dark background where the PC hid it.
  pen.bold = (pc_fg & 8) != 0 && pc_fg != pc_bg;
  // Bold X on X shows bright X on X: it differs.
  if (pen.bold || pen.fg != pen.bg || pc_fg == pc_bg) return pen;
  int best = -1;
  for (std::uint8_t t = 0; t < 8; ++t) {
    if (t == pen.bg) continue;
    const int d = distance(kPalette[pc_of_terminal(t)], kPalette[pc_fg]);
    if (best < 0 || d < best) {
      best = d;
      pen.fg = t;
    }
  }
  return pen;
}

char acs_key(char32_t glyph) noexcept {
  const Substitute* s = substitute(glyph);
  return s ? s->acs : 0;
}

CellLook without_half_blocks(const CellLook& look, std::uint8_t background) noexcept {
  const char32_t g = look.glyph;
  if (g != U'\u2580' && g != U'\u2584' && g != U'\u258C' && g != U'\u2590') return look;
  // A blank shows its background colour, and in reverse video its foreground.
  CellLook bar = look;
  bar.glyph = U' ';
  if ((look.fg & 0x0F) != (background & 0x0F)) bar.reverse = !look.reverse;
  return bar;
}

char ascii_stand_in(char32_t glyph) noexcept {
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<char>(glyph);
  const Substitute* s = substitute(glyph);
  return s ? s->ascii : '?';
}

}  // namespace screen
