#include "common/uncaught_exception.h"

#include <exception>
#include <new>
#include <string>

#include "common/program_path.h"
#include "platform/dos.h"

namespace common {

int report_uncaught_exception(const char* argv0) noexcept {
  try {
    std::string what = "an exception of no known kind";
    try {
      throw;
    } catch (const std::bad_alloc&) {
      what = "out of memory";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    const std::string name = split_program_path(dos::program_path(argv0)).base_name;
    dos::write_handle(dos::kStdErr, name + ": cannot go on: " + what + "\n");
  } catch (...) {
    // Not even the message could be made: the exit code says it.
  }
  return kUncaughtExceptionExitCode;
}

}  // namespace common
