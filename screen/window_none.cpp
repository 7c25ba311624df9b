// A build without SDL2 has no window.
#include "screen/frontend.h"

namespace screen {

bool chain_has_window() { return false; }

std::array<int, 2> window_descriptors() { return {-1, -1}; }

std::unique_ptr<Frontend> make_window_frontend(const FrontendSettings&, std::string& error) {
  error = "this build has no window frontend (SDL2 was missing when it was built: install the Debian package libsdl2-dev and build again)";
  return nullptr;
}

}  // namespace screen
