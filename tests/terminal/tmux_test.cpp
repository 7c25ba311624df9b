// The terminal frontend on the real path, with the probe program: a form
// that shows what it read.
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/terminal/tmux_pane.h"

namespace {

using tmuxtest::Pane;
using tmuxtest::shell_quoted;
using tmuxtest::TerminalInTmux;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(TerminalInTmux, ShowsTheScreenAndTakesKeysAndClicks) {
  Pane pane(tmux_, command(TERMINAL_PROBE));
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  EXPECT_TRUE(pane.shows(" Escape")) << pane.screen();
  EXPECT_EQ(pane.modes(), "1 1");

  pane.keys({"a"});
  EXPECT_TRUE(pane.shows("key:      1e61")) << pane.screen();
  pane.keys({"Up"});
  EXPECT_TRUE(pane.shows("key:      4800")) << pane.screen();
  pane.keys({"F5"});
  EXPECT_TRUE(pane.shows("key:      3f00")) << pane.screen();
  // Modified keys come with the PC's codes for them.
  for (const auto& [name, code] : std::vector<std::pair<std::string, std::string>>{
           {"S-F1", "5400"}, {"C-F1", "5e00"}, {"M-F1", "6800"}, {"C-Left", "7300"}, {"C-Right", "7400"},
           {"M-Up", "9800"}, {"C-PageUp", "8400"}}) {
    pane.keys({name});
    EXPECT_TRUE(pane.shows("key:      " + code)) << name << "\n" << pane.screen();
  }
  pane.keys({"Escape"});
  EXPECT_TRUE(pane.shows("key:      011b")) << pane.screen();
  // F10 stands in for Alt pressed and released alone.
  pane.keys({"F10"});
  EXPECT_TRUE(pane.shows("alt taps: 1")) << pane.screen();

  // "Target" is at row 8, columns 2-7; a click on its cell 3 (1-based 4, 9)
  // lands at that cell's pixel centre, pressed and released in one send.
  pane.bytes("\x1b[<0;4;9M\x1b[<0;4;9m");
  EXPECT_TRUE(pane.shows("clicked 1")) << pane.screen();
  EXPECT_TRUE(pane.shows("mouse:    28 68 0")) << pane.screen();
  // The legacy encoding (bytes offset by 32; a release names no button).
  pane.bytes("\x1b[M $)\x1b[M#$)");
  EXPECT_TRUE(pane.shows("clicked 2")) << pane.screen();

  pane.keys({"h"});
  EXPECT_TRUE(pane.wait([&] { return pane.screen_with_attributes().find("\x1b[7m") != std::string::npos; }))
      << "a highlight is reverse video";

  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "0");
  expect_terminal_as_found(pane);
}

TEST_F(TerminalInTmux, BytesWrittenThroughTheDriverNeverReachTheTerminalRaw) {
  Pane pane(tmux_, command(TERMINAL_PROBE));
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  const std::string title = pane.display("#{pane_title}");
  pane.keys({"e"});
  // ESC is drawn as its glyph; the sequences do nothing.
  EXPECT_TRUE(pane.shows("\u2190]2;HIJACKED\u2022\u2190[?1049l\u2190[?1000l\u2190[2Jend")) << pane.screen();
  EXPECT_TRUE(pane.shows("Terminal probe")) << "the screen was not cleared";
  EXPECT_EQ(pane.display("#{pane_title}"), title);
  EXPECT_EQ(pane.modes(), "1 1");
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  expect_terminal_as_found(pane);
}

// A spawned program draws over its caller's screen and leaves the terminal
// to it; one started in the caller's place carries on over what is there.
// Only the first program enters and leaves the alternate screen, and no
// program clears the screen.
TEST_F(TerminalInTmux, TheScreenStaysAcrossSpawnAndOverlay) {
  Pane pane(tmux_, command(TERMINAL_PROBE));
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  const std::string output = dir_.file("output");
  pane.call({"pipe-pane", "-o", "-t", "t", "cat >> " + shell_quoted(output)});

  pane.keys({"s"});
  ASSERT_TRUE(pane.shows("CHILD DRAWS HERE")) << pane.screen();
  EXPECT_TRUE(pane.shows("Terminal probe")) << "the child draws over its caller's screen";
  pane.keys({"a"});
  EXPECT_TRUE(pane.shows("key:      1e61")) << "the child reads the keys";
  pane.keys({"x"});
  ASSERT_TRUE(pane.shows("returned 7")) << pane.screen();
  EXPECT_TRUE(pane.shows("CHILD DRAWS HERE")) << "the caller carries on over what is there";
  EXPECT_EQ(pane.modes(), "1 1") << "the child left the terminal to its caller";

  pane.keys({"o"});
  ASSERT_TRUE(pane.shows("SUCCESSOR CARRIES ON")) << pane.screen();
  EXPECT_TRUE(pane.shows("returned 7"));
  pane.keys({"b"});
  EXPECT_TRUE(pane.shows("key:      3062")) << "the successor reads the keys";
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "0");
  expect_terminal_as_found(pane);

  const std::string bytes = testsupport::read_file(output);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
  };
  ASSERT_NE(bytes.find("CHILD DRAWS HERE"), std::string::npos) << "the output was recorded";
  EXPECT_EQ(count("\x1b[?1049h"), 0) << "nobody entered the alternate screen again";
  EXPECT_EQ(count("\x1b[?1049l"), 1) << "only the owner left it, once";
  EXPECT_EQ(count("\x1b[2J") + count("\x1b[J"), 0) << "no blank screen";
}

