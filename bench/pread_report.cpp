// pread_report: the hierarchy report of an application as a bare loop, the
// peer that treeprt is measured against. It reads what treeprt reads (the
// outline in text mode, one pread per hierarchy record and one per viewable
// record of a viewable entry), makes the same checks and prints the same
// pages byte for byte, but without a screen, a cancel test per entry or
// streams: the cost of the job itself.
//
//   pread_report APP OUTPUT    the report of APP.qxv, APP.qxh, APP.qxe into OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// The outline is read whole into memory and cut into pieces, and each valid piece gives a record
// number and, by its length, a depth. The number picks a hierarchy record, whose link decides
// whether a viewable record is read too, and the title found goes through Output as one indented
// line. Messages go straight to standard output, apart from the report. Page, line count and
// previous length carry over from entry to entry.
constexpr std::size_t kViewableSize = 228;
constexpr std::size_t kHierarchySize = 340;
constexpr std::size_t kOutlineRead = 109;  // characters a line read takes, line end included
constexpr int kPageLimit = 56;
constexpr int kPageLines = 64;

// Put together unsigned, lowest byte first, so that the top byte can reach the sign bit: FF FF FF
// FF gives -1, a negative link.
std::int32_t i32(const unsigned char* b) {
  return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                   std::uint32_t{b[3]} << 24);
}

// A field filled to its last byte has no terminator, so n bounds the search. The view points into
// the record buffer and holds only until the next read into it.
std::string_view text(const unsigned char* b, std::size_t n) {
  const auto* p = reinterpret_cast<const char*>(b);
  return {p, strnlen(p, n)};
}

void say(std::string_view s) { (void)!write(1, s.data(), s.size()); }

int open_or_say(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) say("Can't open " + path + "\n\n");
  return fd;
}

