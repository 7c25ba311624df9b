// The form's item table through the hit test, the navigation table, and the
// drawing of boxes, framed labels and the whole form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/screen_driver.h"
#include "dispset/event_loop.h"
#include "dispset/form.h"
#include "tests/support/recording_driver.h"

namespace {

using dispset::Arrow;
using testsupport::RecordingDriver;

// Pixel bounds, all four inclusive, with both x before both y; draw_box() takes its corners as x1,
// y1, x2, y2.
struct Rect {
  int x1, x2, y1, y2;
};

// The hit rectangles as the form's layout gives them, written out here
// independently of the program's table. B: the button band of `rows`.
std::vector<Rect> layout_rects(int rows) {
  std::vector<Rect> r(36);
  // A field's rectangle reaches two pixels above and below its text row: row 4 covers y 32 to 39,
  // the rectangle 30 to 41. The choices keep to their eight pixels.
  r[1] = {32, 312, 30, 41};
  r[2] = {384, 480, 32, 39};
  r[3] = {384, 480, 40, 47};
  r[4] = {384, 480, 48, 55};
  r[5] = {496, 592, 32, 39};
  r[6] = {496, 592, 40, 47};
  r[7] = {496, 592, 48, 55};
  r[8] = {32, 312, 62, 73};
  r[9] = {32, 312, 78, 89};
  r[10] = {32, 312, 94, 105};
  r[11] = {32, 312, 110, 121};
  r[12] = {32, 312, 126, 137};
  r[13] = {32, 312, 142, 153};
  // Neighbouring rows touch without overlapping: item 14 ends at y 87 and item 15 begins at 88.
  for (int j = 0; j < 8; ++j) {
    r[14 + j] = {384, 480, 80 + 8 * j, 87 + 8 * j};
    r[22 + j] = {496, 592, 80 + 8 * j, 87 + 8 * j};
  }
  r[30] = {408, 432, 168, 175};
  r[31] = {448, 464, 168, 175};
  const int b1 = 8 * rows - 16, b2 = 8 * rows - 4;
  r[32] = {328, 392, b1, b2};
  r[33] = {408, 472, b1, b2};
  r[34] = {488, 552, b1, b2};
  r[35] = {568, 632, b1, b2};
  return r;
}

// No two rectangles overlap for 25 or 30 rows, so at most one item matches and the order of the
// search is immaterial.
int expected_hit(const std::vector<Rect>& rects, int x, int y) {
  for (int k = 1; k < 36; ++k) {
    const Rect& r = rects[static_cast<std::size_t>(k)];
    if (r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2) return k;
  }
  return 0;
}

dispset::ItemTable drawn_table(unsigned rows) {
  RecordingDriver d;  // swallows the drawing
  // The initial table has no place for the buttons; draw_form() writes it in for the given number
  // of rows, so the table is returned only after drawing.
  dispset::ItemTable t = dispset::initial_item_table();
  dispset::draw_form(t, rows);
  return t;
}

TEST(HitTest, CornersCentreAndJustOutsideOfEveryItem) {
  for (int rows : {25, 30}) {
    const auto table = drawn_table(static_cast<unsigned>(rows));
    const auto rects = layout_rects(rows);
    for (int k = 1; k < 36; ++k) {
      const Rect& r = rects[static_cast<std::size_t>(k)];
      const int xc = (r.x1 + r.x2) / 2, yc = (r.y1 + r.y2) / 2;
      SCOPED_TRACE("rows " + std::to_string(rows) + ", item " + std::to_string(k));
      for (auto [x, y] : {std::pair{r.x1, r.y1}, {r.x2, r.y1}, {r.x1, r.y2}, {r.x2, r.y2}, {xc, yc}}) {
        EXPECT_EQ(dispset::hit_test(table, x, y), k) << x << "," << y;
      }
      // One pixel outside an item need not be empty: below item 2, at y 40, lies item 3. So the
      // result is checked against the layout and not against 0.
      for (auto [x, y] : {std::pair{r.x1 - 1, yc}, {r.x2 + 1, yc}, {xc, r.y1 - 1}, {xc, r.y2 + 1}}) {
        const int got = dispset::hit_test(table, x, y);
        EXPECT_NE(got, k) << x << "," << y;
        EXPECT_EQ(got, expected_hit(rects, x, y)) << x << "," << y;
      }
    }
  }
}

TEST(HitTest, PointsInNoItem) {
  const auto table = drawn_table(25);
  // (360, 183) and (360, 197) miss Generate by one pixel at the top and the bottom, and (400, 190)
  // falls in the gap between Generate and Undo.
  for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {639, 199}, {-1, -1}, {360, 183}, {360, 197}, {400, 190}}) {
    EXPECT_EQ(dispset::hit_test(table, x, y), 0) << x << "," << y;
  }
  // Before the form is drawn the buttons have no place yet.
  const auto undrawn = dispset::initial_item_table();
  EXPECT_EQ(dispset::hit_test(undrawn, 360, 0), 0);
  EXPECT_EQ(dispset::hit_test(undrawn, 360, 190), 0);
}

