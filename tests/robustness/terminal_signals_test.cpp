// Ctrl-C and SIGTERM while fileprt or treeprt prints in a terminal (a tmux
// pane) and waits for a slow printer: the program ends by the signal, the
// terminal is given back as it was found (modes, mouse reporting, alternate
// screen), and the printer got a part of the job and nothing else.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/robustness/fault_support.h"
#include "tests/terminal/tmux_pane.h"

namespace {

using tmuxtest::Pane;
using tmuxtest::shell_quoted;
using tmuxtest::TerminalInTmux;

struct Job {
  const char* program;
  const char* args;
  const char* window_text;  // what the progress window shows
};

TEST_F(TerminalInTmux, CtrlCAndSigtermWhileAJobWaitsForThePrinter) {
  testsupport::write_file(dir_.file("doc.txt"), faults::numbered_lines(20000));
  faults::write_report_files(dir_, 20000);
  for (const Job& job : {Job{"fileprt", "doc.txt", "Printing: doc.txt"}, Job{"treeprt", "DEMO", "Printing: ..."}}) {
    for (const char* how : {"Ctrl-C", "SIGTERM"}) {
      SCOPED_TRACE(std::string(job.program) + ", " + how);
      const std::string fifo = dir_.file("printer");
      ::unlink(fifo.c_str());
      ::unlink(dir_.file("after").c_str());
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      const int printer = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(printer, 0);
      Pane pane(tmux_, command("/usr/bin/env",
                               "PRN=" + shell_quoted(fifo) + " " + shell_quoted(testsupport::bin(job.program)) + " " +
                                   job.args,
                               dir_.path()));
      ASSERT_TRUE(pane.shows(job.window_text)) << pane.screen();
      std::string printed;
      faults::read_some(printer, 4096, printed, 10000);
      ASSERT_GE(printed.size(), 4096u) << "the job did not start printing";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pipe fills; the job waits
      if (std::string(how) == "Ctrl-C") {
        pane.keys({"C-c"});
      } else {
        const std::string shell = pane.display("#{pane_pid}");
        const std::string child = testsupport::read_file("/proc/" + shell + "/task/" + shell + "/children");
        ASSERT_FALSE(child.empty());
        ::kill(std::stoi(child), SIGTERM);
      }
      ASSERT_TRUE(pane.ends()) << pane.screen();
      EXPECT_EQ(exit_code(), std::string(how) == "Ctrl-C" ? "130" : "143");
      expect_terminal_as_found(pane);
      faults::read_to_end(printer, printed, 5000);
      ::close(printer);
      EXPECT_EQ(printed.rfind(std::string(job.program) == "fileprt" ? "Page 1   File Name: doc.txt\r\n" : "Page 1   ", 0), 0u);
    }
  }
}

// Ctrl-C in appbuild's error window: appbuild ends by it, the terminal as
// it was found, and its capture file goes with it.
TEST_F(TerminalInTmux, CtrlCInTheErrorWindowLeavesNoCaptureFile) {
  testsupport::TempDir programs, work;
  for (const char* p : {"appbuild", "dispset", "lvlorder", "codemake", "appcomp", "studio"}) {
    testsupport::copy_program(p, programs.path());
  }
  Pane pane(tmux_, command("/usr/bin/env",
                           "STANDIN_LVLORDER_EXIT=3 STANDIN_LVLORDER_STDERR=failed " +
                               shell_quoted(programs.file("appbuild")) + " DEMO",
                           work.path()));
  ASSERT_TRUE(pane.shows("Generate")) << pane.screen();
  pane.keys({"Enter"});  // Generate, in dispset
  ASSERT_TRUE(pane.shows("Error has occurred")) << pane.screen();
  ASSERT_TRUE(testsupport::exists(work.file("DEMO.qxz")));
  pane.keys({"C-c"});
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "130");
  expect_terminal_as_found(pane);
  EXPECT_FALSE(testsupport::exists(work.file("DEMO.qxz")));
}

// No capture in a round trip from studio: the one message waits while the
// screen is up and stands once on the normal screen after studio hands the
// terminal back; the error window meanwhile names the failed step.
TEST_F(TerminalInTmux, AChainWithoutItsCaptureSaysSoOnceAfterTheScreen) {
  testsupport::TempDir programs, work;
  for (const char* p : {"appbuild", "dispset", "lvlorder", "codemake", "appcomp", "studio"}) {
    testsupport::copy_program(p, programs.path());
  }
  ::symlink("/dev/full", work.file("DEMO.qxz").c_str());
  Pane pane(tmux_, command("/usr/bin/env", "STANDIN_LVLORDER_EXIT=3 " + shell_quoted(programs.file("studio")) + " DEMO",
                           work.path()));
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  pane.keys({"g"});
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.shows("lvlorder: ended with exit code 3")) << pane.screen();
  EXPECT_EQ(pane.screen().find("Can't capture"), std::string::npos) << "the message is not held";
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  pane.keys({"q"});
  expect_terminal_as_found(pane);
  const std::string all = pane.call({"capture-pane", "-p", "-S", "-", "-t", "t"});
  const std::string message = "Can't capture the steps' errors in DEMO.qxz: it is a symbolic link\n";
  const auto at = all.find(message);
  EXPECT_NE(at, std::string::npos) << all;
  EXPECT_EQ(all.find(message, at + 1), std::string::npos) << all;
  EXPECT_EQ(std::filesystem::read_symlink(work.file("DEMO.qxz")), "/dev/full");
}

}  // namespace
