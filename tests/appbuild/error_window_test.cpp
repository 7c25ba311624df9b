// The error window's rows from what the capture file holds, and the
// Escape-only wait.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "appbuild/error_window.h"
#include "platform/dos.h"
#include "tests/support/run.h"

namespace {

// Every row of the window is 74 characters wide, the frame included: the border is all frame, the
// other rows have one frame character at each end. The message row is 1 + 47 of text + 25 blanks +
// 1.
const std::string kBorder(74, '\xBB');
const std::string kBlankRow = "\xBB" + std::string(72, ' ') + "\xBB";
const std::string kMessageRow =
    "\xBB Error has occurred, Press escape to continue: " + std::string(25, ' ') + "\xBB";

// The framed row of one captured line, built by hand from its parts.
std::string row(const std::string& text) {
  // Two characters (frame and blank) and at most 71 of text make 73; shorter text is padded up to
  // that, and the closing frame is the 74th. "one" gets 68 blanks after it.
  std::string r = "\xBB " + text.substr(0, 71);
  r.resize(73, ' ');
  return r + "\xBB";
}

// The bytes go through a real file opened in text mode, because the CR LF and Ctrl-Z cases depend
// on how the file is read and not on the window code alone.
std::vector<std::string> rows_of(const std::string& capture_bytes) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("DEMO.qxz"), capture_bytes);
  auto f = dos::File::open(dir.file("DEMO.qxz"), "r");
  return appbuild::error_window(true, f.get()).rows;
}

// The bottom border where text is left out: the note in it, framed.
std::string bottom_with(const std::string& note) {
  // The frame character fills what the note leaves of the 74 columns: "5 more lines" makes 49
  // characters and leaves 25 of frame.
  std::string r = "\xBB " + note + ": all of it goes to standard error ";
  r.resize(74, '\xBB');
  return r;
}

