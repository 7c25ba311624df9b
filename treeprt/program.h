// treeprt's run from the command line to the hand-back of the screen, apart
// from main so that a test can run it in-process on a driver of its own.
#pragma once

#include "treeprt/report.h"

namespace treeprt {

inline constexpr int kOpenFailedExitCode = 10;

// The progress window: row 8, column 0, 35 columns by 6 rows.
inline constexpr unsigned kWindowTop = 8, kWindowLeft = 0, kWindowWidth = 35, kWindowHeight = 6;

// Prints the report of the application named on the command line on
// `printer`, which is asked for only when there is something to print. Returns the exit code: 1 for a wrong command line, 10 when a
// file cannot be opened, 0 otherwise.
int run_treeprt(int argc, const char* const* argv, const PrinterSource& printer);

}  // namespace treeprt
