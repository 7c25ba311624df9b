/*
 * Forks a child that runs none of the parent's signal stages.
 */
#include <unistd.h>

#include "doors/signal_hub.h"
#include "doors/spawn.h"

namespace doors {

pid_t fork_own_process() noexcept {
  const pid_t pid = ::fork();
  // A failed fork (-1) skips this, keeping errno.
  if (pid == 0) signals::forget_in_child();
  return pid;
}

}  // namespace doors
