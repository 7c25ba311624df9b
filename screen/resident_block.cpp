/*
 * Makes, finds and checks the one stretch of memory that the programs of a chain share. A program
 * tries join first, which follows an environment variable to an inherited descriptor; when that
 * yields nothing, read_chain_settings gathers the settings and create lays out a new block and
 * names it in the same variable for the programs started later. Where the parts lie is not stored:
 * layout_for works it out again from the header's rows, step count and recording size, so these
 * three must keep their values for the block's whole life. A joining program runs check_block over
 * the mapped bytes before it uses them.
 */
#include "screen/resident_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

#include "doors/whole_file.h"

namespace screen {
namespace {

static_assert(std::is_trivially_copyable_v<BlockHeader>, "the block is shared memory: plain values only");
static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_copyable_v<Step>);

constexpr std::array<char, 8> kMagic = {'V', 'S', 'C', 'R', 'E', 'E', 'N', '1'};
constexpr const char* kStateVariable = "VSCREEN_STATE";
// A script is read whole and its steps sit in the chain's shared block (20
// bytes a step, one step in as few as 6 bytes of script): 16 MiB of script
// makes a block of at most about 56 MiB.
constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

// Header, cells, pixels, steps, the recording's text, each aligned for what
// it holds.
struct Layout {
  // Byte offsets from the start of the block; total is its whole size.
  std::size_t cells = 0, pixels = 0, steps = 0, record = 0, total = 0;
};

// Rounds n up to a multiple of a, which must not be zero: with a = 8, 13 gives 20 / 8 * 8 = 16,
// and 16 stays 16.
constexpr std::size_t align_up(std::size_t n, std::size_t a) noexcept { return (n + a - 1) / a * a; }

// Creation, the check and the accessors all go through here, so a change of order or padding
// reaches them together. Pixels and the recording's text are single bytes and follow the part
// before them without padding.
Layout layout_for(int rows, std::size_t step_count, std::size_t record_bytes) noexcept {
  Layout l;
  const auto r = static_cast<std::size_t>(rows);
  l.cells = align_up(sizeof(BlockHeader), alignof(Cell));
  l.pixels = l.cells + r * kColumns * sizeof(Cell);
  l.steps = align_up(l.pixels + r * kCellPixels * kPixelWidth, alignof(Step));
  l.record = l.steps + step_count * sizeof(Step);
  l.total = l.record + record_bytes;
  return l;
}

// Takes the number only when it fills the whole text: "25" gives 25, while "25x" stops at the x,
// short of the end, and gives nothing. An empty text, a leading blank or plus sign and a value too
// large for long give nothing either; a minus sign is accepted, so callers test the range.
std::optional<long> whole_number(const char* text) {
  if (!text) return std::nullopt;
  long v = 0;
  const std::string_view s(text);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A file without a name for the block, close-on-exec. In the directory
// TMPDIR names when it names one; else (or where that file system makes
// none) anonymous shared memory, which no file system journals and nothing
// has to remove.
int block_file() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    if (const int fd = ::open(tmp, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600); fd >= 0) return fd;
    // These errors mean that unnamed files cannot be had there, and the anonymous memory below is
    // tried. Others, such as a directory that does not exist, give -1, and create then falls back
    // to memory of its own.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  return ::memfd_create("vscreen", MFD_CLOEXEC);
}

}  // namespace

