// The generation chain: dispset, lvlorder, codemake and appcomp started one
// after the other from appbuild's own directory, with the generating window,
// the corruption box and one failure handler that ends every run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appbuild/error_capture.h"
#include "common/program_path.h"
#include "common/save_buffer.h"
#include "common/screen_driver.h"
#include "platform/dos.h"

namespace appbuild {

// dispset's exit code when the user leaves it with Escape.
inline constexpr int kAbandonCode = 241;
// The step result of a child that cannot be started; also appbuild's exit
// code when studio cannot be started after a chain that went well.
inline constexpr int kNotStarted = 0xFF;

// Largest window appbuild opens: the corruption box, 80 x 7 cells.
inline constexpr unsigned kBoxWidth = 80;
inline constexpr unsigned kBoxHeight = 7;

// The generating window, cells; its three dots stand at row 4, columns 35-37.
inline constexpr std::uint8_t kGeneratingTop = 1, kGeneratingLeft = 1;
inline constexpr std::uint16_t kGeneratingWidth = 38, kGeneratingHeight = 6;

// Everything one run keeps; it lives until main returns or studio takes over.
struct RunState {
  bool spawned = false;
  std::string application_name;
  common::ProgramPath program;  // appbuild's directory and base name
  ErrorCapture capture;
  drv::Geometry geometry;
  std::optional<common::SaveBuffer> save_buffer;  // never handed over when it cannot be used
  bool window_open = false;  // the generating window is on the screen
  // What ended the last step (or the start-up), one line naming it: the
  // error window's text when there is no capture to show.
  std::string ending;
  // The console read of the Escape-only wait (tests give their own keys).
  std::function<int()> read_key = dos::console_read_key;

  std::string program_file(std::string_view name) const {
    return program.directory + std::string(name) + std::string(dos::kExeSuffix);
  }
};

// The chain after the argument checks: take-over, capture, geometry, save
// buffer, colours, the four steps. Returns the exit code for main: 0 when
// every step succeeded, the failing step's result otherwise (a spawned run
// returns only when studio could not be started).
int run_pipeline(RunState& state);

// Ends the run for step result `step_result`: standard error back, the
// generating window closed, the error window for a real failure, the capture
// file removed, studio started in appbuild's place when spawned, else 09h.
// Returns (with main's exit code) only when not spawned or when studio could
// not be started.
int failure_handler(RunState& state, int step_result);

struct BoxOrigin {
  int top = 0, left = 0;
};
// Centred on the screen; kept on it (never negative) when the screen is
// narrower than 80 columns or lower than 7 rows.
BoxOrigin corruption_box_origin(unsigned rows, unsigned columns) noexcept;

// codemake failed: closes the generating window, shows the box naming the
// viewables and hierarchy files, waits for ESCAPE, releases the save buffer.
void show_corruption_box(RunState& state);

}  // namespace appbuild