class Output {
 public:
  // The spare 512 bytes take the line that crosses the 64 KB mark, so that it seldom makes the
  // buffer grow before the drain.
  explicit Output(int fd) : fd_(fd) { bytes_.reserve(kBlock + 512); }
  ~Output() { drain(); }
  void add(std::string_view s) {
    bytes_ += s;
    if (bytes_.size() >= kBlock) drain();
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  void drain() {
    if (!bytes_.empty()) (void)!write(fd_, bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  int fd_;
  std::string bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: pread_report APP OUTPUT\n", stderr);
    return 1;
  }
  const std::string app = argv[1];
  // All inputs are opened before the output, so a missing one ends the run with 10 and creates no
  // output file.
  const int viewables = open_or_say(app + ".qxv");
  if (viewables < 0) return 10;
  const int hierarchy = open_or_say(app + ".qxh");
  if (hierarchy < 0) return 10;
  const int outline_fd = open_or_say(app + ".qxe");
  if (outline_fd < 0) return 10;
  const int out_fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (out_fd < 0) return 2;

  // The outline whole, in text mode: CR LF as LF, Ctrl-Z ends it.
  std::string outline;
  for (char buf[64 * 1024];;) {
    const ssize_t n = read(outline_fd, buf, sizeof buf);
    if (n <= 0) break;
    outline.append(buf, static_cast<std::size_t>(n));
  }
  if (const auto z = outline.find('\x1a'); z != std::string::npos) outline.resize(z);
  std::string text_mode;
  text_mode.reserve(outline.size());
  for (std::size_t i = 0; i < outline.size(); ++i) {
    if (outline[i] == '\r' && i + 1 < outline.size() && outline[i + 1] == '\n') continue;
    text_mode += outline[i];
  }

  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[64];
  std::snprintf(date, sizeof date, "%s %s %02d, %04d %02d:%02d:%02d", kDays[static_cast<std::size_t>(tm.tm_wday)],
                kMonths[static_cast<std::size_t>(tm.tm_mon)], tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  std::string name_field = app;
  if (name_field.size() < 8) name_field.resize(8, ' ');

  Output out(out_fd);
  std::array<unsigned char, kHierarchySize> h{};
  std::array<unsigned char, kViewableSize> v{};
  // 95 is above the page limit, so the first valid entry starts page 1. It is also above 64, so an
  // outline without valid entries gets no filler lines at the end.
  int page = 0, line_count = 95;
  std::size_t previous_length = 0;
  std::uint32_t line_number = 0;
  bool line_open = false;
  std::string line;
  std::size_t at = 0;
  while (at < text_mode.size()) {
    // One read of at most 109 characters, stopping after a line end.
    const std::size_t nl = text_mode.find('\n', at);
    // A line of 150 characters and its LF comes as pieces of 109 and 42. The second is parsed as
    // an entry of its own, but line_open keeps it from advancing the line number.
    const std::size_t stop = std::min(nl == std::string::npos ? text_mode.size() : nl + 1, at + kOutlineRead);
    std::string_view piece(text_mode.data() + at, stop - at);
    at = stop;
    if (!line_open) ++line_number;
    line_open = piece.back() != '\n';
    if (!line_open) piece.remove_suffix(1);

    std::uint32_t code = 0;
    // Four base-64 digits, '0' (0) to 'o' (63), highest first, and at least one character after
    // them: "0011" gives 65.
    bool valid = piece.size() >= 5;
    for (std::size_t i = 0; valid && i < 4; ++i) {
      const int digit = static_cast<unsigned char>(piece[i]) - '0';
      valid = digit >= 0 && digit < 64;
      code = code * 64 + static_cast<std::uint32_t>(digit);
    }
    if (!valid) {
      say("error in Hierarchy outline - line " + std::to_string(line_number) +
          (piece.size() < 5 ? " too short for an entry\n" : " has no valid entry code\n"));
      continue;
    }
    // "oooo" gives 16777215, then 6777215, then record 77215. Hierarchy records count from 0, so
    // the offset is the plain product.
    const std::uint32_t index = code % 10'000'000 % 100'000;

    const ssize_t got = pread(hierarchy, h.data(), h.size(), static_cast<off_t>(index) * kHierarchySize);
    // A failed check only reports; the entry still gets its line.
    if (got != static_cast<ssize_t>(h.size())) say("ERROR trying to read HIERARCHY FILE\n\n");
    // Zero means a menu, a negative link an external program, a positive one the number of a
    // viewable record.
    const std::int32_t link = i32(h.data() + 102);
    std::string_view title = text(h.data() + 106, 41);
    bool hotspot = false;
    for (std::size_t i = 210; i < 218; ++i) hotspot = hotspot || h[i] != 0;
    std::string_view label = hotspot ? " <Menu,Hotspot> " : " <Menu> ";
    if (link < 0) label = hotspot ? " <Ext Prog,Hotspot> " : " <Ext Prog> ";
    if (link > 0) {
      // Viewable records count from 1: link 3 starts at byte 456.
      const std::int64_t offset = std::int64_t{link} * kViewableSize - kViewableSize;
      const ssize_t vgot = pread(viewables, v.data(), v.size(), static_cast<off_t>(offset));
      if (vgot != static_cast<ssize_t>(v.size())) say("error in Hierarchy - Viewable file linkage\n");
      if (i32(v.data()) != link) say("error in Hierarchy - Viewable file linkage\n");
      if (v[226] & 0x40) say("error in Hierarchy - Viewable file linkage\n");
      // The field at 65 wins unless its first byte is zero; then the one at 167 is used.
      title = v[65] ? text(v.data() + 65, 41) : text(v.data() + 167, 59);
      label = hotspot ? " <Viewable,Hotspot> " : " <Viewable> ";
    }

    // The two header lines are not counted, so filling the count to 64 makes pages of 66 lines. A
    // count of 57 brings seven blank lines, then the next header.
    if (line_count > kPageLimit) {
      ++page;
      if (page >= 2) {
        for (; line_count < kPageLines; ++line_count) out.add("\r\n");
      }
      line_count = 0;
      std::string number = std::to_string(page);
      if (number.size() < 3) number.resize(3, ' ');
      out.add("Page " + number + " Application: " + name_field + "  " + date + "\r\n\r\n");
    }
    // A shorter piece means a step back up the outline, set off by a blank line. Rejected pieces
    // leave previous_length as it was.
    if (previous_length > piece.size()) {
      out.add("\r\n");
      ++line_count;
    }
    previous_length = piece.size();
    ++line_count;
    // Two blanks for each character beyond the fifth: length 5 gives 0, 8 gives 6, and from 44 on
    // it stays at 78.
    line.assign(piece.size() < 5 ? 0 : std::min<std::size_t>(2 * piece.size() - 10, 78), ' ');
    line += title;
    line += label;
    line += "\r\n";
    out.add(line);
  }
  // Fills the last page; the rest of the buffer is written when out is destroyed on return.
  for (; line_count < kPageLines; ++line_count) out.add("\r\n");
  return 0;
}
