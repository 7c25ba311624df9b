// A build without a terminal frontend: every mode runs headless.
#include "screen/frontend.h"

namespace screen {

std::unique_ptr<Frontend> make_terminal_frontend(TerminalShare&) { return nullptr; }

}  // namespace screen
