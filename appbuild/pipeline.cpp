#include "appbuild/pipeline.h"

#include <string>

#include "common/colours.h"
#include "common/save_buffer.h"
#include "common/take_over.h"

namespace appbuild {
namespace {

// Starts one child from the program directory and waits for it: its exit
// code's low byte, or 0xFF when it cannot be started. How it ended is kept
// in the host's words, for an error window with no capture to show. A step
// that a signal ended or that never started, and that wrote nothing, would
// leave the error window empty: the capture gets a line that names it and
// says how it ended.
int run_step(RunState& state, std::string_view name, const std::vector<std::string>& args) {
  const auto size_before = state.capture.size();
  std::string why;
  const int result = dos::spawn_wait(state.program_file(name), args, &why);
  state.ending = std::string(name) + ": " + (why.empty() ? "ended with exit code " + std::to_string(result) : why);
  if (!why.empty() && size_before && state.capture.size() == size_before) {
    dos::write_handle(dos::kStdErr, state.ending + "\n");
  }
  return result;
}

}  // namespace

int run_pipeline(RunState& s) {
  common::take_over_screen(s.spawned);
  s.capture.start(s.application_name);
  s.geometry = drv::f23_geometry();

  const unsigned factor = s.geometry.factor;
  s.save_buffer.emplace(kBoxWidth, kBoxHeight, factor);
  if (!s.save_buffer->holds_window()) {
    // Said on standard error, so that the error window shows it (or, with no
    // capture, the terminal once the screen is down).
    s.ending = "Can't allocate the window save buffer of " +
               std::to_string(std::size_t{kBoxWidth} * kBoxHeight * 8u * factor) + " bytes";
    dos::write_handle(dos::kStdErr, s.ending + "\n");
    s.save_buffer.reset();
    return failure_handler(s, kNotStarted);
  }
  s.save_buffer->hand_over();
  drv::fa3_set_colours(common::kDefaultColours);
  drv::f00_before_children();

  const std::string& name = s.application_name;
  // After a failure the run ends in the handler: the later steps would work
  // on an application the failed step left unfinished, with the screen
  // already shut down.
  int result = run_step(s, "dispset", {name, "/SPAWNED"});
  if (result != 0) return failure_handler(s, result);

  drv::f20_open_window(kGeneratingTop, kGeneratingLeft, kGeneratingWidth, kGeneratingHeight);
  s.window_open = true;
  drv::f47_text(4, 11, "Generating Application: ...");

  result = run_step(s, "lvlorder", {name});
  if (result != 0) return failure_handler(s, result);
  drv::f47_text(4, 37, " ");

  result = run_step(s, "codemake", {name, "/SPAWNED"});
  if (result != 0) {
    show_corruption_box(s);
    return failure_handler(s, result);
  }
  drv::f47_text(4, 36, " ");

  result = run_step(s, "appcomp", {name});
  return failure_handler(s, result);
}

}  // namespace appbuild
