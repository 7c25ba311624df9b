#include "treeprt/application_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace treeprt {
namespace {

// Field-by-field access to a record's bytes, little-endian.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  std::uint16_t u16(std::size_t at) const noexcept {
    return static_cast<std::uint16_t>(b_[at] | (b_[at + 1] << 8));
  }
  std::int32_t i32(std::size_t at) const noexcept {
    // Each byte is widened to unsigned first, because a top byte of 0x80 or more shifted by 24 as
    // an int would reach the sign bit. FE FF FF FF gives -2.
    const std::uint32_t v = std::uint32_t{b_[at]} | (std::uint32_t{b_[at + 1]} << 8) |
                            (std::uint32_t{b_[at + 2]} << 16) | (std::uint32_t{b_[at + 3]} << 24);
    return static_cast<std::int32_t>(v);  // two's complement
  }
  template <typename T, std::size_t N>
  void copy(std::size_t at, std::array<T, N>& out) const noexcept {
    static_assert(sizeof(T) == 1);
    std::memcpy(out.data(), b_.data() + at, N);
  }

 private:
  std::span<const std::uint8_t> b_;
};

class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> b) : b_(b) {}
  void u16(std::size_t at, std::uint16_t v) noexcept {
    b_[at] = static_cast<std::uint8_t>(v);
    b_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void i32(std::size_t at, std::int32_t value) noexcept {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) b_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  template <typename T, std::size_t N>
  void copy(std::size_t at, const std::array<T, N>& in) noexcept {
    static_assert(sizeof(T) == 1);
    std::memcpy(b_.data() + at, in.data(), N);
  }

 private:
  std::span<std::uint8_t> b_;
};

// Entry codes are base 64 with "0" as the digit zero.
constexpr char kDigitZero = '0';
constexpr std::uint32_t kDigitBase = 64;
constexpr std::uint32_t kFirstUnit = 10'000'000;
constexpr std::uint32_t kSecondUnit = 100'000;
constexpr std::uint32_t kLargestCode = 64u * 64u * 64u * 64u - 1;  // 16 777 215

// The outline is read as the original did, 109 characters at a time with
// the line end.
constexpr std::size_t kOutlineRead = 109;

void say(std::string_view message) { dos::write_handle(dos::kStdOut, message); }

}  // namespace

ViewableRecord ViewableRecord::decode(std::span<const std::uint8_t, kSize> bytes) noexcept {
  const Bytes b(bytes);
  ViewableRecord r;
  // Each offset is the one before plus that field's room: 4 + 61 = 65, 65 + 41 = 106, 106 + 61 =
  // 167, 167 + 59 = 226. encode repeats these numbers, so the two must change together.
  r.item_number = b.i32(0);
  b.copy(4, r.file_name.bytes);
  b.copy(65, r.title.bytes);
  b.copy(106, r.further_text.bytes);
  b.copy(167, r.fallback_title.bytes);
  r.flags = bytes[226];
  r.spare = bytes[227];
  return r;
}

std::array<std::uint8_t, ViewableRecord::kSize> ViewableRecord::encode() const noexcept {
  std::array<std::uint8_t, kSize> bytes{};
  Writer w(bytes);
  w.i32(0, item_number);
  w.copy(4, file_name.bytes);
  w.copy(65, title.bytes);
  w.copy(106, further_text.bytes);
  w.copy(167, fallback_title.bytes);
  bytes[226] = flags;
  bytes[227] = spare;
  return bytes;
}

HierarchyRecord HierarchyRecord::decode(std::span<const std::uint8_t, kSize> bytes) noexcept {
  const Bytes b(bytes);
  HierarchyRecord r;
  b.copy(0, r.head);
  r.link = b.i32(102);
  b.copy(106, r.title.bytes);
  b.copy(147, r.further_text.bytes);
  for (std::size_t i = 0; i < r.hotspot.size(); ++i) r.hotspot[i] = b.u16(210 + 2 * i);
  b.copy(218, r.tail);
  return r;
}

std::array<std::uint8_t, HierarchyRecord::kSize> HierarchyRecord::encode() const noexcept {
  std::array<std::uint8_t, kSize> bytes{};
  Writer w(bytes);
  w.copy(0, head);
  w.i32(102, link);
  w.copy(106, title.bytes);
  w.copy(147, further_text.bytes);
  for (std::size_t i = 0; i < hotspot.size(); ++i) w.u16(210 + 2 * i, hotspot[i]);
  w.copy(218, tail);
  return bytes;
}

std::optional<EntryCode> decode_entry_code(std::string_view line) noexcept {
  if (line.size() < kEntryCodeLength) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < kEntryCodeLength; ++i) {
    const auto digit = static_cast<unsigned char>(line[i]) - static_cast<unsigned char>(kDigitZero);
    // Characters below "0" or above "o" give no digit; the code is corrupt
    // and naming any record from it would list the wrong entry.
    if (digit < 0 || digit >= static_cast<int>(kDigitBase)) return std::nullopt;
    v = v * kDigitBase + static_cast<std::uint32_t>(digit);
  }
  EntryCode code;
  // Each remainder feeds the next split. "Vj?3" has the digits 38, 58, 15 and 3, so v is 10 200
  // 003: first 1, second 2, record index 3.
  code.first = v / kFirstUnit;
  v -= code.first * kFirstUnit;
  code.second = v / kSecondUnit;
  v -= code.second * kSecondUnit;
  code.record_index = v;
  return code;
}

