// The suite's programs in a terminal, as a person uses them: dispset's form
// with the mouse and the keys, and the studio round trip through appbuild
// and dispset, in one pane of 80 x 25; the form in a pane one row short, and
// behind the notice of a pane too small.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "dispset/settings_file.h"
#include "tests/terminal/editable_settings.h"
#include "tests/terminal/tmux_pane.h"

namespace {

using tmuxtest::editable_settings;
using tmuxtest::Pane;
using tmuxtest::TerminalInTmux;

class ProgramsInTmux : public TerminalInTmux {
 protected:
  void SetUp() override {
    TerminalInTmux::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directory(programs());
    std::filesystem::create_directory(work());
    for (const char* p : {"dispset", "appbuild", "studio", "lvlorder", "codemake", "appcomp"}) {
      testsupport::copy_program(p, programs());
    }
    testsupport::write_file(qxg(), editable_settings());
  }
  std::string programs() const { return dir_.file("bin"); }
  std::string work() const { return dir_.file("work"); }
  std::string qxg() const { return work() + "/DEMO.qxg"; }
  dispset::RecordSet saved() const {
    const std::string b = testsupport::read_file(qxg());
    return dispset::decode_set(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
  }
};

TEST_F(ProgramsInTmux, DispsetShowsItsFormAndAClickOnAColourChangesTheValue) {
  Pane pane(tmux_, command(programs() + "/dispset", "DEMO", work()));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  EXPECT_TRUE(pane.shows("Monitor Type: CGA")) << pane.screen();
  EXPECT_TRUE(pane.shows("Panel background: Blue")) << pane.screen();
  EXPECT_TRUE(pane.shows("Color choices:")) << pane.screen();
  EXPECT_TRUE(pane.shows("Lightred")) << pane.screen();
  EXPECT_TRUE(pane.shows("Generate    Undo    Defaults   Escape")) << pane.screen();

  // "Panel background" (row 8, column 21), then "Lightred" (row 14,
  // column 68): 1-based in the mouse sequences, pressed and released.
  pane.bytes("\x1b[<0;22;9M\x1b[<0;22;9m");
  pane.bytes("\x1b[<0;69;15M\x1b[<0;69;15m");
  EXPECT_TRUE(pane.shows("Panel background: Lightred")) << pane.screen();
  // Generate (row 23, column 45), clicked.
  pane.bytes("\x1b[<0;46;24M\x1b[<0;46;24m");
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "0");
  expect_terminal_as_found(pane);
  EXPECT_EQ(saved()[0].panel_background, 12);
}

TEST_F(ProgramsInTmux, DispsetGeneratesOnTabTabEnter) {
  std::filesystem::remove(qxg());
  Pane pane(tmux_, command(programs() + "/dispset", "DEMO", work()));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Tab", "Tab", "Enter"});
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "0");
  EXPECT_TRUE(testsupport::exists(qxg()));
  expect_terminal_as_found(pane);
}

// A form left alone waits longer between its looks at the terminal; what
// the person does after that is taken as ever.
TEST_F(ProgramsInTmux, AFormLeftAloneTakesTheNextClicks) {
  Pane pane(tmux_, command(programs() + "/dispset", "DEMO", work()));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  pane.bytes("\x1b[<0;22;9M\x1b[<0;22;9m");
  pane.bytes("\x1b[<0;69;15M\x1b[<0;69;15m");
  EXPECT_TRUE(pane.shows("Panel background: Lightred")) << pane.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  pane.bytes("\x1b[<0;46;24M\x1b[<0;46;24m");  // Generate
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "0");
  EXPECT_EQ(saved()[0].panel_background, 12);
  expect_terminal_as_found(pane);
}

TEST_F(ProgramsInTmux, DispsetKilledWithSigtermLeavesTheTerminalAsItWas) {
  Pane pane(tmux_, command(programs() + "/dispset", "DEMO", work()));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  const std::string shell = pane.display("#{pane_pid}");
  const std::string children = testsupport::read_file("/proc/" + shell + "/task/" + shell + "/children");
  ASSERT_FALSE(children.empty());
  ::kill(std::stoi(children), SIGTERM);
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "143");
  expect_terminal_as_found(pane);
}

