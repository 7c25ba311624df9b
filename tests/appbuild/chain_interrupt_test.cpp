// An interrupt of appbuild while a step runs reaches the whole step, as a
// terminal's reaches its foreground job: here lvlorder is a shell script
// around a long sleep, and the sleep (the step's child) ends at once.
// SIGINT and SIGQUIT leave appbuild itself going (as system(3) ignores
// them), so the step fails with the error window; SIGTERM and SIGHUP end
// appbuild as well.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/appbuild/chain_support.h"
#include "tests/support/run.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

// The first child of `pid`, 0 while it has none.
pid_t child_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  in >> child;
  return child;
}

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  return std::stoi(all.substr(close + 4));  // ") S <ppid>"
}

// Gone, or a zombie nobody has reaped yet: it runs no more.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  return close == std::string::npos || all[close + 2] == 'Z' || all[close + 2] == 'X';
}

TEST(ChainInterrupt, ASignalToAppbuildEndsTheStepsGrandchildAtOnce) {
  // SIGQUIT's default action dumps core; none is wanted here.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  struct Case {
    int sig;
    int exit_code;  // appbuild's
    bool error_window;
  };
  const std::vector<Case> cases = {
      {SIGINT, 128 + SIGINT, true},
      {SIGQUIT, 128 + SIGQUIT, true},
      {SIGTERM, 128 + SIGTERM, false},
      {SIGHUP, 128 + SIGHUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    TempDir programs, work;
    chaintest::lay_out(programs);
    const std::string lvlorder = programs.file("lvlorder");
    ::unlink(lvlorder.c_str());
    testsupport::write_file(lvlorder, "#!/bin/sh\necho $$ > " + work.file("shell") + "\nsleep 30\necho not interrupted >&2\n");
    ::chmod(lvlorder.c_str(), 0755);
    testsupport::write_file(work.file("script"), "key 27 1\n");
    testsupport::RunOptions opt;
    opt.cwd = work.path();
    opt.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", work.file("script")}, {"VSCREEN_DUMP", work.file("dump")}};
    testsupport::RunResult r;
    std::thread chain([&] { r = testsupport::run(programs.file("appbuild"), {"DEMO"}, opt); });

    pid_t shell = 0, sleeper = 0;
    for (auto give_up = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < give_up && !sleeper;) {
      std::this_thread::sleep_for(5ms);
      if (!shell) {
        std::ifstream in(work.file("shell"));
        in >> shell;
      }
      if (shell) sleeper = child_of(shell);
    }
    ASSERT_NE(sleeper, 0) << "the step never started its sleep";
    const pid_t appbuild = parent_of(shell);
    ASSERT_EQ(::kill(appbuild, c.sig), 0);
    const auto sent = std::chrono::steady_clock::now();
    while (!ended(sleeper) && std::chrono::steady_clock::now() - sent < 500ms) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ended(sleeper)) << "the sleep outlived the interrupt by half a second";
    if (!ended(sleeper)) ::kill(sleeper, SIGKILL);
    chain.join();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::string dump = testsupport::read_file(work.file("dump"));
    EXPECT_EQ(dump.find("Error has occurred") != std::string::npos, c.error_window) << dump;
    EXPECT_FALSE(testsupport::exists(work.file("DEMO.qxz")));
  }
}

}  // namespace
