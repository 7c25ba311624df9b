#include "platform/paper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "doors/signal_hub.h"
#include "doors/spawn.h"
#include "doors/write_all.h"
#include "platform/paper.h"
#include "platform/paper_pdf.h"
#include "platform/printer_command.h"

namespace dos {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// The system's paper size setting; PAPERCONF names another file, as for the
// system's own tools.
constexpr const char* kSystemPaperFile = "/etc/papersize";

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> read_small_file(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where the document goes.
struct Target {
  std::vector<std::string> command;  // "|command args": its words
  std::string path;                  // a file
  std::string temp;                  // a regular file is written here, then renamed to `path`
  int fd = -1;                       // `temp`, open
};

constexpr const char* kEndedEarly = "ended before it read every byte";

std::int64_t monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}
constexpr int kWaitStepMs = 20;
constexpr int kPatienceMs = 2000;

// The command the document is piped into. The paper keeps a reader of its
// own on the pipe, so that what the command left unread can be counted when
// it ends (one that ends at once would otherwise swallow a short document
// unseen); writes therefore never fail, and a command that ends is noticed
// while its pipe is full.
//
// A FIFO or device is written the same way, without a command (pid -1).
// Either is given up when it has taken nothing for kPatienceMs after the
// printing program is gone (no one is left to end a stalled paper), or for
// the commands' patience when nobody watches the printing program.
struct Command {
  pid_t pid = -1;
  int pipe = -1, unread = -1;
  pid_t printing = -1;  // the program whose bytes these are
  bool watched = false;  // someone can give up the printing program's wait
  bool ended = false;
  int status = 0;
  int stalled_ms = 0;

  bool reap(bool wait) {
    if (pid <= 0) return false;
    if (ended) return true;
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &st, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r != pid) return false;
    ended = true;
    status = st;
    return true;
  }

  // false with `why` set when the bytes cannot all go in
  bool write(std::string_view bytes, std::string& why) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(pipe, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        stalled_ms = 0;
      } else if (n < 0 && errno == EAGAIN) {
        if (reap(false)) {
          why = failed() ? how_it_ended() : kEndedEarly;
          return false;
        }
        stalled_ms += kWaitStepMs;
        const bool alone = ::getppid() != printing;
        if ((alone && stalled_ms > kPatienceMs) ||
            (!watched && std::int64_t{stalled_ms} * 1'000'000 > kCommandEndPatienceNs)) {
          why = "it stopped taking bytes";
          return false;
        }
        pollfd p{pipe, POLLOUT, 0};
        ::poll(&p, 1, kWaitStepMs);
      } else if (!(n < 0 && errno == EINTR)) {
        why = std::strerror(n < 0 ? errno : EIO);
        return false;
      }
    }
    return true;
  }

  // The end of the document: the command finishes and is judged. It is
  // waited for as the printer waits for its own command (printer_command.h).
  bool end(std::string& why) {
    ::close(pipe);
    pipe = -1;
    int left = 0;
    const auto untaken = [&] { return ::ioctl(unread, FIONREAD, &left) == 0 && left > 0 ? std::size_t(left) : 0; };
    // Once the printing program is gone nobody watches.
    CommandEndClock clock(!watched), alone_clock(true);
    while (!reap(false)) {
      const std::size_t now_untaken = untaken();
      const std::int64_t now = monotonic_ns();
      const bool overdue = clock.overdue(now_untaken, now);
      if (overdue || (alone_clock.overdue(now_untaken, now) && ::getppid() != printing)) {
        const bool took_all = now_untaken == 0;
        end_process(pid, monotonic_ns, [&] { return reap(false); }, [] { ::poll(nullptr, 0, kWaitStepMs); });
        why = took_all ? "did not end after it took every byte" : "it stopped taking bytes";
        return false;
      }
      ::poll(nullptr, 0, kWaitStepMs);
    }
    left = 0;
    if (failed()) {
      why = how_it_ended();
    } else if (::ioctl(unread, FIONREAD, &left) == 0 && left > 0) {
      why = kEndedEarly;
    } else {
      return true;
    }
    return false;
  }

  bool failed() const { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }
  std::string how_it_ended() const {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
};

