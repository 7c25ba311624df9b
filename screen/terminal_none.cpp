// A build without a terminal frontend: every mode runs headless.
#include "screen/frontend.h"

namespace screen {

std::unique_ptr<Frontend> make_terminal_frontend(const FrontendSettings&) { return nullptr; }

}  // namespace screen
