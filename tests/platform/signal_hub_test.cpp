// The signal hub: which actions an ending signal runs, in which order, and
// how the process ends. Each case runs in a child of its own, as a signal
// ends the process it reaches; the actions write one letter each into a
// pipe the test reads.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doors/signal_hub.h"

namespace {

using doors::signals::Registration;
using doors::signals::Stage;
using doors::signals::Verdict;

// A global because a handler is handed nothing but the signal number. The parent never sets it;
// in_child does so after its fork, and children forked by a case inherit the value.
int g_out = -1;  // the pipe to the test, in the child

// Letter and verdict are template arguments, so each combination is a separate function that
// carries no state. It calls only write, which is async-signal-safe, as this runs while a signal
// is being handled.
template <char kLetter, Verdict kVerdict = Verdict::go_on>
Verdict say(int) noexcept {
  const char c = kLetter;
  (void)!::write(g_out, &c, 1);
  return kVerdict;
}

// A child of the case's process that says `kLetter` when `sig` comes and
// then ends; it is ready for it when this returns.
template <char kLetter>
pid_t child_saying(int sig) {
  // The second pipe makes the caller wait for the handler: a signal sent before sigaction ran
  // would end the child by default, with no letter written.
  int ready[2];
  if (::pipe(ready) != 0) ::_exit(99);
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction say_and_end {};
    // The lambda captures nothing, so it converts to a plain handler pointer; kLetter is a
    // constant and needs no capture.
    say_and_end.sa_handler = [](int) {
      const char c = kLetter;
      (void)!::write(g_out, &c, 1);
      ::_exit(0);
    };
    ::sigaction(sig, &say_and_end, nullptr);
    // fork copies the caller's signal mask. A signal blocked there would stay pending here and the
    // letter would never come, so the mask is emptied, after the handler is in place.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char r;
  (void)!::read(ready[0], &r, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return pid;
}

// Set before the signal is raised, since the action below can't be passed a pid.
pid_t g_child = 0;
// Reaps the child before writing, which fixes the order of the letters: the child's "c" is in the
// pipe before this "d". If the signal did not reach the child, this wait would not return.
Verdict reaps_then_says(int) noexcept {
  ::waitpid(g_child, nullptr, 0);
  (void)!::write(g_out, "d", 1);
  return Verdict::go_on;
}

struct Outcome {
  std::string said;
  int status = 0;
};

// Forks, runs the body in the child and gathers what it writes until end of file, then reaps it.
// The parent closes its own write end first, or the read would never see the end. Children forked
// by the body hold the write end too, so a case must see them ended before its own process goes.
Outcome in_child(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    g_out = fds[1];
    // A body that returns was not ended by a signal and counts as "exit 0"; _exit keeps the child
    // from running on into the rest of the test program.
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  Outcome o;
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) o.said.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, &o.status, 0);
  return o;
}

