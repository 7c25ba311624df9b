// Files that are only ever there whole: the bytes go into a new file beside
// the old one, made exclusively under a name of this process
// (<name>.new-<pid>), synced, then renamed over the old one (or linked in
// place where there was none). A kill at any moment leaves the old file or
// the new one, never a short one; a new file that a killed process left
// behind is removed by the next write beside it.
//
// Host code (POSIX); the system's code reaches it through platform/dos.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace whole_file {

enum class Outcome {
  written,
  exists,   // create: something of that name was there, or came meanwhile; left alone
  refused,  // replace: the name is neither a regular file nor missing; left alone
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

// Puts `bytes` in place of the regular file `path` names (through symbolic
// links: the file they lead to), or makes it when it is missing. The new
// file keeps the old one's permission bits, and its owner where the host
// lets us.
Result replace(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace whole_file
