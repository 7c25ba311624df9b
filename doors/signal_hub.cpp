#include "doors/signal_hub.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <utility>

namespace doors::signals {
namespace {

constexpr int kMaxSignal = 64;

struct Slot {
  std::atomic<Action> action{nullptr};
  std::atomic<SignalSet> signals{0};
};

// Process state by nature: a signal reaches the process, not an object.
// Written by the program's flow, read by the handler; never destroyed, as a
// signal may come while the process ends.
std::array<Slot, kStages> g_slots;
// Signals whose handler is the hub's, and those the hub leaves ignored for
// good (inherited so, or keep_ignored).
std::atomic<SignalSet> g_installed{0}, g_ignored{0};
// Of those ignored, the ones the hub made so (a child gets their default).
std::atomic<SignalSet> g_made_ignored{0};
// While a child runs: where its interrupts go (kill(2)'s target; 0: none).
std::atomic<pid_t> g_pass_to{0};
volatile std::sig_atomic_t* g_stop_flag = nullptr;
std::atomic<SignalSet> g_stop_signals{0};

static_assert(std::atomic<Action>::is_always_lock_free && std::atomic<SignalSet>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "the handler reads these");

constexpr SignalSet bit(int sig) noexcept { return SignalSet{1} << (sig - 1); }

constexpr SignalSet kCrashes = set_of({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS});

// A crash goes to what stood before the hub's handler (a sanitizer's or a
// debugger's report of it), then to the default action like every other
// ending signal.
std::array<struct sigaction, kMaxSignal + 1> g_before{};  // of the crash signals

[[noreturn]] void take_default(int sig) noexcept {
  sigset_t just{};
  sigemptyset(&just);
  sigaddset(&just, sig);
  if (bit(sig) & kCrashes & g_installed.load()) {
    ::sigaction(sig, &g_before[static_cast<std::size_t>(sig)], nullptr);
    ::raise(sig);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  ::_exit(128 + sig);  // not reached: every ending signal's default action ends the process
}

// The stages from `first` on take the signal; false when one held it (the
// program's flow resumes the ending later).
bool run_stages(int first, int sig) noexcept {
  for (int stage = first; stage < kStages; ++stage) {
    Slot& slot = g_slots[static_cast<std::size_t>(stage)];
    const Action action = slot.action.load(std::memory_order_acquire);
    if (!action || !(slot.signals.load(std::memory_order_relaxed) & bit(sig))) continue;
    if (action(sig) == Verdict::held) return false;
  }
  return true;
}

// The endings a waited-for child shares with its caller: a hang-up or a
// TERM of the caller reaches the child's whole group, which a terminal's
// hang-up or a shell's kill of the caller's job would not.
constexpr SignalSet kPassedOnEndings = set_of({SIGTERM, SIGHUP});

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  if (const pid_t child = g_pass_to.load(); child != 0 && (bit(sig) & kPassedOnEndings)) ::kill(child, sig);
  if (run_stages(0, sig)) take_default(sig);
  errno = saved_errno;
}

void on_passed_on(int sig) {
  const int saved_errno = errno;
  if (const pid_t child = g_pass_to.load(); child != 0) {
    ::kill(child, sig);
    if (child < 0) ::kill(child, SIGCONT);  // a group stopped by the terminal takes it too
  }
  errno = saved_errno;
}

void on_stop_request(int sig) {
  if (g_stop_flag && (g_stop_signals.load(std::memory_order_relaxed) & bit(sig))) *g_stop_flag = 1;
}

void on_carried_signal(int) {}

// A crash from a stack overflow has no stack left for the handler: it runs
// on a stack of its own, unless the program set one up already.
void ensure_alternate_stack() noexcept {
  static std::array<char, 64 * 1024> alternate_stack;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ours{};
    ours.ss_sp = alternate_stack.data();
    ours.ss_size = alternate_stack.size();
    ::sigaltstack(&ours, nullptr);
  }
}

void install(SignalSet wanted) noexcept {
  const SignalSet missing = wanted & ~g_installed.load() & ~g_ignored.load();
  if (!missing) return;
  if (missing & kCrashes) ensure_alternate_stack();
  struct sigaction sa {};
  sa.sa_handler = on_ending_signal;
  // SA_RESTART: a stage that holds the signal returns into the program's
  // flow, whose system calls go on as if nothing had come.
  sa.sa_flags = SA_ONSTACK | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig = 1; sig <= kMaxSignal; ++sig) {
    if (!(missing & bit(sig))) continue;
    struct sigaction& before = g_before[static_cast<std::size_t>(sig)];
    ::sigaction(sig, nullptr, &before);
    if (before.sa_handler == SIG_IGN) {
      g_ignored.fetch_or(bit(sig));
      continue;
    }
    ::sigaction(sig, &sa, nullptr);
    g_installed.fetch_or(bit(sig));
  }
}

}  // namespace