// Everything the paper inherited but `keep` is closed: a pipe or file of
// the printing process held open here would keep its other end waiting.
void close_all_but(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  int from = 0;
  for (const int fd : keep) {
    if (fd > from) ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
    from = std::max(from, fd + 1);
  }
  ::close_range(static_cast<unsigned>(from), ~0u, 0);
}

// The paper process: reads the printer's bytes until the end of its input,
// then completes the document. Never returns.
[[noreturn]] void run_paper(const paper::Settings& settings, const std::string& font, int input, int reason,
                            Target target, pid_t printing, int messages_out, int messages_err, bool watched) {
  // The terminal's signals go to the whole foreground group: the paper
  // ends at the end of its input, however the printing program ended. Its
  // command takes them as any program does, and so ends with the job.
  doors::signals::carry_on_through(doors::signals::set_of({SIGINT, SIGTERM, SIGHUP, SIGPIPE}));
  close_all_but({0, 1, 2, input, reason, target.fd, messages_out, messages_err});

  int out = target.fd;
  Command command;
  command.printing = printing;
  command.watched = watched;
  const auto fail = [&](const std::string& why) {
    doors::write_all(reason, why);
    if (!target.temp.empty()) ::unlink(target.temp.c_str());
    ::_exit(1);
  };

  if (!target.command.empty()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::strerror(errno));
    std::vector<char*> argv;
    for (auto& w : target.command) argv.push_back(w.data());
    argv.push_back(nullptr);
    doors::SpawnRequest request;
    request.path = argv[0];
    request.argv = argv.data();
    request.search_path = true;
    request.input = fds[0];
    request.output = messages_out;
    request.error = messages_err;
    // A paper that dies (killed, as the printing program gives up) takes
    // its command with it.
    request.hang_up_with_caller = true;
    command.pid = doors::spawn(request);
    if (command.pid < 0) fail(std::strerror(-command.pid));
    command.pipe = fds[1];
    command.unread = fds[0];
    ::fcntl(command.pipe, F_SETFL, ::fcntl(command.pipe, F_GETFL) | O_NONBLOCK);
  } else if (out < 0) {
    // Not a regular file (a FIFO, a device): written straight into. A FIFO
    // that nobody reads yet is waited for while the printing program lives.
    while ((out = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK)) < 0 && errno == ENXIO) {
      if (::getppid() != printing) fail("nothing reads it");
      ::poll(nullptr, 0, kWaitStepMs);
    }
    if (out < 0) fail(std::strerror(errno));
    command.pipe = out;
  }

  std::string why;
  auto document = paper::PdfDocument::open(
      settings, font,
      [&](std::string_view bytes) {
        if (command.pipe >= 0) return command.write(bytes, why);
        if (doors::write_all(out, bytes)) return true;
        why = std::strerror(errno);
        return false;
      },
      why);
  if (!document) fail(why);
  paper::Paper paper(settings, *document);
  const auto buffer = std::make_unique<std::uint8_t[]>(kReadSize);
  for (;;) {
    const ssize_t n = ::read(input, buffer.get(), kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end of the job (a read error cannot come from a pipe)
    paper.feed(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(n)));
  }
  paper.finish();
  std::string made;
  if (!document->finish(made)) fail(why.empty() ? made : why);
  document.reset();

  if (command.pid > 0) {
    if (!command.end(why)) fail(why);
  } else if (!target.temp.empty()) {
    // The new document replaces the old one only whole.
    if (::fsync(out) != 0 || ::close(out) != 0) fail(std::strerror(errno));
    if (::rename(target.temp.c_str(), target.path.c_str()) != 0) fail(std::strerror(errno));
  } else if (::close(out) != 0) {
    fail(std::strerror(errno));
  }
  ::_exit(0);
}

