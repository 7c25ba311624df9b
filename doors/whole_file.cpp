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
#include <random>
#include <string_view>
#include <utility>

#include "doors/signal_hub.h"
#include "doors/write_all.h"

namespace whole_file {
namespace {

constexpr std::string_view kNewMark = ".new-";  // <name>.new-<pid>-<random>: the new file while it is written
constexpr int kMaxLinks = 40;                   // as the kernel follows them
constexpr int kNameTries = 16;                  // random names taken before giving up on EEXIST

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A directory to work in by descriptor (`at` is where a relative `path`
// starts). One that may be searched but not read still serves.
Fd open_directory(int at, const std::string& path) {
  int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return Fd(fd);
}

// A name nobody can foresee: another user who makes files of the next
// names in a shared directory cannot make every write fail.
std::string new_name_for(const std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random()));
  return name + std::string(kNewMark) + std::to_string(::getpid()) + "-" + hex;
}

// New files beside `name` whose process is gone: what a kill left behind.
// Only the user's own: in a shared directory another user's are his.
void remove_orphans(int dir, const std::string& name) {
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return;
  }
  const std::string prefix = name + std::string(kNewMark);
  while (const dirent* e = ::readdir(d)) {
    std::string_view rest(e->d_name);
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(prefix.size());
    long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc{} || pid <= 0) continue;
    if (end != rest.data() + rest.size() && *end != '-') continue;
    // Our own number: a process before us had it, and nothing of ours is
    // being written now.
    if (pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
    ::unlinkat(dir, e->d_name, 0);
  }
  ::closedir(d);
}

