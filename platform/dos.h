// The stand-in for what MS-DOS gave the system: program path, streams with
// DOS modes, handles, programs, directory search, console, clock, memory.
// The system's code reaches the host only through here and common/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// ---- programs and paths -------------------------------------------------

// Argument 0: the full path of the running executable, as the kernel reports
// it (falls back to `argv0` when the kernel does not tell).
std::string program_path(const char* argv0);

// What stands where the system names ".exe": the host's executable suffix.
inline constexpr std::string_view kExeSuffix = "";
inline constexpr char kPathSeparator = '/';

// Start a program and wait for it. `args` are arguments 1 on; no shell is
// involved. Returns the exit code's low 8 bits, 0xFF when the program cannot
// be started, and 128 + signal (never 0) when a signal ended it. SIGINT and
// SIGQUIT are ignored by the caller while the child runs; Ctrl-C on the
// screen's terminal interrupts the child. The child gets SIGHUP when the
// caller dies. `why`, when given, receives the host's words for a child that
// did not end by exiting ("interrupted (signal 2)", "ended by signal 15",
// "can't start (No such file or directory)"), and is emptied otherwise.
int spawn_wait(const std::string& path, const std::vector<std::string>& args, std::string* why = nullptr);

// Start a program in place of this one (argument 0 = `path`). Returns only
// when the program could not be started.
void overlay(const std::string& path, const std::vector<std::string>& args);

// ---- files --------------------------------------------------------------

// A DOS stream. Modes are the C ones the system uses: "rb", "r+b", "w+b",
// "wb" (byte for byte) and "r", "w" (text: CR LF reads as LF, Ctrl-Z ends the
// text, LF writes as CR LF; a lone CR is kept).
class File {
 public:
  static std::unique_ptr<File> open(const std::string& path, std::string_view mode);
  // The same for a file the program keeps its own data in: only a regular
  // file is taken (a FIFO or a device fails as a file that cannot be opened
  // does, and is not waited for), and where the mode creates or empties the
  // file a symbolic link in its place is not followed.
  static std::unique_ptr<File> open_regular(const std::string& path, std::string_view mode);
  ~File();  // closes (flushes) if still open
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int getc();                                    // -1 at the end or on error
  // The bytes getc would give next one by one, unchanged, read in place: up
  // to the next byte that needs a look of its own (in text mode a CR or a
  // Ctrl-Z, which getc then takes), read from the host when none are at
  // hand. Empty at the end of the text, on an error, and when the next byte
  // needs getc. The run stays valid until the next call on the stream;
  // take(n) first says how many of its bytes were delivered.
  std::span<const unsigned char> run();
  void take(std::size_t n) noexcept;
  // take(taken), then the next character as getc gives it, with the run
  // after it in `next_run`: a reader of runs makes one call a run.
  int getc_and_run(std::size_t taken, std::span<const unsigned char>& next_run);
  std::size_t read(void* data, std::size_t n);   // bytes delivered (text: translated)
  // Up to `max_chars` characters, stopping after a newline (fgets). Returns
  // false when nothing could be read.
  bool gets(std::string& line, std::size_t max_chars);
  bool putc(int c);
  std::size_t write(const void* data, std::size_t n);
  bool write(std::string_view text) { return write(text.data(), text.size()) == text.size(); }
  bool seek(std::int64_t offset);                // from the start
  bool flush();
  bool close();                                  // false when a write or close failed
  bool error() const noexcept;                   // a read or write failed
  int handle() const noexcept;                   // the DOS handle (descriptor)

 private:
  struct Impl;
  explicit File(std::unique_ptr<Impl> impl);
  static std::unique_ptr<File> open_as(const std::string& path, std::string_view mode, bool regular_only);
  // A stream over the open descriptor `fd` (of a regular file of `size`
  // bytes, or not); it owns the descriptor.
  static std::unique_ptr<File> over(int fd, bool regular, std::int64_t size, bool text, bool readable, bool writable);
  friend class KeptFile;
  friend class OwnFile;
  std::unique_ptr<Impl> impl_;
};

bool remove_file(const std::string& path);
bool rename_file(const std::string& from, const std::string& to);

