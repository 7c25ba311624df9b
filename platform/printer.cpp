// The printer stand-in: a file that pages pile up in, or a command that the
// bytes are piped into.
#include "platform/printer.h"

#include <fcntl.h>
#include <spawn.h>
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
      fd_ = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) failed_ = true;
    buffer_.reserve(kBufferSize);
  }

  ~DevicePrinter() override {
    flush();
    if (fd_ >= 0) ::close(fd_);
    if (child_ > 0) {
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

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
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A printer that takes nothing more is switched off for the rest of
        // the run; the job goes on as it did on DOS.
        failed_ = true;
        ::close(fd_);
        fd_ = -1;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
  }

  bool ok() const noexcept override { return !failed_; }

 private:
  static constexpr std::size_t kBufferSize = 512;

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
    // A command that exits early must not kill the program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    const int rc = posix_spawnp(&child_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      child_ = -1;
      ::close(fds[1]);
      return;
    }
    fd_ = fds[1];
  }

  int fd_ = -1;
  pid_t child_ = -1;
  bool failed_ = false;
  std::string buffer_;
};

}  // namespace

Printer& Printer::device() {
  static DevicePrinter printer;
  return printer;
}

}  // namespace dos
