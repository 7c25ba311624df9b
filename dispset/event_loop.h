// The running form: start-up after the argument rule, the polling loop over
// mouse and BIOS keyboard, the keyboard cursor, activation, the four buttons
// and the end with its exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/colours.h"
#include "dispset/form.h"
#include "dispset/pickers.h"
#include "dispset/settings_file.h"

namespace dispset {

inline constexpr int kGeneratedExitCode = 0;
inline constexpr int kAbandonedExitCode = 241;  // F1h: appbuild ends the chain quietly on it
// The application definitions file could not be opened, created or written:
// neither success nor the user's Escape, so appbuild shows the error.
inline constexpr int kFileFailureExitCode = 2;

// The BIOS keyboard services (interrupt 16h) as the form reads them. The
// default forwards to the platform; a test may queue its own keys.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::uint8_t shift_state();   // service 2
  virtual std::uint16_t key_waiting();  // service 1: the waiting key, 0 = none
  virtual std::uint16_t read_key();     // service 0: scan code high, ASCII low
};

enum class Arrow { Up, Down, Left, Right };

// Where an arrow key moves the keyboard cursor from `item`; 0 = no move.
int navigate(int item, Arrow arrow, bool colors_editable) noexcept;

struct Invocation {
  std::string application_name;   // as given on the command line
  std::string program_directory;  // with its final separator
  std::string program_name;       // base name, for messages
  bool spawned = false;
};

class EventLoop {
 public:
  EventLoop(Invocation invocation, Keyboard& keyboard);

  // Start-up up to the first pass of the loop. False when the application
  // definitions file could not be had; finish() then reports it.
  bool start();
  // One pass of the loop; false (and nothing done) once the form has quit.
  bool pass();
  // Hands the screen back and gives the code main returns.
  int finish();
  int run();

  // The state a test looks at.
  const SettingsState& settings() const noexcept { return settings_; }
  const ItemTable& items() const noexcept { return items_; }
  int cursor_item() const noexcept { return cursor_item_; }
  int hovered_item() const noexcept { return hovered_item_; }
  int active_field() const noexcept { return pickers_.active_field(); }
  int quit_value() const noexcept { return quit_value_; }
  bool mouse_present() const noexcept { return mouse_present_; }

 private:
  enum class Failure { None, Open, Write, Moved };

  void on_key(std::uint16_t key);
  void alt_toggle();
  void cursor_to(int k);
  void activate();
  void press_button(int k);

  Invocation invocation_;
  Keyboard& keyboard_;
  SettingsState settings_;
  ItemTable items_;
  Pickers pickers_;
  std::optional<common::SavedColours> colours_;  // set once the screen is ours

  int cursor_item_ = 0;
  int hovered_item_ = 0;
  int remembered_colour_field_ = 0;
  std::int16_t pointer_x_ = 0, pointer_y_ = 0;  // pixels
  bool click_ = false;
  std::int16_t quit_value_ = 0;  // 1 after Generate, -14 after Escape
  bool mouse_present_ = true;
  std::uint8_t rows_ = 0;
  std::uint16_t screen_height_ = 0;  // pixels
  std::uint16_t display_type_ = 0;
  bool screen_taken_ = false;
  Failure failure_ = Failure::None;
};

}  // namespace dispset