// Gives the first fault found, or an empty string. The order matters: the sizes in the header are
// proved against the real length before the loops below use them to reach pixels and steps.
std::string check_block(std::span<const std::byte> bytes) {
  BlockHeader h;
  if (bytes.size() < sizeof h) return "shorter than its header";
  std::memcpy(&h, bytes.data(), sizeof h);
  if (h.magic != kMagic) return "not a resident screen";
  if (h.total_bytes != bytes.size()) return "its size is not the one it was made with";
  if (h.screen.rows < 1) return "no rows";
  if (h.record_bytes > bytes.size()) return "its parts do not fill it";
  const Layout l = layout_for(h.screen.rows, h.step_count, h.record_bytes);
  // The count is bounded on its own too, so that a product that wrapped round in layout_for cannot
  // pass as a matching total.
  if (h.step_count > bytes.size() / sizeof(Step) || l.total != bytes.size()) return "its parts do not fill it";
  if (std::string fault = check_record_share(h.record, h.record_bytes); !fault.empty()) return fault;
  if (h.has_mouse > 1 || h.screen_up > 1) return "a flag that is neither set nor clear";
  const Input& in = h.input;
  // The first key is a slot index and must lie below the number of slots; the count may equal it,
  // when the ring is full.
  if (in.key_first >= Input::kKeySlots || in.key_count > Input::kKeySlots) return "a key ring out of bounds";
  const int pixel_height = h.screen.rows * kCellPixels;
  if (in.mouse.x >= kPixelWidth || in.mouse.y >= pixel_height) return "the mouse off the screen";
  // A position equal to the step count is valid: no step is left.
  if (in.cursor.next > h.step_count) return "a script position beyond its steps";
  if (h.terminal.kitty_pushed > 1 || h.terminal.modes_saved > 1) return "a terminal flag that is neither set nor clear";
  // Pixels hold palette indexes; every drawing keeps them below 16. A
  // joining program reads the whole plane once, eight pixels at a time (a
  // row is a whole number of words).
  static_assert(kPixelWidth % sizeof(std::uint64_t) == 0);
  const std::size_t pixel_bytes = std::size_t{h.screen.rows} * kCellPixels * kPixelWidth;
  const std::byte* pixels = bytes.data() + l.pixels;
  // Gathers the bits of all pixels, so one test after the loop does for the whole plane. A pixel
  // of 0x0F leaves the upper half of its byte clear; 0x10 sets a bit there and is caught by the
  // mask.
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < pixel_bytes; i += sizeof any) {
    std::uint64_t word;
    std::memcpy(&word, pixels + i, sizeof word);
    any |= word;
  }
  if (any & 0xF0F0F0F0F0F0F0F0ULL) return "a pixel outside the palette";
  for (std::uint32_t i = 0; i < h.step_count; ++i) {
    Step step;
    // Copied out rather than read in place, as the caller's bytes are not promised to be aligned
    // for a Step.
    std::memcpy(&step, bytes.data() + l.steps + i * sizeof(Step), sizeof step);
    // What the script reader lets through, and nothing else.
    bool fits = true;
    switch (step.kind) {
      case StepKind::key: fits = step.a <= 0xFF && step.b <= 0xFF; break;
      case StepKind::shift: fits = step.a <= 0xFF; break;
      case StepKind::mouse:
        fits = step.a < static_cast<std::uint32_t>(kPixelWidth) && step.b < static_cast<std::uint32_t>(pixel_height) && step.c <= 0xFF;
        break;
      case StepKind::polls: break;
      default: fits = false; break;
    }
    if (!fits) return "script step " + std::to_string(i + 1) + " is not one a script can hold";
  }
  return {};
}

