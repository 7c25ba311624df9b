// Programs, handles, console, clock and memory: the rest of DOS on POSIX.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <new>

#include "platform/dos.h"
#include "platform/printer.h"
#include "screen/resident.h"

namespace dos {
namespace {

std::vector<char*> make_argv(const std::string& arg0, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(arg0.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// SIGINT and SIGQUIT ignored for the life of the object, as system(3) does
// while its child runs.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_int_);
    sigaction(SIGQUIT, &ign, &old_quit_);
  }
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction old_int_ {}, old_quit_ {};
};

// What the child needs between its start and exec, prepared by the caller.
struct Child {
  const char* path;
  char* const* argv;
  pid_t parent;
  sigset_t mask;    // the caller's signal mask, for the program started
};

constexpr std::size_t kChildStack = 64 * 1024;

// The child, on a stack of its own in the caller's memory: only
// async-signal-safe calls, and no writes but to its own stack, from here to
// exec. It starts with the default actions the caller now ignores, and ends
// (as on a hang-up: its terminal state given back, its files whole) when the
// caller dies, rather than going on with nobody waiting for it.
int start_child(void* arg) {
  const Child& c = *static_cast<const Child*>(arg);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    const bool ignored = now.sa_handler == SIG_IGN && sig != SIGINT && sig != SIGQUIT;
    if (!ignored && now.sa_handler != SIG_DFL) ::signal(sig, SIG_DFL);
  }
  ::sigprocmask(SIG_SETMASK, &c.mask, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != c.parent) ::_exit(0xFF);
  ::execv(c.path, c.argv);
  ::_exit(0xFF);  // what a program that cannot be started gives
}

}  // namespace

std::string program_path(const char* argv0) {
  if (const std::string& file = screen::running_program_file(); !file.empty()) return file;
  char buf[PATH_MAX + 1];
  if (argv0 && ::realpath(argv0, buf)) return buf;
  return argv0 ? argv0 : "";
}

int spawn_wait(const std::string& path, const std::vector<std::string>& args) {
  screen::note_activity();
  screen::present_now();
  if (::access(path.c_str(), X_OK) != 0) return 0xFF;
  auto argv = make_argv(path, args);

  IgnoreInterrupts ignore;
  // No handler of this program (the terminal's, the printer's) may run in
  // the child before exec: it would act on the caller's copy of the state.
  sigset_t all{};
  sigfillset(&all);
  Child child{path.c_str(), argv.data(), ::getpid(), {}};
  ::sigprocmask(SIG_BLOCK, &all, &child.mask);
  // The child shares this process's memory until it has exec'd (this one
  // waits meanwhile): copying the caller's address space for a child that
  // replaces it at once cost more than the rest of a start.
  alignas(16) static char child_stack[kChildStack];
  const pid_t pid = ::clone(start_child, child_stack + sizeof child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
  ::sigprocmask(SIG_SETMASK, &child.mask, nullptr);
  if (pid < 0) return 0xFF;

  // The wait reads the terminal meanwhile (Ctrl-C interrupts the child);
  // the process descriptor ends it as soon as the child ends.
  const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      if (child_fd >= 0) ::close(child_fd);
      return 0xFF;
    }
    screen::wait_for_child(pid, child_fd, child_fd >= 0 ? 100 : 10);
  }
  if (child_fd >= 0) ::close(child_fd);
  if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
  if (WIFSIGNALED(status)) return (128 + WTERMSIG(status)) & 0xFF;
  return 0xFF;
}

void overlay(const std::string& path, const std::vector<std::string>& args) {
  if (::access(path.c_str(), X_OK) != 0) return;
  auto argv = make_argv(path, args);
  screen::before_overlay();
  Printer::before_overlay();
  ::execv(path.c_str(), argv.data());
}

int duplicate_handle(int handle) { return ::dup(handle); }

bool force_duplicate(int source, int target) { return ::dup2(source, target) == target; }

void close_handle(int handle) { ::close(handle); }

void write_handle(int handle, std::string_view text) { screen::console_write(handle, text); }

namespace {
// The second half of an extended key that DOS's console read still owes.
int pending_scan = -1;
}  // namespace

bool console_key_waiting() { return pending_scan >= 0 || screen::peek_key().has_value(); }

int console_read_key() {
  if (pending_scan >= 0) {
    const int s = pending_scan;
    pending_scan = -1;
    screen::owe_key_half(false);
    return s;
  }
  const screen::KeyCode k = screen::read_key();
  const int ascii = k & 0xFF;
  if (ascii == 0) {
    pending_scan = k >> 8;
    screen::owe_key_half(true);
  }
  return ascii;
}

std::uint16_t bios_read_key() { return screen::read_key(); }

std::uint16_t bios_key_waiting() { return screen::peek_key().value_or(0); }

std::uint8_t bios_shift_state() { return screen::shift_state(); }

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
