// The end of a print job in a terminal (a tmux pane): a printer command's
// own messages are on the normal screen after the hand-back, and Escape
// gives up a command that does not take the end of the job.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/robustness/fault_support.h"
#include "tests/terminal/tmux_pane.h"

namespace {

using tmuxtest::Pane;
using tmuxtest::shell_quoted;
using tmuxtest::TerminalInTmux;

TEST_F(TerminalInTmux, APrinterCommandsMessageIsOnTheScreenAfterTheHandBack) {
  testsupport::write_file(dir_.file("doc.txt"), faults::numbered_lines(3));
  const std::string lp =
      faults::script(dir_, "lp", "cat >/dev/null\necho 'lp: No default destination' >&2\nexit 1\n");
  for (const std::string& prn : {"|" + lp, "pdf:|" + lp}) {
    SCOPED_TRACE(prn);
    ::unlink(dir_.file("after").c_str());
    Pane pane(tmux_, command("/usr/bin/env",
                             "PRN=" + shell_quoted(prn) + " " + shell_quoted(testsupport::bin("fileprt")) + " doc.txt",
                             dir_.path()));
    ASSERT_TRUE(pane.ends()) << pane.screen();
    EXPECT_EQ(exit_code(), "12");
    expect_terminal_as_found(pane);
    // With what scrolled off the top: the normal screen after the hand-back.
    const std::string screen = pane.call({"capture-pane", "-p", "-S", "-", "-t", "t"});
    const auto message = screen.find("lp: No default destination\n");
    EXPECT_NE(message, std::string::npos) << screen;
    EXPECT_NE(screen.find("Can't print doc.txt: " + prn + ": exit status 1", message), std::string::npos) << screen;
  }
}

TEST_F(TerminalInTmux, EscapeGivesUpACommandThatDoesNotTakeTheEndOfTheJob) {
  testsupport::write_file(dir_.file("doc.txt"), faults::numbered_lines(3));
  const std::string stalled =
      faults::script(dir_, "stalled", "echo $$ > " + shell_quoted(dir_.file("pid")) + "\nexec sleep 1000\n");
  Pane pane(tmux_, command("/usr/bin/env",
                           "PRN=" + shell_quoted("|" + stalled) + " " + shell_quoted(testsupport::bin("fileprt")) +
                               " doc.txt",
                           dir_.path()));
  ASSERT_TRUE(pane.shows("Printing: doc.txt")) << pane.screen();
  ASSERT_TRUE(pane.wait([&] { return testsupport::exists(dir_.file("pid")); }));
  // Long past the five seconds a command that took nothing had: someone
  // watches, so the job waits for the printer.
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  EXPECT_FALSE(pane.dead());
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "12");
  expect_terminal_as_found(pane);
  const std::string screen = pane.call({"capture-pane", "-p", "-S", "-", "-t", "t"});
  EXPECT_NE(screen.find("Can't print doc.txt: |" + stalled + ": given up with Escape"), std::string::npos) << screen;
  const pid_t pid = std::stoi(testsupport::read_file(dir_.file("pid")));
  EXPECT_FALSE(faults::runs(pid))
      << "the printer command still runs";
}

}  // namespace
