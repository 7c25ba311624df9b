// What a program's main says when an exception leaves it.
#pragma once

namespace common {

// The exception in flight left a program's main (memory that could not be
// had, most likely): one line on standard error, "<name>: cannot go on: ...",
// and the exit code to end with. For the handler of main's try block, once
// everything main made is gone (the screen given back).
inline constexpr int kUncaughtExceptionExitCode = 70;
int report_uncaught_exception(const char* argv0) noexcept;

}  // namespace common