TEST_F(TerminalInTmux, TheTerminalIsRestoredAfterAFatalSignal) {
  struct Case {
    const char* what;
    std::function<void(const Pane&)> end;
    const char* exit_code;
  };
  const std::vector<Case> cases = {
      {"SIGTERM",
       [](const Pane& p) {
         // The pane runs the shell; the probe is its child.
         const std::string shell = p.display("#{pane_pid}");
         const std::string children = testsupport::read_file("/proc/" + shell + "/task/" + shell + "/children");
         ASSERT_FALSE(children.empty());
         ::kill(std::stoi(children), SIGTERM);
       },
       "143"},
      {"SIGHUP",
       [](const Pane& p) {
         const std::string shell = p.display("#{pane_pid}");
         const std::string children = testsupport::read_file("/proc/" + shell + "/task/" + shell + "/children");
         ASSERT_FALSE(children.empty());
         ::kill(std::stoi(children), SIGHUP);
       },
       "129"},
      // (Under the sanitizers their handler reports the fault and ends with 1.)
      {"a crash signal", [](const Pane& p) { p.keys({"k"}); }, kSanitized ? "1" : "139"},
      {"Ctrl-C", [](const Pane& p) { p.keys({"C-c"}); }, "130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(dir_.file("after").c_str());
    Pane pane(tmux_, command(TERMINAL_PROBE));
    ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
    c.end(pane);
    ASSERT_TRUE(pane.ends());
    EXPECT_EQ(exit_code(), c.exit_code);
    expect_terminal_as_found(pane);
  }
}

// Started by hand with the spawned convention, the program never calls 09h:
// its end gives the terminal back all the same.
TEST_F(TerminalInTmux, AProgramThatEndsWithoutShuttingTheScreenDownRestoresIt) {
  Pane pane(tmux_, command(TERMINAL_PROBE, "child"));
  ASSERT_TRUE(pane.shows("CHILD DRAWS HERE")) << pane.screen();
  EXPECT_EQ(pane.modes(), "1 1");
  pane.keys({"x"});
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "7");
  expect_terminal_as_found(pane);
}

TEST_F(TerminalInTmux, ATerminalTooSmallShowsANoticeUntilItIsLargeEnough) {
  Pane pane(tmux_, command(TERMINAL_PROBE), 60, 20);
  ASSERT_TRUE(pane.shows("needs a terminal of 80 x 25")) << pane.screen();
  EXPECT_TRUE(pane.shows("60 x 20"));
  pane.keys({"a"});  // typed ahead: it waits, in order, as keys do
  pane.call({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  EXPECT_EQ(pane.screen().find("needs a terminal"), std::string::npos);
  EXPECT_TRUE(pane.shows("key:      1e61")) << pane.screen();
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  expect_terminal_as_found(pane);
}

// A terminal one row short shows the screen while its last row has nothing
// of its own (the Escape button's lower edge reaches into it): clicks land
// where they are drawn. Text or a shape of its own in that row puts the
// notice up, with the way to get the row; the key typed behind it acts once
// the screen is back, and a click there is dropped.
TEST_F(TerminalInTmux, OneRowShortShowsTheScreenUntilItsLastRowHoldsSomething) {
  struct Case {
    const char* key;    // puts something in the last row
    const char* shows;  // on the screen of 25 rows afterwards
  };
  for (const Case& c : {Case{"b", "BOTTOM ROW"}, Case{"l", "Terminal probe"}}) {
    SCOPED_TRACE(c.key);
    Pane pane(tmux_, command(TERMINAL_PROBE), 80, 24);
    ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
    EXPECT_TRUE(pane.shows(" Escape")) << pane.screen();
    pane.bytes("\x1b[<0;4;9M\x1b[<0;4;9m");
    EXPECT_TRUE(pane.shows("clicked 1")) << pane.screen();
    EXPECT_TRUE(pane.shows("mouse:    28 68 0")) << pane.screen();

    pane.keys({c.key});
    ASSERT_TRUE(pane.shows("needs a terminal of 80 x 25")) << pane.screen();
    EXPECT_TRUE(pane.shows("resize -s 25 80")) << pane.screen();
    pane.keys({"a"});
    pane.bytes("\x1b[<0;4;9M\x1b[<0;4;9m");  // a click nobody can aim
    pane.call({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
    ASSERT_TRUE(pane.shows(c.shows)) << pane.screen();
    EXPECT_TRUE(pane.shows("key:      1e61")) << pane.screen();
    EXPECT_EQ(pane.screen().find("clicked 2"), std::string::npos) << pane.screen();
    pane.keys({"q"});
    ASSERT_TRUE(pane.ends());
    expect_terminal_as_found(pane);
  }
}

// A button held on the last row while the terminal loses that row: the
// pointer's mark is not painted back where the row is no more (the terminal
// would put it on the row above, into the Escape button's label).
TEST_F(TerminalInTmux, APointerOnTheLastRowLeavesNoMarkWhenTheRowGoes) {
  Pane pane(tmux_, command(TERMINAL_PROBE));
  ASSERT_TRUE(pane.shows(" Escape")) << pane.screen();
  pane.bytes("\x1b[<0;73;25M");  // held below the label's "s"
  ASSERT_TRUE(pane.wait([&] { return pane.screen_with_attributes().find("\x1b[7m") != std::string::npos; }));
  pane.call({"resize-window", "-t", "t", "-x", "80", "-y", "24"});
  ASSERT_TRUE(pane.wait([&] { return pane.display("#{pane_height}") == "24"; }));
  pane.bytes("\x1b[<0;73;24m");
  pane.keys({"a"});
  ASSERT_TRUE(pane.shows("key:      1e61")) << pane.screen();
  EXPECT_TRUE(pane.shows(" Escape")) << pane.screen();
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  expect_terminal_as_found(pane);
}

}  // namespace
