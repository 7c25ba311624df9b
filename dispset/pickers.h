// The value side of the form: how the current record is shown, and what the
// fields, choices and options do when they are activated.
#pragma once

#include <cstdint>

#include "dispset/form.h"
#include "dispset/settings_file.h"

namespace dispset {

// 12 characters each, written whole so that they cover the previous value.
// A value the tables have no name for (it can only come from a file) shows
// as kUnknownColourName, or for a monitor_type outside 1-8 as "** UNUSED **".
inline constexpr const char* kUnknownColourName = "??          ";
const char* colour_name(std::uint8_t colour) noexcept;
const char* monitor_name(std::uint8_t monitor_type) noexcept;

// The colour byte of the current record that colour field `field` (8-13) edits.
std::uint8_t& colour_byte(DisplaySettingsRecord& record, int field) noexcept;

class Pickers {
 public:
  Pickers(SettingsState& settings, const ItemTable& items) noexcept : settings_(settings), items_(items) {}

  // Loads the current record and shows everything that depends on it.
  void show_values();

  // The action of item 1-31 (activate has already cleared the active field
  // for a field or an option).
  void act(int item);

  // 0 (none), the Monitor Type field or a colour field: the field whose
  // choices are being picked, shown by its highlight.
  int active_field() const noexcept { return active_field_; }
  // Toggles the active field's highlight off and forgets it.
  void clear_active_field();

 private:
  bool colours_editable() const noexcept { return settings_.current.colors_editable != 0; }

  SettingsState& settings_;
  const ItemTable& items_;
  int active_field_ = 0;
};

}  // namespace dispset
