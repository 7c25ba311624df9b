// treeprt run in-process on a recording driver, printing into a captured
// printer: the driver calls of start and end, the printed pages to the
// byte, the reader's messages, the cancel test and the lines the report
// cannot indent.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/screen_driver.h"
#include "platform/printer.h"
#include "tests/support/recording_driver.h"
#include "tests/support/run.h"
#include "tests/treeprt/app_fixture.h"
#include "treeprt/program.h"
#include "treeprt/report.h"

namespace {

using testsupport::RecordingDriver;
using testsupport::TempDir;
using treefix::AppFiles;
using treefix::entry;
using treefix::outline_line;
using treefix::page;
using treefix::viewable;

// The printer as the report sees it; remembers how many driver calls had
// been made when it was flushed.
class CapturePrinter final : public dos::Printer {
 public:
  // Keeps a reference and no copy, so the driver must outlive the printer and the call count read
  // at a flush is the current one.
  explicit CapturePrinter(const RecordingDriver& driver) : driver_(driver) {}
  void putc(char c) override { bytes += c; }
  void write(std::string_view b) override { bytes += b; }
  void flush() override { flushed_after_calls.push_back(driver_.calls.size()); }
  bool ok() const noexcept override { return true; }

  std::string bytes;
  std::vector<std::size_t> flushed_after_calls;

 private:
  const RecordingDriver& driver_;
};

// One run with all it needs. The order of the members matters: the driver is made before the
// printer that refers to it and destroyed after it. Each test case makes a new object, so calls,
// bytes and counts start from nothing.
struct InProcess {
  TempDir dir;
  RecordingDriver driver;
  CapturePrinter printer{driver};
  std::string out;
  // Starts at a value the tests do not expect, so a run that never set it cannot pass for a good
  // one.
  int exit_code = -1;
  // Counts how often the program asked for its printer. 0 means that no print job was begun, which
  // the empty bytes alone would not prove.
  int printer_asked = 0;

  // The whole path is given as the application name, so the page headers carry it too. Expected
  // pages must therefore be built with name() and not with "APP".
  std::string name() const { return dir.file("APP"); }

  void run(const AppFiles& app, bool spawned = false) {
    app.write(name());
    std::vector<std::string> args = {"treeprt", name()};
    if (spawned) args.push_back("/SPAWNED");
    // The pointers are taken after the last push_back. A later one could move the strings, and
    // short ones hold their characters inside themselves, so the pointers would dangle.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    // The capture takes in the messages the program writes to standard output. It has to be ended
    // by GetCapturedStdout before another one can start.
    testing::internal::CaptureStdout();
    exit_code = treeprt::run_treeprt(static_cast<int>(argv.size()), argv.data(), [this]() -> dos::Printer& {
      ++printer_asked;
      return printer;
    });
    out = testing::internal::GetCapturedStdout();
  }

