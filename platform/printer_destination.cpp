#include "platform/printer_destination.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "doors/console.h"
#include "doors/signal_hub.h"
#include "doors/spawn.h"
#include "platform/paper_process.h"

namespace dos {
namespace {

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

int set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// A file no name refers to, for a command's messages; -1 when none can be had.
int unnamed_file() {
  if (const int fd = ::memfd_create("printer-messages", MFD_CLOEXEC); fd >= 0) return fd;
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/printer-messages-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Where a printer command's own output goes (its standard output and
// error): files, shown with the program's own messages once the job has
// ended, through the console, which holds them while the screen is up and
// writes them after the hand-back. Written on the terminal straight away
// they would be torn by the next drawing or lost with the alternate screen;
// and a file, unlike a pipe nobody reads, never makes the command wait.
// Where no file can be had, the command writes where the program does.
class CommandMessages {
 public:
  CommandMessages() : fds_{unnamed_file(), unnamed_file()} {}
  ~CommandMessages() {
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  CommandMessages(const CommandMessages&) = delete;
  CommandMessages& operator=(const CommandMessages&) = delete;

  int output() const noexcept { return fds_[0]; }
  int error() const noexcept { return fds_[1]; }

  // Once, after the command ended.
  void show() {
    for (int i = 0; i < 2; ++i) {
      if (fds_[i] < 0) continue;
      std::string chunk(64 * 1024, '\0');
      for (off_t at = 0;;) {
        const ssize_t n = ::pread(fds_[i], chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        doors::console().write_text(i + 1, std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        at += n;
      }
      ::close(fds_[i]);
      fds_[i] = -1;
    }
  }

 private:
  int fds_[2];
};

// A file or device, appended to. A FIFO that nobody reads yet is waited for
// as the host's own open would, in steps that read the terminal.
class FileDestination final : public Destination {
 public:
  explicit FileDestination(std::string path) : path_(std::move(path)) {}

  int open(std::string& error, ReaderRecord&) override {
    for (;;) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
      if (fd >= 0) return fd;
      if (errno != ENXIO) {
        error = std::strerror(errno);
        return -1;
      }
      printer_wait_step();
    }
  }

 private:
  std::string path_;
};

// A command the bytes are piped into as its standard input. The printer
// keeps a reader of its own on the pipe, so that what the command left
// unread can be counted when it ends: a command that ends at once would
// otherwise swallow a short job unseen. (So no write ever fails with EPIPE:
// a command that ended is noticed by the core's waits instead.)
class CommandDestination final : public Destination {
 public:
  explicit CommandDestination(const std::string& command_line) {
    std::stringstream in(command_line);
    for (std::string w; in >> w;) words_.push_back(w);
  }
  ~CommandDestination() override {
    if (unread_ >= 0) ::close(unread_);
  }

  int open(std::string& error, ReaderRecord& reader) override {
    if (words_.empty()) {
      error = "no command";
      return -1;
    }
    std::vector<char*> argv;
    for (auto& w : words_) argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::strerror(errno);
      return -1;
    }
    // Before the start: the command inherits the ignored SIGPIPE too.
    doors::signals::keep_ignored(SIGPIPE);
    doors::SpawnRequest request;
    request.path = argv[0];
    request.argv = argv.data();
    request.search_path = true;
    request.input = fds[0];
    request.output = messages_.output();
    request.error = messages_.error();
    const pid_t child = doors::spawn(request);
    if (child < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      error = std::strerror(-child);
      return -1;
    }
    reader.pid.store(child, std::memory_order_relaxed);
    unread_ = fds[0];
    return set_nonblocking(fds[1]);
  }

  std::optional<std::size_t> untaken() const override {
    int left = 0;
    if (::ioctl(unread_, FIONREAD, &left) != 0 || left < 0) return std::nullopt;
    return static_cast<std::size_t>(left);
  }

  Verdict end(int status) override {
    messages_.show();
    int left = 0;
    const bool unread = ::ioctl(unread_, FIONREAD, &left) == 0 && left > 0;
    ::close(unread_);
    unread_ = -1;
    if (!ended_well(status)) return {true, how_it_ended(status)};
    return {unread, {}};
  }

 private:
  std::vector<std::string> words_;
  int unread_ = -1;  // the pipe's read end: what the command left unread
  CommandMessages messages_;
};

// Emulated paper: a process of its own that the bytes are piped into, like a
// command's (see paper_process.h). A paper that ended leaves no reader on
// the pipe: the next write fails.
class PaperDestination final : public Destination {
 public:
  explicit PaperDestination(std::string target) : target_(std::move(target)) {}
  ~PaperDestination() override {
    if (reason_ >= 0) (void)paper_failure(reason_);
  }

  int open(std::string& error, ReaderRecord& reader) override {
    const bool watched = !doors::console().child_wait_serves_nothing();
    PaperProcess paper = start_paper(target_, reader, messages_.output(), messages_.error(), watched);
    if (paper.input < 0) {
      error = paper.error;
      return -1;
    }
    reason_ = paper.reason;
    return set_nonblocking(paper.input);
  }

  Verdict end(int status) override {
    messages_.show();
    const std::string said = paper_failure(reason_);
    reason_ = -1;
    if (!said.empty()) return {true, said};
    if (!ended_well(status)) return {true, how_it_ended(status)};
    return {};
  }

 private:
  std::string target_;
  int reason_ = -1;  // where the paper says why it failed
  CommandMessages messages_;  // of the paper's command
};

constexpr std::string_view kPaperPrefix = "pdf:";

std::unique_ptr<Destination> back_end_for(const std::string& setting) {
  if (setting.starts_with(kPaperPrefix)) return std::make_unique<PaperDestination>(setting.substr(kPaperPrefix.size()));
  if (!setting.empty() && setting[0] == '|') return std::make_unique<CommandDestination>(setting.substr(1));
  return std::make_unique<FileDestination>(setting);
}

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

}  // namespace

ParsedDestination parse_destination(const char* setting) {
  if (setting) return {back_end_for(setting), setting, {}};
  if (on_path("lp")) return {back_end_for("|lp"), "|lp", "lp"};
  return {back_end_for("PRN"), "./PRN", "./PRN"};
}

}  // namespace dos