std::optional<std::array<char, kEntryCodeLength>> encode_entry_code(const EntryCode& code) noexcept {
  // These limits hold the sum below to 19 999 999 at most, so it cannot wrap before it is tested.
  if (code.first > 1 || code.second > 99 || code.record_index >= kSecondUnit) return std::nullopt;
  std::uint32_t v = code.first * kFirstUnit + code.second * kSecondUnit + code.record_index;
  // Parts within their limits can still need a fifth digit: 1, 67 and 77 216 make 16 777 216, one
  // too many.
  if (v > kLargestCode) return std::nullopt;
  std::array<char, kEntryCodeLength> chars{};
  for (std::size_t i = kEntryCodeLength; i-- > 0;) {
    const std::uint32_t d = v % kDigitBase;
    v = (v - d) / kDigitBase;
    chars[i] = static_cast<char>(kDigitZero + d);
  }
  return chars;
}

// The title is a view into one of the arguments, so it must not outlive them. The viewable counts
// only for a positive link; otherwise it may still hold an earlier item.
ResolvedEntry resolve_entry(const HierarchyRecord& hierarchy, const ViewableRecord& viewable) noexcept {
  ResolvedEntry e;
  e.hotspot = std::any_of(hierarchy.hotspot.begin(), hierarchy.hotspot.end(), [](std::uint16_t w) { return w != 0; });
  if (hierarchy.link > 0) {
    e.kind = EntryKind::kViewable;
    e.title = viewable.title.empty() ? viewable.fallback_title.text() : viewable.title.text();
  } else {
    e.kind = hierarchy.link == 0 ? EntryKind::kMenu : EntryKind::kExternalProgram;
    e.title = hierarchy.title.text();
  }
  return e;
}

std::optional<ApplicationFiles> ApplicationFiles::open_application_files(std::string_view name) {
  ApplicationFiles files;
  struct Want {
    std::string_view extension, mode;
    std::unique_ptr<dos::File>& file;
  };
  const Want wanted[] = {
      {".qxv", "rb", files.viewables_.file},
      {".qxh", "rb", files.hierarchy_file_.file},
      {".qxe", "r", files.outline_},
  };
  for (const Want& w : wanted) {
    const std::string path = std::string(name) + std::string(w.extension);
    w.file = dos::File::open_regular(path, w.mode);
    if (!w.file) {
      say("Can't open " + path + "\n\n");
      return std::nullopt;
    }
  }
  return files;
}

bool ApplicationFiles::next_outline_line(std::string& line) {
  if (!outline_ || !outline_->gets(line, kOutlineRead)) return false;
  // Only a piece that starts a new line is counted; the later pieces of a long line keep its
  // number.
  if (!line_open_) ++line_number_;
  line_open_ = line.back() != '\n';
  if (!line_open_) line.pop_back();
  return true;
}

bool ApplicationFiles::RecordFile::seek(std::int64_t offset) {
  if (!file) return false;
  // An unknown position equals no offset and so leads to a real seek. After hierarchy record 5 is
  // read whole the position is 1700 + 340 = 2040, where record 6 begins, and reading that next
  // needs no seek.
  if (position == offset) return true;
  // Forgotten before the attempt, so that a failed seek cannot leave an old position to be matched
  // later.
  position.reset();
  if (!file->seek(offset)) return false;
  position = offset;
  return true;
}

std::size_t ApplicationFiles::RecordFile::read(std::span<std::uint8_t> bytes) {
  // Without a file or a known position nothing is read and 0 comes back, which the callers treat
  // as a short read.
  const std::size_t got = file && position ? file->read(bytes.data(), bytes.size()) : 0;
  if (got == bytes.size()) {
    *position += static_cast<std::int64_t>(got);
  } else {
    position.reset();
  }
  return got;
}

// The two record reads stay out of line. Inlined, they would sit in the one
// function that runs the whole report once, where a block the compiler guesses
// to run less often than that function is built for size (each field's copy a
// byte-wise string move); a function called from the report's loop is built
// for speed.
[[gnu::noinline]] void ApplicationFiles::read_hierarchy_record(std::uint32_t index) {
  // At most 99 999 x 340 from a decoded code, but taken wide all the same.
  const std::int64_t offset = std::int64_t{index} * static_cast<std::int64_t>(HierarchyRecord::kSize);
  auto& bytes = hierarchy_bytes_;
  std::size_t got = 0;
  if (hierarchy_file_.seek(offset)) got = hierarchy_file_.read(bytes);
  if (got < bytes.size()) say(kHierarchyReadMessage);
  hierarchy_ = HierarchyRecord::decode(bytes);
}

[[gnu::noinline]] void ApplicationFiles::read_viewable_record(std::int32_t item_number) {
  // A link near its largest value overflows 32 bits when multiplied; in 64
  // bits the seek lands past the end and the read comes up short instead of
  // wrapping onto some other record.
  const std::int64_t offset =
      std::int64_t{item_number} * static_cast<std::int64_t>(ViewableRecord::kSize) - static_cast<std::int64_t>(ViewableRecord::kSize);
  auto& bytes = viewable_bytes_;
  const bool placed = viewables_.seek(offset);
  if (!placed) say(kLinkageMessage);
  // After a failed seek the stream stands nowhere in particular: what it
  // would deliver is not this record, so the read is not tried and fails.
  const std::size_t got = placed ? viewables_.read(bytes) : 0;
  if (got < bytes.size()) say(kLinkageMessage);
  viewable_ = ViewableRecord::decode(bytes);
  if (viewable_.item_number != item_number) say(kLinkageMessage);
  if (viewable_.flags & ViewableRecord::kLinkCheckFailed) say(kLinkageMessage);
}

void ApplicationFiles::close_record_files() noexcept {
  // Drops the stream and its position together; a later seek finds no file and fails. The decoded
  // records stay readable.
  viewables_ = {};
  hierarchy_file_ = {};
}

}  // namespace treeprt
