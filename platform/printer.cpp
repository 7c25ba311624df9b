// The printer stand-in: a file that pages pile up in, or a command that the
// bytes are piped into.
#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "screen/resident.h"

extern char** environ;

namespace dos {
namespace {

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

class DevicePrinter final : public Printer {
 public:
  DevicePrinter() {
    const char* setting = std::getenv("PRN");
    std::string dest = setting ? setting : (on_path("lp") ? "|lp" : "PRN");
    if (!dest.empty() && dest[0] == '|') {
      start_command(dest.substr(1));
    } else {
      open_file(dest);
    }
    if (fd_ < 0) failed_ = true;
    buffer_.reserve(kBufferSize);
  }

  ~DevicePrinter() override { close(); }

  void putc(char c) override {
    screen::note_activity();
    buffer_.push_back(c);
    if (buffer_.size() >= kBufferSize) flush();
  }

  void write(std::string_view bytes) override {
    screen::note_activity();
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) flush();
  }

  void flush() override {
    std::string_view rest = buffer_;
    while (fd_ >= 0 && !rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN && (!command_started_ || command_running())) {
        wait_a_little(fd_, POLLOUT);
      } else {
        // A printer that takes nothing more is switched off for the rest of
        // the run; the job goes on as it did on DOS.
        switch_off();
      }
    }
    buffer_.clear();
  }

  bool ok() const noexcept override { return !failed_; }

  bool close() override {
    if (closed_) return ok();
    flush();
    closed_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The end of its input: a command that prints finishes now.
    while (command_running()) wait_a_little(-1, 0);
    if (unread_ >= 0) {
      int left = 0;
      if (::ioctl(unread_, FIONREAD, &left) == 0 && left > 0) failed_ = true;  // it ended before it read it all
      ::close(unread_);
      unread_ = -1;
    }
    if (command_started_ && !(WIFEXITED(child_status_) && WEXITSTATUS(child_status_) == 0)) failed_ = true;
    return ok();
  }

 private:
  static constexpr std::size_t kBufferSize = 512;
  static constexpr int kWaitMs = 20;  // between looks at a command and at the terminal

  // A slow printer is waited for, in steps that read the terminal: waiting
  // in the host, the program would not see a Ctrl-C typed meanwhile.
  static void wait_a_little(int fd, short events) {
    pollfd p{fd, events, 0};
    ::poll(&p, fd < 0 ? 0 : 1, kWaitMs);
    screen::read_terminal_while_waiting();
  }

  // Writes do not block (see wait_a_little). A FIFO that nobody reads yet is
  // waited for, as the host's own open would.
  void open_file(const std::string& path) {
    for (;;) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
      if (fd_ >= 0 || errno != ENXIO) return;
      wait_a_little(-1, 0);
    }
  }

  void switch_off() {
    failed_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // While the command runs a full pipe is only a slow printer; once it has
  // ended (found without waiting) nothing will read the pipe again.
  bool command_running() {
    if (child_ <= 0) return false;
    const pid_t r = ::waitpid(child_, &child_status_, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return true;
    child_ = -1;
    return false;
  }

  // The bytes go into a pipe the command reads as its standard input. This
  // end keeps a reader of its own on the pipe, so that what the command left
  // unread can be counted when it ends: a command that ends at once would
  // otherwise swallow a short job unseen. Writes do not block, so a command
  // that ended is noticed instead of waited for.
  void start_command(const std::string& command_line) {
    std::vector<std::string> words;
    std::stringstream in(command_line);
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    const int rc = posix_spawnp(&child_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      child_ = -1;
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    command_started_ = true;
    unread_ = fds[0];
    fd_ = fds[1];
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  int fd_ = -1;
  int unread_ = -1;  // the pipe's read end, kept to count what the command left
  pid_t child_ = -1;
  bool command_started_ = false;
  int child_status_ = 0;
  bool failed_ = false;
  bool closed_ = false;
  std::string buffer_;
};

}  // namespace

Printer& Printer::device() {
  static DevicePrinter printer;
  return printer;
}

}  // namespace dos