// An unset or empty variable leaves the default of ChainSettings. The first bad value ends the
// reading, with the reason in `error`. Only the program that makes the block gets here; those that
// join take what the header holds.
std::optional<ChainSettings> read_chain_settings(std::string& error) {
  ChainSettings s;
  if (const char* rows = std::getenv("VSCREEN_ROWS"); rows && *rows) {
    const auto v = whole_number(rows);
    if (!v || *v < 1 || *v > kMaxRows) {
      error = "VSCREEN_ROWS=" + std::string(rows) + ": the text rows must be a number from 1 to " +
              std::to_string(kMaxRows);
      return std::nullopt;
    }
    s.rows = static_cast<int>(*v);
  }
  if (const char* display = std::getenv("VSCREEN_DISPLAY"); display && *display) {
    const auto v = whole_number(display);
    if (!v || *v < 0 || *v > 0xFFFF) {
      error = "VSCREEN_DISPLAY=" + std::string(display) + ": the display type must be a number from 0 to 65535";
      return std::nullopt;
    }
    s.display_type = static_cast<std::uint16_t>(*v);
  }
  // Only the exact word none takes the mouse away; any other value is ignored without an error.
  if (const char* mouse = std::getenv("VSCREEN_MOUSE"); mouse && std::string_view(mouse) == "none") {
    s.has_mouse = false;
  }
  if (const char* path = std::getenv("VSCREEN_SCRIPT"); path && *path) {
    const whole_file::Contents text = whole_file::read_regular(path, kMaxScriptBytes);
    switch (text.outcome) {
      case whole_file::Contents::Outcome::read: break;
      case whole_file::Contents::Outcome::not_regular:
        error = "cannot read the input script " + std::string(path) + ": it is not a regular file";
        return std::nullopt;
      case whole_file::Contents::Outcome::too_large:
        error = "the input script " + std::string(path) + " is larger than a script may be (" +
                std::to_string(kMaxScriptBytes) + " bytes)";
        return std::nullopt;
      case whole_file::Contents::Outcome::failed:
        error = "cannot read the input script " + std::string(path) + ": " + std::strerror(text.error);
        return std::nullopt;
    }
    // The script is read against the screen's height in pixels, so the rows must have been settled
    // before this point.
    Script script = parse_script(text.bytes, s.rows * kCellPixels);
    if (script.error) {
      error = std::string(path) + ":" + std::to_string(script.error->line) + ": " + script.error->what;
      return std::nullopt;
    }
    s.steps = std::move(script.steps);
  }
  if (const char* path = std::getenv("VSCREEN_RECORD"); path && *path) s.record_path = path;
  return s;
}

// Every failure gives null, and the caller then makes a block of its own.
std::unique_ptr<ResidentBlock> ResidentBlock::join() {
  const char* value = std::getenv(kStateVariable);
  if (!value) return nullptr;
  // <descriptor>:<device>:<inode>; anything else is not ours.
  unsigned long long parts[3] = {};
  // For example "5:2049:77" gives descriptor 5, device 2049 and inode 77. Each number must be
  // followed by a colon, except the last, after which nothing may remain.
  std::string_view rest(value);
  for (int i = 0; i < 3; ++i) {
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parts[i]);
    if (ec != std::errc{}) return nullptr;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (i < 2) {
      if (rest.empty() || rest.front() != ':') return nullptr;
      rest.remove_prefix(1);
    }
  }
  // The bound also keeps the descriptor within an int for the cast below.
  if (!rest.empty() || parts[0] > 1u << 20) return nullptr;
  const int fd = static_cast<int>(parts[0]);
  struct stat st {};
  // A descriptor number alone proves little: a program in between may have closed it and opened
  // something else under the same number. Device and inode show that it is still the file the
  // variable was written for.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_dev) != parts[1] ||
      static_cast<unsigned long long>(st.st_ino) != parts[2] ||
      static_cast<std::size_t>(st.st_size) < sizeof(BlockHeader)) {
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // Inherited for this program: its own starts decide who gets it next.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Every page is read at once (the check) and most are drawn on: mapped in
  // one go rather than one fault each.
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (base == MAP_FAILED) return nullptr;
  // Owned from here on, so the return for a damaged block below also unmaps it.
  std::unique_ptr<ResidentBlock> block(new ResidentBlock(base, size, fd));
  if (const std::string fault = check_block(std::span<const std::byte>(static_cast<const std::byte*>(base), size));
      !fault.empty()) {
    // The descriptor is the chain's, and what it holds is not a block any
    // program of ours left: it is not used.
    const std::string msg = "vscreen: the resident screen named by " + std::string(kStateVariable) +
                            " is damaged (" + fault + "); this program gets a screen of its own\n";
    (void)!::write(2, msg.data(), msg.size());
    return nullptr;
  }
  return block;
}

