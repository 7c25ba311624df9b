// The box that tells the user to restore the viewables and hierarchy files
// after codemake failed.
#include <cstdint>
#include <string>

#include "appbuild/pipeline.h"

namespace appbuild {
namespace {

// The ESCAPE button stands at row 23, column 70 whatever the screen height.
constexpr std::uint8_t kButtonRow = 23, kButtonColumn = 70;

// 47h at a position computed past the box's left edge: a long application
// name pushes its extension to the right, and a column beyond what the
// register holds cannot be written at all (it would wrap to the left).
void text_at(int row, int column, const std::string& text) {
  if (row > 0xFF || column > 0xFF) return;
  drv::f47_text(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column), text.c_str());
}

void wait_for_escape_button() {
  for (;;) {
    std::uint8_t decision = drv::f1e_wait(kButtonRow, kButtonColumn, 2, 10);
    const drv::WaitDetails details = drv::f6a_wait_details();
    if (details.bh == 1) decision = details.bl == 1 ? 1 : 0;
    if (decision == 1) return;
  }
}

}  // namespace

BoxOrigin corruption_box_origin(unsigned rows, unsigned columns) noexcept {
  // Signed, truncating toward zero; a negative origin would put the box's
  // first rows or columns off the screen.
  const int top = (static_cast<int>(rows) - static_cast<int>(kBoxHeight)) / 2;
  const int left = (static_cast<int>(columns) - static_cast<int>(kBoxWidth)) / 2;
  return {top < 0 ? 0 : top, left < 0 ? 0 : left};
}

void show_corruption_box(RunState& s) {
  if (s.window_open) {
    drv::f1d_close_window(kGeneratingTop, kGeneratingLeft, kGeneratingWidth, kGeneratingHeight);
    s.window_open = false;
  }
  const BoxOrigin o = corruption_box_origin(s.geometry.rows, s.geometry.columns);
  drv::f1f_open_window(static_cast<std::uint8_t>(o.top), static_cast<std::uint8_t>(o.left), kBoxWidth, kBoxHeight);

  const std::string& name = s.application_name;
  const int n = static_cast<int>(name.size());
  // The two runs of 12 blanks are the fields of the two file names.
  text_at(o.top + 1, o.left + 11, "Your Viewable Item (            ) and Hierarchy (            ) have");
  text_at(o.top + 1, o.left + 31, name);
  text_at(o.top + 1, o.left + 31 + n, ".qxv");
  text_at(o.top + 1, o.left + 60, name);
  text_at(o.top + 1, o.left + 60 + n, ".qxh");
  text_at(o.top + 3, o.left + 11, "become currupted.  Restore these files from your most recent backup");
  text_at(o.top + 5, o.left + 11, "                    (Press ESCAPE to continue.)");

  drv::f79();
  drv::f77();
  drv::fc2_button(kButtonRow, kButtonColumn, " ESCAPE ");
  wait_for_escape_button();
  // The box stays: the error window or the next program draws over it. The
  // driver keeps the buffer's address, so the block itself lives on with the
  // run state.
  if (s.save_buffer) s.save_buffer->release();
}

}  // namespace appbuild
