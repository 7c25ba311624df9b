#include "doors/console.h"

#include "doors/write_all.h"

namespace doors {
namespace {

// What a process has before a console is installed.
constinit Console no_console;

}  // namespace

void Console::write_text(int fd, std::string_view text) { write_all(fd, text); }

constinit Console* detail::installed_console = &no_console;

void install_console(Console& console) noexcept { detail::installed_console = &console; }

}  // namespace doors
