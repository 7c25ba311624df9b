// The change record the drawing calls keep: every cell whose text or pixels
// a call changed is in it (else a frontend that repaints only the damage
// would leave a stale cell on the screen), and a small change is a small
// record (else a refresh would cost what the whole screen costs).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen/damage.h"
#include "screen/virtual_screen.h"

namespace {

using screen::Area;
using screen::Cell;
using screen::Damage;
using screen::kCellPixels;
using screen::kColumns;
using screen::kPixelWidth;
using screen::OwnedScreen;
using screen::VirtualScreen;

struct Planes {
  std::vector<Cell> cells;
  std::vector<std::uint8_t> pixels;
  explicit Planes(const VirtualScreen& s)
      : cells(s.cells().begin(), s.cells().end()), pixels(s.pixels().begin(), s.pixels().end()) {}
};

bool cell_changed(const Planes& before, const VirtualScreen& s, int r, int c) {
  const std::size_t i = static_cast<std::size_t>(r) * kColumns + static_cast<std::size_t>(c);
  if (!(before.cells[i] == s.cells()[i])) return true;
  for (int y = r * kCellPixels; y < (r + 1) * kCellPixels; ++y) {
    for (int x = c * kCellPixels; x < (c + 1) * kCellPixels; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * kPixelWidth + static_cast<std::size_t>(x);
      if (before.pixels[p] != s.pixels()[p]) return true;
    }
  }
  return false;
}

bool damaged(const Damage& d, int r, int c) {
  if (d.empty() || r < d.top() || r > d.bottom()) return false;
  return c >= d.row(r).left && c <= d.row(r).right;
}

int damaged_cells(const Damage& d, int rows) {
  int n = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) n += damaged(d, r, c) ? 1 : 0;
  }
  return n;
}

// A screen with something everywhere, so that every call changes what it
// touches; a save buffer for the windows.
struct Busy {
  OwnedScreen owned{25};
  std::vector<std::byte> buffer = std::vector<std::byte>(80 * 25 * 8 * screen::kSaveFactor);
  Busy() {
    VirtualScreen& s = owned.screen();
    for (int r = 0; r < s.rows(); ++r) s.write_text(r, 0, std::string(80, static_cast<char>('A' + r % 26)));
    s.set_draw_colour(5);
    s.rectangle(40, 40, 400, 120);
    s.set_save_buffer(buffer);
    s.clear_damage();
  }
};

TEST(Damage, EveryChangedCellIsDamagedAndASmallChangeStaysSmall) {
  struct Case {
    const char* what;
    std::function<void(VirtualScreen&)> draw;
    int most_cells;  // the damage may be no larger
  };
  const std::vector<Case> cases = {
      {"a percent field", [](VirtualScreen& s) { s.write_text(12, 40, "12.34"); }, 5},
      {"text running off the right edge", [](VirtualScreen& s) { s.write_text(3, 77, "abcdef"); }, 3},
      {"text below the last row", [](VirtualScreen& s) { s.write_text(30, 0, "lost"); }, 0},
      {"a highlight", [](VirtualScreen& s) { s.toggle({2, 10, 30, 3}); }, 90},
      {"a highlight past the edges", [](VirtualScreen& s) { s.toggle({23, 70, 30, 5}); }, 20},
      {"an outline, corners given backwards",
       [](VirtualScreen& s) {
         s.set_draw_colour(12);
         s.rectangle(300, 150, 100, 20);
       },
       26 * 17},  // a row's damage is one run: the cells between the two sides count
      {"an outline off the screen",
       [](VirtualScreen& s) {
         s.set_draw_colour(12);
         s.rectangle(-50, -50, 700, 300);
       },
       0},
      {"a fill inside an outline",
       [](VirtualScreen& s) {
         s.set_draw_colour(14);
         s.fill(200, 80);
       },
       46 * 11},
      {"a push button", [](VirtualScreen& s) { s.button(20, 40, " Escape "); }, 18},
      {"a window", [](VirtualScreen& s) { s.open_window({8, 0, 48, 6}); }, 48 * 6},
      {"a window closed again",
       [](VirtualScreen& s) {
         s.open_window({8, 0, 48, 6});
         s.write_text(10, 11, "Printing: x");
         s.clear_damage();
         s.close_window({8, 0, 48, 6});
       },
       48 * 6},
      {"a window past the corner", [](VirtualScreen& s) { s.open_window({20, 60, 40, 10}); }, 20 * 5},
      {"a start", [](VirtualScreen& s) { s.start(); }, 80 * 25},
  };
  for (const Case& c : cases) {
    Busy busy;
    VirtualScreen& s = busy.owned.screen();
    const Planes before(s);
    c.draw(s);
    int changed = 0;
    for (int r = 0; r < s.rows(); ++r) {
      for (int col = 0; col < kColumns; ++col) {
        if (!cell_changed(before, s, r, col)) continue;
        ++changed;
        EXPECT_TRUE(damaged(s.damage(), r, col)) << c.what << ": row " << r << ", column " << col;
      }
    }
    EXPECT_LE(damaged_cells(s.damage(), s.rows()), c.most_cells) << c.what;
    EXPECT_EQ(s.damage().empty(), changed == 0 && damaged_cells(s.damage(), s.rows()) == 0) << c.what;
  }
}

TEST(Damage, BoundsCoverTheDamagedCellsInPixelsAndClearEmptiesIt) {
  Damage d;
  EXPECT_TRUE(d.bounds().empty());
  d.cells(12, 40, 44);
  d.pixels(10, 3, 20, 9);  // touches cells 1 and 2 of rows 0 and 1
  EXPECT_EQ(d.bounds(), (screen::PixelRect{8, 0, 44 * 8 + 7, 12 * 8 + 7}));
  d.clear();
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(damaged_cells(d, 25), 0);
}

}  // namespace
