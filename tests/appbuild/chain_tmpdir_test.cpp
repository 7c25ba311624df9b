// With TMPDIR set, the resident screen's block lies in that directory but
// has no name there: a chain killed at any early moment, by TERM, HUP or
// KILL, leaves nothing in TMPDIR.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/appbuild/chain_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::TempDir;

// Leaves out just "." and "..", so a hidden dot-file left in the directory would be listed too.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

TEST(ChainTmpdir, KilledEarlyAChainLeavesNothingInTmpdir) {
  TempDir programs, work, tmp;
  chaintest::lay_out(programs);
  testsupport::write_file(work.file("script"), "key 27 1\n");
  const std::string appbuild = programs.file("appbuild");
  std::mt19937 random(26029);  // the same moments every run
  // The delay counts from the fork in the parent, so a short one can strike before the child has
  // even reached its exec, and a longer one somewhere in the chain's start.
  std::uniform_int_distribution<int> delay_us(0, 6000);
  const int signals[] = {SIGTERM, SIGHUP, SIGKILL};
  // Three signals taken in turn over 36 runs give each one twelve moments. The directories are
  // shared by all runs, so anything left in TMPDIR by one run also fails the runs after it.
  for (int run = 0; run < 36; ++run) {
    const int sig = signals[run % 3];
    const int after_us = delay_us(random);
    SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(after_us) + " us");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves by exec or _exit only, so it can't run on into the test framework's own
    // code as a second copy of the test.
    if (pid == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (::chdir(work.path().c_str()) != 0) ::_exit(127);
      ::setenv("TMPDIR", tmp.path().c_str(), 1);
      ::setenv("VSCREEN_MODE", "headless", 1);
      ::setenv("VSCREEN_SCRIPT", work.file("script").c_str(), 1);
      ::execl(appbuild.c_str(), appbuild.c_str(), "DEMO", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The group is signalled first, to reach the steps as well as appbuild. The second kill covers
    // a child that has not yet made its group, when -pid names no group at all.
    std::this_thread::sleep_for(std::chrono::microseconds(after_us));
    ::kill(-pid, sig);
    ::kill(pid, sig);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
  }
}

}  // namespace
