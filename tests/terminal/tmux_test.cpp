// The terminal frontend on the real path: a program in a tmux pane of
// 80 x 25, keys and mouse sequences sent in, the screen read back with
// capture-pane, the pane's modes read after the program has ended. Each test
// has a tmux server of its own on a private socket, killed at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::run;
using testsupport::RunOptions;

std::string find_tmux() {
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
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Settings of the test's environment that must not reach the pane.
constexpr const char* kUnset[] = {"TMUX", "VSCREEN_STATE", "VSCREEN_MODE", "VSCREEN_SCRIPT", "VSCREEN_DUMP",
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
  // The probe in a shell that records the terminal's modes before and after
  // it, and its exit code.
  std::string probe_command(const std::string& args = "") const {
    return "stty -g > " + shell_quoted(dir_.file("before")) + "; " + shell_quoted(TERMINAL_PROBE) + " " + args +
           "; echo $? > " + shell_quoted(dir_.file("rc")) + "; stty -g > " + shell_quoted(dir_.file("after"));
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

TEST_F(TerminalInTmux, ShowsTheScreenAndTakesKeysAndClicks) {
  Pane pane(tmux_, probe_command());
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  EXPECT_TRUE(pane.shows(" Escape")) << pane.screen();
  EXPECT_EQ(pane.modes(), "1 1");

  pane.keys({"a"});
  EXPECT_TRUE(pane.shows("key:      1e61")) << pane.screen();
  pane.keys({"Up"});
  EXPECT_TRUE(pane.shows("key:      4800")) << pane.screen();
  pane.keys({"F5"});
  EXPECT_TRUE(pane.shows("key:      3f00")) << pane.screen();
  pane.keys({"Escape"});
  EXPECT_TRUE(pane.shows("key:      011b")) << pane.screen();
  // F10 stands in for Alt pressed and released alone.
  pane.keys({"F10"});
  EXPECT_TRUE(pane.shows("alt taps: 1")) << pane.screen();

  // "Target" is at row 8, columns 2-7; a click on its cell 3 (1-based 4, 9)
  // lands at that cell's pixel centre, pressed and released in one send.
  pane.bytes("\x1b[<0;4;9M\x1b[<0;4;9m");
  EXPECT_TRUE(pane.shows("clicked 1")) << pane.screen();
  EXPECT_TRUE(pane.shows("mouse:    28 68 0")) << pane.screen();
  // The legacy encoding (bytes offset by 32; a release names no button).
  pane.bytes("\x1b[M $)\x1b[M#$)");
  EXPECT_TRUE(pane.shows("clicked 2")) << pane.screen();

  pane.keys({"h"});
  EXPECT_TRUE(pane.wait([&] { return pane.screen_with_attributes().find("\x1b[7m") != std::string::npos; }))
      << "a highlight is reverse video";

  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "0");
  expect_terminal_as_found(pane);
}

TEST_F(TerminalInTmux, BytesWrittenThroughTheDriverNeverReachTheTerminalRaw) {
  Pane pane(tmux_, probe_command());
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  const std::string title = pane.display("#{pane_title}");
  pane.keys({"e"});
  // ESC is drawn as its glyph; the sequences do nothing.
  EXPECT_TRUE(pane.shows("\u2190]2;HIJACKED\u2022\u2190[?1049l\u2190[?1000l\u2190[2Jend")) << pane.screen();
  EXPECT_TRUE(pane.shows("Terminal probe")) << "the screen was not cleared";
  EXPECT_EQ(pane.display("#{pane_title}"), title);
  EXPECT_EQ(pane.modes(), "1 1");
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  expect_terminal_as_found(pane);
}

// A spawned program draws over its caller's screen and leaves the terminal
// to it; one started in the caller's place carries on over what is there.
// Only the first program enters and leaves the alternate screen, and no
// program clears the screen.
TEST_F(TerminalInTmux, TheScreenStaysAcrossSpawnAndOverlay) {
  Pane pane(tmux_, probe_command());
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  const std::string output = dir_.file("output");
  pane.call({"pipe-pane", "-o", "-t", "t", "cat >> " + shell_quoted(output)});

  pane.keys({"s"});
  ASSERT_TRUE(pane.shows("CHILD DRAWS HERE")) << pane.screen();
  EXPECT_TRUE(pane.shows("Terminal probe")) << "the child draws over its caller's screen";
  pane.keys({"a"});
  EXPECT_TRUE(pane.shows("key:      1e61")) << "the child reads the keys";
  pane.keys({"x"});
  ASSERT_TRUE(pane.shows("returned 7")) << pane.screen();
  EXPECT_TRUE(pane.shows("CHILD DRAWS HERE")) << "the caller carries on over what is there";
  EXPECT_EQ(pane.modes(), "1 1") << "the child left the terminal to its caller";

  pane.keys({"o"});
  ASSERT_TRUE(pane.shows("SUCCESSOR CARRIES ON")) << pane.screen();
  EXPECT_TRUE(pane.shows("returned 7"));
  pane.keys({"b"});
  EXPECT_TRUE(pane.shows("key:      3062")) << "the successor reads the keys";
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "0");
  expect_terminal_as_found(pane);

  const std::string bytes = testsupport::read_file(output);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
  };
  ASSERT_NE(bytes.find("CHILD DRAWS HERE"), std::string::npos) << "the output was recorded";
  EXPECT_EQ(count("\x1b[?1049h"), 0) << "nobody entered the alternate screen again";
  EXPECT_EQ(count("\x1b[?1049l"), 1) << "only the owner left it, once";
  EXPECT_EQ(count("\x1b[2J") + count("\x1b[J"), 0) << "no blank screen";
}

