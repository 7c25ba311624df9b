/*
 * Shows the current settings record as text on the form and turns an activated item back into a
 * change of that record. Colour and option picks write straight into settings_.current and redraw
 * only the cells concerned, while a monitor choice swaps slots through SettingsState and then
 * shows every value anew. Highlights are inversions, so the same toggle call lays and lifts them,
 * and active_field_ has to agree with what the screen shows.
 */
#include "dispset/pickers.h"

#include <array>

#include "common/screen_driver.h"

namespace dispset {
namespace {

constexpr std::array<const char*, 16> kColourNames = {
    "Black       ", "Blue        ", "Green       ", "Cyan        ", "Red         ", "Magenta     ",
    "Brown       ", "White       ", "Gray        ", "Lightblue   ", "Lightgreen  ", "Lightcyan   ",
    "Lightred    ", "Lightmagenta", "Lightyellow ", "Brightwhite ",
};

// Index = monitor_type; 7 and 8 name no monitor the form offers.
constexpr std::array<const char*, 9> kMonitorNames = {
    "** UNUSED **", "CGA         ", "EGA         ", "HGA         ", "MGA         ",
    "VGA         ", "ATT         ", "** UNUSED **", "** UNUSED **",
};

// Each line pairs colour n with n + 8. The second name starts 14 characters in, at column 62 when
// drawn from 48, where the form's item table has choices 8 to 15.
constexpr std::array<const char*, 8> kColourChoiceLines = {
    "Black         Gray        ", "Blue          Lightblue   ", "Green         Lightgreen  ",
    "Cyan          Lightcyan   ", "Red           Lightred    ", "Magenta       Lightmagenta",
    "Brown         Lightyellow ", "White         Brightwhite ",
};

// Stands where the colour choices would; its blank lines wipe them.
constexpr std::array<const char*, 8> kRestrictionNotice = {
    "                          ", "  Only the current color  ", "                          ",
    "definitions are avialable ", "                          ", "   for this monitor type  ",
    "                          ", "                          ",
};

constexpr std::uint8_t kValueColumn = 28;
constexpr std::uint8_t kChoiceColumn = 48;
constexpr std::uint8_t kFirstChoiceRow = 10;
constexpr std::uint8_t kMonitorValueRow = 4;

// Has to match the rows in the form's item table: field 11 gives 8 + 2 * 3 = 14.
constexpr std::uint8_t value_row(int field) noexcept {
  return static_cast<std::uint8_t>(8 + 2 * (field - kFirstColourField));
}

}  // namespace

const char* colour_name(std::uint8_t colour) noexcept {
  return colour < kColourNames.size() ? kColourNames[colour] : kUnknownColourName;
}

const char* monitor_name(std::uint8_t monitor_type) noexcept {
  return monitor_type < kMonitorNames.size() ? kMonitorNames[monitor_type] : kMonitorNames[0];
}

// The default case takes field 13 and any number outside 8-13 alike, so act checks is_colour_field
// before writing through the reference.
std::uint8_t& colour_byte(DisplaySettingsRecord& r, int field) noexcept {
  switch (field) {
    case 8: return r.panel_background;
    case 9: return r.button_background;
    case 10: return r.button_border;
    case 11: return r.text_color;
    case 12: return r.report_title_color;
    default: return r.report_border_color;
  }
}

void Pickers::show_values() {
  // Overwrites current's edited fields from working[0], so picks that switch_slot has not stored
  // are lost. It comes before colours_editable, which reads current.
  settings_.load_current();
  DisplaySettingsRecord& r = settings_.current;
  const auto& lines = colours_editable() ? kColourChoiceLines : kRestrictionNotice;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    drv::f47_text(static_cast<std::uint8_t>(kFirstChoiceRow + i), kChoiceColumn, lines[i]);
  }
  // The active field's highlight is lifted while its value is rewritten and
  // laid over the new one afterwards.
  if (active_field_ != 0) toggle(items_, active_field_);
  drv::f47_text(kMonitorValueRow, kValueColumn, monitor_name(r.monitor_type));
  for (int field = kFirstColourField; field <= kLastColourField; ++field) {
    drv::f47_text(value_row(field), kValueColumn, colour_name(colour_byte(r, field)));
  }
  if (active_field_ != 0) toggle(items_, active_field_);
  // Drawing the options clears any mark.
  draw_framed_label(21, 51, "YES");
  draw_framed_label(21, 56, "NO");
  if (r.hide_user_buttons == 0) toggle(items_, kYes);
  if (r.hide_user_buttons == 1) toggle(items_, kNo);
}

void Pickers::act(int item) {
  DisplaySettingsRecord& r = settings_.current;
  if (item == kMonitorTypeField) {
    toggle(items_, item);
    active_field_ = item;
  } else if (is_monitor_choice(item)) {
    // switch_slot must run first: it saves current into the old slot and copies the new one to
    // working[0], from which show_values reloads current. Item 6 (VGA) selects slot 5.
    settings_.switch_slot(item - 1);
    show_values();
  } else if (is_colour_field(item)) {
    if (!colours_editable()) return;
    toggle(items_, item);
    active_field_ = item;
  } else if (is_colour_choice(item)) {
    if (!colours_editable()) return;
    // With no field active this toggles the placeholder entry twice: no change.
    toggle(items_, active_field_);
    // Monitor Type may be the active field, and then no colour is stored. With a colour field
    // active, item 20 stores 20 - 14 = 6, Brown.
    if (is_colour_field(active_field_)) {
      const auto colour = static_cast<std::uint8_t>(item - kFirstColourChoice);
      colour_byte(r, active_field_) = colour;
      drv::f47_text(value_row(active_field_), kValueColumn, colour_name(colour));
    }
    toggle(items_, active_field_);
  } else if (item == kYes) {
    // When YES is already marked, toggling both would move the mark to NO.
    if (r.hide_user_buttons != 1) return;
    toggle(items_, kYes);
    toggle(items_, kNo);
    r.hide_user_buttons = 0;
  } else if (item == kNo) {
    if (r.hide_user_buttons != 0) return;
    toggle(items_, kNo);
    toggle(items_, kYes);
    r.hide_user_buttons = 1;
  }
}

void Pickers::clear_active_field() {
  toggle(items_, active_field_);
  active_field_ = 0;
}

}  // namespace dispset