  std::string printed() const { return treefix::mask_date_stamps(printer.bytes); }
  std::size_t count(std::uint8_t function) const {
    std::size_t n = 0;
    // The comparison counts as 0 or 1, so this adds up the calls of one function number.
    for (const auto& c : driver.calls) n += c.function == function;
    return n;
  }
};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(TreeprtRun, DriverCallsOfStartAndEndInTheirOrder) {
  AppFiles app;
  app.add_menus(2, 0);
  for (const bool spawned : {false, true}) {
    SCOPED_TRACE(spawned ? "spawned" : "by hand");
    InProcess p;
    // Eight different values, none in its default place, so that a colour lost or swapped when
    // they are put back would show.
    p.driver.colours = {9, 8, 7, 6, 5, 4, 3, 2};
    p.run(app, spawned);
    EXPECT_EQ(p.exit_code, 0);
    std::vector<std::uint8_t> want = {0x77, 0x23, 0xA4, 0xA3, 0x2D, 0x42, 0x2E, 0x20, 0x47, 0xC2,
                                      0x62, 0x62, 0xA3, 0x1D};
    if (!spawned) {
      want.insert(want.begin(), {0x07, 0x03, 0x79});
      want.push_back(0x09);
    }
    // ASSERT and not EXPECT, because the lines below index into the calls and would read past the
    // end of a shorter list.
    ASSERT_EQ(p.driver.functions(), want);

    // Index counted from call 77h, so that one set of numbers serves both ways of starting: by
    // hand, three calls come before it. at(3) is the first A3h, at(9) the C2h of the button and
    // at(13) the 1Dh that ends the window.
    const auto at = [&](std::size_t i) { return p.driver.calls[i + (spawned ? 0 : 3)]; };
    EXPECT_EQ(at(3).in.cl(), 1);  // the default colour set, colours 1 and 5
    EXPECT_EQ(at(3).in.ch(), 2);
    EXPECT_EQ(at(6).in.es_si_size, 35u * 6u * 8u * 5u);
    EXPECT_EQ(at(7).in.bx, 0x0800);  // row 8, column 0
    EXPECT_EQ(at(7).in.cx, 35);
    EXPECT_EQ(at(7).in.dx, 6);
    EXPECT_EQ(at(8).in.bx, 0x0A0B);
    EXPECT_EQ(at(8).in.dh(), 0);
    EXPECT_EQ(at(8).text, "Printing: ...");
    // The button is two rows above the bottom, row 23 of 25, at column 70.
    EXPECT_EQ(at(9).in.bx, (23 << 8) | 70);
    EXPECT_EQ(at(9).in.al(), 8);
    EXPECT_EQ(at(9).in.dl(), 0);
    EXPECT_EQ(at(9).text, " Escape ");
    EXPECT_EQ(at(13).in.bx, 0x0800);
    EXPECT_EQ(at(13).in.cx, 35);
    EXPECT_EQ(at(13).in.dx, 6);
    // The saved colours go back at the end, after the printer was flushed.
    EXPECT_EQ(p.driver.colours, (drv::Colours{9, 8, 7, 6, 5, 4, 3, 2}));
    // The flush comes after twelve calls from 77h on, the last of them the second poll, and so
    // before the A3h that puts the colours back.
    EXPECT_EQ(p.printer.flushed_after_calls, std::vector<std::size_t>{12u + (spawned ? 0 : 3)});
  }
}

TEST(TreeprtRun, WithoutASaveBufferTheReportIsPrintedWithoutTheWindow) {
  AppFiles app;
  app.add_menus(3, 0);
  // 35 x 6 x 8 x 40 wraps in 16 bits to a block far too small; 39 still
  // fits; 0 makes an empty block, which holds no window either.
  for (const std::uint16_t factor : {40, 39, 0}) {
    SCOPED_TRACE(factor);
    InProcess p;
    p.driver.factor = factor;
    p.run(app);
    const bool window = factor == 39;
    EXPECT_EQ(p.count(0x2E), window ? 1u : 0u);
    EXPECT_EQ(p.count(0x20), window ? 1u : 0u);
    EXPECT_EQ(p.count(0x47), window ? 1u : 0u);
    EXPECT_EQ(p.count(0x1D), window ? 1u : 0u);
    // The Escape button does not need the save buffer, so it is drawn in all three cases, and the
    // pages are the same with or without the window.
    EXPECT_EQ(p.count(0xC2), 1u);
    EXPECT_EQ(p.out, window ? "" : "Not enough memory for the progress window; printing without it\n");
    EXPECT_EQ(p.printed(), page(1, p.name(), {"M1 <Menu> ", "M2 <Menu> ", "M3 <Menu> "}));
  }
}

TEST(TreeprtRun, FiftyEightTopLevelEntriesFillTwoPages) {
  AppFiles app;
  app.add_menus(58, 0);
  InProcess p;
  p.run(app);
  std::vector<std::string> first;
  for (int i = 1; i <= 57; ++i) first.push_back("M" + std::to_string(i) + " <Menu> ");
  EXPECT_EQ(p.printed(), page(1, p.name(), first) + page(2, p.name(), {"M58 <Menu> "}));
  EXPECT_EQ(p.out, "");
}

// A climb is an entry less deep than the one before it. It gets one empty line however many levels
// it spans, as from 3 to 0; going deeper or staying level gets none, even when a level is skipped
// as from 0 to 2.
TEST(TreeprtRun, ASeparatingLineBeforeEveryClimbButNeverFirst) {
  struct Case {
    std::vector<std::size_t> depths;
    std::vector<std::string> body;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 3, 0}, {"M1 <Menu> ", "  M2 <Menu> ", "    M3 <Menu> ", "      M4 <Menu> ", "", "M5 <Menu> "}},
      {{3, 3, 0}, {"      M1 <Menu> ", "      M2 <Menu> ", "", "M3 <Menu> "}},
      {{0, 2, 1, 1, 2}, {"M1 <Menu> ", "    M2 <Menu> ", "", "  M3 <Menu> ", "  M4 <Menu> ", "    M5 <Menu> "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.depths));
    AppFiles app;
    for (std::size_t i = 0; i < c.depths.size(); ++i) {
      app.outline += outline_line(static_cast<std::uint32_t>(i), c.depths[i]);
      app.hierarchy.push_back(entry(0, "M" + std::to_string(i + 1)));
    }
    InProcess p;
    p.run(app);
    EXPECT_EQ(p.printed(), page(1, p.name(), c.body));
  }
}

