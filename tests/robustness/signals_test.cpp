// SIGINT and SIGTERM in the middle of a print job, headless, while the
// program waits for a printer that has stopped taking bytes (a FIFO nobody
// reads any more, a command that stopped reading): the program ends by the
// signal (a caller sees 128 + the signal, never 0) within the two seconds a
// stalled printer is given, the printer has received a part of what the job
// would have printed and not a byte that does not belong there, and nothing
// of the program is left behind in the temporary directory. The cases run
// side by side: each waits out the printer's two seconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

// The whole lines of what was printed, each report header's time of the
// start (to the second) left out.
std::string lines_without_dates(std::string printed) {
  static const std::regex kStamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\r\\n");
  const auto end = printed.rfind("\r\n");
  printed.resize(end == std::string::npos ? 0 : end + 2);
  return std::regex_replace(printed, kStamp, "(date)\r\n");
}

// One job, its printer stalled after the first 4 KiB.
struct Case {
  Case(const std::string& program, const std::vector<std::string>& args, int sig, bool fifo)
      : program(program), args(args), sig(sig), fifo(fifo) {
    testsupport::write_file(dir.file("doc.txt"), faults::numbered_lines(8000));
    faults::write_report_files(dir, 8000);
    std::filesystem::create_directory(dir.file("tmp"));
  }
  std::string name() const {
    return program + (sig == SIGINT ? ", SIGINT, " : ", SIGTERM, ") + (fifo ? "a FIFO" : "a command");
  }
  // What the job prints when nothing stops it.
  std::string whole() const {
    testsupport::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("whole.prn")}};
    EXPECT_EQ(testsupport::run(testsupport::bin(program), args, o).exit_code, 0);
    return lines_without_dates(read_file(dir.file("whole.prn")));
  }
  void start() {
    std::string prn;
    if (fifo) {
      prn = dir.file("printer");
      ::mkfifo(prn.c_str(), 0600);
      printer = ::open(prn.c_str(), O_RDONLY | O_NONBLOCK);
    } else {
      prn = "|" + faults::script(dir, "stalls", "head -c 4096 > '" + dir.file("got") + "'\nexec sleep 30\n");
    }
    run = std::make_unique<faults::Background>(testsupport::bin(program), args,
                                               std::map<std::string, std::string>{{"VSCREEN_MODE", "headless"},
                                                                                  {"PRN", prn},
                                                                                  {"TMPDIR", dir.file("tmp")}},
                                               dir.path());
  }
  // True once the printer has had its 4 KiB.
  bool printing() {
    if (fifo) {
      faults::read_some(printer, 4096 - std::min<std::size_t>(printed.size(), 4096), printed, 50);
      return printed.size() >= 4096;
    }
    std::error_code none_yet;
    const auto n = std::filesystem::file_size(dir.file("got"), none_yet);
    return !none_yet && n >= 4096;
  }
  std::string received() {
    if (!fifo) return read_file(dir.file("got"));
    faults::read_to_end(printer, printed, 5000);
    ::close(printer);
    return printed;
  }

  TempDir dir;
  std::string program;
  std::vector<std::string> args;
  int sig;
  bool fifo;
  int printer = -1;
  std::string printed;
  std::unique_ptr<faults::Background> run;
};

TEST(Signals, DuringAJobWaitingForAStalledPrinter) {
  std::vector<std::unique_ptr<Case>> cases;
  for (const bool fifo : {true, false}) {
    for (const int sig : {SIGINT, SIGTERM}) {
      cases.push_back(std::make_unique<Case>("fileprt", std::vector<std::string>{"doc.txt"}, sig, fifo));
      cases.push_back(std::make_unique<Case>("treeprt", std::vector<std::string>{"DEMO", "/SPAWNED"}, sig, fifo));
    }
  }
  for (auto& c : cases) c->start();
  for (auto& c : cases) {
    for (int i = 0; i < 200 && !c->printing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(c->printing()) << c->name() << ": the job did not start printing";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pipes fill; the jobs wait
  for (auto& c : cases) c->run->signal(c->sig);
  for (auto& c : cases) {
    SCOPED_TRACE(c->name());
    const auto code = c->run->wait(5000);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 128 + c->sig);
    const std::string got = c->received();
    const std::string printed = lines_without_dates(got), whole = c->whole();
    EXPECT_GE(got.size(), 4096u);
    EXPECT_LT(printed.size(), whole.size());
    EXPECT_TRUE(whole.compare(0, printed.size(), printed) == 0) << "the printer got bytes the job does not print";
    EXPECT_TRUE(std::filesystem::is_empty(c->dir.file("tmp")));
    EXPECT_EQ(read_file(c->dir.file("stdout")), "");
  }
}

}  // namespace