TEST_F(TerminalInTmux, TheTerminalIsRestoredAfterAFatalSignal) {
  struct Case {
    const char* what;
    std::function<void(const Pane&)> end;
    const char* exit_code;
  };
  const std::vector<Case> cases = {
      {"SIGTERM",
       [](const Pane& p) {
         // The pane runs the shell; the probe is its child.
         const std::string shell = p.display("#{pane_pid}");
         const std::string children = testsupport::read_file("/proc/" + shell + "/task/" + shell + "/children");
         ASSERT_FALSE(children.empty());
         ::kill(std::stoi(children), SIGTERM);
       },
       "143"},
      {"SIGHUP",
       [](const Pane& p) {
         const std::string shell = p.display("#{pane_pid}");
         const std::string children = testsupport::read_file("/proc/" + shell + "/task/" + shell + "/children");
         ASSERT_FALSE(children.empty());
         ::kill(std::stoi(children), SIGHUP);
       },
       "129"},
      // (Under the sanitizers their handler reports the fault and ends with 1.)
      {"a crash signal", [](const Pane& p) { p.keys({"k"}); }, kSanitized ? "1" : "139"},
      {"Ctrl-C", [](const Pane& p) { p.keys({"C-c"}); }, "130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(dir_.file("after").c_str());
    Pane pane(tmux_, probe_command());
    ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
    c.end(pane);
    ASSERT_TRUE(pane.ends());
    EXPECT_EQ(exit_code(), c.exit_code);
    expect_terminal_as_found(pane);
  }
}

// Started by hand with the spawned convention, the program never calls 09h:
// its end gives the terminal back all the same.
TEST_F(TerminalInTmux, AProgramThatEndsWithoutShuttingTheScreenDownRestoresIt) {
  Pane pane(tmux_, probe_command("child"));
  ASSERT_TRUE(pane.shows("CHILD DRAWS HERE")) << pane.screen();
  EXPECT_EQ(pane.modes(), "1 1");
  pane.keys({"x"});
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "7");
  expect_terminal_as_found(pane);
}

TEST_F(TerminalInTmux, ATerminalTooSmallShowsANoticeUntilItIsLargeEnough) {
  Pane pane(tmux_, probe_command(), 60, 20);
  ASSERT_TRUE(pane.shows("needs a terminal of 80 x 25")) << pane.screen();
  EXPECT_TRUE(pane.shows("60 x 20"));
  pane.keys({"a"});  // not taken while nothing can be seen
  pane.call({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  ASSERT_TRUE(pane.shows("Terminal probe")) << pane.screen();
  EXPECT_EQ(pane.screen().find("needs a terminal"), std::string::npos);
  EXPECT_EQ(pane.screen().find("1e61"), std::string::npos);
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  expect_terminal_as_found(pane);
}

}  // namespace
