// The printer keeps what a flush hands it and passes it on in large writes.
// What the program flushed must reach the destination all the same: when it
// stops flushing and idles, when it ends, and when SIGINT or SIGTERM ends it
// in the middle of a job, the destination then holding a whole prefix of
// what was printed, up to a flush. Built programs, killed for real.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/fileprt/pages.h"
#include "tests/support/run.h"

namespace {

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// A program started with its standard output on a pipe, so that the test
// can wait for what it says before it signals it.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env, const std::string& cwd = "") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      ::unsetenv("VSCREEN_STATE");
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard output until `word` has come; false when it ends first.
  bool wait_for_output(const std::string& word) {
    std::string seen;
    char buf[256];
    while (seen.find(word) == std::string::npos) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  bool running() {
    if (waited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    waited_ = true;
    status_ = status;
    return false;
  }
  int wait() {
    if (!waited_) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      waited_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

// Waits (generously: this is no measure of speed) until `done` holds.
template <typename Done>
bool eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string flood_lines(long first, long count) {
  std::string s;
  char line[32];
  for (long n = first; n < first + count; ++n) {
    std::snprintf(line, sizeof line, "line %07ld\r\n", n);
    s += line;
  }
  return s;
}

constexpr std::size_t kFloodLine = 14;

// The printed bytes are lines 1 to M, whole, with M at least `at_least`.
void expect_whole_lines(const std::string& printed, long at_least) {
  ASSERT_EQ(printed.size() % kFloodLine, 0u) << "a line was cut: " << printed.size() << " bytes";
  const long lines = static_cast<long>(printed.size() / kFloodLine);
  EXPECT_GE(lines, at_least);
  EXPECT_TRUE(printed == flood_lines(1, lines)) << "not lines 1 to " << lines << " in turn";
}

bool killed_by(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

TEST(PrinterFlush, WhatWasFlushedBeforeASignalIsAllThere) {
  for (const int sig : {SIGTERM, SIGINT, SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    Child flood(testsupport::bin("printer_flood"), {"run", "20000"}, {{"PRN", dir.file("prn")}});
    ASSERT_TRUE(flood.wait_for_output("ready"));
    flood.signal(sig);
    EXPECT_TRUE(killed_by(flood.wait(), sig)) << "the signal takes its course once the bytes are out";
    expect_whole_lines(read_file(dir.file("prn")), 20000);
  }
}

// A printer command that takes nothing for a while: the program is inside a
// write to it when the signal comes, finishes that, passes on the rest and
// only then ends.
TEST(PrinterFlush, ASignalDuringAWriteWaitsForIt) {
  TempDir dir;
  write_file(dir.file("slow"), "#!/bin/sh\nsleep 1\ncat >\"$1\"\ntouch \"$1.done\"\n");
  ::chmod(dir.file("slow").c_str(), 0755);
  Child flood(testsupport::bin("printer_flood"), {"run", "1000"},
              {{"PRN", "|" + dir.file("slow") + " " + dir.file("prn")}});
  ASSERT_TRUE(flood.wait_for_output("ready"));
  // Time to fill the pipe and block in a write; the outcome is the same if
  // the signal comes sooner.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  flood.signal(SIGTERM);
  EXPECT_TRUE(killed_by(flood.wait(), SIGTERM));
  ASSERT_TRUE(eventually([&] { return exists(dir.file("prn.done")); }));
  expect_whole_lines(read_file(dir.file("prn")), 1000);
}

TEST(PrinterFlush, AnIdleProgramsFlushedBytesGoOutWithoutAnEnd) {
  TempDir dir;
  Child flood(testsupport::bin("printer_flood"), {"idle", "3"}, {{"PRN", dir.file("prn")}});
  ASSERT_TRUE(flood.wait_for_output("ready"));
  EXPECT_TRUE(eventually([&] { return exists(dir.file("prn")) && read_file(dir.file("prn")) == flood_lines(1, 3); }));
  EXPECT_TRUE(flood.running());
  flood.signal(SIGINT);
  EXPECT_TRUE(killed_by(flood.wait(), SIGINT));
  EXPECT_EQ(read_file(dir.file("prn")), flood_lines(1, 3));  // nothing twice
}

TEST(PrinterFlush, AtTheEndEverythingGoesOutFlushedOrNot) {
  TempDir dir;
  testsupport::RunOptions o;
  o.env["PRN"] = dir.file("prn");
  const auto r = testsupport::run(testsupport::bin("printer_flood"), {"exit", "5000"}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir.file("prn")), flood_lines(1, 10000));
}

// A program started in this one's place gets a fresh printer: what this one
// had flushed goes out before it is replaced.
TEST(PrinterFlush, BeforeAnOverlayStartTheFlushedBytesGoOut) {
  TempDir dir;
  testsupport::RunOptions o;
  o.env["PRN"] = dir.file("prn");
  const auto r = testsupport::run(testsupport::bin("printer_flood"), {"overlay", "3"}, o);
  EXPECT_EQ(r.exit_code, 0);  // /bin/true's
  EXPECT_EQ(read_file(dir.file("prn")), flood_lines(1, 3));
}

// fileprt reading a pipe that stops delivering: what it printed and flushed
// (each line up to its line end) reaches the file while it waits, and a
// SIGINT then ends it with the file as it was.
TEST(PrinterFlush, FileprtWaitingForInputHasItsLinesOut) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("listing.txt").c_str(), 0600), 0);
  Child fileprt(testsupport::bin("fileprt"), {"listing.txt"},
                {{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("out.prn")}}, dir.path());
  const int feed = ::open(dir.file("listing.txt").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const std::string text = "alpha\nbeta\ngamma\n";
  ASSERT_EQ(::write(feed, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  const std::string flushed = "Page 1   File Name: listing.txt\r\n\r\nalpha\r\nbeta\r\ngamma";
  EXPECT_TRUE(eventually([&] { return exists(dir.file("out.prn")) && read_file(dir.file("out.prn")) == flushed; }));
  EXPECT_TRUE(fileprt.running());
  fileprt.signal(SIGINT);
  EXPECT_TRUE(killed_by(fileprt.wait(), SIGINT));
  EXPECT_EQ(read_file(dir.file("out.prn")), flushed);
  ::close(feed);
}

// fileprt in the middle of a long listing, fed as fast as it prints: after
// SIGTERM the file is the start of the pages it was printing, cut at a flush
// (after a page header, or before the line end of a text line).
TEST(PrinterFlush, FileprtEndedMidJobLeavesAWholePrefix) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("listing.txt").c_str(), 0600), 0);
  Child fileprt(testsupport::bin("fileprt"), {"listing.txt"},
                {{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("out.prn")}}, dir.path());
  const int feed = ::open(dir.file("listing.txt").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);  // the feed outlives its reader
  std::atomic<bool> stop{false};
  std::atomic<long> fed{0};
  std::thread feeder([&] {
    for (long n = 1; !stop; ++n) {
      const std::string line = "line " + std::to_string(n) + "\n";
      if (::write(feed, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      fed = n;
    }
  });
  const bool grew = eventually([&] {
    struct stat st {};
    return ::stat(dir.file("out.prn").c_str(), &st) == 0 && st.st_size > 300'000;
  });
  fileprt.signal(SIGTERM);
  const int status = fileprt.wait();
  stop = true;
  feeder.join();
  ::close(feed);
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(grew);
  EXPECT_TRUE(killed_by(status, SIGTERM));

  // Every line fed, in pages of 57.
  std::string pages;
  const long lines = fed;
  for (long first = 1, number = 1; first <= lines; first += 57, ++number) {
    pages += fileprt_test::page(static_cast<int>(number), "listing.txt",
                                fileprt_test::numbered(static_cast<int>(first),
                                                       static_cast<int>(std::min<long>(57, lines - first + 1))));
  }
  const std::string printed = read_file(dir.file("out.prn"));
  ASSERT_LE(printed.size(), pages.size());
  EXPECT_TRUE(pages.compare(0, printed.size(), printed) == 0) << "not the start of the pages";
  const bool before_line_end = pages.compare(printed.size(), 2, "\r\n") == 0;
  const bool after_header = printed.size() >= 4 && printed.compare(printed.size() - 4, 4, "\r\n\r\n") == 0 &&
                            printed.rfind("File Name: listing.txt\r\n\r\n") == printed.size() - 26;
  EXPECT_TRUE(before_line_end || after_header) << "cut at byte " << printed.size() << ", not at a flush";
}

}  // namespace
