/*
 * Holds the settings in memory and converts them to and from their file bytes. Record 0 of a set
 * is the selected one, and records 1 to 6 belong to the monitor types. The display defaults are
 * loaded first, since they choose the slot and fill a new definitions file. Opening that file
 * fills the startup copy, kept for undo, and the working set; edits are made in the current
 * record, and switch_slot has to carry them into the working set before it is written.
 */
#include "dispset/settings_file.h"

#include <algorithm>

#include "platform/dos.h"

namespace dispset {
namespace {

// A slot number that can index a record set: a monitor_type outside 1-6 has
// no slot and belongs to the selected record.
int slot_of(int monitor_type) noexcept {
  // Keeps a byte that came from a file from indexing past the set: 6 stays 6, while 8 gives 0.
  return monitor_type >= 0 && monitor_type < static_cast<int>(kRecordCount) ? monitor_type : 0;
}

RecordSet seven_of(const DisplaySettingsRecord& r) noexcept {
  RecordSet s;
  s.fill(r);
  return s;
}

// A short read is accepted: only the n bytes read are passed on, and decode_set fills the rest
// with zeros.
RecordSet read_set(dos::File& file) {
  std::array<std::uint8_t, kSetSize> bytes{};
  const std::size_t n = file.read(bytes.data(), bytes.size());
  return decode_set(std::span<const std::uint8_t>(bytes.data(), n));
}

}  // namespace

// The order here is the file layout, 18 bytes a record, and decode must mirror it. Words go low
// byte first: width 640 (0x0280) is stored as 0x80, 0x02.
RecordBytes encode(const DisplaySettingsRecord& r) noexcept {
  return {r.opaque_0,
          r.opaque_1,
          r.monitor_type,
          r.panel_background,
          r.button_background,
          r.button_border,
          r.text_color,
          r.report_title_color,
          r.report_border_color,
          r.hide_user_buttons,
          static_cast<std::uint8_t>(r.screen_width & 0xFF),
          static_cast<std::uint8_t>(r.screen_width >> 8),
          static_cast<std::uint8_t>(r.screen_height & 0xFF),
          static_cast<std::uint8_t>(r.screen_height >> 8),
          r.colors_editable,
          r.opaque_15,
          r.opaque_16,
          r.opaque_17};
}

DisplaySettingsRecord decode(std::span<const std::uint8_t, kRecordSize> b) noexcept {
  DisplaySettingsRecord r;
  r.opaque_0 = b[0];
  r.opaque_1 = b[1];
  r.monitor_type = b[2];
  r.panel_background = b[3];
  r.button_background = b[4];
  r.button_border = b[5];
  r.text_color = b[6];
  r.report_title_color = b[7];
  r.report_border_color = b[8];
  r.hide_user_buttons = b[9];
  r.screen_width = static_cast<std::uint16_t>(b[10] | (b[11] << 8));
  r.screen_height = static_cast<std::uint16_t>(b[12] | (b[13] << 8));
  r.colors_editable = b[14];
  r.opaque_15 = b[15];
  r.opaque_16 = b[16];
  r.opaque_17 = b[17];
  return r;
}

DisplaySettingsRecord built_in_default() noexcept {
  DisplaySettingsRecord r;
  r.opaque_0 = 60;
  r.opaque_1 = 60;
  r.monitor_type = 1;
  r.button_border = 7;
  r.text_color = 7;
  r.report_title_color = 7;
  r.report_border_color = 7;
  r.screen_width = 640;
  r.screen_height = 200;
  r.opaque_15 = 62;
  r.opaque_16 = 62;
  return r;
}

// Leaves the opaque bytes of the target alone, so each record keeps its own when settings move
// between slots.
void copy_edited_fields(const DisplaySettingsRecord& from, DisplaySettingsRecord& to) noexcept {
  to.monitor_type = from.monitor_type;
  to.panel_background = from.panel_background;
  to.button_background = from.button_background;
  to.button_border = from.button_border;
  to.text_color = from.text_color;
  to.report_title_color = from.report_title_color;
  to.report_border_color = from.report_border_color;
  to.hide_user_buttons = from.hide_user_buttons;
  to.screen_width = from.screen_width;
  to.screen_height = from.screen_height;
  to.colors_editable = from.colors_editable;
}

std::array<std::uint8_t, kSetSize> encode(const RecordSet& set) noexcept {
  std::array<std::uint8_t, kSetSize> bytes{};
  for (std::size_t i = 0; i < kRecordCount; ++i) {
    const RecordBytes r = encode(set[i]);
    std::copy(r.begin(), r.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize));
  }
  return bytes;
}

