// The keyboard protocol, with this test as the terminal (tmux does not speak
// it): the program asks, the terminal answers, the program pushes its flags,
// Alt pressed and released alone reaches the program as shift state 8, and
// the flags are popped when the program ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/run.h"

namespace {

class FakeTerminal {
 public:
  // The probe on a terminal of 80 x 25 whose other end is this object.
  explicit FakeTerminal(const std::string& dump) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("VSCREEN_DUMP", dump.c_str(), 1);
      for (const char* name : {"VSCREEN_STATE", "VSCREEN_MODE", "VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_ROWS"}) {
        ::unsetenv(name);
      }
      ::execl(TERMINAL_PROBE, TERMINAL_PROBE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~FakeTerminal() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  void type(const std::string& bytes) const { (void)!::write(master_, bytes.data(), bytes.size()); }

  // Reads what the program writes until `what` has come after `from`
  // (5 seconds at most); returns where it starts, or npos.
  std::size_t wait_for(const std::string& what, std::size_t from = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const auto at = output_.find(what, from);
      if (at != std::string::npos) return at;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !read_some(static_cast<int>(left))) return std::string::npos;
    }
  }

  // Waits for the program's end (reading its output meanwhile); its status.
  int wait_exit() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      read_some(20);
    }
    exited_ = true;
    while (read_some(0)) {
    }
    return status;
  }

  const std::string& output() const { return output_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string output_;
};

TEST(KittyKeyboard, AltAloneReachesTheProgramAndTheFlagsArePoppedAtTheEnd) {
  testsupport::TempDir dir;
  const std::string dump = dir.file("dump");
  FakeTerminal term(dump);
  ASSERT_TRUE(term.started());
  const auto query = term.wait_for("\x1b[?u");
  ASSERT_NE(query, std::string::npos) << "the program asks whether the terminal speaks the protocol";
  term.wait_for("Terminal probe");
  term.type("\x1b[?0u");  // it does, with no flags set
  const auto push = term.wait_for("\x1b[>11u", query);
  ASSERT_NE(push, std::string::npos) << "the program pushes its flags once answered";

  // Left Alt down, then up (event type 3): Alt alone.
  const std::size_t seen = term.output().size();
  term.type("\x1b[57443;3u\x1b[57443;1:3u");
  // The probe draws only what changed: output from here on is the shift
  // state and the count of Alt taps (a key typed at once could be read first).
  ASSERT_NE(term.wait_for("\x1b[", seen), std::string::npos);
  // Keys come as sequences too: q ends the probe.
  term.type("\x1b[113u");
  const int status = term.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string& out = term.output();
  const auto pop = out.find("\x1b[<u", push);
  ASSERT_NE(pop, std::string::npos) << "the flags are popped";
  EXPECT_LT(pop, out.rfind("\x1b[?1049l")) << "before the main screen comes back";
  const std::string screen = testsupport::read_file(dump);
  EXPECT_NE(screen.find("alt taps: 1 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("key:      1071"), std::string::npos) << screen;
}

TEST(KittyKeyboard, ATerminalThatDoesNotAnswerGetsNothingPushedOrPopped) {
  testsupport::TempDir dir;
  FakeTerminal term(dir.file("dump"));
  ASSERT_TRUE(term.started());
  ASSERT_NE(term.wait_for("Terminal probe"), std::string::npos);
  const std::size_t seen = term.output().size();
  term.type("\x1b[21~");  // F10, the fallback for Alt alone
  ASSERT_NE(term.wait_for("\x1b[", seen), std::string::npos);
  term.type("q");
  const int status = term.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(term.output().find("\x1b[>"), std::string::npos);
  EXPECT_EQ(term.output().find("\x1b[<u"), std::string::npos);
  EXPECT_NE(testsupport::read_file(dir.file("dump")).find("alt taps: 1 "), std::string::npos);
}

}  // namespace