TEST(TreeprtRun, TheSeparatingLineAfterAPageHeaderCountsOnTheNewPage) {
  AppFiles app;
  app.add_menus(57, 1);
  // The second call goes on with record 57, as the index comes from the size of the hierarchy, but
  // its titles count from 1 again: hence "Top1". The 57 entries before it fill the first page
  // exactly.
  app.add_menus(1, 0, "Top");
  InProcess p;
  p.run(app);
  std::vector<std::string> first;
  for (int i = 1; i <= 57; ++i) first.push_back("  M" + std::to_string(i) + " <Menu> ");
  // The empty line takes the first place in the body of page 2 instead of being dropped, so 62
  // empty lines follow "Top1" and not 63.
  EXPECT_EQ(p.printed(), page(1, p.name(), first) + page(2, p.name(), {"", "Top1 <Menu> "}));
}

TEST(TreeprtRun, EveryKindLabelTheFallbackTitleAndAnEmptyTitle) {
  AppFiles app;
  app.viewables = {viewable(1, "Picture", "not this"), viewable(2, "", "Its fallback"), viewable(3, "", "")};
  // Titles "unused" stand in records that link to a viewable and must not appear, as the
  // viewable's own title or its fallback is printed. INT32_MIN and 65535 try the ends of the link
  // and hotspot ranges.
  app.hierarchy = {
      entry(0, "Main", {0, 0, 0, 1}), entry(0, "Main"), entry(-1, "Game"),
      entry(INT32_MIN, "Game", {0, 0, 7, 0}), entry(1, "unused"), entry(2, "unused", {0, 65535, 0, 0}),
      entry(3, "unused"),        entry(0, ""),
  };
  // The first entry is at depth 1 and the rest at depth 2. There is no climb, so no empty line
  // comes between the labels.
  for (std::uint32_t i = 0; i < app.hierarchy.size(); ++i) app.outline += outline_line(i, i == 0 ? 1 : 2);
  InProcess p;
  p.run(app);
  EXPECT_EQ(p.printed(), page(1, p.name(),
                              {
                                  "  Main <Menu,Hotspot> ",  // depth 1: two blanks
                                  "    Main <Menu> ",
                                  "    Game <Ext Prog> ",
                                  "    Game <Ext Prog,Hotspot> ",
                                  "    Picture <Viewable> ",
                                  "    Its fallback <Viewable,Hotspot> ",
                                  "     <Viewable> ",
                                  "     <Menu> ",
                              }));
  EXPECT_EQ(p.out, "");
}

TEST(TreeprtRun, ReadAndLinkageErrorsArePrintedAndTheEntriesListed) {
  AppFiles app;
  app.viewables = {viewable(1, "Picture"), viewable(2, "Flagged", "", 0x40)};
  app.hierarchy = {entry(1, ""), entry(9, ""), entry(2, ""), entry(0, "Menu")};
  app.outline = outline_line(500, 0)   // beyond the hierarchy file, first: all zeros
                + outline_line(0, 0)   // Picture
                + outline_line(400, 0) // beyond: Picture's record again
                + outline_line(1, 0)   // link 9 beyond the viewables: two messages
                + outline_line(2, 0)   // flag 40h: one message
                + outline_line(3, 0);
  InProcess p;
  p.run(app);
  // The third Picture is the entry with link 9: the viewable read before it stands in when the
  // linked one does not exist. The second is record 0 printed again for index 400.
  EXPECT_EQ(p.printed(), page(1, p.name(),
                              {" <Menu> ", "Picture <Viewable> ", "Picture <Viewable> ", "Picture <Viewable> ",
                               "Flagged <Viewable> ", "Menu <Menu> "}));
  const std::string read(treeprt::kHierarchyReadMessage), link(treeprt::kLinkageMessage);
  // Two read errors for indexes 500 and 400, then three linkage errors, two for link 9 and one for
  // the flagged viewable.
  EXPECT_EQ(p.out, read + read + link + link + link);
}

