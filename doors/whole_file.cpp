#include "doors/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace whole_file {
namespace {

constexpr std::string_view kNewMark = ".new-";  // <name>.new-<pid>: the new file while it is written
constexpr int kMaxLinks = 40;                   // as the kernel follows them

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string new_file_for(const std::string& path) { return path + std::string(kNewMark) + std::to_string(::getpid()); }

// New files beside `path` whose process is gone: what a kill left behind.
void remove_orphans(const std::string& path) {
  DIR* dir = ::opendir(directory_of(path).c_str());
  if (!dir) return;
  const std::string prefix = name_of(path) + std::string(kNewMark);
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (!name.starts_with(prefix)) continue;
    name.remove_prefix(prefix.size());
    long pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc{} || end != name.data() + name.size() || pid <= 0) continue;
    // Our own number: a process before us had it, and nothing of ours is
    // being written now.
    if (pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// The ending signals wait while a new file exists: a person's Ctrl-C or a
// TERM leaves no new file behind. (A KILL does; the next write removes it.)
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

Result failure(int error) { return {Outcome::failed, error}; }

// Writes the new file `fresh` whole and syncs it; `like` gives the owner and
// permission bits of the file it replaces. 0, or the errno of what failed
// (the new file is gone then).
int write_new(const std::string& fresh, std::span<const std::uint8_t> bytes, const struct stat* like) {
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Ours by its name: a process that had our number before us left it.
    ::unlink(fresh.c_str());
    fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return errno;
  int error = 0;
  if (like) {
    // The owner first: a change of owner clears the set-id bits.
    (void)!::fchown(fd, like->st_uid, like->st_gid);
    if (::fchmod(fd, like->st_mode & 07777) != 0) error = errno;
  }
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(fresh.c_str());
  return error;
}

// The rename or link is on disk too, not only the file's bytes.
void sync_directory(const std::string& path) {
  const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string through_links(const std::string& path) {
  std::string at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return at;
    const std::string to(target.data(), static_cast<std::size_t>(n));
    at = to.front() == '/' ? to : directory_of(at) + "/" + to;
  }
  return at;
}

Contents read_regular(const std::string& path, std::size_t max_bytes) {
  Contents c;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    c.error = errno;
    return c;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    c.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    c.outcome = Contents::Outcome::not_regular;
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    c.outcome = Contents::Outcome::too_large;
  } else {
    c.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);  // one more: a file that grew shows it
    std::size_t got = 0;
    for (;;) {
      if (got == c.bytes.size()) {
        if (got > max_bytes) break;
        c.bytes.resize(std::min(c.bytes.size() * 2, max_bytes + 1));
      }
      const ssize_t n = ::read(fd, c.bytes.data() + got, c.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) c.error = errno;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    c.bytes.resize(got);
    if (c.error == 0) c.outcome = got > max_bytes ? Contents::Outcome::too_large : Contents::Outcome::read;
  }
  ::close(fd);
  if (c.outcome != Contents::Outcome::read) c.bytes.clear();
  return c;
}

Result create(const std::string& path, std::span<const std::uint8_t> bytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return {Outcome::exists, EEXIST};
  remove_orphans(path);
  const EndingSignalsHeld held;
  const std::string fresh = new_file_for(path);
  if (const int error = write_new(fresh, bytes, nullptr); error != 0) return failure(error);
  // A link never replaces what is there: of two first starts, one makes the
  // file and the other finds it made.
  if (::link(fresh.c_str(), path.c_str()) != 0) {
    int error = errno;
    // A file system without hard links: a rename, where the name is still
    // free a moment before.
    const bool no_links = error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
    if (no_links && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
      if (std::rename(fresh.c_str(), path.c_str()) == 0) {
        sync_directory(path);
        return {Outcome::written, 0};
      }
      error = errno;
    }
    ::unlink(fresh.c_str());
    return error == EEXIST ? Result{Outcome::exists, EEXIST} : failure(error);
  }
  ::unlink(fresh.c_str());
  sync_directory(path);
  return {Outcome::written, 0};
}

Result replace(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string target = through_links(path);
  struct stat st {};
  const bool there = ::lstat(target.c_str(), &st) == 0;
  if (!there && errno != ENOENT) return failure(errno);
  if (there && !S_ISREG(st.st_mode)) return {Outcome::refused, EINVAL};
  remove_orphans(target);
  const EndingSignalsHeld held;
  const std::string fresh = new_file_for(target);
  if (const int error = write_new(fresh, bytes, there ? &st : nullptr); error != 0) return failure(error);
  if (std::rename(fresh.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    return failure(error);
  }
  sync_directory(target);
  return {Outcome::written, 0};
}

}  // namespace whole_file
