#include "tests/dispset/harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/run.h"

namespace dispset_test {
namespace {

bool opens_for_writing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

Unwritable::Unwritable(std::string path) : path_(std::move(path)) {
  ::chmod(path_.c_str(), 0444);
  if (opens_for_writing(path_)) immutable_ = testsupport::set_immutable(path_, true);
  ok_ = !opens_for_writing(path_);
}

Unwritable::~Unwritable() {
  if (immutable_) testsupport::set_immutable(path_, false);
  ::chmod(path_.c_str(), 0644);
}

}  // namespace dispset_test