// A file that is only ever there whole, whatever ends the program on the
// way: the bytes go into a new file beside it that takes its place at once
// when it is complete.
enum class WholeFile {
  written,
  exists,  // create: something of that name was there (or came meanwhile); it is left alone
  failed,  // nothing was changed
};
// Makes `path` with `bytes` when nothing of that name is there.
WholeFile create_file_whole(const std::string& path, std::span<const std::uint8_t> bytes);
// Puts `bytes` in place of the regular file `path` (the file a symbolic link
// there leads to), or makes it when it is missing; the new file keeps the old
// one's permissions. False, with the old file as it was, when it could not.
bool replace_file_whole(const std::string& path, std::span<const std::uint8_t> bytes);

// A file the program keeps its own data in and later replaces whole (its
// settings). Where the file is and which file it is are fixed when it is
// opened: the replace puts the new file in that place only while the place
// still holds that file. A symbolic link in its place is followed only where
// the host's rule for links in shared directories would follow it (the
// user's link, the directory owner's, or one in a directory nobody else can
// write), whatever that rule is set to there.
class KeptFile {
 public:
  enum class Opened { opened, created };
  // Opens the regular file `path` in mode "rb" or "r+b" (a FIFO or a device
  // is not waited for); when nothing is there, makes it whole with `fresh`
  // first. nullptr when it can be neither opened nor made (nothing is made
  // then, and nothing is made at the end of a link).
  static std::unique_ptr<KeptFile> open(const std::string& path, std::string_view mode,
                                        std::span<const std::uint8_t> fresh);
  ~KeptFile();
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  Opened how() const noexcept;
  File& stream() noexcept;  // the file as opened, from its start

  enum class Replaced {
    written,
    failed,  // the file is as it was
    moved,   // its place holds another file now, or none: nothing was changed
  };
  Replaced replace_whole(std::span<const std::uint8_t> bytes);

 private:
  struct Impl;
  explicit KeptFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A file made for this run alone, which nobody else can have made, opened
// or named first: it is made new (mode 0600, no link followed, nothing that
// stood there taken over) after a stale regular file of the user's own with
// no other name is removed. Anything else in its place (another user's
// file, a link of any kind, a FIFO, a directory) is left as it is, and
// nothing is made. The file does not outlive the program: remove() takes it
// away, and so does an end by SIGINT, SIGTERM or SIGHUP, or by exit(),
// before that. One such file at a time.
class OwnFile {
 public:
  // nullptr, with the reason in `why` in the host's words ("it is another
  // user's file"), when it cannot be had.
  static std::unique_ptr<OwnFile> create(const std::string& path, std::string& why);
  ~OwnFile();  // closes it; the file stays until remove()
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  int handle() const noexcept { return fd_; }  // open for reading and writing
  std::optional<std::uint32_t> size() const;
  // A stream that reads the file from its start (mode "r" or "rb"), whatever
  // its name refers to by now; nullptr when none can be opened.
  std::unique_ptr<File> read(std::string_view mode) const;
  // Removes its name, while the name still refers to this file. Only the
  // first call does anything; a failure to remove is not reported.
  void remove() noexcept;

 private:
  OwnFile(std::string path, int fd, std::uint64_t device, std::uint64_t inode) noexcept;
  std::string path_;
  int fd_ = -1;
  std::uint64_t device_ = 0, inode_ = 0;
  bool named_ = true;
};

// Directory search for a normal or read-only file: its size in bytes.
std::optional<std::uint32_t> find_file_size(const std::string& path);

// ---- handles ------------------------------------------------------------

inline constexpr int kStdOut = 1;
inline constexpr int kStdErr = 2;
int duplicate_handle(int handle);                  // -1 on failure
bool force_duplicate(int source, int target);      // target now refers to source
void close_handle(int handle);
// Untranslated; to a terminal, control characters are shown visibly and,
// while the screen is up there, the text waits for the normal screen.
void write_handle(int handle, std::string_view text);

// ---- console and BIOS keyboard -----------------------------------------

bool console_key_waiting();   // DOS: is a key waiting
int console_read_key();       // DOS: read without echo; an extended key gives 0, then its scan code
std::uint16_t bios_read_key();     // service 0: scan code high, ASCII low; waits
std::uint16_t bios_key_waiting();  // service 1: the waiting key, 0 = none
std::uint8_t bios_shift_state();   // service 2

// ---- clock and memory ---------------------------------------------------

struct LocalTime {
  int year = 0, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 0 = Sunday
};
LocalTime local_time();

// A far memory block; nullptr when it cannot be had.
std::unique_ptr<std::byte[]> far_alloc(std::size_t bytes) noexcept;

}  // namespace dos
