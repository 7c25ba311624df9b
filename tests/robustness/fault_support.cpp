/*
 * Puts a test's program under bad conditions: a directory that refuses new files, a disk of a few
 * KiB, signals sent while it runs. The three classes set up their condition or process in the
 * constructor and undo it in the destructor. A refused flag or mount throws nothing; ok_ and
 * mounted_ record whether it took effect. The free functions make input files, read a descriptor
 * against a deadline and inspect what is left afterwards.
 */
#include "tests/robustness/fault_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace faults {

void write_report_files(const testsupport::TempDir& dir, int entries) {
  std::string menu(340, '\0');
  menu.replace(106, 4, "Main");
  std::string outline;
  // Each entry takes 7 bytes with its CR LF, so 3 entries give 21 bytes and 0 entries an empty
  // DEMO.qxe.
  for (int i = 0; i < entries; ++i) outline += "0000 \r\n";
  testsupport::write_file(dir.file("DEMO.qxv"), "");
  testsupport::write_file(dir.file("DEMO.qxh"), menu);
  testsupport::write_file(dir.file("DEMO.qxe"), outline);
}

std::string numbered_lines(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + " of the listing\n";
  return text;
}

std::string script(const testsupport::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.file(name);
  testsupport::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

Immutable::Immutable(std::string path) : path_(std::move(path)) {
  if (!testsupport::set_immutable(path_, true)) return;
  // Proof by trying: a file made in it would mean the flag does not hold.
  const std::string probe = path_ + "/.probe";
  // Failure is the wanted result here. The path has to be a directory: below a plain file this
  // open fails whatever the flag.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return;
  }
  ok_ = true;
}

// An immutable directory's entries can't be deleted, so this must run before the directory is
// cleaned up.
Immutable::~Immutable() { testsupport::set_immutable(path_, false); }

SmallDisk::SmallDisk(int kib) {
  const std::string options = "size=" + std::to_string(kib) + "k";
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + ")";
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while a file on the disk is still open, where a plain unmount would
  // fail as busy.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // A whole block may no longer fit while some bytes do; single bytes take up that rest.
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

Background::Background(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& cwd) {
  const pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    ::setpgid(0, 0);
    // A blocked mask and ignored signals survive exec, so both are reset; otherwise the program
    // could miss the signals a test sends.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open((cwd + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((cwd + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  pid_ = pid;
}

Background::~Background() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Background::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

void Background::signal_group(int sig) {
  if (pid_ > 0) ::kill(-pid_, sig);
}

// Polls every 5 ms and looks at least once, even with a timeout of 0. Death by a signal gives 128
// plus its number, so SIGTERM (15) gives 143. After a timeout pid_ is kept and the call can be
// repeated.
std::optional<int> Background::wait(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pid_ > 0) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the number may go to another process; -1 turns later signals and the
      // destructor's kill into no-ops.
      pid_ = -1;
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return WEXITSTATUS(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

namespace {

// One read of what is there within `left_ms`; false at the end of file.
bool read_once(int fd, std::string& out, int left_ms) {
  pollfd p{fd, POLLIN, 0};
  // A timeout is not the end of file: true sends the caller back to its own deadline check.
  if (::poll(&p, 1, left_ms) <= 0) return true;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  out.append(buf, static_cast<std::size_t>(n));
  return true;
}

int ms_left(std::chrono::steady_clock::time_point deadline) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
}

}  // namespace

void read_some(int fd, std::size_t bytes, std::string& out, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Counts from what `out` already holds: with 100 bytes there and 50 asked for, it stops at 150
  // or more, as one read may bring up to 4096.
  const std::size_t goal = out.size() + bytes;
  while (out.size() < goal && ms_left(deadline) > 0 && read_once(fd, out, ms_left(deadline))) {
  }
}

void read_to_end(int fd, std::string& out, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ms_left(deadline) > 0 && read_once(fd, out, ms_left(deadline))) {
  }
}

std::string old_definitions() {
  std::string bytes(126, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  // Seven records of 18 bytes make the 126; this sets offsets 2, 20 and so on up to 110.
  for (std::size_t r = 0; r < 7; ++r) bytes[r * 18 + 2] = 1;
  return bytes;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool runs(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  if (!testsupport::exists(stat)) return false;
  const std::string s = testsupport::read_file(stat);
  // The name in parentheses may itself hold a ')', so the last one counts: in "42 (a) b) Z 1" the
  // state two places on is Z, a zombie, which kill with signal 0 still finds.
  const auto paren = s.rfind(')');
  return paren == std::string::npos || paren + 2 >= s.size() || s[paren + 2] != 'Z';
}

}  // namespace faults
