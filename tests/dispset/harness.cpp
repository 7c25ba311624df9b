#include "tests/dispset/harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace dispset_test {
namespace {

bool opens_for_writing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool set_immutable(const std::string& path, bool on) {
#ifdef FS_IOC_SETFLAGS
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
#else
  (void)path;
  (void)on;
  return false;
#endif
}

}  // namespace

Unwritable::Unwritable(std::string path) : path_(std::move(path)) {
  ::chmod(path_.c_str(), 0444);
  if (opens_for_writing(path_)) immutable_ = set_immutable(path_, true);
  ok_ = !opens_for_writing(path_);
}

Unwritable::~Unwritable() {
  if (immutable_) set_immutable(path_, false);
  ::chmod(path_.c_str(), 0644);
}

}  // namespace dispset_test
