// The built chain on the screen stand-in, headless: the trace (with the
// stand-ins' log lines written into it, so that each step shows where it ran
// among appbuild's driver calls) and the text dump of the screen at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/appbuild/chain_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::TempDir;

struct ScreenRun {
  testsupport::RunResult result;
  std::vector<std::string> trace;  // appbuild's, studio's and the stand-ins' lines, in order
  std::vector<std::string> dump;   // the screen's rows as the dump shows them
  std::filesystem::path work;
};

// An empty text gives no lines, and a line end at the very end adds no empty last one, while empty
// lines in between are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// `script`: the input steps, one a line.
ScreenRun run_on_screen(const TempDir& programs, const TempDir& work, const std::vector<std::string>& args,
                        const std::string& script, std::map<std::string, std::string> env = {},
                        const std::string& program = "appbuild") {
  // The script has to exist before the program starts, and the trace and the dump are read only
  // after it has exited. The entries set below replace equal ones in `env`; others, such as
  // VSCREEN_ROWS or the STANDIN_ settings of a test, go through unchanged.
  testsupport::write_file(work.file("script"), script);
  env["VSCREEN_MODE"] = "headless";
  env["VSCREEN_SCRIPT"] = work.file("script");
  env["VSCREEN_TRACE"] = work.file("trace");
  env["VSCREEN_DUMP"] = work.file("dump");
  env["STANDIN_LOG"] = work.file("trace");
  testsupport::RunOptions opt;
  opt.env = env;
  opt.cwd = work.path();
  opt.timeout_ms = 10000;  // an Escape wait left without its key would hang
  ScreenRun r;
  r.result = testsupport::run(programs.file(program), args, opt);
  r.trace = lines_of(testsupport::read_file(work.file("trace")));
  r.dump = lines_of(testsupport::read_file(work.file("dump")));
  return r;
}

// A screen of 80 x `rows` blanks in the system's bytes; to_dump() turns it
// into the dump's UTF-8 (only BBh is outside ASCII here).
struct Screen {
  // In the initializer the inner `rows` is the parameter, the outer one the member.
  explicit Screen(int rows = 25) : rows(static_cast<std::size_t>(rows), std::string(80, ' ')) {}
  // Overwrites as many bytes as `text` has, so a row stays 80 wide as long as col + text.size() is
  // at most 80; a longer text would make the row grow and the comparison with the dump fail. `row`
  // is not checked. Returning the screen lets calls be chained.
  Screen& put(int row, int col, const std::string& text) {
    rows[static_cast<std::size_t>(row)].replace(static_cast<std::size_t>(col), text.size(), text);
    return *this;
  }
  std::vector<std::string> to_dump() const {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      std::string u;
      // One byte BBh becomes the three UTF-8 bytes of U+2557, so a converted row can be longer
      // than 80 bytes. Columns therefore count only before the conversion, and put() works on the
      // unconverted rows.
      for (char c : r) u += c == '\xBB' ? std::string("\u2557") : std::string(1, c);
      out.push_back(u);
    }
    return out;
  }
  std::vector<std::string> rows;
};

// The error window is 74 columns wide, and its rows must all come to that: here 74 border
// characters, in the blank row 1 + 72 + 1, in the message row 1 + 47 + 25 + 1.
const std::string kBorder(74, '\xBB');
const std::string kBlankRow = "\xBB" + std::string(72, ' ') + "\xBB";
// The blank after \xBB is needed by the compiler too: a hex escape takes in every hex digit that
// follows, so an E straight after it would become part of the number.
const std::string kMessageRow =
    "\xBB Error has occurred, Press escape to continue: " + std::string(25, ' ') + "\xBB";
// Border and blank take 2 columns and the text at most 71, which makes 73; the closing border is
// the 74th. "last" gives 6 characters, padded to 73; a line of 100 loses its last 29 without a
// mark in the row itself.
std::string row(const std::string& text) {
  std::string r = "\xBB " + text.substr(0, 71);
  r.resize(73, ' ');
  return r + "\xBB";
}

