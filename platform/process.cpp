// Programs, handles, console, clock and memory: the rest of DOS on POSIX.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "doors/signal_hub.h"
#include "doors/spawn.h"
#include "platform/dos.h"
#include "platform/printer.h"
#include "doors/console.h"
#include "doors/running_program.h"

namespace dos {
namespace {

std::vector<char*> make_argv(const std::string& arg0, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(arg0.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The outside programs that appbuild waits for (lvlorder, codemake,
// appcomp, or whatever stands in their place) take no part in the chain's
// screen: they get standard input, output and error alone. Every other
// program started and waited for is one of the chain's own, which finds
// the screen its caller left.
bool outside_program(const std::string& path) {
  std::string_view name(path);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() >= kExeSuffix.size() && name.substr(name.size() - kExeSuffix.size()) == kExeSuffix) {
    name.remove_suffix(kExeSuffix.size());
  }
  for (const std::string_view outside : {"lvlorder", "codemake", "appcomp"}) {
    if (name == outside) return true;
  }
  return false;
}

// Standard input is a terminal whose foreground is this process's group.
bool terminal_is_ours() noexcept { return ::isatty(0) && ::tcgetpgrp(0) == ::getpgrp(); }

// The terminal's foreground, which a child's group took at its start (see
// SpawnRequest::foreground), taken back with the object. The child's group
// is given it here too, where the start could not (then the child may have
// touched the terminal first and been stopped for it: it is continued).
class ForegroundLent {
 public:
  explicit ForegroundLent(pid_t group) noexcept : group_(group) {
    if (group_ > 0 && ::tcgetpgrp(0) != group_ && ::tcsetpgrp(0, group_) == 0) ::kill(-group_, SIGCONT);
  }
  ~ForegroundLent() {
    if (group_ > 0) take_back();
  }
  ForegroundLent(const ForegroundLent&) = delete;
  ForegroundLent& operator=(const ForegroundLent&) = delete;

  explicit operator bool() const noexcept { return group_ > 0; }

  // The terminal stopped the group (Ctrl-Z): the whole job stops, as the
  // person asked, this process with it, so that the shell has the terminal
  // again; once continued (fg), the group has the foreground and goes on.
  // (Where this process's group is orphaned the kernel drops the stop, as
  // it drops the terminal's: the group goes on at once.)
  void stopped() noexcept {
    take_back();
    struct sigaction tstp {};
    ::sigaction(SIGTSTP, nullptr, &tstp);
    ::raise(tstp.sa_handler == SIG_IGN ? SIGSTOP : SIGTSTP);
    if (::tcsetpgrp(0, group_) != 0) take_back();
    ::kill(-group_, SIGCONT);
  }

 private:
  void take_back() noexcept {
    // From the background now: the terminal would stop this process for it.
    sigset_t ttou{}, before{};
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    ::tcsetpgrp(0, ::getpgrp());
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  pid_t group_;
};

}  // namespace

std::string program_path(const char* argv0) {
  if (const std::string& file = doors::running_program_file(); !file.empty()) return file;
  char buf[PATH_MAX + 1];
  if (argv0 && ::realpath(argv0, buf)) return buf;
  return argv0 ? argv0 : "";
}

namespace {

std::string not_started(int error) { return std::string("can't start (") + std::strerror(error) + ")"; }

std::string ended_by(int signal) {
  if (signal == SIGINT) return "interrupted (signal " + std::to_string(signal) + ")";
  return "ended by signal " + std::to_string(signal);
}

}  // namespace

int spawn_wait(const std::string& path, const std::vector<std::string>& args, std::string* why) {
  std::string unused;
  std::string& reason = why ? *why : unused;
  reason.clear();
  doors::console().note_activity();
  doors::console().show_drawing_now();
  if (::access(path.c_str(), X_OK) != 0) {
    reason = not_started(errno);
    return 0xFF;
  }
  auto argv = make_argv(path, args);

  // A program of the chain's screen stays in this process's group, which
  // the terminal's foreground is (it draws there and sets the terminal's
  // modes, which a background group may not); any other leads a group of
  // its own, so that an interrupt reaches everything it starts.
  const bool screen_program = !outside_program(path);
  doors::signals::InterruptsPassedOn passed_on;
  doors::SpawnRequest request;
  request.path = path.c_str();
  request.argv = argv.data();
  if (screen_program) request.keep = doors::console().screen_descriptors();
  request.own_group = !screen_program;
  // Nothing of this program reads the terminal while the child runs: a
  // step of a group of its own has its foreground, as a shell's foreground
  // job has (it may read the terminal, and the terminal's Ctrl-C reaches it).
  const bool serves_nothing = doors::console().child_wait_serves_nothing();
  request.foreground = request.own_group && serves_nothing && terminal_is_ours();
  request.hang_up_with_caller = true;
  const pid_t pid = doors::spawn(request);
  if (pid < 0) {
    reason = not_started(-pid);
    return 0xFF;
  }
  const pid_t interrupted = screen_program ? pid : -pid;
  passed_on.pass_to(interrupted);

  // The child is waited for without being reaped (WNOWAIT), so that its
  // id, and its group's, are nobody else's while interrupts still go there.
  // True once it has ended (or cannot be waited for).
  const auto ended = [pid](int options) {
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options) == 0) return info.si_pid == pid;
      if (errno != EINTR) return true;
    }
  };
  if (serves_nothing) {
    ForegroundLent lent(request.foreground ? pid : 0);
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (lent ? WSTOPPED : 0)) != 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (info.si_code != CLD_STOPPED) break;
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED);  // the stop, taken
      if (info.si_status == SIGTSTP) lent.stopped();
    }
  } else {
    // The wait reads the terminal meanwhile (Ctrl-C interrupts the child);
    // the process descriptor ends it as soon as the child ends.
    const doors::ChildWatch watch(pid);
    const int child_fd = watch.fd();
    while (!ended(WNOHANG)) doors::console().wait_for_child(interrupted, child_fd, child_fd >= 0 ? 100 : 10);
  }
  passed_on.stop();
  int status = 0;
  while (::waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) return 0xFF;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
  if (WIFSIGNALED(status)) {
    reason = ended_by(WTERMSIG(status));
    return (128 + WTERMSIG(status)) & 0xFF;
  }
  return 0xFF;
}