// 80 x 24, the usual default: the form is the one of 80 x 25 but for its
// last row (the buttons' lower edges), and its clicks land as drawn.
TEST_F(ProgramsInTmux, AnEightyByTwentyFourPaneShowsTheFormAndTakesItsClicks) {
  std::string full;
  {
    Pane pane(tmux_, command(programs() + "/dispset", "DEMO", work()));
    ASSERT_TRUE(pane.shows("Generate    Undo    Defaults   Escape")) << pane.screen();
    full = pane.screen_with_attributes();
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.ends());
  }
  const auto last_line = full.rfind('\n', full.size() - 2);
  ASSERT_NE(last_line, std::string::npos);
  const std::string all_but_last = full.substr(0, last_line + 1);

  Pane pane(tmux_, command(programs() + "/dispset", "DEMO", work()), 80, 24);
  ASSERT_TRUE(pane.shows("Generate    Undo    Defaults   Escape")) << pane.screen();
  EXPECT_EQ(pane.screen_with_attributes(), all_but_last);
  pane.bytes("\x1b[<0;22;9M\x1b[<0;22;9m");   // Panel background
  pane.bytes("\x1b[<0;69;15M\x1b[<0;69;15m");  // Lightred
  EXPECT_TRUE(pane.shows("Panel background: Lightred")) << pane.screen();
  pane.bytes("\x1b[<0;46;24M\x1b[<0;46;24m");  // Generate, on the pane's last row
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "0");
  expect_terminal_as_found(pane);
  EXPECT_EQ(saved()[0].panel_background, 12);
}

// While the notice is up nothing acts: the key waits (Generate replaces the
// file, Escape leaves it), and once the form is seen again it acts.
TEST_F(ProgramsInTmux, AKeyBehindTheTooSmallNoticeWaitsUntilTheFormIsSeen) {
  struct Case {
    const char* key;
    bool replaces;
  };
  for (const Case& c : {Case{"Enter", true}, Case{"Escape", false}}) {
    SCOPED_TRACE(c.key);
    testsupport::write_file(qxg(), editable_settings());
    auto inode = [&] {
      struct stat st {};
      return ::stat(qxg().c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();
    Pane pane(tmux_, command(programs() + "/dispset", "DEMO", work()));
    ASSERT_TRUE(pane.shows("Generate    Undo    Defaults   Escape")) << pane.screen();
    pane.call({"resize-window", "-t", "t", "-x", "60", "-y", "20"});
    ASSERT_TRUE(pane.shows("needs a terminal of 80 x 25")) << pane.screen();
    pane.keys({c.key});
    pane.bytes("\x1b[<0;46;24M\x1b[<0;46;24m");  // where Generate was: dropped
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(pane.dead()) << pane.screen();
    EXPECT_EQ(inode(), before) << "the file was replaced behind the notice";
    EXPECT_TRUE(pane.shows("needs a terminal of 80 x 25")) << pane.screen();

    pane.call({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
    ASSERT_TRUE(pane.ends()) << pane.screen();
    EXPECT_EQ(exit_code(), "0");
    EXPECT_EQ(inode() != before, c.replaces);
    expect_terminal_as_found(pane);
  }
}

// studio by hand; G puts appbuild in its place, which spawns dispset over
// its screen; Generate there, the chain runs, appbuild puts studio back in
// its place, and Q ends it. The screen stays up throughout: the alternate
// screen is left once, at the end, and nothing clears it.
TEST_F(ProgramsInTmux, TheStudioRoundTrip) {
  testsupport::write_file(work() + "/DEMO.qxv", "");
  testsupport::write_file(work() + "/DEMO.qxh", "");
  const std::string log = dir_.file("standin.log");
  Pane pane(tmux_, command("/usr/bin/env",
                           "STANDIN_LOG=" + tmuxtest::shell_quoted(log) + " " +
                               tmuxtest::shell_quoted(programs() + "/studio") + " DEMO",
                           work()));
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  const std::string output = dir_.file("output");
  pane.call({"pipe-pane", "-o", "-t", "t", "cat >> " + tmuxtest::shell_quoted(output)});

  pane.keys({"g"});
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Enter"});  // dispset's cursor starts on Generate
  ASSERT_TRUE(pane.wait([&] {
    return testsupport::exists(log) && testsupport::read_file(log).find("studio /SPAWNED DEMO") != std::string::npos;
  })) << pane.screen();
  EXPECT_EQ(testsupport::read_file(log),
            "studio DEMO\nlvlorder DEMO\ncodemake DEMO /SPAWNED\nappcomp DEMO\nstudio /SPAWNED DEMO\n");
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends()) << pane.screen();
  expect_terminal_as_found(pane);

  const std::string bytes = testsupport::read_file(output);
  ASSERT_NE(bytes.find("Runtime Definitions"), std::string::npos) << "the output was recorded";
  auto count = [&](const std::string& what) {
    int n = 0;
    for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\x1b[?1049h"), 0);
  EXPECT_EQ(count("\x1b[?1049l"), 1);
  EXPECT_EQ(count("\x1b[2J") + count("\x1b[J"), 0);
}

}  // namespace
