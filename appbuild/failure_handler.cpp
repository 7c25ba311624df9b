// The one routine that ends every run, after a failing step or after the
// last one.
#include <memory>

#include "appbuild/error_window.h"
#include "appbuild/pipeline.h"

namespace appbuild {

int failure_handler(RunState& s, int step_result) {
  s.capture.end();
  if (s.window_open) {
    drv::f1d_close_window(kGeneratingTop, kGeneratingLeft, kGeneratingWidth, kGeneratingHeight);
    s.window_open = false;
  }

  LeftOut left_out;
  if (step_result != 0 && step_result != kAbandonCode) {
    const bool set_up = s.capture.set_up();
    std::unique_ptr<dos::File> captured = s.capture.read();
    const ErrorWindow window = error_window(set_up, captured.get(), s.ending);
    captured.reset();
    left_out = window.left_out;
    draw_error_window(window.rows);
    wait_for_escape(s.read_key);
  }

  // What the window could not show reaches the person whole once the screen
  // is handed back: here after 09h, or, when studio takes the screen over,
  // held by the screen until it is handed back. The file goes only then.
  if (!left_out.any()) s.capture.remove();

  bool studio_failed = false;
  if (s.spawned) {
    s.capture.copy_to_standard_error();
    s.capture.remove();
    const std::string studio = s.program_file("studio");
    dos::overlay(studio, {"/SPAWNED", s.application_name});
    studio_failed = true;  // overlay returns only when studio did not start
  }
  drv::f09_stop();
  s.capture.copy_to_standard_error();
  s.capture.remove();
  if (studio_failed) {
    // Standard error is the caller's again and the screen is down: the one
    // place left where the user can learn why studio did not come back.
    dos::write_handle(dos::kStdErr, "Can't start " + s.program_file("studio") + "\n");
  }

  if (step_result != 0) return step_result;
  return studio_failed ? kNotStarted : 0;
}

}  // namespace appbuild