std::unique_ptr<ResidentBlock> ResidentBlock::create(const ChainSettings& settings) {
  const std::size_t record_bytes = settings.record_path.empty() ? 0 : RecordShare::kTextBytes;
  const Layout layout = layout_for(settings.rows, settings.steps.size(), record_bytes);
  // Stays MAP_FAILED unless file, reservation and mapping all succeed, so one test below covers
  // every way to fail.
  void* base = MAP_FAILED;
  std::string where;
  int fd = block_file();
  if (fd >= 0) {
    struct stat st {};
    // The space is reserved before the block is mapped: on a full file
    // system a sparse file maps well and faults (SIGBUS) at the first store.
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(layout.total));
    // posix_fallocate returns its error and leaves errno alone; it is copied there for the message
    // below.
    if (reserved != 0) errno = reserved;
    if (reserved == 0 && ::fstat(fd, &st) == 0) {
      base = ::mmap(nullptr, layout.total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
      where = std::to_string(fd) + ":" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
              std::to_string(static_cast<unsigned long long>(st.st_ino));
    }
    if (base == MAP_FAILED) {
      // Kept aside because close may change errno, which the message below still needs.
      const int error = errno;
      ::close(fd);
      fd = -1;
      errno = error;
    }
  }
  if (base == MAP_FAILED) {
    const std::string msg = "vscreen: no temporary file for the resident screen (" + std::string(std::strerror(errno)) +
                            "); programs started from here get a screen of their own\n";
    (void)!::write(2, msg.data(), msg.size());
    ::unsetenv(kStateVariable);
    // Private memory cannot be handed to a child. The variable was removed first, so that programs
    // started from here do not follow an older value.
    base = ::mmap(nullptr, layout.total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
  } else {
    ::setenv(kStateVariable, where.c_str(), 1);
  }

  // The pixels are not written here: fresh file space and anonymous memory both read as zero,
  // which is a valid palette index.
  auto* h = new (base) BlockHeader;
  h->magic = kMagic;
  h->total_bytes = static_cast<std::uint32_t>(layout.total);
  h->step_count = static_cast<std::uint32_t>(settings.steps.size());
  h->display_type = settings.display_type;
  h->has_mouse = settings.has_mouse ? 1 : 0;
  h->screen.rows = static_cast<std::uint8_t>(settings.rows);
  h->record_bytes = static_cast<std::uint32_t>(record_bytes);
  // The header fields that set the layout must be filled in by now, as cells() below computes its
  // place and size from them.
  std::unique_ptr<ResidentBlock> block(new ResidentBlock(base, layout.total, fd));
  auto* cells = reinterpret_cast<Cell*>(static_cast<char*>(base) + layout.cells);
  std::uninitialized_default_construct_n(cells, block->cells().size());
  auto* steps = reinterpret_cast<Step*>(static_cast<char*>(base) + layout.steps);
  std::uninitialized_copy(settings.steps.begin(), settings.steps.end(), steps);
  return block;
}

// Ends this program's mapping only; shared contents remain for the other programs that have them
// mapped. Spans handed out by the accessors are invalid afterwards.
ResidentBlock::~ResidentBlock() { ::munmap(base_, size_); }

std::span<Cell> ResidentBlock::cells() noexcept {
  const int rows = header().screen.rows;
  const Layout l = layout_for(rows, header().step_count, header().record_bytes);
  return {reinterpret_cast<Cell*>(static_cast<char*>(base_) + l.cells), static_cast<std::size_t>(rows) * kColumns};
}

std::span<std::uint8_t> ResidentBlock::pixels() noexcept {
  const int rows = header().screen.rows;
  const Layout l = layout_for(rows, header().step_count, header().record_bytes);
  return {reinterpret_cast<std::uint8_t*>(static_cast<char*>(base_) + l.pixels),
          static_cast<std::size_t>(rows) * kCellPixels * kPixelWidth};
}

std::span<const Step> ResidentBlock::steps() const noexcept {
  const auto& h = *static_cast<const BlockHeader*>(base_);
  const Layout l = layout_for(h.screen.rows, h.step_count, h.record_bytes);
  return {reinterpret_cast<const Step*>(static_cast<const char*>(base_) + l.steps), h.step_count};
}

// Empty when the chain does not record, since the header's recording size is then 0.
std::span<char> ResidentBlock::record_text() noexcept {
  const Layout l = layout_for(header().screen.rows, header().step_count, header().record_bytes);
  return {static_cast<char*>(base_) + l.record, header().record_bytes};
}

}  // namespace screen
