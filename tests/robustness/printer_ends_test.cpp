// The end of a print job on printers a person relies on: a command that
// reads slowly gets every byte, a command's own messages reach the program's
// standard output and error, a PDF is whole and in place when the program's
// exit status is in (whatever ends it), a killed paper leaves no half-made
// file, and the paper's command takes the ending signals as any program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

testsupport::RunResult fileprt(const TempDir& dir, const std::string& prn, const std::string& file = "doc.txt") {
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.unset_env = {"VSCREEN_STATE", "VSCREEN_TRACE", "VSCREEN_SCRIPT", "VSCREEN_DUMP", "VSCREEN_PNG"};
  o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", prn}};
  o.timeout_ms = 60000;
  return testsupport::run(testsupport::bin("fileprt"), {file, "/SPAWNED"}, o);
}

std::map<std::string, std::string> headless_env(const std::string& prn) {
  return {{"VSCREEN_MODE", "headless"}, {"PRN", prn}};
}

// The first child of `pid` (the paper), waited for up to two seconds; -1 when none came.
pid_t child_of(pid_t pid) {
  const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  for (int i = 0; i < 400; ++i) {
    if (exists(children)) {
      const std::string c = read_file(children);
      if (!c.empty()) return std::stoi(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

bool whole_pdf(const std::string& bytes) {
  return bytes.starts_with("%PDF-") && bytes.find("%%EOF", bytes.size() > 16 ? bytes.size() - 16 : 0) != std::string::npos;
}

// Names in `dir` that start with `prefix` and go on: a new file's leftovers.
std::vector<std::string> leftovers(const TempDir& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& name : faults::entries(dir.path()))
    if (name.size() > prefix.size() && name.starts_with(prefix)) found.push_back(name);
  return found;
}

// A command reading 10 000 bytes a second gets the whole job, though its
// pipe still holds more than five seconds of it when the job has ended.
TEST(PrinterEnds, ASlowCommandGetsEveryByte) {
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(2800));  // about 73 kB printed
  ASSERT_EQ(fileprt(dir, dir.file("direct.prn")).exit_code, 0);
  const std::string slow = faults::script(
      dir, "slowlp",
      "while :; do\n"
      "  n=$(dd bs=1000 count=1 iflag=fullblock status=none | tee -a '" + dir.file("slow.prn") + "' | wc -c)\n"
      "  [ \"$n\" -eq 0 ] && exit 0\n"
      "  sleep 0.1\n"
      "done\n");
  const auto r = fileprt(dir, "|" + slow);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  const std::string direct = read_file(dir.file("direct.prn"));
  ASSERT_GT(direct.size(), 64u * 1024);  // the pipe is full when the job ends
  EXPECT_TRUE(read_file(dir.file("slow.prn")) == direct) << read_file(dir.file("slow.prn")).size() << " of " << direct.size();
}

// What a printer command writes on its standard output and error reaches the
// program's own, before the program's message of the failure.
TEST(PrinterEnds, ACommandsMessagesReachThePerson) {
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(3));
  struct Case {
    const char* what;
    std::string body;  // of the lp stand-in
    std::string out, err;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"refused", "cat >/dev/null\necho 'lp: No default destination' >&2\nexit 1\n", "",
       "lp: No default destination\nCan't print doc.txt: |LP: exit status 1\r\n\r\n", 12},
      {"taken", "cat >/dev/null\necho 'request id is laser-7 (1 file(s))'\n", "request id is laser-7 (1 file(s))\n", "", 0},
      {"both", "cat >/dev/null\necho out; echo err >&2; echo out2\n", "out\nout2\n", "err\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lp = faults::script(dir, "lp", c.body);
    for (const std::string& prn : {"|" + lp, "pdf:|" + lp}) {
      SCOPED_TRACE(prn);
      const auto r = fileprt(dir, prn);
      std::string err = c.err;
      if (const auto at = err.find("|LP"); at != std::string::npos) err.replace(at, 3, prn);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(r.exit_code, c.exit_code);
    }
  }
}

// SIGTERM at random moments of a job into a PDF: once the exit status is in,
// the PDF is there and whole, or, when the job never began, nothing is; no
// half-made file is left either way.
TEST(PrinterEnds, ThePdfIsInPlaceWhenTheExitStatusIs) {
  TempDir dir;
  write_file(dir.file("big.txt"), faults::numbered_lines(20000));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(fileprt(dir, "pdf:" + dir.file("whole.pdf"), "big.txt").exit_code, 0);
  const auto job_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment_ms(0, job_ms + job_ms / 4);
  for (int run = 0; run < 20; ++run) {
    const long at_ms = moment_ms(random);
    SCOPED_TRACE("SIGTERM after " + std::to_string(at_ms) + " ms of a job of " + std::to_string(job_ms) + " ms");
    std::filesystem::remove(dir.file("big.pdf"));
    faults::Background job(testsupport::bin("fileprt"), {"big.txt", "/SPAWNED"}, headless_env("pdf:big.pdf"), dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(at_ms));
    job.signal(SIGTERM);
    const auto status = job.wait(20000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM) << *status;
    if (exists(dir.file("big.pdf"))) {
      EXPECT_TRUE(whole_pdf(read_file(dir.file("big.pdf"))));
    } else {
      EXPECT_NE(*status, 0);
    }
    EXPECT_EQ(leftovers(dir, "big.pdf"), std::vector<std::string>{});
  }
}

// A paper killed in the middle of the job: the job fails with the paper's
// end, the old PDF stays as it was, and its half-made successor is removed.
TEST(PrinterEnds, AKilledPaperLeavesNoHalfMadeFile) {
  TempDir dir;
  write_file(dir.file("big.txt"), faults::numbered_lines(200000));
  write_file(dir.file("out.pdf"), "the old document");
  faults::Background job(testsupport::bin("fileprt"), {"big.txt", "/SPAWNED"}, headless_env("pdf:out.pdf"), dir.path());
  const pid_t paper = child_of(job.pid());
  ASSERT_GT(paper, 0);
  ASSERT_EQ(leftovers(dir, "out.pdf").size(), 1u) << "the paper's new file";
  ::kill(paper, SIGKILL);
  EXPECT_EQ(job.wait(60000), std::optional<int>(12));
  EXPECT_EQ(read_file(dir.file("out.pdf")), "the old document");
  EXPECT_EQ(leftovers(dir, "out.pdf"), std::vector<std::string>{});
}

// The paper goes on through the ending signals; its command does not: it
// starts with their default actions, and ends with the job.
TEST(PrinterEnds, ThePapersCommandEndsWithTheJob) {
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(3));
  const std::string stuck = faults::script(
      dir, "stuck", "grep SigIgn /proc/$$/status > '" + dir.file("ignored") + "'\necho $$ > '" + dir.file("pid") +
                        "'\nexec sleep 1000\n");
  faults::Background job(testsupport::bin("fileprt"), {"doc.txt", "/SPAWNED"}, headless_env("pdf:|" + stuck), dir.path());
  for (int i = 0; i < 400 && !exists(dir.file("pid")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(exists(dir.file("pid")));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const unsigned long ignored = std::stoul(read_file(dir.file("ignored")).substr(7), nullptr, 16);
  for (const int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) EXPECT_EQ(ignored & (1ul << (sig - 1)), 0u) << sig;
  job.signal(SIGTERM);
  EXPECT_EQ(job.wait(20000), std::optional<int>(128 + SIGTERM));
  const pid_t command = std::stoi(read_file(dir.file("pid")));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !faults::runs(command);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone) << "the paper's command outlived the job";
  if (!gone) ::kill(command, SIGKILL);
}

}  // namespace
