#include "screen/frontend.h"

#include <time.h>

#include <cerrno>

namespace screen {

void Frontend::wait_idle(int timeout_ms) {
  timespec t{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace screen
