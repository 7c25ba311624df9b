// Runs a built program the way an outside test does: its own environment
// additions, working directory, captured standard output and error, a time
// limit that kills a hung program.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  int exit_code = -1;      // the exit status, or 128 + signal
  bool timed_out = false;
  std::string out, err;
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
  std::vector<std::string> unset_env;      // taken out of it
  std::string cwd;                         // empty: the test's own
  int timeout_ms = 20000;
};

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt = {});

// Path of a built program (build/bin/<name>).
std::string bin(const std::string& name);

// A fresh temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Sets or clears the immutable flag of a file or directory (which stops even
// root from writing there). False where the host or file system refuses it.
bool set_immutable(const std::string& path, bool on);
// Copies a built program into `dir` (programs work from any program directory).
void copy_program(const std::string& name, const std::string& dir);

}  // namespace testsupport