// The error window with `lines` at the top of `s`; `left_out`: the note in
// its bottom border, where the window does not show all of the capture.
void put_error_window(Screen& s, const std::vector<std::string>& lines, bool capture = true,
                      const std::string& left_out = "") {
  // Builds the window from the top down, `r` being the next free row. With 20 lines it takes the
  // top border, 20 rows, the blank row, the message and the bottom border: 24 rows, 0 to 23, of
  // the 25. With no lines the blank row and the message still stand between the borders.
  int r = 0;
  s.put(r++, 0, kBorder);
  for (const auto& l : lines) s.put(r++, 0, row(l));
  if (capture) s.put(r++, 0, kBlankRow);
  s.put(r++, 0, kMessageRow);
  std::string bottom = kBorder;
  if (!left_out.empty()) {
    // The note replaces as many border characters as it has, from column 1 on, so the width stays
    // 74. "20 more lines, 20 cut short" makes a note of 63 characters, which ends at column 63 and
    // leaves the border visible on both sides.
    const std::string note = " " + left_out + ": all of it goes to standard error ";
    bottom.replace(1, note.size(), note);
  }
  s.put(r, 0, bottom);
}

// The stand-ins' STANDIN_*_STDERR text as they write it.
std::string as_written(std::string text) {
  // The tests pass line ends as the two characters backslash and n. After a replacement `at` is on
  // the new line end, so the search goes on at the next character and two in a row are both found.
  for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
  return text;
}

void put_corruption_box(Screen& s, int top, const std::string& name) {
  // The parentheses enclose 12 blanks, room for a name of 8 characters with its extension. The
  // first pair opens at column 30 and the second at 59, hence the names at 31 and 60; they must be
  // put after this text, which would otherwise blank them.
  s.put(top + 1, 11, "Your Viewable Item (            ) and Hierarchy (            ) have");
  s.put(top + 1, 31, name + ".qxv").put(top + 1, 60, name + ".qxh");
  s.put(top + 3, 11, "become currupted.  Restore these files from your most recent backup");
  s.put(top + 5, 11, "                    (Press ESCAPE to continue.)");
  s.put(23, 71, " ESCAPE ");
}

// How the trace of a run with /SPAWNED begins, up to the first step. The tests that use it compare
// the complete trace, so an added, lost or reordered driver call fails them.
const std::vector<std::string> kStartUpTrace = {
    "appbuild 23 -> ah=19 al=50 si=0005 cx=00c8 dx=0001 bx=0000",
    "appbuild 2E size=5780",
    "appbuild A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09",
    "appbuild 00",
};
// The first three calls of a run without /SPAWNED. Such a run ends with kStop; a spawned one ends
// with studio's line instead, unless studio can't be started.
const std::vector<std::string> kByHand = {"appbuild 07", "appbuild 03 al=00", "appbuild 79"};
const std::string kStop = "appbuild 09 -> ax=0000";

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ChainOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    chaintest::lay_out(programs, {}, false);
    testsupport::write_file(work.file("DEMO.qxv"), "");
    testsupport::write_file(work.file("DEMO.qxh"), "");
  }
  TempDir programs, work;
};

TEST_F(ChainOnScreen, AllStepsSucceedDotByDotAndStudioComesBack) {
  // The script is empty, so a wait for a key anywhere in the chain would show up as a timeout.
  const auto r = run_on_screen(programs, work, {"DEMO", "/SPAWNED"}, "");
  // The three dots vanish from the right, one per finished step. The text starts at 0bh = 11 and
  // is 27 characters long, so its last dot is at 37 = 25h, blanked after lvlorder, and the one
  // before it at 24h, blanked after codemake. After appcomp the window closes, so the third needs
  // no call.
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_EQ(r.trace, join({kStartUpTrace,
                           {
                               "dispset DEMO /SPAWNED",
                               "appbuild 20 bh=01 bl=01 cx=0026 dx=0006",
                               "appbuild 47 bh=04 bl=0b dh=00 text=\"Generating Application: ...\"",
                               "lvlorder DEMO",
                               "appbuild 47 bh=04 bl=25 dh=00 text=\" \"",
                               "codemake DEMO /SPAWNED",
                               "appbuild 47 bh=04 bl=24 dh=00 text=\" \"",
                               "appcomp DEMO",
                               "appbuild 1D bh=01 bl=01 cx=0026 dx=0006",
                               "studio /SPAWNED DEMO",
                           }}));
  EXPECT_EQ(r.dump, Screen().to_dump()) << "no error window, no box: the window closed over a blank screen";
  EXPECT_FALSE(testsupport::exists(work.file("DEMO.qxz")));
}

