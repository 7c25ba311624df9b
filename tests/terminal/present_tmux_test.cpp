// When the terminal shows what was drawn: while a program waits for its
// children (appbuild's generating window), while a printer keeps writing its
// progress fields (a long fileprt job), and at the end, where the terminal
// shows what the text dump holds.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/terminal/tmux_pane.h"

namespace {

using tmuxtest::Pane;
using tmuxtest::shell_quoted;
using tmuxtest::TerminalInTmux;

class PresentInTmux : public TerminalInTmux {
 protected:
  std::string programs() const { return dir_.file("bin"); }
  std::string work() const { return dir_.file("work"); }
  void SetUp() override {
    TerminalInTmux::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directory(programs());
    std::filesystem::create_directory(work());
  }
  // A child of appbuild that says it started and runs until told to end.
  void waiting_child(const std::string& name) const {
    const std::string path = programs() + "/" + name;
    testsupport::write_file(path, "#!/bin/sh\ntouch " + shell_quoted(dir_.file("started-" + name)) +
                                      "\nwhile [ ! -e " + shell_quoted(dir_.file("go-" + name)) +
                                      " ]; do sleep 0.02; done\n");
    ::chmod(path.c_str(), 0755);
  }
};

// The three dots of "Generating Application: ..." as the pane shows them,
// blanks kept ("" when the window is not there).
std::string dots(const std::string& screen) {
  const std::string label = "Generating Application: ";
  const auto at = screen.find(label);
  if (at == std::string::npos) return "";
  std::string three = screen.substr(at + label.size(), 3);
  three.resize(3, ' ');
  return three;
}

TEST_F(PresentInTmux, TheGeneratingWindowShowsWhileEachChildRuns) {
  for (const char* p : {"appbuild", "dispset"}) testsupport::copy_program(p, programs());
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"lvlorder", "..."}, {"codemake", ".. "}, {"appcomp", ".  "}};
  for (const auto& [child, shown] : steps) waiting_child(child);

  Pane pane(tmux_, command(programs() + "/appbuild", "DEMO", work()));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Tab", "Tab", "Enter"});  // Generate
  for (const auto& [child, shown] : steps) {
    ASSERT_TRUE(pane.wait([&] { return testsupport::exists(dir_.file("started-" + child)); })) << child;
    EXPECT_TRUE(pane.wait([&] { return dots(pane.screen()) == shown; }))
        << "while " << child << " runs the window shows \"" << shown << "\"; the pane:\n"
        << pane.screen();
    testsupport::write_file(dir_.file("go-" + child), "");
  }
  ASSERT_TRUE(pane.ends()) << pane.screen();
  expect_terminal_as_found(pane);
}

// The pane's text with the terminal's own drawing of the pixel plane (frame
// lines, half blocks) taken for blanks, and no blanks at the line ends: what
// a text dump can be compared with.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // U+2500 to U+259F, box drawing and blocks: E2 94 80 to E2 96 9F.
    if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x94 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x96) {
      line += ' ';
      i += 2;
    } else if (b == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Typed Escape and a button held on the Escape button both end a long job
// (between two looks at the terminal the driver answers the printer's
// polls itself, from what it last found there).
TEST_F(PresentInTmux, ALongJobShowsItsPercentMovingAndEndsShowingWhatTheDumpHolds) {
  testsupport::copy_program("fileprt", programs());
  // A gigabyte without a line end (a file with a hole): the percent field
  // is written at every character, and the job outlasts the test.
  const std::string big = work() + "/big.txt";
  testsupport::write_file(big, "");
  std::filesystem::resize_file(big, 1'000'000'000);
  struct Case {
    const char* what;
    std::function<void(Pane&)> cancel;
  };
  const Case cases[] = {
      {"Escape typed", [](Pane& pane) { pane.keys({"Escape"}); }},
      // Row 24 of 25, columns 71 to 78: the button's cells, counted from 1.
      {"a button held on Escape", [](Pane& pane) { pane.bytes("\x1b[<0;72;24M"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dump = dir_.file("dump.txt");
    const std::string rc = dir_.file("rc");
    ::unlink(dump.c_str());
    ::unlink(rc.c_str());
    // The main screen, not the alternate one, so that the last picture stays
    // in the pane when the program gives the terminal back; the shell stays
    // too, so that no message of tmux's lands on it.
    Pane pane(tmux_, "sleep 600");
    pane.call({"set-option", "-g", "alternate-screen", "off"});
    pane.call({"respawn-pane", "-k", "-t", "t",
               "cd " + shell_quoted(work()) + " && env PRN=/dev/null VSCREEN_DUMP=" + shell_quoted(dump) + " " +
                   shell_quoted(programs() + "/fileprt") + " big.txt; echo $? > " + shell_quoted(rc) + "; sleep 600"});

    std::set<std::string> seen;
    ASSERT_TRUE(pane.wait([&] {
      const std::string s = pane.screen();
      const auto at = s.find("Percent Complete: ");
      if (at != std::string::npos) seen.insert(s.substr(at + 18, 5));
      return seen.size() >= 3;
    })) << "percent values seen: " << seen.size() << "\n" << pane.screen();

    c.cancel(pane);
    ASSERT_TRUE(pane.wait([&] { return testsupport::exists(rc); })) << pane.screen();
    EXPECT_EQ(testsupport::read_file(rc), "0\n");
    ASSERT_TRUE(testsupport::exists(dump));
    const std::vector<std::string> shown = text_lines(pane.screen());
    const std::vector<std::string> dumped = text_lines(testsupport::read_file(dump));
    EXPECT_EQ(shown, dumped) << "the pane:\n" << pane.screen() << "the dump:\n" << testsupport::read_file(dump);
    EXPECT_NE(pane.screen().find("Printing: big.txt"), std::string::npos);
    EXPECT_NE(pane.screen().find("Page: 1 "), std::string::npos);
  }
}

}  // namespace