// Accepts any length: surplus bytes are ignored and missing ones read as zero. From 40 bytes,
// records 0 and 1 are whole, record 2 has its first four bytes and the others are all zero.
RecordSet decode_set(std::span<const std::uint8_t> bytes) noexcept {
  std::array<std::uint8_t, kSetSize> padded{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), kSetSize), padded.begin());
  RecordSet set;
  for (std::size_t i = 0; i < kRecordCount; ++i) {
    set[i] = decode(std::span<const std::uint8_t, kRecordSize>(padded.data() + i * kRecordSize, kRecordSize));
  }
  return set;
}

DefaultsFile SettingsState::load_display_defaults(const std::string& program_directory) {
  const std::string path = program_directory + std::string(kDefaultsFileName);
  // Set before the file is touched, so every early return below leaves usable defaults in memory.
  display_defaults = seven_of(built_in_default());
  const auto built_in = encode(display_defaults);
  // The file is never written after it was made, so one that may only be
  // read (an installed program directory) still holds the user's defaults.
  // Something there that is not a file we can read is left alone.
  const auto file = dos::KeptFile::open(path, "rb", built_in);
  if (!file) return DefaultsFile::built_in;
  if (file->how() == dos::KeptFile::Opened::created) return DefaultsFile::created;
  std::array<std::uint8_t, kSetSize> bytes{};
  const std::size_t n = file->stream().read(bytes.data(), bytes.size());
  if (n < kRecordSize) {
    // Not one whole record (a first start killed before its file was
    // written): read as it stands it would give zero records on every run.
    return file->replace_whole(built_in) == dos::KeptFile::Replaced::written ? DefaultsFile::rebuilt
                                                                              : DefaultsFile::damaged;
  }
  display_defaults = decode_set(std::span<const std::uint8_t>(bytes.data(), n));
  return DefaultsFile::read;
}

// Searches from 6 down, so the highest slot wins when several share a height. With the built-in
// defaults, all 200 high, a height of 200 gives 6 and any other falls back to 1. Record 0 is not
// looked at.
int SettingsState::detect_slot(std::uint16_t screen_height) const noexcept {
  for (int k = 6; k >= 1; --k) {
    if (display_defaults[static_cast<std::size_t>(k)].screen_height == screen_height) return k;
  }
  return 1;
}

OpenResult SettingsState::open_application_definitions(const std::string& name, int slot) {
  RecordSet fresh = display_defaults;
  // A new file starts with the detected slot's defaults as its selected record, opaque bytes
  // included.
  fresh[0] = display_defaults[static_cast<std::size_t>(slot_of(slot))];
  // An existing file that cannot be opened for update is the user's data:
  // it is neither replaced nor edited without a way to save it.
  definitions_file = dos::KeptFile::open(definitions_path(name), "r+b", encode(fresh));
  if (!definitions_file) return OpenResult::Failed;
  if (definitions_file->how() == dos::KeptFile::Opened::created) {
    startup_copy = working = fresh;
    return OpenResult::Created;
  }
  // For an existing file the slot argument has no effect; its own record 0 says what is selected.
  startup_copy = read_set(definitions_file->stream());
  working = startup_copy;
  return OpenResult::Opened;
}

// Saves before it switches: going from slot 1 to 3 stores the current record in working[1], then
// copies working[3] to working[0]. The current record itself changes only when load_current runs.
// Given the slot already in use, it just saves the edits there and in record 0.
void SettingsState::switch_slot(int k) noexcept {
  copy_edited_fields(current, working[static_cast<std::size_t>(current_slot)]);
  current_slot = slot_of(k);
  copy_edited_fields(working[static_cast<std::size_t>(current_slot)], working[0]);
}

// The slot follows the monitor type found in record 0, or becomes 0 if that type has none.
void SettingsState::load_current() noexcept {
  copy_edited_fields(working[0], current);
  current_slot = slot_of(current.monitor_type);
}

// The current record must be replaced first, because switch_slot copies it into the working set;
// the other way round the old edits would be stored.
void SettingsState::restore_slot(Source source) noexcept {
  const RecordSet& from = source == Source::StartupCopy ? startup_copy : display_defaults;
  copy_edited_fields(from[static_cast<std::size_t>(current_slot)], current);
  switch_slot(current_slot);
}

// Writes the working set only, so edits still in the current record need switch_slot first.
WriteResult SettingsState::write_application_definitions() {
  if (!definitions_file) return WriteResult::failed;
  switch (definitions_file->replace_whole(encode(working))) {
    case dos::KeptFile::Replaced::written: return WriteResult::written;
    case dos::KeptFile::Replaced::moved: return WriteResult::moved;
    case dos::KeptFile::Replaced::failed: break;
  }
  return WriteResult::failed;
}

}  // namespace dispset