TEST_F(ChainOnScreen, ARunNotSpawnedTakesTheScreenAndEndsWith09h) {
  const auto r = run_on_screen(programs, work, {"DEMO"}, "");
  EXPECT_EQ(r.result.exit_code, 0);
  // Three lines of kByHand and at least one more; with fewer, the range below would run past the
  // end of the trace.
  ASSERT_GE(r.trace.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(r.trace.begin(), r.trace.begin() + 3), kByHand);
  EXPECT_EQ(r.trace.back(), kStop);
}

TEST_F(ChainOnScreen, DispsetLeftWithEscape) {
  // Exit code 241 is how dispset reports that it was left with Escape. It is not treated as a
  // failure: no further step runs, no window opens and studio comes back.
  const auto r = run_on_screen(programs, work, {"DEMO", "/SPAWNED"}, "", {{"STANDIN_DISPSET_EXIT", "241"}});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_EQ(r.trace, join({kStartUpTrace, {"dispset DEMO /SPAWNED", "studio /SPAWNED DEMO"}}));
  EXPECT_EQ(r.dump, Screen().to_dump());
  EXPECT_FALSE(testsupport::exists(work.file("DEMO.qxz")));
}

TEST_F(ChainOnScreen, CodemakeFailingOrMissingShowsTheBoxThenTheErrorWindow) {
  struct Case {
    const char* what;
    bool codemake_missing;
    std::vector<std::string> captured;
  };
  const std::vector<Case> cases = {
      {"codemake cannot read DEMO.qxv", false,
       {"dispset: fine", "lvlorder: one", "lvlorder: two", "codemake: can't read DEMO.qxv"}},
      {"codemake missing", true,
       {"dispset: fine", "lvlorder: one", "lvlorder: two", "codemake: can't start (No such file or directory)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir programs_here, work_here;
    chaintest::lay_out(programs_here, c.codemake_missing ? std::vector<std::string>{"codemake"}
                                                         : std::vector<std::string>{},
                       false);
    // DEMO.qxv is left out in both cases, so the box comes up whether codemake itself reports the
    // file or can't be started at all.
    testsupport::write_file(work_here.file("DEMO.qxh"), "");
    // Space does not choose the ESCAPE button, Escape does; then Enter is
    // ignored by the error window and Escape ends it.
    const auto r = run_on_screen(programs_here, work_here, {"DEMO", "/SPAWNED"},
                                 "key 32 57\nkey 27 1\nkey 13 28\nkey 27 1\n",
                                 {{"STANDIN_DISPSET_STDERR", "dispset: fine\\n"},
                                  {"STANDIN_LVLORDER_STDERR", "lvlorder: one\\nlvlorder: two\\n"}});
    EXPECT_EQ(r.result.exit_code, 0);
    Screen expected;
    // Both stay visible at the end: with four captured lines the error window fills rows 0 to 7,
    // and the box's text begins at row 10.
    put_corruption_box(expected, 9, "DEMO");
    put_error_window(expected, c.captured);
    EXPECT_EQ(r.dump, expected.to_dump());
    // The button's wait is entered twice: Space makes it return al=00 and it is called again,
    // Escape gives al=01. The search wants the four lines next to each other, so a further call
    // between them would fail the test.
    const std::vector<std::string> wait = {
        "appbuild 1E dh=17 dl=46 si=0002 di=000a bh=01 bl=01 al=01 ch=01 cl=01 -> al=00",
        "appbuild 6A -> bh=00 bl=00 ch=00 cl=00 dh=00 dl=00 ax=0000 si=0000",
        "appbuild 1E dh=17 dl=46 si=0002 di=000a bh=01 bl=01 al=01 ch=01 cl=01 -> al=01",
        "appbuild 6A -> bh=00 bl=00 ch=00 cl=00 dh=00 dl=00 ax=0000 si=0000",
    };
    const auto at = std::search(r.trace.begin(), r.trace.end(), wait.begin(), wait.end());
    EXPECT_NE(at, r.trace.end()) << "the ESCAPE button wait";
    EXPECT_EQ(r.trace.back(), "studio /SPAWNED DEMO");
    EXPECT_FALSE(testsupport::exists(work_here.file("DEMO.qxz")));
  }
}

TEST_F(ChainOnScreen, TheBoxOnAScreenLowerThanSevenRows) {
  std::filesystem::remove(work.file("DEMO.qxv"));
  // The first Escape answers the box, the second the error window.
  const auto r = run_on_screen(programs, work, {"DEMO"}, "key 27 1\nkey 27 1\n", {{"VSCREEN_ROWS", "5"}});
  EXPECT_EQ(r.result.exit_code, 1);
  // The box still asks for its full size, 50h = 80 columns by 7 rows, on a screen of 5. On 25 rows
  // its top is 9, which is (25 - 7) / 2; here that sum would be negative, and the call has bh=00.
  EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "appbuild 1F bh=00 bl=00 cx=0050 dx=0007"), r.trace.end());
  EXPECT_EQ(r.trace.back(), kStop);
}

