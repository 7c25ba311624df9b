// Kills of appbuild's chain at random moments, rerunnable with any count:
//
//   chain_kills <program directory> [runs] [seed]
//
// Each run starts appbuild (not spawned, headless, the real dispset, which
// takes Generate, and a failing lvlorder in half the runs) in a process group
// of its own, waits a random time, most often within its first two
// milliseconds (before and while the capture file is made), else within its
// first 300, and sends SIGINT, SIGTERM or SIGHUP to appbuild alone or to the
// whole chain, as a terminal sends Ctrl-C to its foreground group. Once every
// process of the chain has gone, the application directory holds what it held
// before (and <app>.qxg, which Generate makes): no <app>.qxz, nothing else.
// A run that ended before the signal came counts as well.
//
// Exit status 0 when every run held; the first few faults are printed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// Every setting of the screen stand-in and the stand-ins that may stand in
// the caller's environment; the runs set their own.
bool is_setting(const std::string& entry) { return entry.starts_with("VSCREEN_") || entry.starts_with("STANDIN_"); }

struct Run {
  int sig = SIGTERM;
  bool group = false;
  bool lvlorder_fails = false;
  std::chrono::microseconds delay{0};
};

std::string describe(const Run& r) {
  return std::string(strsignal(r.sig)) + (r.group ? " to the chain" : " to appbuild") + " after " +
         std::to_string(r.delay.count()) + " us" + (r.lvlorder_fails ? ", lvlorder failing" : "");
}

// The process group is gone when no process of it is left to signal.
bool group_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <program directory> [runs] [seed]\n", argv[0]);
    return 2;
  }
  const fs::path programs = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 40;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::random_device{}();
  std::mt19937 random(seed);

  char tmpl[] = "/tmp/chain-kills.XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path work = root / "work", tmp = root / "tmp";
  fs::create_directories(work);
  fs::create_directories(tmp);
  const std::string script = (root / "script").string();
  std::ofstream(script) << "key 13 28\nkey 27 1\n";  // Generate in dispset, Escape in the error window
  std::ofstream(work / "DEMO.qxv");
  std::ofstream(work / "DEMO.qxh");
  const std::set<std::string> expected = {"DEMO.qxg", "DEMO.qxh", "DEMO.qxv"};

  std::vector<std::string> base;
  for (char** e = environ; *e; ++e)
    if (!is_setting(*e) && !std::string(*e).starts_with("TMPDIR=")) base.push_back(*e);
  base.push_back("VSCREEN_MODE=headless");
  base.push_back("VSCREEN_SCRIPT=" + script);
  base.push_back("TMPDIR=" + tmp.string());

  int faults = 0, tmp_left = 0;
  std::map<int, int> endings;  // exit status -> runs
  for (int i = 0; i < runs; ++i) {
    Run run;
    run.sig = std::array{SIGINT, SIGTERM, SIGHUP}[random() % 3];
    run.group = random() % 2 == 0;
    run.lvlorder_fails = random() % 2 == 0;
    run.delay = std::chrono::microseconds(random() % 4 != 0 ? random() % 2000 : random() % 300000);

    std::vector<std::string> env = base;
    if (run.lvlorder_fails) env.push_back("STANDIN_LVLORDER_EXIT=3");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (programs / "appbuild").string(), name = "DEMO";
    char* args[] = {program.data(), name.data(), nullptr};

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const fs::path cwd = fs::current_path();
    fs::current_path(work);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, &attr, args, envp.data());
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
      std::fprintf(stderr, "can't start %s: %s\n", program.c_str(), std::strerror(spawned));
      return 2;
    }

    std::this_thread::sleep_for(run.delay);
    ::kill(run.group ? -pid : pid, run.sig);
    int status = 0;
    // An Escape wait whose key went to a killed dispset ends by itself (124)
    // within the headless run's two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string fault;
    if (waited != pid) {
      fault = "appbuild did not end";
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    while (!group_gone(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!group_gone(pid)) {
      if (fault.empty()) fault = "a program of the chain outlived appbuild";
      ::kill(-pid, SIGKILL);
    }
    ++endings[WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status)];

    std::string left;
    for (const auto& e : fs::directory_iterator(work)) {
      const std::string n = e.path().filename().string();
      if (!expected.contains(n)) left += " " + n;
    }
    if (!left.empty()) fault += (fault.empty() ? "left behind:" : "; left behind:") + left;
    if (!fault.empty() && ++faults <= 10)
      std::fprintf(stderr, "run %d (%s): %s\n", i, describe(run).c_str(), fault.c_str());
    for (const auto& e : fs::directory_iterator(work))
      if (!expected.contains(e.path().filename().string())) fs::remove_all(e.path());
    fs::remove(work / "DEMO.qxg");
    // The resident screen's temporary files are not the capture's: counted, not judged.
    for (const auto& e : fs::directory_iterator(tmp)) {
      ++tmp_left;
      fs::remove_all(e.path());
    }
  }

  std::printf("%d runs, seed %u: %d faults; endings:", runs, seed, faults);
  for (const auto& [code, n] : endings) std::printf(" %d x%d", code, n);
  std::printf("; %d files left in TMPDIR\n", tmp_left);
  fs::remove_all(root);
  return faults == 0 ? 0 : 1;
}
