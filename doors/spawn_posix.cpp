// The portable start: posix_spawn, its child's handlers reset by
// POSIX_SPAWN_SETSIGDEF.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "doors/signal_hub.h"
#include "doors/spawn.h"

extern char** environ;

namespace doors {

pid_t spawn_portable(const SpawnRequest& r) noexcept {
  posix_spawnattr_t attr;
  if (const int e = posix_spawnattr_init(&attr); e != 0) return -e;
  sigset_t reset = signals::caught_signals();
  if (r.interrupts_default) {
    sigaddset(&reset, SIGINT);
    sigaddset(&reset, SIGQUIT);
  }
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (r.input >= 0) posix_spawn_file_actions_adddup2(&actions, r.input, 0);
  if (r.output >= 0) posix_spawn_file_actions_adddup2(&actions, r.output, 1);
  if (r.error >= 0) posix_spawn_file_actions_adddup2(&actions, r.error, 2);
  pid_t pid = -1;
  const int e = r.search_path ? posix_spawnp(&pid, r.path, &actions, &attr, r.argv, environ)
                              : posix_spawn(&pid, r.path, &actions, &attr, r.argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return e == 0 ? pid : -e;
}

}  // namespace doors