// What does not fit the window goes, whole and as it was written, to
// appbuild's own standard error once the screen is handed back (headless,
// straight away); what fits goes nowhere else.
TEST_F(ChainOnScreen, TheErrorWindowShowsWhatWasCaptured) {
  std::string lines25;
  for (int i = 1; i <= 25; ++i) lines25 += "line " + std::to_string(i) + "\\n";
  std::vector<std::string> first20;
  for (int i = 1; i <= 20; ++i) first20.push_back("line " + std::to_string(i));
  std::string l300;
  // The letters run in a cycle, so a piece taken from the wrong place in the line would not match.
  for (int i = 0; i < 300; ++i) l300 += static_cast<char>('A' + i % 26);
  const std::string l100(100, 'x');
  std::string long40;
  std::vector<std::string> long40_shown;
  for (int i = 1; i <= 40; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    // At 110 characters every line is wider than the 71 the window shows. Of the 40, the first 20
    // are shown cut and the other 20 not at all, hence "20 more lines, 20 cut short".
    line.resize(110, static_cast<char>('a' + i % 26));
    long40 += line + "\\n";
    if (i <= 20) long40_shown.push_back(line);
  }

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stderr_text;
    std::vector<std::string> shown;
    std::string left_out;  // the bottom border's note; empty: all is shown, nothing goes to standard error
  };
  // The 300-character line takes two rows: its first 71 characters, then the 61 from position 239
  // on; what lies between is not shown. It still counts as one line, so the note says 2 cut short,
  // this one and the line of 100.
  const std::vector<Case> cases = {
      {"20 short lines fit", {"DEMO"}, lines25.substr(0, lines25.find("line 21")), first20, ""},
      {"25 lines: the first 20", {"DEMO"}, lines25, first20, "5 more lines"},
      {"an empty line, 100 and 300 characters, a last line without a line end", {"DEMO"},
       "first\\n\\n" + l100 + "\\n" + l300 + "\\nlast",
       {"first", "", l100, l300.substr(0, 71), l300.substr(239), "last"}, "2 lines cut short"},
      {"40 lines of 110 characters", {"DEMO"}, long40, long40_shown, "20 more lines, 20 cut short"},
      {"the same, spawned: all of it before studio comes back", {"DEMO", "/SPAWNED"}, long40, long40_shown,
       "20 more lines, 20 cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work_here;
    // Keys other than Escape before it: taken and ignored.
    const auto r = run_on_screen(programs, work_here, c.args, "key 13 28\nkey 32 57\nkey 97 30\nkey 27 1\n",
                                 {{"STANDIN_LVLORDER_STDERR", c.stderr_text}, {"STANDIN_LVLORDER_EXIT", "3"}});
    const bool spawned = c.args.size() == 2;
    // lvlorder's exit code 3 becomes appbuild's own only in a run by hand; in a spawned run studio
    // takes over, and its 0 is what the caller sees.
    EXPECT_EQ(r.result.exit_code, spawned ? 0 : 3);
    Screen expected;
    put_error_window(expected, c.shown, true, c.left_out);
    EXPECT_EQ(r.dump, expected.to_dump());
    EXPECT_EQ(r.trace.back(), spawned ? "studio /SPAWNED DEMO" : kStop);
    // Once something is left out, the complete capture is expected here, including the lines the
    // window did show.
    EXPECT_EQ(r.result.err, c.left_out.empty() ? "" : as_written(c.stderr_text));
    EXPECT_FALSE(testsupport::exists(work_here.file("DEMO.qxz")));
  }
}

