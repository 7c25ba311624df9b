// Linux's start of a program: the child shares the caller's memory until it
// has exec'd (the caller waits meanwhile), and the kernel gives it the
// default action of every caught signal (clone3 with CLONE_CLEAR_SIGHAND),
// where posix_spawn's child asks for each signal in turn. Here alone the
// child can be told to end when its caller dies (PR_SET_PDEATHSIG).
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "doors/signal_hub.h"
#include "doors/spawn.h"

namespace doors {

namespace {

bool g_kernel_clears_handlers = true;  // until the kernel says it cannot
bool g_portable = false;               // tests only

// What the child needs between its start and exec, prepared by the caller.
struct Child {
  const SpawnRequest* request;
  pid_t parent;
  sigset_t mask;                   // the caller's signal mask, given back to it after the start
  signals::SignalSet made_ignored;  // of the caller's ignored signals, those to default
  int error;                        // written by the child (shared memory) when exec fails
};

// Every descriptor above standard error is closed at exec but those kept.
// Without close_range (before Linux 5.11) the child marks them one by one,
// up to the descriptor limit.
bool close_all_at_exec_but(std::span<const int> keep) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  for (const int fd : keep) {
    if (::fcntl(fd, F_SETFD, 0) != 0) return false;
  }
  return true;
}

constexpr std::size_t kChildStack = 64 * 1024;

// The child's end before exec: the system call itself, as no call the
// compiler knows as [[noreturn]] may run on the child's stack (a sanitizer
// would take it for the caller's, and say so on the caller's stderr).
void leave_child() { ::syscall(SYS_exit_group, 0xFF); }

// The child, on a stack of its own in the caller's memory: only
// async-signal-safe calls, and no writes but to its own stack and
// Child::error, from here to exec. Its handlers are the default actions by
// now, so that no handler of the caller can act on the caller's copy of the
// state.
int exec_child(Child& c) {
  const SpawnRequest& r = *c.request;
  signals::defaults_before_exec(false, c.made_ignored);
  if (r.hang_up_with_caller) {
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (::getppid() != c.parent) {
      leave_child();
      return 0xFF;
    }
  }
  const int wanted[3] = {r.input, r.output, r.error};
  bool ready = !r.own_group || ::setpgid(0, 0) == 0;
  // Every signal is still blocked here: taking the terminal from the
  // background stops nothing.
  if (ready && r.own_group && r.foreground) ready = ::tcsetpgrp(0, ::getpid()) == 0;
  for (int fd = 0; ready && fd < 3; ++fd) ready = wanted[fd] < 0 || ::dup2(wanted[fd], fd) >= 0;
  if (!ready || !close_all_at_exec_but(r.keep)) {
    c.error = errno;
    leave_child();
    return 0xFF;
  }
  // Unblocked only now: until here a signal could stop the child while
  // its caller waits for the exec (the terminal's SIGTTOU at tcsetpgrp).
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (r.search_path) {
    ::execvp(r.path, r.argv);
  } else {
    ::execv(r.path, r.argv);
  }
  c.error = errno;
  leave_child();  // with 0xFF, what a program that cannot be started gives
  return 0xFF;
}

// Without the kernel's help the child resets every caught signal itself,
// ignored ones staying ignored.
int start_child_resetting(void* arg) {
  signals::defaults_before_exec(true, 0);
  return exec_child(*static_cast<Child*>(arg));
}

int start_child_cleared(void* arg) { return exec_child(*static_cast<Child*>(arg)); }

#if defined(__x86_64__) && defined(SYS_clone3)
// glibc has no wrapper for clone3, and a child sharing this memory cannot
// come back from a C call on the caller's stack, so the child's first steps
// are these few instructions: onto its own stack, straight into `fn`, which
// never returns. Returns the child's pid, or -errno.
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

}  // namespace

int child_descriptor(pid_t pid) noexcept { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void testing_start_way(StartWay way) noexcept {
  g_kernel_clears_handlers = way == StartWay::host;
  g_portable = way == StartWay::portable;
}

pid_t spawn(const SpawnRequest& request) noexcept {
  if (g_portable) return spawn_portable(request);
  // One child at a time: the caller waits in clone until it has exec'd.
  alignas(16) static char child_stack[kChildStack];
  // Nothing may reach a handler of the caller in the child before its
  // handlers are reset.
  sigset_t all{};
  sigfillset(&all);
  Child child{&request, ::getpid(), {}, signals::made_ignored(), 0};
  ::sigprocmask(SIG_BLOCK, &all, &child.mask);
  long pid = -1;
  if (g_kernel_clears_handlers) {
    pid = clone_clearing_handlers(child_stack, sizeof child_stack, start_child_cleared, &child);
    // An older kernel, or a sandbox that refuses clone3: the child does it.
    if (pid < 0) g_kernel_clears_handlers = false;
  }
  if (!g_kernel_clears_handlers) {
    pid = ::clone(start_child_resetting, child_stack + sizeof child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
    if (pid < 0) pid = -errno;
  }
  ::sigprocmask(SIG_SETMASK, &child.mask, nullptr);
  if (pid < 0) return static_cast<pid_t>(pid);
  if (child.error != 0) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    return -child.error;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace doors