TEST(TreeprtRun, TheMouseCancelsInsideTheEscapeButtonOnly) {
  using Mouse = RecordingDriver::Mouse;
  struct Case {
    std::uint8_t rows;
    std::vector<Mouse> answers;  // of 62h in turn; the last one stays
    int printed;                 // entries printed before the cancel
  };
  const Mouse none{0, 0, 0};
  // With 25 rows the box spans x 568 to 632 and y 184 to 196, edges included: 71 * 8 = 568 and 23
  // * 8 = 184. The four misses lie one unit outside each edge. With 30 rows the button is on row
  // 28, whose top is 28 * 8 = 224, so y 190 misses and 230 hits.
  const std::vector<Case> cases = {
      {25, {{600, 190, 1}}, 0},
      {25, {{568, 184, 1}}, 0},  // the corners of the box
      {25, {{632, 196, 1}}, 0},
      {25, {{600, 190, 2}}, 0},  // any button
      {25, {none, none, none, {600, 190, 1}}, 3},
      {25, {{567, 190, 1}}, 5},
      {25, {{633, 190, 1}}, 5},
      {25, {{600, 183, 1}}, 5},
      {25, {{600, 197, 1}}, 5},
      {25, {{600, 190, 0}}, 5},  // inside, no button
      {30, {{600, 190, 1}}, 5},  // the box follows the rows
      {30, {none, {600, 230, 1}}, 1},
  };
  AppFiles app;
  app.add_menus(5, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE("rows " + std::to_string(c.rows) + ", first answer " + std::to_string(c.answers[0].x) + "," +
                 std::to_string(c.answers[0].y) + " button " + std::to_string(c.answers[0].buttons));
    InProcess p;
    p.driver.rows = c.rows;
    p.driver.mouse.assign(c.answers.begin(), c.answers.end());
    p.run(app);
    std::vector<std::string> body;
    for (int i = 1; i <= c.printed; ++i) body.push_back("M" + std::to_string(i) + " <Menu> ");
    // A cancel at the first poll leaves no header behind, so the whole print is empty and not a
    // blank page.
    EXPECT_EQ(p.printed(), c.printed == 0 ? "" : page(1, p.name(), body));
    EXPECT_EQ(p.printer_asked, c.printed == 0 ? 0 : 1);
    // One poll per entry printed, and the one that cancelled.
    EXPECT_EQ(p.count(0x62), static_cast<std::size_t>(c.printed < 5 ? c.printed + 1 : 5));
    EXPECT_EQ(p.driver.functions().back(), 0x09);  // the end runs in full
    EXPECT_EQ(p.count(0x1D), 1u);
  }
}

TEST(TreeprtRun, AnEmptyOutlinePrintsNothingAtAll) {
  InProcess p;
  p.run(AppFiles{});
  EXPECT_EQ(p.printer.bytes, "");
  EXPECT_EQ(p.printer_asked, 0);  // no print job at all
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.count(0x20), 1u);
  EXPECT_EQ(p.count(0x1D), 1u);
  // Polling goes with the outline's entries. Without one the window is opened and closed again,
  // and the mouse is not asked at all.
  EXPECT_EQ(p.count(0x62), 0u);
}

TEST(TreeprtRun, PageNumbersAreLeftAligned) {
  AppFiles app;
  app.add_menus(11 * 57 + 1, 0);
  InProcess p;
  p.run(app);
  const auto lines = treefix::split_crlf(p.printed());
  ASSERT_EQ(lines.size(), 12u * 66u);
  const std::string rest = " Application: " + p.name() + "  <date>";
  EXPECT_EQ(lines[0], "Page 1  " + rest);
  EXPECT_EQ(lines[6 * 66], "Page 7  " + rest);
  EXPECT_EQ(lines[9 * 66], "Page 10 " + rest);
  EXPECT_EQ(lines[11 * 66], "Page 12 " + rest);
  // Entry 628 is the first one on page 12, after eleven pages of 57, and sits behind the header
  // and its empty line.
  EXPECT_EQ(lines[11 * 66 + 2], "M628 <Menu> ");
}

