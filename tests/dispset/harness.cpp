/*
 * Takes write access away from a file or directory for an object's lifetime and gives it back in
 * the destructor. Each constructor changes the mode, probes with a real open, turns to the
 * immutable flag if that still succeeds, and probes again for ok().
 */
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
  // The flag goes first, because an immutable file refuses a change of mode.
  if (immutable_) testsupport::set_immutable(path_, false);
  ::chmod(path_.c_str(), 0644);
}

namespace {

bool takes_new_files(const std::string& dir) {
  const std::string probe = dir + "/.probe";
  // O_EXCL keeps the probe from opening, and then unlinking, a file it did not make.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

ClosedDirectory::ClosedDirectory(std::string path) : path_(std::move(path)) {
  ::chmod(path_.c_str(), 0555);
  if (takes_new_files(path_)) immutable_ = testsupport::set_immutable(path_, true);
  ok_ = !takes_new_files(path_);
}

ClosedDirectory::~ClosedDirectory() {
  if (immutable_) testsupport::set_immutable(path_, false);
  ::chmod(path_.c_str(), 0755);
}

}  // namespace dispset_test
