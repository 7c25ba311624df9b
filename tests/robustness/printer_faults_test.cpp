// The printers' jobs on printers that fail: a destination that cannot be
// opened, a device that is full, a command that cannot be started, one that
// ends at once without reading, one that takes the bytes and fails. The job
// runs to its end either way (the printer never stops it), nothing hangs,
// and the run ends with the printer's failure reported on standard error
// and exit code 12, never with 0.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

constexpr int kPrinterFailed = 12;

struct Printer {
  const char* what;
  std::string prn;  // the PRN setting
  std::string why;  // what the message says of it
  std::string paper_lines = "66";  // PRN_LINES
};

// Every way a printer fails, for a job of `dir`.
std::vector<Printer> failing_printers(const TempDir& dir) {
  const std::string reject = faults::script(dir, "reject", "cat >/dev/null\nexit 3\n");
  const std::string killed = faults::script(dir, "killed", "head -c 10 >/dev/null\nkill -9 $$\n");
  std::vector<Printer> printers = {
      {"a file in a directory that does not exist", dir.file("no/such/dir/prn"), "No such file or directory"},
      {"a full device", "/dev/full", "No space left on device"},
      {"a command that cannot be started", "|" + dir.file("no-such-printer-command"), "No such file or directory"},
      {"a command that ends at once without reading", "|/bin/true", "ended before it read every byte"},
      {"a command that ends at once with a failure", "|/bin/false", "exit status 1"},
      {"a command that takes every byte and fails", "|" + reject, "exit status 3"},
      {"a command killed by a signal", "|" + killed, "ended by signal 9"},
  };
  // The same printers behind the paper: the PDF they get fails the same way.
  for (std::size_t i = 0, n = printers.size(); i < n; ++i) {
    Printer on_paper = printers[i];
    on_paper.prn = "pdf:" + on_paper.prn;
    printers.push_back(on_paper);
  }
  printers.push_back({"paper settings out of range", "pdf:" + dir.file("out.pdf"), "PRN_LINES is not a number from 1 to 255", "0"});
  return printers;
}

testsupport::RunResult run_printer(const TempDir& dir, const std::string& program, std::vector<std::string> args,
                                   const std::string& prn, const std::string& paper_lines = "66") {
  testsupport::RunOptions opt;
  opt.env = {{"VSCREEN_MODE", "headless"}, {"PRN", prn}, {"PRN_LINES", paper_lines}};
  opt.unset_env = {"VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG"};
  opt.cwd = dir.path();
  opt.timeout_ms = 20000;
  return testsupport::run(testsupport::bin(program), args, opt);
}

struct Job {
  const char* program;
  std::vector<std::string> args;
  std::string name, line_end;  // of the message on standard error when the printer failed
};

void lay_out_jobs(const TempDir& small, const TempDir& large) {
  write_file(small.file("doc.txt"), faults::numbered_lines(3));
  write_file(large.file("doc.txt"), faults::numbered_lines(4000));  // far more than a pipe holds
  faults::write_report_files(small, 3);
  faults::write_report_files(large, 5000);
}

const std::vector<Job> kJobs = {
    {"fileprt", {"doc.txt", "/SPAWNED"}, "doc.txt", "\r\n\r\n"},
    {"fileprt", {"doc.txt"}, "doc.txt", "\r\n\r\n"},
    {"treeprt", {"DEMO", "/SPAWNED"}, "DEMO", "\n\n"},
    {"treeprt", {"DEMO"}, "DEMO", "\n\n"},
};

TEST(PrinterFaults, EveryFailureIsReportedAndNeverEndsWithZero) {
  TempDir small, large;
  lay_out_jobs(small, large);
  for (const Job& job : kJobs) {
    for (const TempDir* dir : {&small, &large}) {
      for (const Printer& p : failing_printers(*dir)) {
        SCOPED_TRACE(std::string(job.program) + " " + job.args.back() + (dir == &small ? ", small job, " : ", large job, ") +
                     p.what);
        const auto r = run_printer(*dir, job.program, job.args, p.prn, p.paper_lines);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, kPrinterFailed);
        EXPECT_EQ(r.err, "Can't print " + job.name + ": " + p.prn + ": " + p.why + job.line_end);
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

// The report's headers carry the time of the start, to the second.
std::string without_dates(std::string printed) {
  static const std::regex kStamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  return std::regex_replace(printed, kStamp, "(date)\r\n");
}

// The same jobs on a command that takes everything: exit code 0 (or none of
// its own by hand), nothing on standard error, every byte delivered.
TEST(PrinterFaults, ACommandThatTakesEverythingIsASuccess) {
  TempDir small, large;
  lay_out_jobs(small, large);
  for (const Job& job : kJobs) {
    for (const TempDir* dir : {&small, &large}) {
      SCOPED_TRACE(std::string(job.program) + " " + job.args.back() + (dir == &small ? ", small job" : ", large job"));
      const std::string to_file = dir->file("direct.prn"), piped = dir->file("piped.prn");
      std::remove(to_file.c_str());
      ASSERT_EQ(run_printer(*dir, job.program, job.args, to_file).exit_code, 0);
      const std::string accept = faults::script(*dir, "accept", "cat > '" + piped + "'\n");
      const auto r = run_printer(*dir, job.program, job.args, "|" + accept);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      const std::string got = without_dates(read_file(piped)), direct = without_dates(read_file(to_file));
      EXPECT_TRUE(got == direct) << got.size() << " bytes through the command, " << direct.size() << " to the file";
    }
  }
}

}  // namespace
