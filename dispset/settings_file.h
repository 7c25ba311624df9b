// The display settings record, the two files made of it (dispset.cfg in the
// program directory, <app>.qxg beside the application) and the record sets
// that the form edits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dispset {

// 18 bytes on disk, 16-bit values little-endian, no padding.
struct DisplaySettingsRecord {
  std::uint8_t opaque_0 = 0;
  std::uint8_t opaque_1 = 0;
  std::uint8_t monitor_type = 0;  // 1 CGA .. 6 ATT; anything else can come from a file
  std::uint8_t panel_background = 0;
  std::uint8_t button_background = 0;
  std::uint8_t button_border = 0;
  std::uint8_t text_color = 0;
  std::uint8_t report_title_color = 0;
  std::uint8_t report_border_color = 0;
  std::uint8_t hide_user_buttons = 0;  // 0 = YES (shown), 1 = NO
  std::uint16_t screen_width = 0;      // pixels
  std::uint16_t screen_height = 0;     // pixels
  std::uint8_t colors_editable = 0;
  std::uint8_t opaque_15 = 0;
  std::uint8_t opaque_16 = 0;
  std::uint8_t opaque_17 = 0;

  bool operator==(const DisplaySettingsRecord&) const = default;
};

inline constexpr std::size_t kRecordSize = 18;
inline constexpr std::size_t kRecordCount = 7;  // record 0 selected, 1-6 the slots
inline constexpr std::size_t kSetSize = kRecordSize * kRecordCount;

using RecordBytes = std::array<std::uint8_t, kRecordSize>;
RecordBytes encode(const DisplaySettingsRecord& r) noexcept;
DisplaySettingsRecord decode(std::span<const std::uint8_t, kRecordSize> bytes) noexcept;

// What dispset writes when its display defaults file is missing:
// 3C 3C 01 00 00 07 07 07 07 00 80 02 C8 00 00 3E 3E 00.
DisplaySettingsRecord built_in_default() noexcept;

// Offsets 2 to 14, monitor_type through colors_editable: the only bytes that
// ever move between records. The others stay as their file gave them.
void copy_edited_fields(const DisplaySettingsRecord& from, DisplaySettingsRecord& to) noexcept;

using RecordSet = std::array<DisplaySettingsRecord, kRecordCount>;
std::array<std::uint8_t, kSetSize> encode(const RecordSet& set) noexcept;
// Bytes past the end of `bytes` read as zero, as a short file does.
RecordSet decode_set(std::span<const std::uint8_t> bytes) noexcept;

enum class Source { StartupCopy, DisplayDefaults };

enum class OpenResult {
  Opened,
  Created,
  Failed,  // neither opened for update nor created; nothing was read
};

enum class WriteResult {
  written,
  failed,  // the file is as it was
  moved,   // its name no longer leads to the file opened at start: nothing was changed
};

enum class DefaultsFile {
  read,
  created,   // it was missing: made from the built-in record
  rebuilt,   // shorter than one record: made again from the built-in record
  damaged,   // shorter than one record and could not be made again: the built-in record is used
  built_in,  // neither read nor made (a directory that takes no file): the built-in record is used
};

// The record sets of one run and the operations of the form on them.
class SettingsState {
 public:
  static constexpr std::string_view kDefaultsFileName = "dispset.cfg";
  static constexpr std::string_view kDefinitionsExtension = ".qxg";

  // Fills the display defaults set from <program_directory>dispset.cfg,
  // making the file from the built-in record when it is missing. A file that
  // can be read but not written is read; when it can be neither read nor
  // made the set holds the built-in record seven times.
  DefaultsFile load_display_defaults(const std::string& program_directory);

  // The highest-numbered slot 1-6 whose screen_height is `screen_height`;
  // 1 if none is. Record 0 takes no part.
  int detect_slot(std::uint16_t screen_height) const noexcept;

  // Fills the start-up copy and the working set from <name>.qxg, making it
  // whole from the display defaults (slot `slot` as record 0) when it is
  // missing. Only a regular file is taken, through a symbolic link only
  // where a shared directory's link may be followed; the file stays open
  // for the write.
  OpenResult open_application_definitions(const std::string& name, int slot);

  void switch_slot(int k) noexcept;
  void load_current() noexcept;
  void restore_slot(Source source) noexcept;

  // Replaces the file that open_application_definitions opened whole with
  // the working set: a new file, made exclusively in its directory, is
  // synced and renamed over it while its name still leads to it, so a
  // failure or a kill leaves the old one as it was, and a file put in its
  // place meanwhile is not replaced.
  WriteResult write_application_definitions();

  static std::string definitions_path(const std::string& name) {
    return name + std::string(kDefinitionsExtension);
  }

  RecordSet display_defaults{};
  RecordSet startup_copy{};
  RecordSet working{};
  DisplaySettingsRecord current{};  // only its edited fields mean anything
  // Always 0-6: a monitor_type outside 1-6 (0 from a zeroed record, 7 and up
  // from a file) has no slot of its own and stays with the selected record.
  int current_slot = 0;
  std::unique_ptr<dos::KeptFile> definitions_file;  // <name>.qxg as opened at start
};

}  // namespace dispset
