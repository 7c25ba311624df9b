// How long a printer command is waited for once its input has ended: the
// printer's own command and the paper's command keep the same rule.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace dos {

// What a command has to end once it took every byte, and then once it was
// asked to end (SIGTERM), before it is killed.
inline constexpr std::int64_t kCommandEndPatienceNs = 5'000'000'000;
inline constexpr std::int64_t kCommandTermPatienceNs = 1'000'000'000;

// The clock of the wait for a command whose input has ended, looked at with
// the bytes still in its pipe. While it takes them it is waited for without
// limit, however slowly it reads; once it has taken every byte it has
// kCommandEndPatienceNs to end. A command that takes nothing is waited for
// as long as someone watches and can give up; unwatched (`stall_ends`), it
// too has kCommandEndPatienceNs.
class CommandEndClock {
 public:
  explicit CommandEndClock(bool stall_ends) noexcept : stall_ends_(stall_ends) {}
  // True once the command's time is up. Times in ns of one monotonic clock.
  bool overdue(std::size_t untaken, std::int64_t now_ns) noexcept {
    if (untaken != last_untaken_) {  // it took some (or this is the first look)
      last_untaken_ = untaken;
      since_ns_ = now_ns;
    }
    return (untaken == 0 || stall_ends_) && now_ns - since_ns_ >= kCommandEndPatienceNs;
  }

 private:
  bool stall_ends_;
  std::size_t last_untaken_ = SIZE_MAX;
  std::int64_t since_ns_ = 0;
};

// A process that outlived its job: asked to end, then killed
// kCommandTermPatienceNs later. `ended()` looks without waiting and reaps it;
// `sleep()` waits a short step.
template <class Ended, class Sleep>
void end_process(pid_t pid, std::int64_t (*now_ns)(), Ended ended, Sleep sleep) {
  ::kill(pid, SIGTERM);
  const std::int64_t asked_ns = now_ns();
  while (!ended() && now_ns() - asked_ns < kCommandTermPatienceNs) sleep();
  if (ended()) return;
  ::kill(pid, SIGKILL);
  while (!ended()) sleep();
}

}  // namespace dos
