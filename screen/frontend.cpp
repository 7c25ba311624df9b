#include "screen/frontend.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace screen {

void Frontend::wait_idle(int timeout_ms) {
  timespec t{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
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

std::optional<Mode> choose_mode(std::string_view setting, bool stdin_terminal, bool stdout_terminal,
                                bool display) noexcept {
  if (setting == "terminal") return Mode::terminal;
  if (setting == "window") return Mode::window;
  if (setting == "headless") return Mode::headless;
  if (!setting.empty()) return std::nullopt;
  if (stdin_terminal && stdout_terminal) return Mode::terminal;
  return display ? Mode::window : Mode::headless;
}

std::unique_ptr<Frontend> make_frontend(Mode mode, const FrontendSettings& settings, std::string& error) {
  switch (mode) {
    case Mode::terminal: return make_terminal_frontend(settings);
    case Mode::window: return make_window_frontend(settings, error);
    case Mode::headless: break;
  }
  return nullptr;
}

}  // namespace screen
