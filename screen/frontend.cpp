/*
 * Supplies the base class's default waits: a plain sleep, and a poll on the child's descriptor.
 */
#include "screen/frontend.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace screen {

void Frontend::wait_idle(int timeout_ms) {
  timespec t{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  // An interrupted sleep leaves the remainder in t, so the loop finishes it.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void Frontend::wait_child(Input&, int, int child_fd, int timeout_ms) {
  if (child_fd < 0) {
    Frontend::wait_idle(timeout_ms);
    return;
  }
  pollfd p{child_fd, POLLIN, 0};
  (void)::poll(&p, 1, timeout_ms);
}

}  // namespace screen