TEST(TreeprtRun, OutlineLinesTheReportCannotIndentOrRead) {
  AppFiles app;
  app.add_menus(7, 0, "E");  // the records; the outline is made here
  // Depth d makes a line of 4 + d + 1 characters, so depth 39 gives 44 and 39 * 2 = 78 blanks. The
  // 119 characters are 4 + 105 + 4 + 6. Their last 10 make an entry of depth 5 with 10 blanks, a
  // climb from the piece before and so the first empty line in the print.
  app.outline = outline_line(0, 0)                           // 5 characters: depth 0
                + outline_line(1, 39)                        // 44: the deepest indentation, 78 blanks
                + outline_line(2, 40)                        // 45: no deeper than 78 blanks
                + "0001\r\n"                                 // 4: no depth at all
                + "\r\n"                                     // empty
                + "00p0.....\r\n"                            // "p" is no digit
                + outline_line(3, 103)                       // 108: the longest whole line
                + treefix::code(4) + std::string(105, '.')   // 119 characters: read as 109 ...
                + treefix::code(5) + "......\r\n"            // ... and a piece of 10
                + outline_line(6, 1);
  InProcess p;
  p.run(app);
  EXPECT_EQ(p.printed(), page(1, p.name(),
                              {"E1 <Menu> ", blanks(78) + "E2 <Menu> ", blanks(78) + "E3 <Menu> ",
                               blanks(78) + "E4 <Menu> ", blanks(78) + "E5 <Menu> ", "", blanks(10) + "E6 <Menu> ",
                               "", "  E7 <Menu> "}));
  EXPECT_EQ(p.out,
            "error in Hierarchy outline - line 4 too short for an entry\n"
            "error in Hierarchy outline - line 5 too short for an entry\n"
            "error in Hierarchy outline - line 6 has no valid entry code\n");
  // Seven entries are printed, but the three faulty lines are polled for as well, which makes 10.
  EXPECT_EQ(p.count(0x62), 10u);  // every line and piece is polled for
}

TEST(DateStamp, EnglishNamesAndFixedWidths) {
  struct Case {
    // The fields run from year to second, with the weekday last. Months count from 1, so 3 is
    // "Mar"; weekdays count from Sunday as 0, so 5 is "Fri".
    dos::LocalTime t;
    std::string stamp;
  };
  const std::vector<Case> cases = {
      {{1989, 3, 3, 14, 5, 9, 5}, "Fri Mar 03, 1989 14:05:09"},
      {{2000, 12, 31, 0, 0, 0, 0}, "Sun Dec 31, 2000 00:00:00"},
      {{2024, 1, 10, 23, 59, 58, 3}, "Wed Jan 10, 2024 23:59:58"},
  };
  for (const auto& c : cases) EXPECT_EQ(treeprt::format_date_stamp(c.t), c.stamp);
}

TEST(DateStamp, TheHeaderCarriesTheTimeOfTheStart) {
  AppFiles app;
  app.add_menus(1, 0);
  InProcess p;
  // The clock may tick during the run, so the stamp is compared with each second from before the
  // start to after the end. One match is enough.
  const std::time_t before = std::time(nullptr);
  p.run(app);
  const std::time_t after = std::time(nullptr);
  // Reads the raw bytes, because printed() would have replaced the stamp. at(0) throws if nothing
  // was printed.
  const std::string header = treefix::split_crlf(p.printer.bytes).at(0);
  bool found = false;
  for (std::time_t s = before; s <= after; ++s) {
    std::tm tm{};
    localtime_r(&s, &tm);
    // tm counts years from 1900 and months from 0, while LocalTime takes the full year and months
    // from 1. The weekday starts from Sunday as 0 in both.
    const dos::LocalTime t{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
    found |= header.ends_with("  " + treeprt::format_date_stamp(t));
  }
  EXPECT_TRUE(found) << header;
}

}  // namespace