TEST(ErrorWindow, RowsFromTheCaptureFile) {
  std::string lines25;
  for (int i = 1; i <= 25; ++i) lines25 += "line " + std::to_string(i) + "\n";
  std::vector<std::string> first20;
  for (int i = 1; i <= 20; ++i) first20.push_back(row("line " + std::to_string(i)));
  const std::string lines19 = lines25.substr(0, lines25.find("line 20\n"));
  const std::string lines21 = lines25.substr(0, lines25.find("line 22\n"));
  const std::vector<std::string> first19(first20.begin(), first20.end() - 1);
  std::string lines20of71;
  std::vector<std::string> first20of71;
  for (int i = 0; i < 20; ++i) {
    lines20of71 += std::string(71, 'w') + "\n";
    first20of71.push_back(row(std::string(71, 'w')));
  }

  // Captured lines are read in pieces of at most 239 characters and each piece gets a row. The
  // alphabet in l300 does not repeat in step with that, so a wrong split shows: the second piece
  // starts at index 239, an 'F' (239 % 26 = 5), and holds the other 61 characters.
  const std::string l100(100, 'a');
  std::string l300;
  for (int i = 0; i < 300; ++i) l300 += static_cast<char>('A' + i % 26);
  const std::string l239(239, 'z');

  // Both limits at once: 20 lines have no row, and each of the 20 shown loses 39 of its 110
  // characters. The lines without a row are counted as more lines, not as cut short ones too.
  std::string lines40;
  for (int i = 1; i <= 40; ++i) lines40 += std::string(110, static_cast<char>('a' + i % 26)) + "\n";
  std::vector<std::string> first20cut;
  for (int i = 1; i <= 20; ++i) first20cut.push_back(row(std::string(71, static_cast<char>('a' + i % 26))));

  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // the framed rows between border and blank row
    std::string bottom;              // the bottom border's note, if any
  };
  // The counts in the bottom note are of captured lines, not of rows: the 300-character line takes
  // two rows but is one line cut short. Exactly 71 characters, or exactly 20 lines, leave nothing
  // out and give a plain border.
  const std::vector<Case> cases = {
      {"nothing captured", "", {}, ""},
      {"20 lines of 71 characters fit", lines20of71, first20of71, ""},
      {"25 lines: the first 20", lines25, first20, "5 more lines"},
      {"21 lines: the first 20", lines21, first20, "1 more line"},
      {"40 lines of 110 characters", lines40, first20cut, "20 more lines, 20 cut short"},
      {"an empty line", "before\n\nafter\n", {row("before"), row(""), row("after")}, ""},
      {"100 characters: the first 71", l100 + "\n", {row(l100)}, "1 line cut short"},
      {"300 characters: 71 of the first 239, then the other 61", l300 + "\n",
       {row(l300.substr(0, 71)), row(l300.substr(239))}, "1 line cut short"},
      {"239 characters: the line end is a read of its own", l239 + "\nnext\n", {row(l239), row(""), row("next")},
       "1 line cut short"},
      {"a long line whose later pieces fall beyond the 20th row", lines19 + l300 + "\nlast\n",
       [&] {
         // The long line's first piece takes the 20th row and its second piece finds none. That
         // line counts as cut short, and only "last" counts as one more line.
         auto r = first19;
         r.push_back(row(l300.substr(0, 71)));
         return r;
       }(),
       "1 more line, 1 cut short"},
      {"a last line without a line end", "one\ntwo", {row("one"), row("two")}, ""},
      {"CR LF read as one line end", "one\r\ntwo\r\n", {row("one"), row("two")}, ""},
      {"Ctrl-Z ends the text", "one\n\x1Atwo\n", {row("one")}, ""},
      {"a NUL shows as a blank", std::string("a\0b\n", 4), {row("a b")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The blank row is there even when nothing was captured, so the shortest window of a capture
    // that was set up has four rows.
    std::vector<std::string> expected{kBorder};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.insert(expected.end(), {kBlankRow, kMessageRow, c.bottom.empty() ? kBorder : bottom_with(c.bottom)});
    const auto got = rows_of(c.bytes);
    EXPECT_EQ(got, expected);
    for (const auto& r : got) EXPECT_EQ(r.size(), 74u);
  }
}

TEST(ErrorWindow, CaptureNotSetUpOrNotReadable) {
  const std::string ending = "lvlorder: ended with exit code 3";
  // Never set up: border, message, border.
  EXPECT_EQ(appbuild::error_window(false, nullptr).rows,
            (std::vector<std::string>{kBorder, kMessageRow, kBorder}));
  // Never set up, the failed step's ending known: it stands where the capture would.
  EXPECT_EQ(appbuild::error_window(false, nullptr, ending).rows,
            (std::vector<std::string>{kBorder, row(ending), kBlankRow, kMessageRow, kBorder}));
  // The ending is cut to 71 characters like a captured line. It is row 1, just below the border.
  EXPECT_EQ(appbuild::error_window(false, nullptr, std::string(80, 'e')).rows[1], row(std::string(71, 'e')));
  // Set up, but the file would not open for reading: no lines, the blank row
  // stays; the ending is in the capture, not shown a second time.
  EXPECT_EQ(appbuild::error_window(true, nullptr, ending).rows,
            (std::vector<std::string>{kBorder, kBlankRow, kMessageRow, kBorder}));
}

// Each case but the last has an 'x' after the Escape that should end the wait, so reading even one
// key too many changes the count. A 0 announces an extended key whose next value is a scan code:
// in {0, 27, 27, 'x'} the first 27 belongs to the 0 and the second ends the wait, after three
// reads.
TEST(ErrorWindow, OnlyEscapeEndsTheWait) {
  struct Case {
    const char* what;
    std::deque<int> keys;
    std::size_t taken;
  };
  const std::vector<Case> cases = {
      {"Escape at once", {27, 'x'}, 1},
      {"Enter, Space and a letter are ignored", {13, ' ', 'a', 27, 'x'}, 4},
      {"an extended key with scan code 27 (Alt+]) is not Escape", {0, 27, 27, 'x'}, 3},
      {"an arrow key is taken whole", {0, 72, 27}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::deque<int> keys = c.keys;
    const std::size_t all = keys.size();
    appbuild::wait_for_escape([&] {
      // Turns a wait that overlooks Escape into a test failure; front() on an empty deque is
      // undefined.
      if (keys.empty()) throw std::runtime_error("the wait read past Escape");
      const int k = keys.front();
      keys.pop_front();
      return k;
    });
    EXPECT_EQ(all - keys.size(), c.taken);
  }
}

}  // namespace
