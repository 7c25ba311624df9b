/*
 * Runs the settings form by polling. start loads the defaults, takes the screen, opens the
 * definitions file and draws; pass turns mouse and keyboard state into a pointer position and a
 * click; finish gives the screen back and picks the exit code. Mouse and keyboard share one path:
 * cursor moves put the pointer in the middle of an item, and activate finds the item there by hit
 * test. Buttons go to press_button, whose nonzero quit value ends the loop, and other items go to
 * the pickers.
 */
#include "dispset/event_loop.h"

#include <array>
#include <utility>

#include "common/colours.h"
#include "common/screen_driver.h"
#include "common/take_over.h"
#include "platform/dos.h"

namespace dispset {
namespace {

constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kScanUp = 72;
constexpr std::uint8_t kScanDown = 80;
constexpr std::uint8_t kScanLeft = 75;
constexpr std::uint8_t kScanRight = 77;

constexpr std::uint8_t kModifierBits = 0x0F;  // right Shift, left Shift, Ctrl, Alt held
constexpr std::uint8_t kAltAlone = 0x08;

// Entries that depend on whether the colours can be edited.
constexpr int kColoursOrYes = -1;   // 8 when editable, else 30
constexpr int kColoursOrMonitor = -2;  // 13 when editable, else 1

struct Moves {
  int up, down, left, right;  // 0: no move
};

// Rows must stay in item-number order, since navigate indexes by item. Moves need not be
// symmetrical: 13 goes down to 31, but both 30 and 31 go up to 13 when the colours are editable.
constexpr std::array<Moves, kItemCount> kNavigation = {{
    {0, 0, 0, 0},                       // 0
    {0, kColoursOrYes, 0, 0},           // 1 Monitor Type
    {0, 3, 0, 5},                       // 2 CGA
    {2, 4, 0, 6},                       // 3 EGA
    {3, 0, 0, 7},                       // 4 HGA
    {0, 6, 2, 0},                       // 5 MGA
    {5, 7, 3, 0},                       // 6 VGA
    {6, 0, 4, 0},                       // 7 ATT
    {1, 9, 0, 0},                       // 8 Panel background
    {8, 10, 0, 0},                      // 9
    {9, 11, 0, 0},                      // 10
    {10, 12, 0, 0},                     // 11
    {11, 13, 0, 0},                     // 12
    {12, 31, 0, 0},                     // 13 Report window border
    {0, 15, 0, 22},                     // 14 Black
    {14, 16, 0, 23},                    // 15
    {15, 17, 0, 24},                    // 16
    {16, 18, 0, 25},                    // 17
    {17, 19, 0, 26},                    // 18
    {18, 20, 0, 27},                    // 19
    {19, 21, 0, 28},                    // 20
    {20, 0, 0, 29},                     // 21 White
    {0, 23, 14, 0},                     // 22 Gray
    {22, 24, 15, 0},                    // 23
    {23, 25, 16, 0},                    // 24
    {24, 26, 17, 0},                    // 25
    {25, 27, 18, 0},                    // 26
    {26, 28, 19, 0},                    // 27
    {27, 29, 20, 0},                    // 28
    {28, 0, 21, 0},                     // 29 Brightwhite
    {kColoursOrMonitor, 0, 0, 31},      // 30 YES
    {kColoursOrMonitor, 0, 30, 0},      // 31 NO
    {0, 0, 0, 33},                      // 32 Generate
    {0, 0, 32, 34},                     // 33 Undo
    {0, 0, 33, 35},                     // 34 Defaults
    {0, 0, 34, 0},                      // 35 Escape
}};

}  // namespace

std::uint8_t Keyboard::shift_state() { return dos::bios_shift_state(); }
std::uint16_t Keyboard::key_waiting() { return dos::bios_key_waiting(); }
std::uint16_t Keyboard::read_key() { return dos::bios_read_key(); }

int navigate(int item, Arrow arrow, bool colors_editable) noexcept {
  if (item < 0 || item >= kItemCount) return 0;
  const Moves& m = kNavigation[static_cast<std::size_t>(item)];
  int to = 0;
  switch (arrow) {
    case Arrow::Up: to = m.up; break;
    case Arrow::Down: to = m.down; break;
    case Arrow::Left: to = m.left; break;
    case Arrow::Right: to = m.right; break;
  }
  // Down from Monitor Type (1) gives 8 when the colours are editable and YES (30) when they are
  // not, so the cursor skips the colour fields.
  if (to == kColoursOrYes) return colors_editable ? kFirstColourField : kYes;
  if (to == kColoursOrMonitor) return colors_editable ? kLastColourField : kMonitorTypeField;
  return to;
}

// pickers_ keeps references to settings_ and items_, which belong to this object; the keyboard
// belongs to the caller and has to outlive it.
EventLoop::EventLoop(Invocation invocation, Keyboard& keyboard)
    : invocation_(std::move(invocation)),
      keyboard_(keyboard),
      items_(initial_item_table()),
      pickers_(settings_, items_) {}

// The display defaults must be loaded before detect_slot and the opening of the definitions file
// use them. When the open fails the screen is already taken, so finish has to be called after a
// false return too.
bool EventLoop::start() {
  const DefaultsFile defaults = settings_.load_display_defaults(invocation_.program_directory);
  if (defaults == DefaultsFile::rebuilt || defaults == DefaultsFile::damaged) {
    const std::string file = invocation_.program_directory + std::string(SettingsState::kDefaultsFileName);
    dos::write_handle(dos::kStdErr, invocation_.program_name + ": " + file + " was damaged (shorter than one record): " +
                                        (defaults == DefaultsFile::rebuilt ? "made again from the built-in defaults\n"
                                                                           : "the built-in defaults are used\n"));
  }
  // 79h waits until the form stands.
  common::take_over_screen(invocation_.spawned, false);
  screen_taken_ = true;
  const drv::Geometry g = drv::f23_geometry();
  rows_ = g.rows;
  screen_height_ = g.pixel_height;
  display_type_ = g.display_type;
  if (display_type_ < 4) {
    const std::string blanks(80, ' ');
    for (unsigned row = 0; row < rows_; ++row) drv::f47_text(static_cast<std::uint8_t>(row), 0, blanks.c_str());
  }
  colours_.emplace(common::kDispsetColours);
  drv::f2d_startup();
  if (display_type_ > 2) drv::f42_reset();
  const int slot = settings_.detect_slot(screen_height_);
  if (settings_.open_application_definitions(invocation_.application_name, slot) == OpenResult::Failed) {
    failure_ = Failure::Open;
    return false;
  }
  // Must come before cursor_to(kGenerate): until draw_form sets them, the buttons have y1 0 and y2
  // -1, and the pointer would be sent to the top of the screen.
  draw_form(items_, rows_);
  pickers_.show_values();
  if (!invocation_.spawned) drv::f79();
  drv::f77();
  // With 25 rows Generate spans y 184 to 196, so the pointer is sent to (360, 190); a driver that
  // then reports y 0 fails the test below.
  cursor_to(kGenerate);
  // A mouse driver that cannot place its pointer on the Generate button is
  // taken for no mouse at all.
  if (static_cast<std::int16_t>(drv::f62_mouse().y) < 10) mouse_present_ = false;
  pointer_x_ = pointer_y_ = 0;
  click_ = false;
  quit_value_ = 0;
  cursor_item_ = kGenerate;
  return true;
}

// Mouse, modifiers and at most one key are taken in turn before the activate at the end, which
// does nothing unless a click is set. A quit value set in this pass stops the next one.
bool EventLoop::pass() {
  if (quit_value_ != 0) return false;
  click_ = false;
  if (mouse_present_) {
    const drv::Mouse m = drv::f62_mouse();
    pointer_x_ = static_cast<std::int16_t>(m.x);
    pointer_y_ = static_cast<std::int16_t>(m.y);
    click_ = m.buttons != 0;
    // A click acts once, on release, where the press was first seen.
    if (m.buttons != 0) {
      while (drv::f62_mouse().buttons != 0) {
      }
    }
  }
  // The first reading decides: Alt with right Shift reads 0x09, not 0x08, and toggles nothing. A
  // modifier added during the wait for release goes unseen.
  const std::uint8_t modifiers = keyboard_.shift_state() & kModifierBits;
  if (modifiers != 0) {
    while ((keyboard_.shift_state() & kModifierBits) != 0) {
    }
    if (modifiers == kAltAlone) alt_toggle();
  }
  // BIOS service 0 waits for a key when there is none, so asking first keeps the loop polling the
  // mouse.
  if (keyboard_.key_waiting() != 0) on_key(keyboard_.read_key());
  activate();
  return true;
}

void EventLoop::on_key(std::uint16_t key) {
  const auto ascii = static_cast<std::uint8_t>(key & 0xFF);
  const auto scan = static_cast<std::uint8_t>(key >> 8);
  if (ascii == kTab) {
    cursor_item_ = cursor_item_ < kGenerate ? kGenerate : kMonitorTypeField;
    cursor_to(cursor_item_);
  } else if (ascii == kEnter) {
    click_ = true;
  } else if (ascii == kEsc) {
    click_ = true;
    cursor_to(kEscape);  // the click lands on the Escape button
  } else if (ascii == 0) {
    Arrow arrow{};
    switch (scan) {
      case kScanUp: arrow = Arrow::Up; break;
      case kScanDown: arrow = Arrow::Down; break;
      case kScanLeft: arrow = Arrow::Left; break;
      case kScanRight: arrow = Arrow::Right; break;
      default: return;
    }
    const int to = navigate(cursor_item_, arrow, settings_.current.colors_editable != 0);
    if (to != 0) {
      cursor_item_ = to;
      cursor_to(to);
    }
  }
}

// Jumps between a field and its choices. From colour field 8 it activates 8, remembers it and goes
// to choice 14; the next Alt goes from 14 back to 8, which cursor_to makes active again.
void EventLoop::alt_toggle() {
  if (cursor_item_ > 29) return;
  if (is_field(cursor_item_)) {
    click_ = true;
    activate();  // the field under the pointer becomes the active one
  }
  // activate may just have changed cursor_item_ to what the pointer hit, or to 0 if it hit
  // nothing, so the branches must read it afresh; 0 leads to Monitor Type.
  int& c = cursor_item_;
  if (c == kMonitorTypeField) {
    c = kFirstMonitorChoice;
  } else if (c == 0 || is_monitor_choice(c)) {
    c = kMonitorTypeField;
  } else if (is_colour_field(c)) {
    remembered_colour_field_ = c;
    c = kFirstColourChoice;
  } else {
    c = remembered_colour_field_;  // 0 (no item) before any colour field was left with Alt
  }
  cursor_to(c);
  // Keeps the activate at the end of pass idle. With the click still set, arriving at choice 14
  // would pick that colour at once.
  click_ = false;
}

// toggle inverts, so the old item is restored before another is marked, and hovered_item_ names
// the one to restore. For choice 14 the pointer goes to (432, 83), inside its own rectangle, so a
// hit test there finds 14 again.
void EventLoop::cursor_to(int k) {
  if (hovered_item_ != 0) {
    toggle(items_, hovered_item_);
    hovered_item_ = 0;
  }
  if (is_choice(k) || is_button(k)) {
    toggle(items_, k);
    hovered_item_ = k;
  }
  const FormItem& it = items_[static_cast<std::size_t>(k)];
  pointer_x_ = static_cast<std::int16_t>((it.x1 + it.x2) / 2);
  pointer_y_ = static_cast<std::int16_t>((it.y1 + it.y2) / 2);
  drv::f7a_move_mouse(static_cast<std::uint16_t>(pointer_x_), static_cast<std::uint16_t>(pointer_y_));
  // Moving onto a field makes it the active one; onto YES or NO chooses it.
  if (is_field(k) || is_option(k)) {
    click_ = true;
    activate();
  }
}

// Works on the item under the pointer, not on cursor_item_, which is set to the hit so that arrow
// keys go on from there. A click beside all items makes it 0, from which no arrow moves.
void EventLoop::activate() {
  if (!click_) return;
  const int item = hit_test(items_, pointer_x_, pointer_y_);
  cursor_item_ = item;
  if (item == 0) return;
  const int active = pickers_.active_field();
  const bool editable = settings_.current.colors_editable != 0;
  if ((is_colour_choice(item) && editable && is_colour_field(active)) ||
      (is_monitor_choice(item) && active == kMonitorTypeField)) {
    // A flash: the choice is seen to be taken.
    toggle(items_, item);
    toggle(items_, item);
  }
  if ((is_field(item) || is_option(item)) && active != 0) pickers_.clear_active_field();
  if (is_button(item)) {
    press_button(item);
  } else {
    pickers_.act(item);
  }
}

// The first toggle reverses the button's look while its work runs and the second puts it back;
// Escape does without the second because the loop ends.
void EventLoop::press_button(int k) {
  toggle(items_, k);
  switch (k) {
    case kGenerate:
      // Stores the current record in its slot and in record 0 of the working set, because that set
      // is what gets written.
      settings_.switch_slot(settings_.current_slot);
      pickers_.show_values();
      // A failed write still ends the loop with quit value 1; finish checks failure_ first and
      // returns 2 instead.
      switch (settings_.write_application_definitions()) {
        case WriteResult::written: break;
        case WriteResult::failed: failure_ = Failure::Write; break;
        case WriteResult::moved: failure_ = Failure::Moved; break;
      }
      toggle(items_, k);
      quit_value_ = 1;
      break;
    case kUndo:
      settings_.restore_slot(Source::StartupCopy);
      pickers_.show_values();
      toggle(items_, k);
      break;
    case kDefaults:
      settings_.restore_slot(Source::DisplayDefaults);
      pickers_.show_values();
      toggle(items_, k);
      break;
    case kEscape:
      quit_value_ = -14;  // exit code -15: 241 as DOS passes it on
      break;
    default:
      break;
  }
}

// Also runs after a failed start. A file failure outranks the quit value and is returned whether
// spawned or not.
int EventLoop::finish() {
  if (screen_taken_) {
    drv::f42_reset();
    if (colours_) colours_->restore();
    if (invocation_.spawned) {
      drv::f78();
    } else {
      common::hand_back_screen(false);
    }
  }
  // Reported once the screen is handed back, so it can be read; when
  // appbuild started us it lands in its error capture.
  if (failure_ != Failure::None) {
    const std::string file = SettingsState::definitions_path(invocation_.application_name);
    const std::string what = failure_ == Failure::Open    ? "can't open or create " + file
                             : failure_ == Failure::Write ? "can't write " + file + ", it was left as it was"
                                                          : "can't write " + file +
                                                                ", it is no longer the file that was opened; nothing "
                                                                "was changed";
    dos::write_handle(dos::kStdErr, invocation_.program_name + ": " + what + "\n");
    return kFileFailureExitCode;
  }
  if (!invocation_.spawned) return 0;  // no exit code of its own
  // Generate gives 1 - 1 = 0; Escape gives -14 - 1 = -15, whose low byte is 241.
  return (quit_value_ - 1) & 0xFF;
}

int EventLoop::run() {
  if (start()) {
    while (pass()) {
    }
  }
  return finish();
}

}  // namespace dispset
