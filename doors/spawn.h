// The one way this system starts a child: a program (appbuild's steps, the
// printer's command, the paper's command), or a process of this program's
// own image for a job of its own (the paper, the window).
//
// A program started begins clean: no signal blocked; the default action of
// every signal the caller catches (no handler of the caller's can act in
// it) or ignores by its own doing (signals::made_ignored), only what the
// caller found ignored (nohup) staying ignored; and no descriptor but
// standard input, output and error and those the request keeps, whatever
// else the caller has open. The portable start is posix_spawn; where the
// host has a cheaper way to the same child, a file of its own provides it
// behind this interface.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <span>

namespace doors {

struct SpawnRequest {
  const char* path = nullptr;   // the program; a bare name is looked up on PATH when `search_path`
  char* const* argv = nullptr;  // ends with nullptr
  bool search_path = false;
  int input = -1;               // becomes the child's standard input when >= 0
  int output = -1;              // its standard output when >= 0
  int error = -1;               // its standard error when >= 0
  std::span<const int> keep;    // descriptors above 2 the child inherits as they are
  // The child leads a process group of its own, so that the caller can
  // signal it with everything it starts (the caller stays the terminal's).
  bool own_group = false;
  // With `own_group`: that group becomes the foreground of the terminal on
  // standard input before the program runs, as a shell's foreground job.
  bool foreground = false;
  // The child is sent SIGHUP when the caller dies, as on a hang-up, rather
  // than going on with nobody waiting for it (where the host can).
  bool hang_up_with_caller = false;
};

// The child's pid, or -errno when it could not be started (the program
// could not be executed: nothing of it ran, and nothing is left to wait for).
pid_t spawn(const SpawnRequest& request) noexcept;
// The portable start alone: what spawn() is where the host has nothing better.
pid_t spawn_portable(const SpawnRequest& request) noexcept;

// For tests, how spawn() starts children from now on: the host's way, the
// host's way where its kernel cannot help, or the portable one.
enum class StartWay { host, host_fallback, portable };
void testing_start_way(StartWay way) noexcept;

// A descriptor that becomes readable when the child `pid` ends, or -1
// where the host has none (then the caller polls).
int child_descriptor(pid_t pid) noexcept;

// child_descriptor's descriptor, closed with the object.
class ChildWatch {
 public:
  explicit ChildWatch(pid_t pid) noexcept : fd_(child_descriptor(pid)) {}
  ~ChildWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

// A process of this image, as fork() returns it (0 in the child). In the
// child no ending action of the signal hub runs (they belong to the caller's
// terminal, printer and files), every signal has its default action and
// none is blocked. The child ends with _exit.
pid_t fork_own_process() noexcept;

}  // namespace doors