Registration::Registration(Stage stage, Action action, SignalSet signals) noexcept
    : stage_(static_cast<int>(stage)) {
  Slot& slot = g_slots[static_cast<std::size_t>(stage_)];
  slot.signals.store(signals, std::memory_order_relaxed);
  slot.action.store(action, std::memory_order_release);
  install(signals);
}

Registration::~Registration() {
  if (stage_ >= 0) g_slots[static_cast<std::size_t>(stage_)].action.store(nullptr, std::memory_order_release);
}

Registration::Registration(Registration&& other) noexcept : stage_(other.stage_) { other.stage_ = -1; }

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    if (stage_ >= 0 && stage_ != other.stage_) {
      g_slots[static_cast<std::size_t>(stage_)].action.store(nullptr, std::memory_order_release);
    }
    stage_ = other.stage_;
    other.stage_ = -1;
  }
  return *this;
}

void resume_ending(Stage stage, int sig) noexcept {
  // A later stage that holds it too cannot hold it here: the process ends.
  run_stages(static_cast<int>(stage) + 1, sig);
  take_default(sig);
}

void end_as_if(int sig) noexcept {
  g_ignored.fetch_and(~bit(sig));
  run_stages(0, sig);
  take_default(sig);
}

void keep_ignored(int sig) noexcept {
  struct sigaction before {};
  if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) g_made_ignored.fetch_or(bit(sig));
  g_ignored.fetch_or(bit(sig));
  g_installed.fetch_and(~bit(sig));
  ::signal(sig, SIG_IGN);
}

void carry_on_through(SignalSet signals) noexcept {
  struct sigaction sa {};
  sa.sa_handler = on_carried_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig = 1; sig <= kMaxSignal; ++sig) {
    if (!(signals & bit(sig))) continue;
    g_ignored.fetch_and(~bit(sig));
    g_installed.fetch_and(~bit(sig));
    ::sigaction(sig, &sa, nullptr);
  }
}

SignalSet made_ignored() noexcept { return g_made_ignored.load(); }

void stop_request_on(SignalSet signals, volatile std::sig_atomic_t& flag) noexcept {
  for (auto& slot : g_slots) slot.action.store(nullptr, std::memory_order_release);
  g_stop_flag = &flag;
  g_stop_signals.store(signals);
  struct sigaction sa {};
  sa.sa_handler = on_stop_request;
  sigemptyset(&sa.sa_mask);
  for (int sig = 1; sig <= kMaxSignal; ++sig) {
    if (signals & bit(sig)) ::sigaction(sig, &sa, nullptr);
  }
}

void forget_in_child() noexcept {
  for (auto& slot : g_slots) slot.action.store(nullptr, std::memory_order_release);
  g_pass_to.store(0);
  const SignalSet made = g_made_ignored.exchange(0);
  SignalSet found_ignored = 0;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction now {};
    if (sig <= kMaxSignal && !(made & bit(sig)) && ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
      found_ignored |= bit(sig);
      continue;
    }
    ::signal(sig, SIG_DFL);
  }
  g_installed.store(0);
  g_ignored.store(found_ignored);
  sigset_t none{};
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void defaults_before_exec(bool caught, SignalSet made_ignored) noexcept {
  for (int sig = 1; caught && sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) ::signal(sig, SIG_DFL);
  }
  for (int sig = 1; made_ignored != 0 && sig <= kMaxSignal; ++sig) {
    if (made_ignored & bit(sig)) ::signal(sig, SIG_DFL);
  }
}

InterruptsPassedOn::InterruptsPassedOn() noexcept {
  sigset_t interrupts{};
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGQUIT);
  ::sigprocmask(SIG_BLOCK, &interrupts, &mask_);
  // TERM and HUP take the hub's handler, which passes them on, unless the
  // process found them ignored.
  install(kPassedOnEndings);
  struct sigaction pass {};
  pass.sa_handler = on_passed_on;
  pass.sa_flags = SA_RESTART;
  sigemptyset(&pass.sa_mask);
  for (const auto& [sig, before] : {std::pair{SIGINT, &int_}, std::pair{SIGQUIT, &quit_}}) {
    ::sigaction(sig, nullptr, before);
    if (before->sa_handler != SIG_IGN) ::sigaction(sig, &pass, nullptr);
  }
}

void InterruptsPassedOn::pass_to(pid_t target) noexcept {
  g_pass_to.store(target);
  if (waiting_) ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
  waiting_ = false;
}

void InterruptsPassedOn::stop() noexcept { g_pass_to.store(0); }

InterruptsPassedOn::~InterruptsPassedOn() {
  g_pass_to.store(0);
  // One that waited with no child to take it is dropped here, as system(3)
  // ignores it.
  if (waiting_) ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
  ::sigaction(SIGINT, &int_, nullptr);
  ::sigaction(SIGQUIT, &quit_, nullptr);
}

sigset_t caught_signals() noexcept {
  sigset_t caught{};
  sigemptyset(&caught);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) sigaddset(&caught, sig);
  }
  return caught;
}

}  // namespace doors::signals
