// The virtual screen's model: windows, highlights, fills, the save buffer,
// the colour registers as the driver decodes them, the text dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doors/vector.h"
#include "common/screen_driver.h"
#include "doors/cp437.h"
#include "screen/dump.h"
#include "doors/vector.h"
#include "screen/virtual_screen.h"

namespace {

using screen::Area;
using screen::Cell;
using screen::OwnedScreen;
using screen::VirtualScreen;
using screen::WindowFault;

// Copies both planes, the character cells and the pixels, so later drawing can't alter a snapshot,
// and the defaulted comparison fails on a difference in either plane. The draw colour and the save
// buffer are not part of it.
struct Snapshot {
  std::vector<Cell> cells;
  std::vector<std::uint8_t> pixels;
  explicit Snapshot(const VirtualScreen& s)
      : cells(s.cells().begin(), s.cells().end()), pixels(s.pixels().begin(), s.pixels().end()) {}
  bool operator==(const Snapshot&) const = default;
};

// Something in every plane and every attribute: text in two colours, a
// highlight, a filled box, a button.
void draw_busy_screen(VirtualScreen& s) {
  for (int r = 0; r < s.rows(); ++r) s.write_text(r, 0, std::string(80, static_cast<char>('A' + r % 26)));
  s.write_text(3, 5, "\xBB\xC9\x01\x00\xFF");
  s.toggle({2, 10, 30, 3});
  s.set_draw_colour(8);
  s.rectangle(100, 20, 300, 90);
  s.fill(200, 50);
  s.set_draw_colour(12);
  s.rectangle(0, 0, 639, s.pixel_height() - 1);
  s.button(20, 40, "Generate");
}

TEST(Windows, OpenDrawCloseRestoresEveryByte) {
  struct Case {
    Area area;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{1, 1, 38, 6}, "the generating window"},
      {{9, 0, 80, 7}, "a box across the whole width"},
      {{8, 0, 35, 6}, "the progress window"},
      {{20, 70, 20, 10}, "a window running off the right and bottom edges"},
      {{0, 0, 80, 25}, "the whole screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedScreen owned;
    VirtualScreen& s = owned.screen();
    draw_busy_screen(s);
    const Snapshot before(s);
    std::vector<std::byte> buffer(screen::window_save_bytes(c.area));
    s.set_save_buffer(buffer);
    ASSERT_EQ(s.open_window(c.area).fault, WindowFault::none);
    // Opening must change the screen by itself; otherwise the match at the end would prove
    // nothing.
    EXPECT_NE(Snapshot(s), before);
    s.write_text(c.area.top + 1, c.area.left + 1, "inside");
    s.set_draw_colour(3);
    // Pixel positions are cell positions times 8. For the window at row 8, column 0 the box runs
    // from (4, 68) to (40, 84) and the fill starts inside it at (10, 74). What is drawn has to
    // stay within the window, since that is the part that was saved.
    s.rectangle(c.area.left * 8 + 4, c.area.top * 8 + 4, c.area.left * 8 + 40, c.area.top * 8 + 20);
    s.fill(c.area.left * 8 + 10, c.area.top * 8 + 10);
    s.toggle({c.area.top, c.area.left, 3, 1});
    EXPECT_EQ(s.close_window(c.area), screen::WindowClosed::restored);
    EXPECT_TRUE(Snapshot(s) == before);
  }
}

TEST(Windows, NestedWindowsShareOneBufferAndCloseInTurn) {
  OwnedScreen owned;
  VirtualScreen& s = owned.screen();
  draw_busy_screen(s);
  const Snapshot before(s);
  // Outer covers rows 2 to 11 and columns 2 to 41, inner rows 5 to 8 and columns 20 to 49, so
  // inner lies partly over outer and partly over the screen beside it.
  const Area outer{2, 2, 40, 10}, inner{5, 20, 30, 4};
  std::vector<std::byte> buffer(screen::window_save_bytes(outer) + screen::window_save_bytes(inner));
  s.set_save_buffer(buffer);
  ASSERT_EQ(s.open_window(outer).fault, WindowFault::none);
  s.write_text(3, 3, "outer");
  const Snapshot with_outer(s);
  ASSERT_EQ(s.open_window(inner).fault, WindowFault::none);
  s.write_text(6, 21, "inner");
  // The inner window goes first because what it saved includes part of the outer one; each close
  // must give back the state from just before the matching open.
  s.close_window(inner);
  EXPECT_TRUE(Snapshot(s) == with_outer);
  s.close_window(outer);
  EXPECT_TRUE(Snapshot(s) == before);
}

TEST(Windows, SaveBufferMustHoldWidthTimesHeightTimes8TimesS) {
  const Area a{1, 1, 38, 6};
  // With S at 5 this is 38 * 6 * 8 * 5 = 9120 bytes; the case that leaves S out offers only 1824.
  const std::size_t need = 38u * 6 * 8 * screen::kSaveFactor;
  ASSERT_EQ(screen::window_save_bytes(a), need);
  struct Case {
    std::size_t bytes;
    bool handed_over;
    WindowFault fault;
  };
  const std::vector<Case> cases = {
      {0, false, WindowFault::no_buffer},
      {0, true, WindowFault::no_buffer},
      {need - 1, true, WindowFault::buffer_too_small},
      {need / 5, true, WindowFault::buffer_too_small},  // sized as if S were 1
      {need, true, WindowFault::none},
      {need + 100, true, WindowFault::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    OwnedScreen owned;
    VirtualScreen& s = owned.screen();
    // One spare zeroed byte lies past the part handed over. It must still be zero after opening,
    // and it keeps back() valid when the case offers 0 bytes.
    std::vector<std::byte> buffer(c.bytes + 1);
    if (c.handed_over) s.set_save_buffer(std::span(buffer).first(c.bytes));
    const screen::WindowOpened w = s.open_window(a);
    EXPECT_EQ(w.fault, c.fault);
    EXPECT_EQ(w.needed, need);
    EXPECT_EQ(buffer.back(), std::byte{0}) << "wrote past the buffer";
    // An unsaved window still opens, and closing it restores nothing.
    EXPECT_EQ(s.close_window(a), c.fault == WindowFault::none ? screen::WindowClosed::restored
                                                               : screen::WindowClosed::not_saved);
  }
}

TEST(Windows, ASecondWindowNeedsRoomAfterTheFirst) {
  OwnedScreen owned;
  VirtualScreen& s = owned.screen();
  const Area a{1, 1, 10, 2};
  // Room for one and a half windows: 1200 bytes where each needs 10 * 2 * 8 * 5 = 800. The first
  // takes 800, which leaves the 400 expected in available for the second.
  std::vector<std::byte> buffer(screen::window_save_bytes(a) * 3 / 2);
  s.set_save_buffer(buffer);
  EXPECT_EQ(s.open_window(a).fault, WindowFault::none);
  const screen::WindowOpened second = s.open_window({5, 5, 10, 2});
  EXPECT_EQ(second.fault, WindowFault::buffer_too_small);
  EXPECT_EQ(second.available, buffer.size() - screen::window_save_bytes(a));
}

TEST(Highlight, TwoIdenticalTogglesRestoreOneInverts) {
  OwnedScreen owned;
  VirtualScreen& s = owned.screen();
  draw_busy_screen(s);
  const Snapshot before(s);
  const Area item{23, 40, 10, 2};
  s.toggle(item);
  // The item covers rows 23 and 24, columns 40 to 49. The two cells expected inverted are its
  // opposite corners; the other two lie just right of it and just above it.
  EXPECT_TRUE(s.cell(23, 40).attr & screen::kInverted);
  EXPECT_TRUE(s.cell(24, 49).attr & screen::kInverted);
  EXPECT_FALSE(s.cell(24, 50).attr & screen::kInverted);
  EXPECT_FALSE(s.cell(22, 45).attr & screen::kInverted);
  // Cell 23, 40 starts at pixel (320, 184). Inverting flips all four colour bits, so colour 1
  // would turn into 14.
  EXPECT_EQ(s.pixel(320, 184), before.pixels[184 * 640 + 320] ^ 0x0F);
  s.toggle(item);
  EXPECT_TRUE(Snapshot(s) == before);
  // Off the screen's edges it is clipped, and still undoes itself.
  s.toggle({24, 75, 100, 100});
  s.toggle({24, 75, 100, 100});
  EXPECT_TRUE(Snapshot(s) == before);
}

TEST(Fill, StaysInsideTheRectangleItStartsIn) {
  struct Case {
    std::uint8_t border, paint;
  };
  // The form's way (border and fill in one colour) and a fill of another
  // colour inside a border.
  for (const Case c : {Case{8, 8}, Case{3, 8}, Case{0, 15}}) {
    SCOPED_TRACE(int{c.border});
    OwnedScreen owned;
    VirtualScreen& s = owned.screen();
    const std::uint8_t background = s.pixel(0, 0);
    s.set_draw_colour(c.border);
    s.rectangle(381, 77, 594, 146);
    s.set_draw_colour(c.paint);
    s.fill((381 + 594) / 2, (77 + 146) / 2);
    for (int y = 0; y < s.pixel_height(); ++y) {
      for (int x = 0; x < screen::kPixelWidth; ++x) {
        const bool edge = (x == 381 || x == 594) && y >= 77 && y <= 146 ? true
                          : (y == 77 || y == 146) && x >= 381 && x <= 594;
        const bool inside = x > 381 && x < 594 && y > 77 && y < 146;
        const std::uint8_t want = edge ? c.border : inside ? c.paint : background;
        ASSERT_EQ(s.pixel(x, y), want) << "at " << x << "," << y;
      }
    }
  }
}

TEST(Fill, OfTheSeedColourOrOffTheScreenChangesNothing) {
  OwnedScreen owned;
  VirtualScreen& s = owned.screen();
  draw_busy_screen(s);
  const Snapshot before(s);
  // Painting the seed's own colour leaves nothing to change, and a flood that looks for pixels not
  // yet painted could not see its own progress.
  s.set_draw_colour(s.pixel(5, 5));
  s.fill(5, 5);
  s.fill(-1, 10);
  s.fill(640, 10);
  s.fill(10, 200);
  EXPECT_TRUE(Snapshot(s) == before);
}

TEST(Text, WritesFromTheCellRightwardAndDropsWhatFallsOff) {
  OwnedScreen owned;
  VirtualScreen& s = owned.screen();
  // Only columns 76 to 79 are left, so "abcd" fits and "ef" is dropped, not wrapped. Row 25 is the
  // first below the screen.
  s.write_text(24, 76, "abcdef");
  s.write_text(25, 0, "off the bottom");
  const std::string dump = screen::text_dump(s);
  // A dump line is 80 characters and a newline, so row 24 starts at byte 24 * 81. Byte offsets
  // work here because these characters are plain ASCII.
  EXPECT_EQ(dump.substr(24 * 81, 81), std::string(76, ' ') + "abcd\n");
  EXPECT_EQ(dump.size(), 25u * 81);
}

TEST(Button, LabelFromTheNextColumnFaceOverItsClickableArea) {
  OwnedScreen owned;
  VirtualScreen& s = owned.screen();
  s.button(23, 70, " Escape ");
  EXPECT_EQ(screen::text_dump(s).substr(23 * 81 + 70, 10), "  Escape  ");
  const std::uint8_t face = s.colour(screen::Role::button_face);
  const std::uint8_t border = s.colour(screen::Role::button_border);
  // The label's 8 columns start at 71, so the button runs from x 71 * 8 = 568 to 79 * 8 = 632, and
  // from y 23 * 8 = 184 to 196. The checks at x 567 and y 197 are one pixel outside.
  EXPECT_EQ(s.pixel(568, 184), border);
  EXPECT_EQ(s.pixel(632, 196), border);
  EXPECT_EQ(s.pixel(600, 190), face);
  EXPECT_EQ(s.pixel(567, 190), s.colour(screen::Role::screen_background));
  EXPECT_EQ(s.pixel(600, 197), s.colour(screen::Role::screen_background));
}

TEST(TextDump, CP437GlyphsLinesOf80Characters) {
  OwnedScreen owned(3);
  VirtualScreen& s = owned.screen();
  s.write_text(0, 0, "\xBB\xC9\xCD\xB3\x01\x1A\x7F\xFF\xE1");
  s.write_text(1, 79, "z");
  // Nine bytes give nine characters, so 71 blanks complete the line. They take two or three bytes
  // each in UTF-8, so a line can't be cut out at multiples of 81 here.
  const std::string expected = "╗╔═│☺→⌂\u00A0ß" + std::string(71, ' ') + "\n" + std::string(79, ' ') + "z\n" +
                               std::string(80, ' ') + "\n";
  EXPECT_EQ(screen::text_dump(s), expected);
}

TEST(TextDump, EveryByteIsOneCharacter) {
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    doors::append_cp437_utf8(utf8, static_cast<std::uint8_t>(b));
    // One UTF-8 sequence of the length its code point needs.
    const char32_t cp = doors::cp437_code_point(static_cast<std::uint8_t>(b));
    EXPECT_EQ(utf8.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : 3u) << b;
    EXPECT_TRUE(b < 0x20 || b > 0x7E || cp == static_cast<char32_t>(b)) << b;
  }
  EXPECT_EQ(doors::cp437_code_point(0xBB), U'╗');
}

// Through the driver's decoding of the registers, as the bindings pass them.
TEST(Colours, SetWithA3hReadBackWithA4hInTheTablesOrder) {
  doors::Regs set;
  set.ax = doors::Regs::pair(0xA3, 6);
  set.cx = doors::Regs::pair(5, 1);
  set.dx = doors::Regs::pair(3, 2);
  set.bx = doors::Regs::pair(4, 8);
  set.si = doors::Regs::pair(7, 6);
  doors::call_driver(set);
  doors::Regs get;
  get.ax = doors::Regs::pair(0xA4, 0);
  doors::call_driver(get);
  EXPECT_EQ(get.cl(), 1);
  EXPECT_EQ(get.dl(), 2);
  EXPECT_EQ(get.dh(), 3);
  EXPECT_EQ(get.bh(), 4);
  EXPECT_EQ(get.ch(), 5);
  EXPECT_EQ(get.al(), 6);
  EXPECT_EQ(get.ah(), 7);
  EXPECT_EQ(get.bl(), 8);
  const drv::Colours mine = {15, 14, 13, 12, 11, 10, 9, 8};
  drv::fa3_set_colours(mine);
  EXPECT_EQ(drv::fa4_get_colours(), mine);
}

}  // namespace