// Expected values are character cells, not pixels; with 30 rows the buttons stand on row 28. Item
// 0 has a cell of its own, 1 by 1 at row 1, column 1.
TEST(Toggle, ButtonsCoverTwoRowsEveryOtherItemOne) {
  const auto table = drawn_table(30);
  struct Case {
    int item, row, col, width, height;
  };
  const std::vector<Case> cases = {
      {0, 1, 1, 1, 1},    {1, 4, 5, 35, 1},   {7, 6, 62, 12, 1},  {13, 18, 5, 35, 1}, {14, 10, 48, 12, 1},
      {29, 17, 62, 12, 1}, {30, 21, 51, 3, 1}, {31, 21, 56, 2, 1}, {32, 28, 40, 10, 2}, {35, 28, 70, 10, 2},
  };
  for (const auto& c : cases) {
    RecordingDriver d;
    dispset::toggle(table, c.item);
    ASSERT_EQ(d.calls.size(), 1u);
    const auto& r = d.calls[0].in;
    SCOPED_TRACE(c.item);
    EXPECT_EQ(d.calls[0].function, 0x0E);
    EXPECT_EQ(r.bh(), c.row);
    EXPECT_EQ(r.bl(), c.col);
    EXPECT_EQ(r.cx, c.width);
    EXPECT_EQ(r.dx, c.height);
  }
}

// "8|30" and "13|1" in the layout's navigation table: the first item when
// the colours can be edited.
constexpr int kEditDown = -1, kEditUp = -2;

TEST(Navigation, EveryRowWithAndWithoutEditableColours) {
  struct Row {
    int up, down, left, right;
  };
  // Zero stands for an arrow that leads nowhere, which covers item 0 and each direction not filled
  // in here.
  std::vector<Row> table(36, Row{0, 0, 0, 0});
  table[1] = {0, kEditDown, 0, 0};
  table[2] = {0, 3, 0, 5};
  table[3] = {2, 4, 0, 6};
  table[4] = {3, 0, 0, 7};
  table[5] = {0, 6, 2, 0};
  table[6] = {5, 7, 3, 0};
  table[7] = {6, 0, 4, 0};
  table[8] = {1, 9, 0, 0};
  for (int i = 9; i <= 12; ++i) table[static_cast<std::size_t>(i)] = {i - 1, i + 1, 0, 0};
  table[13] = {12, 31, 0, 0};
  table[14] = {0, 15, 0, 22};
  // Right keeps the row by adding 8, so 15 leads to 23; in the second column Left takes 8 off
  // again.
  for (int i = 15; i <= 20; ++i) table[static_cast<std::size_t>(i)] = {i - 1, i + 1, 0, i + 8};
  table[21] = {20, 0, 0, 29};
  table[22] = {0, 23, 14, 0};
  for (int i = 23; i <= 28; ++i) table[static_cast<std::size_t>(i)] = {i - 1, i + 1, i - 8, 0};
  table[29] = {28, 0, 21, 0};
  table[30] = {kEditUp, 0, 0, 31};
  table[31] = {kEditUp, 0, 30, 0};
  table[32] = {0, 0, 0, 33};
  table[33] = {0, 0, 32, 34};
  table[34] = {0, 0, 33, 35};
  table[35] = {0, 0, 34, 0};

  for (bool editable : {false, true}) {
    // The placeholders are negative so that they cannot be mistaken for an item or for 0. Without
    // editable colours, Down from 1 gives 30 and Up from 30 gives 1.
    const auto resolve = [editable](int v) {
      if (v == kEditDown) return editable ? 8 : 30;
      if (v == kEditUp) return editable ? 13 : 1;
      return v;
    };
    for (int item = 0; item < 36; ++item) {
      const Row& row = table[static_cast<std::size_t>(item)];
      SCOPED_TRACE("item " + std::to_string(item) + (editable ? ", editable" : ", not editable"));
      EXPECT_EQ(dispset::navigate(item, Arrow::Up, editable), resolve(row.up));
      EXPECT_EQ(dispset::navigate(item, Arrow::Down, editable), resolve(row.down));
      EXPECT_EQ(dispset::navigate(item, Arrow::Left, editable), resolve(row.left));
      EXPECT_EQ(dispset::navigate(item, Arrow::Right, editable), resolve(row.right));
    }
  }
}

