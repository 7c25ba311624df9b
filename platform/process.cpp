// Programs, handles, console, clock and memory: the rest of DOS on POSIX.
#include <linux/sched.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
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
// exec. Its handlers are the default actions by now (see below), so that no
// handler of this program (the terminal's, the printer's) can act on the
// caller's copy of the state; SIGINT and SIGQUIT, which the caller ignores
// while it waits, get theirs too. It ends (as on a hang-up: its terminal
// state given back, its files whole) when the caller dies, rather than going
// on with nobody waiting for it.
int exec_child(const Child& c) {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGQUIT, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &c.mask, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != c.parent) ::_exit(0xFF);
  ::execv(c.path, c.argv);
  ::_exit(0xFF);  // what a program that cannot be started gives
}

// Without the kernel's help the child resets every caught signal itself,
// ignored ones staying ignored: 64 system calls before each exec.
int start_child_resetting(void* arg) {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) ::signal(sig, SIG_DFL);
  }
  return exec_child(*static_cast<const Child*>(arg));
}

int start_child_cleared(void* arg) { return exec_child(*static_cast<const Child*>(arg)); }

bool kernel_clears_handlers = true;  // until the kernel says it cannot

#if defined(__x86_64__) && defined(SYS_clone3)
// clone3 with CLONE_CLEAR_SIGHAND: the kernel gives the child the default
// action of every caught signal (ignored ones stay ignored). glibc has no
// wrapper for it, and a child sharing this memory cannot come back from a C
// call on the caller's stack, so the child's first steps are these few
// instructions: onto its own stack, straight into `fn`, which never returns.
// Returns the child's pid, or -errno.
long clone_clearing_handlers(char* stack, std::size_t size, int (*fn)(void*), void* arg) {
  clone_args args{};
  args.flags = CLONE_VM | CLONE_VFORK | CLONE_CLEAR_SIGHAND;
  args.exit_signal = SIGCHLD;
  args.stack = reinterpret_cast<std::uintptr_t>(stack);
  args.stack_size = size;
  long result = SYS_clone3;
  asm volatile(
      "syscall\n\t"
      "testq %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "movq %[arg], %%rdi\n\t"
      "call *%[fn]\n\t"
      "movl %%eax, %%edi\n\t"
      "movl $60, %%eax\n\t"  // exit, should fn ever return
      "syscall\n\t"
      "hlt\n"
      "1:"
      : "+a"(result)
      : "D"(&args), "S"(sizeof args), [fn] "r"(fn), [arg] "r"(arg)
      : "rcx", "r11", "memory", "cc");
  return result;
}
#else
long clone_clearing_handlers(char*, std::size_t, int (*)(void*), void*) { return -ENOSYS; }
#endif

// Starts the child: it shares this process's memory until it has exec'd
// (this one waits meanwhile), as copying the caller's address space for a
// child that replaces it at once cost more than the rest of a start.
pid_t start(Child& child) {
  alignas(16) static char child_stack[kChildStack];
  if (kernel_clears_handlers) {
    const long pid = clone_clearing_handlers(child_stack, sizeof child_stack, start_child_cleared, &child);
    if (pid > 0) return static_cast<pid_t>(pid);
    // An older kernel, or a sandbox that refuses clone3: the child does it.
    kernel_clears_handlers = false;
  }
  return ::clone(start_child_resetting, child_stack + sizeof child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
}

}  // namespace

void testing_kernel_clears_handlers(bool on) { kernel_clears_handlers = on; }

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
  // Nothing may reach a handler of this program in the child before its
  // handlers are reset.
  sigset_t all{};
  sigfillset(&all);
  Child child{path.c_str(), argv.data(), ::getpid(), {}};
  ::sigprocmask(SIG_BLOCK, &all, &child.mask);
  const pid_t pid = start(child);
  ::sigprocmask(SIG_SETMASK, &child.mask, nullptr);
  if (pid < 0) return 0xFF;

  int status = 0;
  if (screen::child_wait_serves_nothing()) {
    while (::waitpid(pid, &status, 0) != pid) {
      if (errno != EINTR) return 0xFF;
    }
  } else {
    // The wait reads the terminal meanwhile (Ctrl-C interrupts the child);
    // the process descriptor ends it as soon as the child ends.
    const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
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
  }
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