// The ending signals wait while a new file exists: a person's Ctrl-C or a
// TERM leaves no new file behind. (A KILL does; the next write removes it.)
struct EndingSignalsHeld : doors::signals::SignalsHeld {
  EndingSignalsHeld() noexcept : SignalsHeld({SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {}
};

Result failure(int error) { return {Outcome::failed, error}; }

// A new file beside `name` in `dir`, written whole and synced, its
// descriptor still open (at its end); `like` gives the owner and permission
// bits of the file it replaces. On failure the new file is gone and `error`
// says why.
struct NewFile {
  Fd fd;
  std::string name;
  int error = 0;
};

NewFile write_new(int dir, const std::string& name, std::span<const std::uint8_t> bytes, const struct stat* like) {
  NewFile n;
  for (int i = 0; i < kNameTries && n.fd.get() < 0; ++i) {
    n.name = new_name_for(name);
    n.fd = Fd(::openat(dir, n.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (n.fd.get() < 0 && errno != EEXIST) break;
  }
  if (n.fd.get() < 0) {
    n.error = errno;
    return n;
  }
  const int fd = n.fd.get();
  if (like) {
    // The owner first: a change of owner clears the set-id bits.
    (void)!::fchown(fd, like->st_uid, like->st_gid);
    if (::fchmod(fd, like->st_mode & 07777) != 0) n.error = errno;
  }
  if (n.error == 0 && !doors::write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) n.error = errno;
  if (n.error == 0 && ::fsync(fd) != 0) n.error = errno;
  if (n.error != 0) {
    n.fd.reset();
    ::unlinkat(dir, n.name.c_str(), 0);
  }
  return n;
}

// The rename or link is on disk too, not only the file's bytes. (A
// directory held only for searching cannot be synced; the kernel's own
// writeback then takes it.)
void sync_directory(int dir) { ::fsync(dir); }

bool same_file(const struct stat& st, dev_t device, ino_t inode) noexcept {
  return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

// The new file under `name`, where nothing of that name is: a link never
// replaces what is there, so of two first starts one makes the file and the
// other finds it made.
Result link_in(int dir, const NewFile& fresh, const std::string& name) {
  if (::linkat(dir, fresh.name.c_str(), dir, name.c_str(), 0) == 0) {
    ::unlinkat(dir, fresh.name.c_str(), 0);
    sync_directory(dir);
    return {Outcome::written, 0};
  }
  int error = errno;
  // A file system without hard links: a rename, where the name is still
  // free a moment before.
  const bool no_links = error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
  struct stat st {};
  if (no_links && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    if (::renameat(dir, fresh.name.c_str(), dir, name.c_str()) == 0) {
      sync_directory(dir);
      return {Outcome::written, 0};
    }
    error = errno;
  }
  ::unlinkat(dir, fresh.name.c_str(), 0);
  return error == EEXIST ? Result{Outcome::exists, EEXIST} : failure(error);
}

// The host's rule for following a link in a directory others may write
// (protected_symlinks), applied whatever the host has it set to: the link
// is followed when the user made it, when the directory's owner made it, or
// when nobody but the directory's owner can have put it there.
bool may_follow(const struct stat& directory, const struct stat& link) noexcept {
  return link.st_uid == ::geteuid() || link.st_uid == directory.st_uid ||
         (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where `path` leads: its directory and the name there of what is at the end
// of the symbolic links at its last part (followed as may_follow says).
struct Located {
  Fd dir;
  std::string name;
  bool through_link = false;
  int error = 0;  // nonzero: not located
};

Located locate(const std::string& path) {
  Located l;
  l.dir = open_directory(AT_FDCWD, directory_of(path));
  l.name = name_of(path);
  if (l.dir.get() < 0 || l.name.empty()) {
    l.error = l.dir.get() < 0 ? errno : EISDIR;
    return l;
  }
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::fstatat(l.dir.get(), l.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) l.error = errno;
      return l;
    }
    if (!S_ISLNK(st.st_mode)) return l;
    struct stat dir_st {};
    if (hops == kMaxLinks || ::fstat(l.dir.get(), &dir_st) != 0 || !may_follow(dir_st, st)) {
      l.error = hops == kMaxLinks ? ELOOP : EACCES;
      return l;
    }
    std::array<char, 4096> target{};
    const ssize_t n = ::readlinkat(l.dir.get(), l.name.c_str(), target.data(), target.size() - 1);
    if (n <= 0) {
      l.error = n < 0 ? errno : ENOENT;
      return l;
    }
    const std::string to(target.data(), static_cast<std::size_t>(n));
    l.through_link = true;
    l.name = name_of(to);
    if (to.find('/') != std::string::npos) {
      l.dir = open_directory(l.dir.get(), directory_of(to));
      if (l.dir.get() < 0) {
        l.error = errno;
        return l;
      }
    }
    if (l.name.empty() || l.name == "." || l.name == "..") {
      l.error = EISDIR;
      return l;
    }
  }
}

}  // namespace

Place::Place(int directory, std::string name, dev_t device, ino_t inode) noexcept
    : directory_(directory), name_(std::move(name)), device_(device), inode_(inode) {}

Place::~Place() {
  if (directory_ >= 0) ::close(directory_);
}

Place::Place(Place&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)),
      name_(std::move(other.name_)),
      device_(other.device_),
      inode_(other.inode_) {}

Place& Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (directory_ >= 0) ::close(directory_);
    directory_ = std::exchange(other.directory_, -1);
    name_ = std::move(other.name_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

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

Result create(const std::string& path, std::span<const std::uint8_t> bytes) {
  const Fd dir = open_directory(AT_FDCWD, directory_of(path));
  if (dir.get() < 0) return failure(errno);
  const std::string name = name_of(path);
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {Outcome::exists, EEXIST};
  remove_orphans(dir.get(), name);
  const EndingSignalsHeld held;
  const NewFile fresh = write_new(dir.get(), name, bytes, nullptr);
  if (fresh.error != 0) return failure(fresh.error);
  return link_in(dir.get(), fresh, name);
}

Result replace(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string target = through_links(path);
  const Fd dir = open_directory(AT_FDCWD, directory_of(target));
  if (dir.get() < 0) return failure(errno);
  const std::string name = name_of(target);
  struct stat st {};
  const bool there = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return failure(errno);
  if (there && !S_ISREG(st.st_mode)) return {Outcome::refused, EINVAL};
  remove_orphans(dir.get(), name);
  const EndingSignalsHeld held;
  const NewFile fresh = write_new(dir.get(), name, bytes, there ? &st : nullptr);
  if (fresh.error != 0) return failure(fresh.error);
  if (::renameat(dir.get(), fresh.name.c_str(), dir.get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir.get(), fresh.name.c_str(), 0);
    return failure(error);
  }
  sync_directory(dir.get());
  return {Outcome::written, 0};
}

Contents read_regular(const std::string& path, std::size_t max_bytes) {
  Contents c;
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    c.error = errno;
    return c;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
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
      const ssize_t n = ::read(fd.get(), c.bytes.data() + got, c.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) c.error = errno;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    c.bytes.resize(got);
    if (c.error == 0) c.outcome = got > max_bytes ? Contents::Outcome::too_large : Contents::Outcome::read;
  }
  if (c.outcome != Contents::Outcome::read) c.bytes.clear();
  return c;
}

Placed open_placed(const std::string& path, bool writable, std::span<const std::uint8_t> fresh) {
  Placed p;
  // Twice at most: a file or link that another run put there between the
  // look and the open or the link is looked at once more.
  for (int round = 0; round < 2; ++round) {
    Located at = locate(path);
    if (at.error != 0) {
      p.error = at.error;
      return p;
    }
    const int dir = at.dir.get();
    Fd fd(::openat(dir, at.name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() >= 0) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        p.error = S_ISREG(st.st_mode) ? errno : EINVAL;
        return p;
      }
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
      p.outcome = Placed::Outcome::opened;
      p.fd = fd.release();
      p.place = Place(at.dir.release(), std::move(at.name), st.st_dev, st.st_ino);
      return p;
    }
    p.error = errno;
    if (p.error == ELOOP) continue;  // a link came in its place meanwhile
    // Missing at the end of a link: the link is the user's to mend.
    if (p.error != ENOENT || at.through_link) return p;
    remove_orphans(dir, at.name);
    const EndingSignalsHeld held;
    NewFile made = write_new(dir, at.name, fresh, nullptr);
    if (made.error != 0) {
      p.error = made.error;
      return p;
    }
    const Result linked = link_in(dir, made, at.name);
    if (linked.outcome == Outcome::exists) continue;
    if (linked.outcome != Outcome::written) {
      p.error = linked.error;
      return p;
    }
    struct stat st {};
    if (::fstat(made.fd.get(), &st) != 0 || ::lseek(made.fd.get(), 0, SEEK_SET) != 0) {
      p.error = errno;
      return p;
    }
    p.outcome = Placed::Outcome::created;
    p.error = 0;
    p.fd = made.fd.release();
    p.place = Place(at.dir.release(), std::move(at.name), st.st_dev, st.st_ino);
    return p;
  }
  return p;
}

Result replace_placed(Place& place, std::span<const std::uint8_t> bytes) {
  const int dir = place.directory_;
  if (dir < 0) return failure(EBADF);
  const char* name = place.name_.c_str();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, place.device_, place.inode_)) {
    return {Outcome::moved, 0};
  }
  remove_orphans(dir, place.name_);
  const EndingSignalsHeld held;
  const NewFile fresh = write_new(dir, place.name_, bytes, &st);
  if (fresh.error != 0) return failure(fresh.error);
  struct stat made {};
  if (::fstat(fresh.fd.get(), &made) != 0) {
    const int error = errno;
    ::unlinkat(dir, fresh.name.c_str(), 0);
    return failure(error);
  }
  // Right before the rename: the name still leads to the file that was
  // opened (a rename replaces whatever is there then).
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, place.device_, place.inode_)) {
    ::unlinkat(dir, fresh.name.c_str(), 0);
    return {Outcome::moved, 0};
  }
  if (::renameat(dir, fresh.name.c_str(), dir, name) != 0) {
    const int error = errno;
    ::unlinkat(dir, fresh.name.c_str(), 0);
    return failure(error);
  }
  sync_directory(dir);
  place.device_ = made.st_dev;
  place.inode_ = made.st_ino;
  return {Outcome::written, 0};
}

}  // namespace whole_file