void overlay(const std::string& path, const std::vector<std::string>& args) {
  if (::access(path.c_str(), X_OK) != 0) return;
  auto argv = make_argv(path, args);
  doors::console().before_overlay();
  Printer::before_overlay();
  ::execv(path.c_str(), argv.data());
}

// A duplicate stays in this program: its children inherit handles 0 to 2
// alone (force_duplicate makes those).
int duplicate_handle(int handle) { return ::fcntl(handle, F_DUPFD_CLOEXEC, 0); }

bool force_duplicate(int source, int target) { return ::dup2(source, target) == target; }

void close_handle(int handle) { ::close(handle); }

void write_handle(int handle, std::string_view text) { doors::console().write_text(handle, text); }

namespace {
// The second half of an extended key that DOS's console read still owes.
int pending_scan = -1;
}  // namespace

bool console_key_waiting() { return pending_scan >= 0 || doors::console().peek_key().has_value(); }

int console_read_key() {
  if (pending_scan >= 0) {
    const int s = pending_scan;
    pending_scan = -1;
    doors::console().key_half_held(false);
    return s;
  }
  const doors::KeyCode k = doors::console().read_key();
  const int ascii = k & 0xFF;
  if (ascii == 0) {
    pending_scan = k >> 8;
    doors::console().key_half_held(true);
  }
  return ascii;
}

std::uint16_t bios_read_key() { return doors::console().read_key(); }

std::uint16_t bios_key_waiting() { return doors::console().peek_key().value_or(0); }

std::uint8_t bios_shift_state() { return doors::console().shift_state(); }

LocalTime local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

std::unique_ptr<std::byte[]> far_alloc(std::size_t bytes) noexcept {
  return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[bytes]());
}

}  // namespace dos
