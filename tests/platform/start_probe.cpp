// A program that tells how it was started: its name, its open descriptors
// (the resident screen's block, the one VSCREEN_STATE names, apart), whether
// it leads a process group, and its blocked and ignored signals as the
// kernel lists them. One line, appended
// to the file START_PROBE_OUT (standard output when unset); then it reads
// its standard input to the end when START_PROBE_DRAIN is set (a printer
// command), and exits 0.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string status_field(const std::string& status, const std::string& name) {
  const auto at = status.find("\n" + name + ":\t");
  if (at == std::string::npos) return "?";
  const auto from = at + name.size() + 3;
  return status.substr(from, status.find('\n', from) - from);
}

}  // namespace

int main(int, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  std::vector<int> fds;
  int block = -1;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd == own) continue;
      fds.push_back(fd);
    }
    ::closedir(d);
  }
  std::sort(fds.begin(), fds.end());
  if (const char* state = std::getenv("VSCREEN_STATE")) {
    const int named = std::atoi(state);
    if (std::find(fds.begin(), fds.end(), named) != fds.end()) block = named;
  }
  std::ifstream in("/proc/self/status");
  std::stringstream status;
  status << "\n" << in.rdbuf();
  std::string line = name + " fds";
  for (const int fd : fds) line += " " + std::to_string(fd);
  line += " block " + std::to_string(block);
  line += ::getpgrp() == ::getpid() ? " group own" : " group caller's";
  line += " SigBlk " + status_field(status.str(), "SigBlk") + " SigIgn " + status_field(status.str(), "SigIgn") + "\n";
  const char* out = std::getenv("START_PROBE_OUT");
  const int fd = out ? ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666) : 1;
  if (fd >= 0) (void)!::write(fd, line.data(), line.size());
  if (std::getenv("START_PROBE_DRAIN")) {
    char buf[4096];
    while (::read(0, buf, sizeof buf) > 0) {
    }
  }
  return 0;
}
