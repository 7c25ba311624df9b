// studio stand-in: the other end of the generation round trip. Started by
// hand it takes the screen and offers to generate the application (appbuild
// takes its place with the name and "/SPAWNED") or to quit; started with
// "/SPAWNED", which is how appbuild hands back, it takes the screen as it
// finds it. In headless mode it never waits for a person: it acts on the
// keys already waiting and ends when there are none.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/arguments.h"
#include "common/program_path.h"
#include "common/save_buffer.h"
#include "common/screen_driver.h"
#include "common/take_over.h"
#include "outside/standin.h"
#include "platform/dos.h"

namespace {

// The menu window, cells.
constexpr unsigned kWidth = 50, kHeight = 9;
constexpr std::uint8_t kLeft = 15;
constexpr std::uint8_t kGenerateColumn = 20, kQuitColumn = 48;

// The same rule the screen stand-in uses to pick its mode.
bool headless() {
  const char* mode = std::getenv("VSCREEN_MODE");
  if (mode && std::string_view(mode) == "headless") return true;
  if (mode && (std::string_view(mode) == "terminal" || std::string_view(mode) == "window")) return false;
  if (::isatty(0) && ::isatty(1)) return false;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return !(display && *display) && !(wayland && *wayland);
}

bool inside_button(std::uint8_t row, std::uint8_t col, const drv::Mouse& m) {
  return m.x >= 8 * col + 8 && m.x <= 8 * col + 72 && m.y >= 8 * row && m.y <= 8 * row + 12;
}

enum class Choice { kNone, kGenerate, kQuit };

Choice from_key(int key) {
  switch (key) {
    case 'g':
    case 'G':
      return Choice::kGenerate;
    case 'q':
    case 'Q':
    case 27:
      return Choice::kQuit;
    default:
      return Choice::kNone;
  }
}

class Menu {
 public:
  Menu(const std::string& application, unsigned rows)
      : top_(static_cast<std::uint8_t>(rows > kHeight ? (rows - kHeight) / 2 : 0)) {
    drv::f20_open_window(top_, kLeft, kWidth, kHeight);
    text(2, 3, "Studio - application " + application);
    text(4, 3, "G  generate the application");
    text(5, 3, "Q  quit (or Escape)");
    drv::fc2_button(button_row(), kGenerateColumn, "Generate");
    drv::fc2_button(button_row(), kQuitColumn, "  Quit  ");
  }
  void close() { drv::f1d_close_window(top_, kLeft, kWidth, kHeight); }
  void message(const std::string& what) { text(6, 3, what); }
  std::uint8_t button_row() const { return static_cast<std::uint8_t>(top_ + 7); }

 private:
  void text(int row, int col, const std::string& what) {
    drv::f47_text(static_cast<std::uint8_t>(top_ + row), static_cast<std::uint8_t>(kLeft + col), what.c_str());
  }
  std::uint8_t top_;
};

}  // namespace

int main(int argc, char** argv) {
  const outside::StandIn standin("studio", argc, argv);
  standin.log_start();
  standin.write_stderr_setting();
  const common::Arguments args = common::apply_argument_rule(argc, argv);
  if (!args.ok()) {
    common::print_usage("studio", "\n\n");
    return common::kUsageExitCode;
  }
  const int exit_code = standin.exit_setting().value_or(1);
  const bool unattended = headless();

  common::take_over_screen(args.spawned);
  // Unattended with nothing to do: leave the screen exactly as it was found,
  // so that a test sees what appbuild left on it.
  if (unattended && !dos::console_key_waiting()) {
    common::hand_back_screen(args.spawned);
    return exit_code;
  }

  const drv::Geometry geometry = drv::f23_geometry();
  common::SaveBuffer buffer(kWidth, kHeight, geometry.factor);
  if (buffer.ok()) buffer.hand_over();
  Menu menu(args.application_name, geometry.rows);
  const std::string appbuild =
      common::split_program_path(dos::program_path(argv[0])).directory + "appbuild" + std::string(dos::kExeSuffix);

  // A button already held when the menu appears is not a click.
  bool held = true;
  for (;;) {
    Choice choice = Choice::kNone;
    const drv::Mouse m = drv::f62_mouse();
    if (dos::console_key_waiting()) {
      const int key = dos::console_read_key();
      if (key == 0) {
        dos::console_read_key();  // the scan code of an extended key
      } else {
        choice = from_key(key);
      }
    } else if (unattended) {
      choice = Choice::kQuit;
    } else if (m.buttons != 0 && !held) {
      if (inside_button(menu.button_row(), kGenerateColumn, m)) choice = Choice::kGenerate;
      if (inside_button(menu.button_row(), kQuitColumn, m)) choice = Choice::kQuit;
    }
    held = m.buttons != 0;

    if (choice == Choice::kGenerate) {
      dos::overlay(appbuild, {args.application_name, "/SPAWNED"});
      menu.message("Can't start " + appbuild);  // overlay returns only on failure
    } else if (choice == Choice::kQuit) {
      menu.close();
      common::hand_back_screen(args.spawned);
      return exit_code;
    }
  }
}
