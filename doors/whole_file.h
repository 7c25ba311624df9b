// Files that are only ever there whole: the bytes go into a new file beside
// the old one, made exclusively under a name no other process can foresee
// (<name>.new-<pid>-<random>), synced, then renamed over the old one (or
// linked in place where there was none). A kill at any moment leaves the old
// file or the new one, never a short one; a new file that a killed process
// left behind is removed by the next write beside it.
//
// Host code (POSIX); the system's code reaches it through platform/dos.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace whole_file {

enum class Outcome {
  written,
  exists,   // create: something of that name was there, or came meanwhile; left alone
  refused,  // replace: the name is neither a regular file nor missing; left alone
  moved,    // replace of a placed file: its name no longer leads to the file that was opened; left alone
  failed,   // the old file (if any) is as it was; `error` says why
};

struct Result {
  Outcome outcome = Outcome::failed;
  int error = 0;  // errno of what failed
};

// The file at the end of a chain of symbolic links starting at `path`
// (`path` itself when it is no link); it may not exist.
std::string through_links(const std::string& path);

// Makes `path` with `bytes` as its content, when nothing of that name is
// there (a dangling link counts as something).
Result create(const std::string& path, std::span<const std::uint8_t> bytes);

// Puts `bytes` in place of the regular file `path` names (through symbolic
// links: the file they lead to), or makes it when it is missing. The new
// file keeps the old one's permission bits, and its owner where the host
// lets us.
Result replace(const std::string& path, std::span<const std::uint8_t> bytes);

// The bytes of the regular file `path`, when it holds at most `max_bytes`.
// It is opened without waiting, so that a FIFO is refused as a device or a
// directory is, not waited on; its size is checked before anything is read,
// and again while reading (a file that grows).
struct Contents {
  enum class Outcome { read, not_regular, too_large, failed } outcome = Outcome::failed;
  std::string bytes;
  int error = 0;  // errno, when failed
};
Contents read_regular(const std::string& path, std::size_t max_bytes);

// Where a file was when it was opened, for a replace later: the directory
// that holds it (a descriptor: what later stands at the path's directories
// does not matter), its name there, and which file it was. It owns the
// descriptor.
class Place {
 public:
  Place() = default;
  Place(int directory, std::string name, dev_t device, ino_t inode) noexcept;
  ~Place();
  Place(Place&& other) noexcept;
  Place& operator=(Place&& other) noexcept;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

 private:
  friend Result replace_placed(Place& place, std::span<const std::uint8_t> bytes);
  int directory_ = -1;
  std::string name_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

struct Placed {
  enum class Outcome {
    opened,
    created,  // nothing was there: made with the fresh bytes, and opened
    failed,   // `error` says why; nothing was made
  } outcome = Outcome::failed;
  int fd = -1;  // the caller's, at offset 0
  int error = 0;
  Place place;
};

// Opens the regular file `path` for reading, or reading and writing
// (`writable`), and fixes its place. A symbolic link at the path's last
// part is followed only where the host's rule for shared directories would
// follow it whatever that rule is set to: the link is the user's, or it is
// the directory's owner's, or nobody but the directory's owner can write
// there (EACCES otherwise). When nothing is at the path itself, the file is
// made whole with `fresh` first (of two runs making it at once, one makes it
// and the other opens it).
Placed open_placed(const std::string& path, bool writable, std::span<const std::uint8_t> fresh);

// Puts `bytes` in place of the placed file: a new file in its directory,
// with the old one's permission bits (and owner where the host lets us),
// renamed over its name only while that name is still the file that was
// opened (moved otherwise, and nothing changes). The place then is the new
// file's.
Result replace_placed(Place& place, std::span<const std::uint8_t> bytes);

}  // namespace whole_file
