// What the fault tests share: the application files of a report of any
// length, a printer command made of a small shell script, a directory that
// nothing can be created in (not even by root), and a program started in the
// background so that a test can signal it in the middle of its job.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace faults {

// DEMO.qxv (empty), DEMO.qxh (one menu record titled Main) and DEMO.qxe with
// `entries` top-level entries, in `dir`.
void write_report_files(const testsupport::TempDir& dir, int entries);

// A text file of `lines` numbered lines.
std::string numbered_lines(int lines);

// An executable shell script `name` in `dir` with `body` after its #! line;
// returns its path.
std::string script(const testsupport::TempDir& dir, const std::string& name, const std::string& body);

// The immutable flag on a directory (or file): nothing in it can be
// created, removed or renamed, by root either. ok() false where the file
// system or the host does not allow it; the flag goes with the object.
class Immutable {
 public:
  explicit Immutable(std::string path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const noexcept { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// A small tmpfs of its own (root only), unmounted with the object: ok()
// false, with the reason in why(), where it cannot be mounted.
class SmallDisk {
 public:
  explicit SmallDisk(int kib);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const noexcept { return mounted_; }
  const std::string& why() const noexcept { return why_; }
  const std::string& path() const noexcept { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Takes every byte that is left.
  void fill();

 private:
  testsupport::TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// A program running in the background with its own environment additions
// and working directory, standard output and error to files, signal
// dispositions at their defaults.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& cwd);
  ~Background();  // kills the program if it still runs
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  void signal(int sig);
  pid_t pid() const noexcept { return pid_; }
  // The program's whole process group, as the terminal signals its
  // foreground group at Ctrl-C.
  void signal_group(int sig);
  // The exit status (128 + signal when a signal ended it), or nothing when
  // it did not end within `timeout_ms`.
  std::optional<int> wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
};

// The process runs: it exists and is no zombie (one that nobody reaps, as
// under a container's init, has ended all the same).
bool runs(pid_t pid);

// Reads from the read end of a FIFO until `bytes` have come or `timeout_ms`
// passed; appends to `out`.
void read_some(int fd, std::size_t bytes, std::string& out, int timeout_ms);
// Reads until the writer has gone (end of file) or `timeout_ms` passed.
void read_to_end(int fd, std::string& out, int timeout_ms);

// An application definitions file of seven records whose bytes all differ,
// as a user's file would be (monitor type CGA, a slot the form knows).
std::string old_definitions();
// The names in `dir`, sorted.
std::vector<std::string> entries(const std::string& dir);

}  // namespace faults