TEST(DrawBox, FillsInColourEightThenFramesInBlack) {
  RecordingDriver d;
  // 101 + 200 is 301, halved to 150; 20 + 41 is 61, halved to 30.
  dispset::draw_box(101, 20, 200, 41);  // odd sums: the halves truncate
  struct Expected {
    std::uint8_t fn;
    int a, b, c, e;  // 49h: x1 y1 x2 y2; 54h: x y; 32h: colour
  };
  // The same outline is sent in colour 8 and again in black. The black frame then grows by one and
  // two pixels to the sides only, 100 to 201 and 99 to 202, and shrinks by one and two on all four
  // sides.
  const std::vector<Expected> want = {
      {0x32, 8, 0, 0, 0},       {0x49, 101, 20, 200, 41}, {0x54, 150, 30, 0, 0},   {0x32, 0, 0, 0, 0},
      {0x49, 101, 20, 200, 41}, {0x49, 100, 20, 201, 41}, {0x49, 99, 20, 202, 41}, {0x49, 102, 21, 199, 40},
      {0x49, 103, 22, 198, 39}, {0x32, 0, 0, 0, 0},
  };
  ASSERT_EQ(d.calls.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& r = d.calls[i].in;
    const auto& w = want[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.calls[i].function, w.fn);
    if (w.fn == 0x32) {
      EXPECT_EQ(r.al(), w.a);
    }
    if (w.fn == 0x49) {
      EXPECT_EQ(static_cast<std::int16_t>(r.bx), w.a);
      EXPECT_EQ(static_cast<std::int16_t>(r.cx), w.b);
      EXPECT_EQ(static_cast<std::int16_t>(r.si), w.c);
      EXPECT_EQ(static_cast<std::int16_t>(r.di), w.e);
    }
    if (w.fn == 0x54) {
      // 54h has x in DI and y in SI, the reverse of 49h, where SI carries x2 and DI y2.
      EXPECT_EQ(r.di, w.a);
      EXPECT_EQ(r.si, w.b);
    }
  }
}

TEST(DrawFramedLabel, BoxFitsTheTextThenTheText) {
  RecordingDriver d;
  dispset::draw_framed_label(21, 51, "YES");
  // draw_box() accounts for ten calls, so the text is call 10, drawn over the finished box; call 1
  // is the box's first outline.
  ASSERT_EQ(d.calls.size(), 11u);
  const auto& box = d.calls[1].in;
  // Three letters from column 51 end before column 54, so the box runs from x 405 to 434 and from
  // y 165 to 178.
  EXPECT_EQ(box.bx, 8 * 51 - 3);
  EXPECT_EQ(box.cx, 8 * 21 - 3);
  EXPECT_EQ(box.si, 8 * 54 + 2);
  EXPECT_EQ(box.di, 8 * 21 + 10);
  EXPECT_EQ(d.calls[10].function, 0x47);
  EXPECT_EQ(d.calls[10].in.bh(), 21);
  EXPECT_EQ(d.calls[10].in.bl(), 51);
  EXPECT_EQ(d.calls[10].in.dh(), 0);
  EXPECT_EQ(d.calls[10].text, "YES");
}

