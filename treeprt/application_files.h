// The three files of an application that the hierarchy report reads: the
// viewables file <app>.qxv, the hierarchy file <app>.qxh and the hierarchy
// outline file <app>.qxe. Programs outside this system write them; the
// record layouts here are theirs, byte for byte, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace treeprt {

// A text field of `N` bytes: the text ends at its first NUL, so it holds at
// most N - 1 characters. All N bytes are kept, what follows the NUL included,
// so that a record written back is the record read.
template <std::size_t N>
struct TextField {
  std::array<char, N> bytes{};

  // The text up to its first NUL; a field without one ends at its room
  // rather than running on into the next field.
  std::string_view text() const noexcept {
    std::size_t n = 0;
    while (n < N && bytes[n] != '\0') ++n;
    return {bytes.data(), n};
  }
  bool empty() const noexcept { return bytes[0] == '\0'; }
  // Sets the text and clears the rest of the field; false (and the field
  // untouched) when `s` does not fit with its NUL.
  bool assign(std::string_view s) noexcept {
    if (s.size() >= N) return false;
    bytes.fill('\0');
    s.copy(bytes.data(), s.size());
    return true;
  }
};

// One viewable item, 228 bytes; record number k (from 1) lies at (k - 1) x 228.
struct ViewableRecord {
  static constexpr std::size_t kSize = 228;
  static constexpr std::uint8_t kLinkCheckFailed = 0x40;  // bit 6 of flags

  // Byte offsets in the record on the right.
  std::int32_t item_number = 0;       // 0: the record's own number k
  TextField<61> file_name;            // 4
  TextField<41> title;                // 65
  TextField<61> further_text;         // 106: not read by the report
  TextField<59> fallback_title;       // 167: listed when title is empty
  std::uint8_t flags = 0;             // 226: only bit 6 is read
  std::uint8_t spare = 0;             // 227: not read

  static ViewableRecord decode(std::span<const std::uint8_t, kSize> bytes) noexcept;
  std::array<std::uint8_t, kSize> encode() const noexcept;
};

// One entry of the menu hierarchy, 340 bytes; index i (from 0) lies at i x 340.
struct HierarchyRecord {
  static constexpr std::size_t kSize = 340;

  // Byte offsets in the record on the right.
  std::array<std::uint8_t, 102> head{};   // 0: written by the authoring programs, kept opaque
  std::int32_t link = 0;                  // 102: > 0 viewable item number, 0 menu, < 0 external program
  TextField<41> title;                    // 106: name of a menu or external program
  TextField<63> further_text;             // 147: not read by the report
  std::array<std::uint16_t, 4> hotspot{}; // 210: any word nonzero makes a hotspot entry
  std::array<std::uint8_t, 122> tail{};   // 218: kept opaque

  static HierarchyRecord decode(std::span<const std::uint8_t, kSize> bytes) noexcept;
  std::array<std::uint8_t, kSize> encode() const noexcept;
};

// The three parts of an entry code: four characters "0" + digit (0 to 63),
// most significant first, giving V = first x 10 000 000 + second x 100 000 +
// record index.
struct EntryCode {
  std::uint32_t first = 0;         // 0 or 1
  std::uint32_t second = 0;        // 0 to 99
  std::uint32_t record_index = 0;  // 0 to 99 999: the entry's hierarchy record
  friend bool operator==(const EntryCode&, const EntryCode&) = default;
};

inline constexpr std::size_t kEntryCodeLength = 4;

// The code at the start of an outline line; nothing when the line is shorter
// than a code or a character lies outside "0" to "o" (such a line names no
// record).
std::optional<EntryCode> decode_entry_code(std::string_view line) noexcept;

// The four characters for `code`; nothing when it cannot be coded (a record
// index above 99 999, a second part above 99, a first part above 1, or a
// value above 16 777 215).
std::optional<std::array<char, kEntryCodeLength>> encode_entry_code(const EntryCode& code) noexcept;

enum class EntryKind { kMenu, kViewable, kExternalProgram };

struct ResolvedEntry {
  EntryKind kind = EntryKind::kMenu;
  bool hotspot = false;
  std::string_view title;  // points into the reader's buffers: valid until the next read
};

// Resolving by the entry kinds: `link` > 0 lists the viewable's title (its
// fallback title when the title is empty), otherwise the hierarchy title.
ResolvedEntry resolve_entry(const HierarchyRecord& hierarchy, const ViewableRecord& viewable) noexcept;

// The messages the reader prints on standard output; the run goes on.
inline constexpr std::string_view kHierarchyReadMessage = "ERROR trying to read HIERARCHY FILE\n\n";
inline constexpr std::string_view kLinkageMessage = "error in Hierarchy - Viewable file linkage\n";

// The reader of one application's files. It keeps one hierarchy record and
// one viewable record for the whole run: each read overwrites the bytes it
// delivers and nothing else, and both start out all zero.
class ApplicationFiles {
 public:
  // Opens <name>.qxv and <name>.qxh for binary reading and <name>.qxe for text
  // reading, in that order. On the first failure prints "Can't open <file>"
  // and two line ends on standard output and gives nothing.
  static std::optional<ApplicationFiles> open_application_files(std::string_view name);

  // The next outline line without its line end, read 109 characters at most
  // (line end included), so a longer line comes in pieces. False at the end.
  bool next_outline_line(std::string& line);
  // The outline line (from 1) where the last line or piece began.
  std::uint32_t outline_line_number() const noexcept { return line_number_; }

  // Hierarchy record `index` into the buffer; a short read prints the read
  // message and leaves the missing bytes as they were.
  void read_hierarchy_record(std::uint32_t index);
  // Viewable record `item_number` (from 1) into the buffer, with its four
  // checks; each failed check prints the linkage message once.
  void read_viewable_record(std::int32_t item_number);

  // The entry whose records were read last.
  ResolvedEntry resolve_entry() const noexcept { return treeprt::resolve_entry(hierarchy_, viewable_); }
  const HierarchyRecord& hierarchy() const noexcept { return hierarchy_; }
  const ViewableRecord& viewable() const noexcept { return viewable_; }

  // The viewables and hierarchy files; the outline stays open to the end.
  void close_record_files() noexcept;

 private:
  ApplicationFiles() = default;

  // A record file and where its stream stands after the last whole read. A
  // seek to that very place is left out: it would only throw away what the
  // stream has buffered, and an outline mostly lists its records in turn.
  struct RecordFile {
    std::unique_ptr<dos::File> file;
    std::optional<std::int64_t> position;  // unknown after a short read
    bool seek(std::int64_t offset);
    std::size_t read(std::span<std::uint8_t> bytes);
  };

  RecordFile viewables_, hierarchy_file_;
  std::unique_ptr<dos::File> outline_;
  HierarchyRecord hierarchy_{};
  ViewableRecord viewable_{};
  // The bytes the records above were decoded from (a record encodes back to
  // the same bytes): a short read leaves the rest of a record as it was.
  std::array<std::uint8_t, HierarchyRecord::kSize> hierarchy_bytes_{};
  std::array<std::uint8_t, ViewableRecord::kSize> viewable_bytes_{};
  std::uint32_t line_number_ = 0;
  bool line_open_ = false;  // the last piece ended without its line end
};

}  // namespace treeprt
