// floor_chain: the least appbuild's chain does beyond what sh -c does with
// the same four programs, the floor that appbuild is measured against: the
// error capture file in place of standard error (made, and removed at the
// end), the chain's resident screen made once and handed down (the block
// dispset then joins instead of making its own), and the children started
// one after the other, each waited for. No screen drawn, no window.
//
//   floor_chain APP    run from the directory that holds the four programs
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "screen/resident_block.h"

namespace {

int run(std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  const pid_t pid = vfork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(255);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 255;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: floor_chain APP\n", stderr);
    return 1;
  }
  const std::string app = argv[1];
  const std::string capture = app + ".qxz";
  const int saved = dup(2);
  const int cap = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (saved < 0 || cap < 0 || dup2(cap, 2) != 2) return 2;
  std::string error;
  const auto settings = screen::read_chain_settings(error);
  if (!settings) return 2;
  const auto block = screen::ResidentBlock::create(*settings);  // VSCREEN_STATE now names it
  int result = run({"./dispset", app.c_str(), "/SPAWNED"});
  if (result == 0) result = run({"./lvlorder", app.c_str()});
  if (result == 0) result = run({"./codemake", app.c_str(), "/SPAWNED"});
  if (result == 0) result = run({"./appcomp", app.c_str()});
  dup2(saved, 2);
  unlink(capture.c_str());
  return result;
}
