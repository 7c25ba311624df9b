// A tmux pane for tests of the terminal frontend on the real path: a
// program in a pane of a fixed size, keys and mouse sequences sent in, the
// screen read back with capture-pane, the pane's modes read after the
// program has ended. Each pane has a tmux server of its own on a private
// socket, killed with it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace tmuxtest {


using testsupport::run;
using testsupport::RunOptions;

inline std::string find_tmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Single quotes for sh.
inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Settings of the test's environment that must not reach the pane.
inline constexpr const char* kUnset[] = {"TMUX", "VSCREEN_STATE", "VSCREEN_MODE", "VSCREEN_SCRIPT", "VSCREEN_DUMP",
                                  "VSCREEN_TRACE", "VSCREEN_PNG", "VSCREEN_ROWS"};

class Pane {
 public:
  // Runs `command` (a shell command line) in a new pane of cols x rows.
  Pane(const std::string& tmux, const std::string& command, int cols = 80, int rows = 25)
      : tmux_(tmux), socket_("qx-terminal-" + std::to_string(::getpid()) + "-" + std::to_string(next_id_++)) {
    // remain-on-exit keeps the pane, and its modes, after the program ends.
    // (window-size, which lets resize-window change a detached pane, must
    // wait for the session: the server gives up when it comes first.)
    start_server({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";", "set-option", "-g",
                  "default-terminal", "tmux-256color", ";", "new-session", "-d", "-x", std::to_string(cols), "-y",
                  std::to_string(rows), "-s", "t", command, ";", "set-option", "-g", "window-size", "manual"});
  }
  ~Pane() { call({"kill-server"}); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  static RunOptions options() {
    RunOptions opt;
    opt.env["LC_ALL"] = "C.UTF-8";
    opt.unset_env.assign(std::begin(kUnset), std::end(kUnset));
    opt.timeout_ms = 10000;
    return opt;
  }

  // The call that starts the server runs with no descriptor of this test
  // open: the server lives on and would hold a pipe open.
  void start_server(std::vector<std::string> args) const {
    args.insert(args.begin(), {tmux_, "-u", "-L", socket_, "-f", "/dev/null"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::close_range(3, ~0U, 0);
      // The pane starts as under a terminal emulator, with the default
      // actions (whatever this test runner inherited: CI may ignore some).
      for (const int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) ::signal(sig, SIG_DFL);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      for (const char* name : kUnset) ::unsetenv(name);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  }

  std::string call(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-u", "-L", socket_, "-f", "/dev/null"});
    return run(tmux_, args, options()).out;
  }

  std::string screen() const { return call({"capture-pane", "-p", "-t", "t"}); }
  std::string screen_with_attributes() const { return call({"capture-pane", "-p", "-e", "-t", "t"}); }
  std::string display(const std::string& format) const {
    std::string s = call({"display-message", "-p", "-t", "t", format});
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The pane's mouse reporting and alternate screen: "0 0" when off.
  std::string modes() const { return display("#{mouse_any_flag} #{alternate_on}"); }
  bool dead() const { return display("#{pane_dead}") == "1"; }
  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), names.begin(), names.end());
    call(args);
  }
  void bytes(const std::string& raw) const { call({"send-keys", "-t", "t", "-l", raw}); }

  // Polls until `ok` holds (or 10 seconds pass).
  bool wait(const std::function<bool()>& ok) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (ok()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ok();
  }
  bool shows(const std::string& text) const {
    return wait([&] { return screen().find(text) != std::string::npos; });
  }
  bool ends() const {
    return wait([&] { return dead(); });
  }

 private:
  static inline std::atomic<int> next_id_{0};
  std::string tmux_;
  std::string socket_;
};

class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = find_tmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  }
  // `program` with `args` (already quoted for sh) in a shell that records
  // the terminal's modes before and after it, and its exit code; in `cwd`
  // when one is given.
  std::string command(const std::string& program, const std::string& args = "", const std::string& cwd = "") const {
    return (cwd.empty() ? "" : "cd " + shell_quoted(cwd) + " && ") + "stty -g > " + shell_quoted(dir_.file("before")) +
           "; " + shell_quoted(program) + " " + args + "; echo $? > " + shell_quoted(dir_.file("rc")) +
           "; stty -g > " + shell_quoted(dir_.file("after"));
  }
  std::string exit_code() const {
    std::string s = testsupport::read_file(dir_.file("rc"));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void expect_terminal_as_found(const Pane& pane) const {
    ASSERT_TRUE(pane.wait([&] { return testsupport::exists(dir_.file("after")); }));
    EXPECT_EQ(pane.modes(), "0 0") << "mouse reporting and alternate screen must be off";
    EXPECT_EQ(testsupport::read_file(dir_.file("before")), testsupport::read_file(dir_.file("after")))
        << "the terminal's modes (raw input) must be as they were";
  }

  std::string tmux_;
  testsupport::TempDir dir_;
};

}  // namespace tmuxtest
