/*
 * Starts a program in a child process with its output going to two pipes, gathers what it writes
 * until it ends or the time limit passes, and turns its wait status into one exit code. Around
 * that stand helpers that give a test a throwaway directory and handle the files in it. The child
 * leads its own process group, so that a timeout can also kill the programs it started. A failed
 * pipe or fork throws in the parent, while a failed chdir or exec in the child shows up as exit
 * code 127.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

std::string bin(const std::string& name) { return std::string(TEST_BIN_DIR) + "/" + name; }

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A program that reads its standard input gets end of file at once instead of waiting for a
    // keyboard.
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    close(out_pipe[0]);
    close(err_pipe[0]);
    for (const auto& name : opt.unset_env) unsetenv(name.c_str());
    // A test's program opens a window only on a display the test names: the
    // desktop the tests were started from is not theirs.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "VSCREEN_WINDOW"}) unsetenv(name);
    // Setting comes after both removals, so a name in both lists ends up set and a test can still
    // supply its own DISPLAY.
    for (const auto& [k, v] : opt.env) setenv(k.c_str(), v.c_str(), 1);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its write ends, or the pipes would never report end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opt.timeout_ms);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  int status = 0;
  bool exited = false;
  // Reads until both pipes close, or until the program has ended and what it
  // left in the pipes is read: a process it left behind (a server it
  // started) may hold the pipes open for much longer.
  while (open_fds > 0) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    // Waiting at most 20 ms at a time lets the loop notice an exit even while another process
    // holds the pipes open. After the exit it only collects what is already there.
    const int wait_ms = exited ? 0 : static_cast<int>(std::min<long long>(left, 20));
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    // The exit was seen before this poll, so nothing ready means the program's own output has been
    // read.
    if (ready == 0 && exited) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a closed pipe drops out of the set.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  while (!exited && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  // A program killed at the time limit by SIGKILL, signal 9, gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  return r;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qxtest.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have made files read-only; make them removable again.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // The iterator doesn't yield the directory itself, and removing its entries needs write
  // permission on it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

bool set_immutable(const std::string& path, bool on) {
#ifdef FS_IOC_SETFLAGS
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Just the one flag changes; the others read above are written back as they were.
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

void copy_program(const std::string& name, const std::string& dir) {
  std::filesystem::copy_file(bin(name), dir + "/" + name, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testsupport