// Turns a wait status into the text the cases compare: death by SIGTERM gives "signal 15", a body
// that returned gives "exit 0".
std::string how(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Cases call this before making a Registration, so that the hub finds the signal already ignored,
// as a program started under nohup would.
void ignore(int sig) {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(sig, &ign, nullptr);
}

TEST(SignalHub, ActionsRunInStageOrderThenTheSignalEndsTheProcess) {
  using doors::signals::kEndings;
  using doors::signals::kInterrupts;
  struct Case {
    const char* what;
    std::function<void()> body;
    std::string said;
    std::string ended;
  };
  const std::vector<Case> cases = {
      {"registered in reverse order, run in stage order",
       [] {
         Registration d(Stage::display, say<'d'>, kEndings);
         Registration p(Stage::printer, say<'p'>, kInterrupts);
         Registration t(Stage::temporary_files, say<'t'>, kInterrupts);
         ::raise(SIGTERM);
       },
       "tpd", "signal 15"},
      {"an action sees only the signals it registered for",
       [] {
         Registration d(Stage::display, say<'d'>, kEndings);
         Registration p(Stage::printer, say<'p'>, kInterrupts);
         ::raise(SIGQUIT);
       },
       "d", "signal 3"},
      {"a crash gives the screen back and still ends as a crash",
       [] {
         Registration d(Stage::display, say<'d'>, kEndings);
         Registration p(Stage::printer, say<'p'>, kInterrupts);
         ::raise(SIGABRT);
       },
       "d", "signal 6"},
      {"a registration that has gone runs no more",
       [] {
         // The inner braces destroy the printer's registration before the signal is raised.
         Registration d(Stage::display, say<'d'>, kEndings);
         { Registration p(Stage::printer, say<'p'>, kInterrupts); }
         ::raise(SIGHUP);
       },
       "d", "signal 1"},
      {"a registration that goes leaves one made after it in place",
       [] {
         // Held by pointer so that it can go first; plain locals are destroyed in reverse order,
         // which would take the display's registration before this one.
         auto p = std::make_unique<Registration>(Stage::printer, say<'p'>, kInterrupts);
         Registration d(Stage::display, say<'d'>, kEndings);
         p.reset();
         ::raise(SIGTERM);
       },
       "d", "signal 15"},
      {"a signal inherited as ignored stays ignored (nohup)",
       [] {
         // The "!" proves that raise returned and the process lived on.
         ignore(SIGHUP);
         Registration d(Stage::display, say<'d'>, kEndings);
         ::raise(SIGHUP);
         (void)!::write(g_out, "!", 1);
       },
       "!", "exit 0"},
      {"an ignored pipe end reaches no action",
       [] {
         Registration d(Stage::display, say<'d'>, kEndings);
         doors::signals::keep_ignored(SIGPIPE);
         ::raise(SIGPIPE);
         (void)!::write(g_out, "!", 1);
       },
       "!", "exit 0"},
      {"a held signal waits for the flow, which resumes with the next stage",
       [] {
         Registration d(Stage::display, say<'d'>, kEndings);
         // The SIGINT runs "t" and "p", then the held verdict lets raise return, so the flow
         // writes "f". Resuming after the printer stage runs only "d" and ends the process by
         // signal 2: "tpfd".
         Registration p(Stage::printer, say<'p', Verdict::held>, kInterrupts);
         Registration t(Stage::temporary_files, say<'t'>, kInterrupts);
         ::raise(SIGINT);
         (void)!::write(g_out, "f", 1);
         doors::signals::resume_ending(Stage::printer, SIGINT);
       },
       "tpfd", "signal 2"},
      {"ended as if by a signal the process ignores",
       [] {
         ignore(SIGINT);
         Registration d(Stage::display, say<'d'>, kEndings);
         Registration t(Stage::temporary_files, say<'t'>, kInterrupts);
         doors::signals::end_as_if(SIGINT);
       },
       "td", "signal 2"},
      {"a handler of the program's own from before is replaced: the default action ends it",
       [] {
         struct sigaction own {};
         own.sa_handler = [](int) { (void)!::write(g_out, "o", 1); };
         ::sigaction(SIGTERM, &own, nullptr);
         Registration d(Stage::display, say<'d'>, kEndings);
         ::raise(SIGTERM);
       },
       "d", "signal 15"},
      {"a crash goes to the handler that stood before (a sanitizer's), then ends the process",
       [] {
         // Unlike the SIGTERM case above, the earlier handler still gets its turn, after the
         // display action: "do". The process ends by signal 6 although that handler returns.
         struct sigaction own {};
         own.sa_handler = [](int) { (void)!::write(g_out, "o", 1); };
         ::sigaction(SIGABRT, &own, nullptr);
         Registration d(Stage::display, say<'d'>, kEndings);
         ::raise(SIGABRT);
       },
       "do", "signal 6"},
      {"while a child runs its interrupts go to it, not here; then the signal as before",
       [] {
         Registration d(Stage::display, say<'d'>, kEndings);
         {
           // The first SIGINT is raised before any child is named and is delivered by pass_to,
           // giving "c"; the SIGQUIT comes with its child known, giving "q". Once the scope
           // closes, "!" is written and the next SIGQUIT runs the display action again: "cq!d".
           doors::signals::InterruptsPassedOn passed_on;
           const pid_t child = child_saying<'c'>(SIGINT);
           ::raise(SIGINT);  // waits until the child is known
           passed_on.pass_to(child);
           ::waitpid(child, nullptr, 0);
           const pid_t quitting = child_saying<'q'>(SIGQUIT);
           passed_on.pass_to(quitting);
           ::raise(SIGQUIT);
           ::waitpid(quitting, nullptr, 0);
         }
         (void)!::write(g_out, "!", 1);
         ::raise(SIGQUIT);
       },
       "cq!d", "signal 3"},
      {"an interrupt with no child to take it is dropped, as system(3) ignores it",
       [] {
         Registration d(Stage::display, say<'d'>, kEndings);
         {
           doors::signals::InterruptsPassedOn passed_on;
           ::raise(SIGINT);
         }
         (void)!::write(g_out, "!", 1);
       },
       "!", "exit 0"},
      {"a TERM reaches the child first, then ends this process as ever",
       [] {
         Registration d(Stage::display, reaps_then_says, kEndings);
         doors::signals::InterruptsPassedOn passed_on;
         g_child = child_saying<'c'>(SIGTERM);
         passed_on.pass_to(g_child);
         ::raise(SIGTERM);
       },
       "cd", "signal 15"},
      {"after stop() nothing goes on",
       [] {
         doors::signals::InterruptsPassedOn passed_on;
         const pid_t child = child_saying<'c'>(SIGINT);
         passed_on.pass_to(child);
         // The child stays alive but must not get the SIGINT, so no "c" is expected. SIGKILL then
         // removes it, as it would otherwise pause forever and hold the pipe open.
         passed_on.stop();
         ::raise(SIGINT);
         ::kill(child, SIGKILL);
         ::waitpid(child, nullptr, 0);
         (void)!::write(g_out, "!", 1);
       },
       "!", "exit 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = in_child(c.body);
    EXPECT_EQ(o.said, c.said);
    EXPECT_EQ(how(o.status), c.ended);
  }
}

// The window process's way: the signals only ask the flow to stop.
TEST(SignalHub, AStopRequestSetsItsFlagAndRunsNoAction) {
  const Outcome o = in_child([] {
    // volatile sig_atomic_t is the type a handler may set and the interrupted flow may read;
    // static keeps it alive for as long as the process can get the signal.
    static volatile std::sig_atomic_t stop = 0;
    Registration d(Stage::display, say<'d'>, doors::signals::kEndings);
    // SIGINT is left out of the set. SIGTERM sets the flag and returns, so "s" is written; SIGINT
    // then ends the process, and even so no "d" is expected from the display's registration.
    doors::signals::stop_request_on(doors::signals::set_of({SIGTERM, SIGHUP}), stop);
    ::raise(SIGTERM);
    (void)!::write(g_out, stop ? "s" : "-", 1);
    ::raise(SIGINT);
  });
  EXPECT_EQ(o.said, "s");
  EXPECT_EQ(how(o.status), "signal 2");
}

}  // namespace