// A step that a signal ended, or that never started, and that wrote
// nothing: the window names it and says how it ended. A step that said
// something, or that chose its exit code itself, speaks for itself.
TEST_F(ChainOnScreen, AStepEndedWithoutAWordIsNamedInTheWindow) {
  struct Case {
    const char* what;
    const char* step;
    std::string program;  // the step's file; empty: not there
    std::filesystem::perms perms;
    int exit_code;
    std::vector<std::string> shown;
  };
  const auto exec = std::filesystem::perms::owner_all;
  // With no execute bit set for anyone the start is refused even to root, so the case does not
  // depend on who runs the tests.
  const auto no_exec = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // A step ended by a signal gives 128 plus its number, 128 + 2 = 130 and 128 + 15 = 143; one that
  // can't be started gives 255. As a script may also exit with 130 itself, the code alone can't
  // tell the two apart, and the window must stay without a message in that case.
  const std::vector<Case> cases = {
      {"interrupted", "lvlorder", "#!/bin/sh\nkill -INT $$\n", exec, 130, {"lvlorder: interrupted (signal 2)"}},
      {"terminated", "lvlorder", "#!/bin/sh\nkill -TERM $$\n", exec, 143, {"lvlorder: ended by signal 15"}},
      {"interrupted after a word of its own", "lvlorder", "#!/bin/sh\necho busy >&2\nkill -INT $$\n", exec, 130,
       {"busy"}},
      {"an exit code of 130 of its own", "lvlorder", "#!/bin/sh\nexit 130\n", exec, 130, {}},
      {"missing", "appcomp", "", exec, 255, {"appcomp: can't start (No such file or directory)"}},
      {"not executable", "appcomp", "#!/bin/sh\n", no_exec, 255, {"appcomp: can't start (Permission denied)"}},
      {"no program", "appcomp", "neither a script nor a program\n", exec, 255,
       {"appcomp: can't start (Exec format error)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir programs_here, work_here;
    chaintest::lay_out(programs_here, {c.step}, false);
    if (!c.program.empty()) {
      testsupport::write_file(programs_here.file(c.step), c.program);
      std::filesystem::permissions(programs_here.file(c.step), c.perms);
    }
    // The appcomp cases get past codemake, which needs these files; without them it would fail
    // first and the box would wait for a second Escape.
    testsupport::write_file(work_here.file("DEMO.qxv"), "");
    testsupport::write_file(work_here.file("DEMO.qxh"), "");
    const auto r = run_on_screen(programs_here, work_here, {"DEMO"}, "key 27 1\n");
    EXPECT_EQ(r.result.exit_code, c.exit_code);
    Screen expected;
    put_error_window(expected, c.shown);
    EXPECT_EQ(r.dump, expected.to_dump());
    EXPECT_EQ(r.result.err, "");
    EXPECT_FALSE(testsupport::exists(work_here.file("DEMO.qxz")));
  }
}

TEST_F(ChainOnScreen, OtherKeysLeaveTheErrorWindowWaitingForEscape) {
  // A spawned run: had the wait ended before Escape, studio would find the
  // keys left over and draw its menu.
  const auto r = run_on_screen(programs, work, {"DEMO", "/SPAWNED"}, "key 13 28\nkey 32 57\nkey 113 16\nkey 27 1\n",
                               {{"STANDIN_APPCOMP_EXIT", "2"}, {"STANDIN_APPCOMP_STDERR", "appcomp: broken\\n"}});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_EQ(r.trace.back(), "studio /SPAWNED DEMO") << "studio found no keys left";
  Screen expected;
  put_error_window(expected, {"appcomp: broken"});
  EXPECT_EQ(r.dump, expected.to_dump());
}

TEST_F(ChainOnScreen, ACaptureThatCannotBeSetUp) {
  // A link into a directory that does not exist: not even root can create
  // the file through it, but it could be removed.
  std::filesystem::create_symlink(work.file("no/such/place"), work.file("DEMO.qxz"));
  const auto r = run_on_screen(programs, work, {"DEMO"}, "key 27 1\n", {{"STANDIN_LVLORDER_EXIT", "3"}});
  EXPECT_EQ(r.result.exit_code, 3);
  EXPECT_EQ(r.result.err, "Can't capture the steps' errors in DEMO.qxz: it is a symbolic link\n");
  Screen expected;
  // With the capture in place, an exit code chosen by a silent step gets no line in the window.
  // Without it nothing the step wrote could be shown, so here the step and its code are named.
  put_error_window(expected, {"lvlorder: ended with exit code 3"});
  EXPECT_EQ(r.dump, expected.to_dump());
  // is_symlink() looks at the link itself; exists() would follow it to the absent target and
  // report false even with the link still there.
  EXPECT_TRUE(std::filesystem::is_symlink(work.file("DEMO.qxz"))) << "nothing of the user's is removed";
}

TEST_F(ChainOnScreen, StudioMissingEndsWith09h) {
  // Only the return to studio fails here, after the steps have succeeded. A spawned run then ends
  // as one by hand does, with kStop, and with 255 as for a step that can't be started.
  std::filesystem::remove(programs.file("studio"));
  const auto r = run_on_screen(programs, work, {"DEMO", "/SPAWNED"}, "");
  EXPECT_EQ(r.result.exit_code, 255);
  EXPECT_EQ(r.trace.back(), kStop);
  EXPECT_EQ(r.result.err, "Can't start " + programs.file("studio") + "\n");
}

}  // namespace

namespace {

TEST(UsageOnScreen, TheOnlyDriverCallIs02h) {
  TempDir programs, work;
  chaintest::lay_out(programs, {}, false);
  // The switch comes before the name here, and that gets the syntax text. Comparing the complete
  // trace shows that the screen is neither opened nor handed back by further calls.
  const auto r = run_on_screen(programs, work, {"/spawned", "DEMO"}, "");
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_EQ(r.result.out, "SYNTAX:   appbuild <FILENAME>\n\n");
  EXPECT_EQ(r.trace, std::vector<std::string>{"appbuild 02 -> ah=00 al=00"});
}

}  // namespace

namespace {

// The chain with the real dispset: Enter on its Generate button (where its
// cursor starts) or Escape.
TEST(ChainWithDispset, GenerateGoesOnAndEscapeGoesBackToStudio) {
  const std::vector<std::string> generated = join({kStartUpTrace,
                                                   {
                                                       "appbuild 20 bh=01 bl=01 cx=0026 dx=0006",
                                                       "appbuild 47 bh=04 bl=0b dh=00 text=\"Generating Application: ...\"",
                                                       "lvlorder DEMO",
                                                       "appbuild 47 bh=04 bl=25 dh=00 text=\" \"",
                                                       "codemake DEMO /SPAWNED",
                                                       "appbuild 47 bh=04 bl=24 dh=00 text=\" \"",
                                                       "appcomp DEMO",
                                                       "appbuild 1D bh=01 bl=01 cx=0026 dx=0006",
                                                       "studio /SPAWNED DEMO",
                                                   }});
  struct Case {
    const char* script;
    std::vector<std::string> without_dispset;  // the trace less dispset's own lines
    bool generated;
  };
  for (const auto& c : {Case{"key 13 28\n", generated, true},
                        Case{"key 27 1\n", join({kStartUpTrace, {"studio /SPAWNED DEMO"}}), false}}) {
    SCOPED_TRACE(c.script);
    TempDir programs, work;
    chaintest::lay_out(programs, {"dispset"}, false);
    testsupport::copy_program("dispset", programs.path());
    testsupport::write_file(work.file("DEMO.qxv"), "");
    testsupport::write_file(work.file("DEMO.qxh"), "");
    const auto r = run_on_screen(programs, work, {"DEMO", "/SPAWNED"}, c.script);
    EXPECT_EQ(r.result.exit_code, 0);
    std::vector<std::string> rest;
    std::size_t dispset_lines = 0;
    // rfind() from position 0 is a test for the prefix. push_back() returns nothing, so the comma
    // and 0 give that branch a value, which the conditional needs to match the count in the other.
    for (const auto& l : r.trace) (l.rfind("dispset ", 0) == 0 ? ++dispset_lines : (rest.push_back(l), 0));
    EXPECT_EQ(rest, c.without_dispset);
    EXPECT_GT(dispset_lines, 0u) << "dispset drew on the chain's screen";
    if (c.generated) {
      EXPECT_TRUE(testsupport::exists(work.file("DEMO.qxg")));
    }
    EXPECT_FALSE(testsupport::exists(work.file("DEMO.qxz")));
  }
}

}  // namespace