TEST(DrawForm, TextsInLayoutOrderAndButtonsOnTheRowsLessTwo) {
  for (unsigned rows : {25u, 30u}) {
    RecordingDriver d;
    auto table = dispset::initial_item_table();
    dispset::draw_form(table, rows);
    const auto fns = d.functions();
    // The two boxes behind the choices come first, between AAh and ABh.
    ASSERT_GE(fns.size(), 22u);
    // AAh, two boxes of ten calls each, then ABh make 22 calls. The first box's outline is
    // therefore call 2 and the second's call 12.
    EXPECT_EQ(fns[0], 0xAA);
    EXPECT_EQ(fns[21], 0xAB);
    EXPECT_EQ(d.calls[2].in.bx, 381);
    EXPECT_EQ(d.calls[2].in.cx, 29);
    EXPECT_EQ(d.calls[12].in.si, 594);
    EXPECT_EQ(d.calls[12].in.di, 146);

    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> places;
    std::vector<std::string> buttons;
    for (const auto& c : d.calls) {
      if (c.function == 0x47) {
        texts.push_back(c.text);
        places.emplace_back(c.in.bh(), c.in.bl());
      }
      if (c.function == 0xC2) {
        buttons.push_back(c.text);
        EXPECT_EQ(c.in.bh(), rows - 2);
        EXPECT_EQ(c.in.dl(), 0);
        EXPECT_EQ(c.in.al(), 8);
        // The name is already pushed here, so the first button has size 1 and column 40; the
        // others follow at 50, 60 and 70.
        EXPECT_EQ(c.in.bl(), 40 + 10 * (buttons.size() - 1));
      }
    }
    // The monitor and colour labels are 35 cells wide from column 5, and their trailing blanks
    // leave room for a twelve-cell value at column 28.
    const std::vector<std::string> want = {
        "Runtime Definitions",
        "Monitor Definition:",
        "Monitor Choices:",
        "Color Definitions:",
        "Color choices:",
        "         Monitor Type:             ",
        "CGA           MGA         ",
        "EGA           VGA         ",
        "HGA           ATT         ",
        "     Panel background:             ",
        "    Button background:             ",
        "        Button border:             ",
        "   Window/Button Text:             ",
        "  Report window title:             ",
        " Report window border:             ",
        " Show user defined buttons on .PCX panel:          ",
    };
    const std::vector<std::pair<int, int>> want_places = {{0, 31}, {2, 13}, {2, 53}, {6, 13},  {8, 53},  {4, 5},
                                                          {4, 48}, {5, 48}, {6, 48}, {8, 5},   {10, 5},  {12, 5},
                                                          {14, 5}, {16, 5}, {18, 5}, {21, 8}};
    EXPECT_EQ(texts, want);
    EXPECT_EQ(places, want_places);
    EXPECT_EQ(buttons, (std::vector<std::string>{"Generate", "  Undo  ", "Defaults", " Escape "}));
    EXPECT_EQ(fns.back(), 0xC2);
    // draw_form() changes the caller's table too; hits on the buttons depend on these rows and
    // bounds.
    for (int k = 32; k <= 35; ++k) {
      EXPECT_EQ(table[static_cast<std::size_t>(k)].row, static_cast<int>(rows) - 2);
      EXPECT_EQ(table[static_cast<std::size_t>(k)].y1, 8 * static_cast<int>(rows) - 16);
      EXPECT_EQ(table[static_cast<std::size_t>(k)].y2, 8 * static_cast<int>(rows) - 4);
    }
  }
}

}  // namespace
