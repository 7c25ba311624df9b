// The portable start: posix_spawn, its child's handlers reset by
// POSIX_SPAWN_SETSIGDEF, its mask by POSIX_SPAWN_SETSIGMASK.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  const signals::SignalSet made_ignored = signals::made_ignored();
  for (int sig = 1; sig <= 64; ++sig) {
    if (made_ignored & signals::set_of({sig})) sigaddset(&reset, sig);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (r.own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (r.input >= 0) posix_spawn_file_actions_adddup2(&actions, r.input, 0);
  if (r.output >= 0) posix_spawn_file_actions_adddup2(&actions, r.output, 1);
  if (r.error >= 0) posix_spawn_file_actions_adddup2(&actions, r.error, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
  // Elsewhere the caller gives the group the terminal once it has started.
  if (r.own_group && r.foreground) posix_spawn_file_actions_addtcsetpgrp_np(&actions, 0);
#endif
  // Of the caller's descriptors only the kept pass (a dup2 onto itself
  // clears close-on-exec); where the library cannot close the others, they
  // pass only when they are not close-on-exec, as this system opens none.
  int highest_kept = 2;
  for (const int fd : r.keep) {
    posix_spawn_file_actions_adddup2(&actions, fd, fd);
    highest_kept = std::max(highest_kept, fd);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  for (int fd = 3; fd < highest_kept; ++fd) {
    if (std::find(r.keep.begin(), r.keep.end(), fd) == r.keep.end() && ::fcntl(fd, F_GETFD) >= 0) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, highest_kept + 1);
#endif
  pid_t pid = -1;
  const int e = r.search_path ? posix_spawnp(&pid, r.path, &actions, &attr, r.argv, environ)
                              : posix_spawn(&pid, r.path, &actions, &attr, r.argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return e == 0 ? pid : -e;
}

}  // namespace doors
