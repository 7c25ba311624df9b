// SIGINT and SIGTERM in the middle of a print job, headless, while the
// program waits for a slow printer (it has filled the pipe the printer
// reads): the program ends at once by the signal (a caller sees 128 + the
// signal, never 0), the printer has received a part of what the job would
// have printed, not a byte that does not belong there, and nothing of the
// program is left behind in the temporary directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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

struct Job {
  const char* program;
  std::vector<std::string> args;
};

TEST(Signals, DuringAJobWaitingForThePrinter) {
  for (const Job& job : {Job{"fileprt", {"doc.txt"}}, Job{"fileprt", {"doc.txt", "/SPAWNED"}},
                         Job{"treeprt", {"DEMO"}}, Job{"treeprt", {"DEMO", "/SPAWNED"}}}) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(job.program) + " " + job.args.back() + (sig == SIGINT ? " SIGINT" : " SIGTERM"));
      TempDir dir;
      testsupport::write_file(dir.file("doc.txt"), faults::numbered_lines(8000));
      faults::write_report_files(dir, 8000);
      testsupport::RunOptions o;
      o.cwd = dir.path();
      o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("whole.prn")}};
      ASSERT_EQ(testsupport::run(testsupport::bin(job.program), job.args, o).exit_code, 0);
      const std::string whole = lines_without_dates(read_file(dir.file("whole.prn")));

      const std::string tmp = dir.file("tmp");
      std::filesystem::create_directory(tmp);
      {
        SCOPED_TRACE("a printer that is a FIFO nobody reads from any more");
        const std::string fifo = dir.file("printer");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int printer = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(printer, 0);
        faults::Background run(testsupport::bin(job.program), job.args,
                               {{"VSCREEN_MODE", "headless"}, {"PRN", fifo}, {"TMPDIR", tmp}}, dir.path());
        std::string printed;
        faults::read_some(printer, 4096, printed, 10000);
        ASSERT_GE(printed.size(), 4096u) << "the job did not start printing";
        // Time to fill the pipe and wait for the printer to take more.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run.signal(sig);
        const auto code = run.wait(5000);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 128 + sig);
        faults::read_to_end(printer, printed, 5000);
        ::close(printer);
        printed = lines_without_dates(printed);
        EXPECT_LT(printed.size(), whole.size());
        EXPECT_TRUE(whole.compare(0, printed.size(), printed) == 0) << "the printer got bytes the job does not print";
      }
      {
        SCOPED_TRACE("a printer command that stops reading");
        const std::string got = dir.file("got");
        const std::string command = faults::script(dir, "stalls", "head -c 4096 > '" + got + "'\nexec sleep 30\n");
        faults::Background run(testsupport::bin(job.program), job.args,
                               {{"VSCREEN_MODE", "headless"}, {"PRN", "|" + command}, {"TMPDIR", tmp}}, dir.path());
        const auto taken = [&] {
          std::error_code none_yet;
          const auto n = std::filesystem::file_size(got, none_yet);
          return none_yet ? 0 : n;
        };
        for (int i = 0; i < 1000 && taken() < 4096; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run.signal(sig);
        const auto code = run.wait(5000);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 128 + sig);
        EXPECT_EQ(read_file(got).size(), 4096u);
        const std::string printed = lines_without_dates(read_file(got));
        EXPECT_TRUE(whole.compare(0, printed.size(), printed) == 0) << "the printer got bytes the job does not print";
      }
      EXPECT_TRUE(std::filesystem::is_empty(tmp));
      EXPECT_EQ(read_file(dir.file("stdout")), "");
    }
  }
}

}  // namespace