// A regular file (or none yet) is written as a new file beside it; anything
// else is written into directly, by the paper.
// The new file's name is made in `record` itself, so that the printer's
// handlers know it from the moment the file exists.
bool prepare_file(const std::string& path, Target& t, ReaderRecord& record, std::string& error) {
  t.path = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return true;
  const std::string name = path + ".XXXXXX";
  if (name.size() >= record.temporary.size()) {
    error = std::strerror(ENAMETOOLONG);
    return false;
  }
  std::copy(name.begin(), name.end() + 1, record.temporary.begin());  // with its zero
  t.fd = ::mkostemp(record.temporary.data(), O_CLOEXEC);
  if (t.fd < 0) {
    error = std::strerror(errno);
    record.temporary[0] = '\0';
    return false;
  }
  t.temp = record.temporary.data();
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(t.fd, mode);
  return true;
}

}  // namespace

PaperProcess start_paper(const std::string& target, ReaderRecord& record, int output, int error, bool watched) {
  PaperProcess p;
  paper::SettingValues values{env("PRN_LINES"), env("PRN_COLUMNS"), env("PRN_PAPER"), env("PRN_FORM"), {}};
  const auto conf = env("PAPERCONF");
  values.system_paper = read_small_file(conf ? conf->c_str() : kSystemPaperFile);
  const auto settings = paper::parse_settings(values, p.error);
  if (!settings) return p;
  const std::string font = paper::find_font();
  if (font.empty()) {
    p.error = "DejaVu Sans Mono is missing: install the Debian package fonts-dejavu-core";
    return p;
  }
  // Loaded here, before the paper is forked, never in the paper itself: the
  // paper then holds them as the program's own mapped code, and its memory
  // stays within bench/'s bytes a page.
  if (!paper::load_libraries(p.error)) return p;
  Target t;
  if (!target.empty() && target[0] == '|') {
    std::stringstream in(target.substr(1));
    for (std::string w; in >> w;) t.command.push_back(w);
    if (t.command.empty()) {
      p.error = "no command";
      return p;
    }
  } else if (!prepare_file(target, t, record, p.error)) {
    return p;
  }

  int data[2], said[2];
  if (::pipe2(data, O_CLOEXEC) != 0) {
    p.error = std::strerror(errno);
  } else if (::pipe2(said, O_CLOEXEC) != 0) {
    p.error = std::strerror(errno);
    ::close(data[0]);
    ::close(data[1]);
  } else {
    const pid_t parent = ::getpid();
    const pid_t pid = doors::fork_own_process();
    if (pid == 0) {
      ::close(data[1]);
      ::close(said[0]);
      run_paper(*settings, font, data[0], said[1], t, parent, output, error, watched);
    }
    if (pid > 0) {
      record.pid.store(pid, std::memory_order_relaxed);
      record.finishes_at_input_end.store(true, std::memory_order_relaxed);
    }
    ::close(data[0]);
    ::close(said[1]);
    if (pid < 0) {
      p.error = std::strerror(errno);
      ::close(data[1]);
      ::close(said[0]);
    } else {
      p.input = data[1];
      p.pid = pid;
      p.reason = said[0];
    }
  }
  if (t.fd >= 0) ::close(t.fd);
  if (p.input < 0 && !t.temp.empty()) {
    ::unlink(t.temp.c_str());
    record.temporary[0] = '\0';
  }
  return p;
}

std::string paper_failure(int reason) {
  if (reason < 0) return {};
  // What is there: a paper that still runs (the wait for it was cut short
  // by an ending signal) is not waited for here.
  ::fcntl(reason, F_SETFL, ::fcntl(reason, F_GETFL) | O_NONBLOCK);
  std::string why;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(reason, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    why.append(buf, static_cast<std::size_t>(n));
  }
  ::close(reason);
  return why;
}

}  // namespace dos
