// A file made for this run alone (appbuild's error capture): nobody else
// can have planted it, read it first or be given bytes through it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "doors/signal_hub.h"
#include "platform/dos.h"
#include "platform/remove_on_signal.h"

namespace dos {
namespace {

// Blocks the interrupts for its life: a signal that comes while the file is
// made waits until its removal is armed.
struct InterruptsHeld : doors::signals::SignalsHeld {
  InterruptsHeld() noexcept : SignalsHeld({SIGINT, SIGTERM, SIGHUP}) {}
};

// Why what stands at `path` is not a stale file of the user's own that may
// be removed; empty when it is one.
std::string not_ours(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (st.st_uid != ::geteuid()) return "it is another user's file";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_nlink != 1) return "it is a hard link (the file has another name)";
  return {};
}

}  // namespace

OwnFile::OwnFile(std::string path, int fd, std::uint64_t device, std::uint64_t inode) noexcept
    : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}

OwnFile::~OwnFile() { ::close(fd_); }

std::unique_ptr<OwnFile> OwnFile::create(const std::string& path, std::string& why) {
  own_file_end::prepare();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    why = not_ours(st);
    if (!why.empty()) return nullptr;
    if (::unlink(path.c_str()) != 0) {
      why = std::string("it can't be removed (") + std::strerror(errno) + ")";
      return nullptr;
    }
  }
  const InterruptsHeld held;
  // O_EXCL: whatever came in its place meanwhile is not taken over.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::string("it can't be made (") + std::strerror(errno) + ")";
    return nullptr;
  }
  // 0600 whatever the umask, so that the file can be read back.
  ::fchmod(fd, 0600);
  ::fstat(fd, &st);
  own_file_end::arm(path, st.st_dev, st.st_ino);
  return std::unique_ptr<OwnFile>(new OwnFile(path, fd, st.st_dev, st.st_ino));
}

std::optional<std::uint32_t> OwnFile::size() const {
  struct stat st {};
  // DOS kept sizes in 32 bits.
  if (::fstat(fd_, &st) != 0 || st.st_size > static_cast<off_t>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_size);
}

std::unique_ptr<File> OwnFile::read(std::string_view mode) const {
  if (mode != "r" && mode != "rb") return nullptr;
  // The same open file, read from its start; nothing else uses the position
  // it shares once the capture is over.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::lseek(fd, 0, SEEK_SET) != 0 || ::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  return File::over(fd, true, st.st_size, mode == "r", true, false);
}

void OwnFile::remove() noexcept {
  if (!named_) return;
  named_ = false;
  struct stat st {};
  // Removed before the end's removal is disarmed: a signal in between finds
  // nothing to remove, never the file still there.
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
  own_file_end::disarm();
}

}  // namespace dos
