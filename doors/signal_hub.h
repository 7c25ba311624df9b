// The one owner of the ending signals (INT, TERM, HUP, QUIT, PIPE and the
// crashes) of a process. Parts of the program register an action for the
// signals they care about; when one comes, the actions run in the order of
// their stages and then the signal takes its default action, which ends the
// process (a crash visits the handler that stood before the hub's first: a
// sanitizer's report). A signal the process inherited as ignored (nohup)
// stays ignored and no action sees it. Stopping, continuing and resizing
// are not ending signals: the terminal keeps those.
//
// Actions run in a signal handler: async-signal-safe calls only, no
// allocation, no locks.
#pragma once

#include <csignal>
#include <cstdint>
#include <initializer_list>

#include <pthread.h>
#include <sys/types.h>

namespace doors::signals {

// The order in which the actions run: the temporary files go first (cheap,
// and nothing later may keep them), then the input recording is written
// whole (it needs nothing that a later stage gives back, and a printer that
// holds the signal must not keep it unwritten), the printer gets what it
// was handed, then the terminal or the window is given back, so that
// whatever the printer waits for still has the screen meanwhile.
enum class Stage : int { temporary_files, recording, printer, display };
inline constexpr int kStages = 4;

// What an action did with the signal.
enum class Verdict {
  go_on,  // done: the next stage takes the signal
  held,   // this stage's part is busy in the program's flow, which ends
          // the process itself later through resume_ending()
};
using Action = Verdict (*)(int sig) noexcept;

// A set of signals, by number (bit sig - 1).
using SignalSet = std::uint64_t;
constexpr SignalSet set_of(std::initializer_list<int> sigs) noexcept {
  SignalSet s = 0;
  for (const int sig : sigs) s |= SignalSet{1} << (sig - 1);
  return s;
}
// What a person or the host sends to end a program.
inline constexpr SignalSet kInterrupts = set_of({SIGINT, SIGTERM, SIGHUP});
// Every signal that ends a program with a screen to give back: the
// interrupts, SIGQUIT, a pipe whose reader went away, and the crashes.
inline constexpr SignalSet kEndings =
    set_of({SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS});

// One stage's action for as long as the object lives; the handlers are
// installed at the first registration of each signal and stay (removing
// them could undo what was set up after them). One registration per stage
// at a time: a new one replaces the old.
class Registration {
 public:
  Registration() noexcept = default;
  Registration(Stage stage, Action action, SignalSet signals) noexcept;
  ~Registration();
  Registration(Registration&& other) noexcept;
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  int stage_ = -1;
};

// A stage that held a signal: the stages after `stage` take it, then its
// default action ends the process. Called from the program's flow (or a
// handler) once the held work is done.
[[noreturn]] void resume_ending(Stage stage, int sig) noexcept;

// The process ends as if `sig` had come: every stage, then the default
// action, even where the signal is ignored.
[[noreturn]] void end_as_if(int sig) noexcept;

// `sig` is ignored from now on, as if the process had inherited it so; no
// action sees it again (a printer that takes a pipe's end as its failure
// rather than the program's).
void keep_ignored(int sig) noexcept;

// The signals do nothing in this process, whose system calls go on through
// them, while a program it starts gets their default action as for every
// caught signal (an ignored one would stay ignored there). For a process of
// this image that finishes its work whatever its group is sent (the paper),
// whose own child must end with the job.
void carry_on_through(SignalSet signals) noexcept;

// For a process that ends by its own flow (the window process): the
// signals set `flag` and nothing else. Replaces the ending actions, which
// belong to the program this process was forked from.
void stop_request_on(SignalSet signals, volatile std::sig_atomic_t& flag) noexcept;

// In a child forked to run a job of this image: no stage runs, every signal
// has its default action but those the program found ignored (nohup), and
// none is blocked.
void forget_in_child() noexcept;

// The signals this process ignores by the hub's doing (keep_ignored), not
// because it found them so: a program it starts has no reason to ignore
// them and gets their default action.
SignalSet made_ignored() noexcept;

// In a child about to exec that shares the caller's memory: every caught
// signal (when `caught`) and every signal of `made_ignored` get the default
// action, the others ignored staying ignored. Async-signal-safe, and it
// writes nothing but its own stack.
void defaults_before_exec(bool caught, SignalSet made_ignored) noexcept;

// While this process waits for a child, as system(3) does: SIGINT and
// SIGQUIT do not act in this process but go on to the child, and SIGTERM
// and SIGHUP reach the child too before they end this process. A signal
// the process found ignored stays so. From construction to pass_to() the
// interrupts wait (blocked), so that none comes between the child's start
// and the moment it is known; after stop() none goes on, so that none can
// reach a process that took the child's id once it is reaped.
class InterruptsPassedOn {
 public:
  InterruptsPassedOn() noexcept;
  ~InterruptsPassedOn();
  InterruptsPassedOn(const InterruptsPassedOn&) = delete;
  InterruptsPassedOn& operator=(const InterruptsPassedOn&) = delete;

  // `target` as kill(2) takes it: a process, or a process group as -pgid.
  void pass_to(pid_t target) noexcept;
  void stop() noexcept;

 private:
  struct sigaction int_ {}, quit_ {};
  sigset_t mask_{};
  bool waiting_ = true;  // the interrupts are still blocked
};

// The signals whose handler is this process's own just now (not ignored,
// not the default): what a child must get back as the default action.
sigset_t caught_signals() noexcept;

// Blocks `signals` in this thread for its life and then restores the mask as
// it found it; a signal that came meanwhile is taken at that restore.
// Async-signal-safe.
class SignalsHeld {
 public:
  explicit SignalsHeld(std::initializer_list<int> signals) noexcept {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : signals) sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace doors::signals
