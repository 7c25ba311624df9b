// Signals against appbuild's whole chain, rerunnable with any count:
//
//   chain_kill <bin-dir> [runs] [seed] [kind]
//
// Each run starts `appbuild DEMO /SPAWNED` headless on the example
// application in a folder of its own, with a TMPDIR of its own, Generate
// chosen on the form and now and then a failing outside step, and sends the
// chain one signal at a random moment. A kind is the signal (term, int, hup,
// kill) sent to appbuild alone, or with "-group" to the chain's whole process
// group; "all" (the default) picks one at random each run.
//
// Afterwards <app>.qxg is the file before or the whole new one; the
// application's folder holds nothing a run does not make, but, after a KILL
// only, <app>.qxz and <name>.new-* files; TMPDIR is empty; no process of the
// chain is left running (found by its process group or a marker in the
// environment); what a KILL left, the next whole chain removes.
//
// Exit status 0 when every run held; the first few faults are printed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tab, Tab, Enter: Generate on dispset's form.
constexpr const char* kGenerate = "key 9 15\nkey 9 15\nkey 13 28\n";
constexpr const char* kMarker = "CHAIN_KILL_RUN";
const std::vector<std::string> kPrograms = {"appbuild", "dispset", "lvlorder", "codemake", "appcomp", "studio"};
const std::vector<std::string> kSteps = {"LVLORDER", "CODEMAKE", "APPCOMP"};

struct Kind {
  std::string name;
  int signal;
  bool group;
};

std::vector<Kind> all_kinds() {
  std::vector<Kind> kinds;
  for (const auto& [name, sig] : {std::pair{"term", SIGTERM}, std::pair{"int", SIGINT}, std::pair{"hup", SIGHUP},
                                  std::pair{"kill", SIGKILL}}) {
    kinds.push_back({name, sig, false});
    kinds.push_back({std::string(name) + "-group", sig, true});
  }
  return kinds;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file of /proc, which may end in an error when its process ends while it
// is read: what was read by then.
std::string read_proc(const fs::path& path) {
  std::string bytes;
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(in.fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// The process group of /proc/<pid>/stat, after the name in parentheses.
pid_t group_of(const std::string& pid) {
  const std::string stat = read_proc(fs::path("/proc") / pid / "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  int ppid = 0, pgrp = -1;
  char state = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3 || state == 'Z') return -1;
  return pgrp;
}

// Processes of one run's chain: in its process group or with `mark` in their
// environment (one that left the group), whatever became of their parents.
std::vector<pid_t> marked(const std::string& mark, pid_t group) {
  std::vector<pid_t> pids;
  const std::string entry = std::string(kMarker) + "=" + mark;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return pids;
  while (const dirent* e = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (group_of(e->d_name) == group) {
      pids.push_back(static_cast<pid_t>(pid));
      continue;
    }
    const std::string env = read_proc(fs::path("/proc") / e->d_name / "environ");
    for (std::size_t at = 0; at < env.size();) {
      const std::size_t stop = env.find('\0', at);
      if (env.compare(at, stop == std::string::npos ? std::string::npos : stop - at, entry) == 0) {
        pids.push_back(static_cast<pid_t>(pid));
        break;
      }
      if (stop == std::string::npos) break;
      at = stop + 1;
    }
  }
  return pids;
}

struct Place {
  fs::path root, bin, work, tmp, script;
  std::map<std::string, std::string> data;  // the application's files as appfiles makes them
  std::string cfg;                          // dispset.cfg as the first start leaves it
  std::vector<std::string> env;

  explicit Place(const fs::path& from) {
    char tmpl[] = "/tmp/chain-kill.XXXXXX";
    root = ::mkdtemp(tmpl);
    bin = root / "bin";
    work = root / "work";
    tmp = root / "tmp";
    script = root / "generate.script";
    fs::create_directories(bin);
    for (const auto& p : kPrograms) fs::copy_file(from / p, bin / p);
    write_all(script, kGenerate);
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("VSCREEN_", 0) != 0 && v.rfind("STANDIN_", 0) != 0 && v.rfind("TMPDIR=", 0) != 0 &&
          v.rfind(kMarker, 0) != 0)
        env.push_back(v);
    }
    env.push_back("VSCREEN_MODE=headless");
    env.push_back("VSCREEN_SCRIPT=" + script.string());
    env.push_back("TMPDIR=" + tmp.string());
  }
  ~Place() { fs::remove_all(root); }

  // A fresh application folder and TMPDIR holding `qxg` as DEMO.qxg, and
  // nothing beside the programs that an earlier run left.
  void reset(const std::string& qxg) {
    for (const auto& e : fs::directory_iterator(bin)) {
      const std::string name = e.path().filename().string();
      if (name != "dispset.cfg" && std::find(kPrograms.begin(), kPrograms.end(), name) == kPrograms.end())
        fs::remove_all(e.path());
    }
    fs::remove_all(work);
    fs::remove_all(tmp);
    fs::create_directories(work);
    fs::create_directories(tmp);
    for (const auto& [name, bytes] : data) write_all(work / name, bytes);
    write_all(work / "DEMO.qxg", qxg);
    write_all(bin / "dispset.cfg", cfg);
  }

  // The chain in a process group of its own, marked with `mark`, its output
  // and messages to /dev/null.
  pid_t start(const std::string& mark, const std::string& failing) {
    std::vector<std::string> e = env;
    e.push_back(std::string(kMarker) + "=" + mark);
    if (!failing.empty()) e.push_back("STANDIN_" + failing + "_EXIT=3");
    std::vector<char*> envp;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = (bin / "appbuild").string(), arg1 = "DEMO", arg2 = "/SPAWNED";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (posix_spawn(&pid, arg0.c_str(), &actions, &attr, argv, envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Orphans of the chain come to us (we are their subreaper): reaped at
// once, as an init would, their numbers are free again, so that a new
// file named after a killed process counts as left behind.
void reap_orphans() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

int faults = 0;
void fault(const std::string& what) {
  if (++faults <= 10) std::fprintf(stderr, "chain_kill: %s\n", what.c_str());
}

// Seven records (monitor type CGA) unlike anything dispset writes, so that
// the file before and the new one differ.
std::string old_definitions() {
  std::string bytes(126, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t r = 0; r < 7; ++r) {
    bytes[r * 18 + 2] = 1;
    bytes[r * 18 + 9] = 2;
  }
  return bytes;
}

bool left_by_kill(const std::string& name) {
  return name == "DEMO.qxz" || name.find(".new-") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: chain_kill <bin-dir> [runs] [seed] [kind]\n");
    return 2;
  }
  const fs::path from = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1000;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::random_device{}();
  const std::string kind_name = argc > 4 ? argv[4] : "all";
  std::vector<Kind> kinds;
  for (const Kind& k : all_kinds())
    if (kind_name == "all" || kind_name == k.name) kinds.push_back(k);
  if (kinds.empty()) {
    std::fprintf(stderr, "chain_kill: no kind \"%s\" (term, int, hup, kill, each with -group, or all)\n",
                 kind_name.c_str());
    return 2;
  }
  std::mt19937 random(seed);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Place p(from);

  // The example application, made from its readable text.
  {
    const fs::path made = p.root / "made";
    fs::create_directories(made);
    const std::string command = "'" + (from / "appfiles").string() + "' make '" + QX_DEMO_TEXT + "' '" +
                                (made / "DEMO").string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "chain_kill: appfiles does not make the example here\n");
      return 2;
    }
    for (const auto& name : names_in(made))
      if (name != "DEMO.qxg") p.data[name] = read_all(made / name);
  }

  // A first, whole run: what a chain makes, and how long it takes.
  const std::string old = old_definitions();
  fs::remove(p.bin / "dispset.cfg");
  p.reset(old);
  fs::remove(p.bin / "dispset.cfg");
  const auto t0 = std::chrono::steady_clock::now();
  const int first = Place::wait_for(p.start("first", ""));
  const auto run_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  p.cfg = read_all(p.bin / "dispset.cfg");
  const std::string fresh = read_all(p.work / "DEMO.qxg");
  const std::set<std::string> made = names_in(p.work);
  if (first != 0 || fresh.size() != 126 || fresh == old || p.cfg.empty()) {
    std::fprintf(stderr, "chain_kill: the chain does not generate here (exit %d)\n", first);
    return 2;
  }
  const std::set<std::string> bin_made = names_in(p.bin);

  // Half the signals land in the chain's first 2 ms, while appbuild and
  // dispset make their files; the others anywhere up to past its end.
  std::uniform_int_distribution<long> early_us(0, 2000), any_us(0, run_us * 3 / 2 + 1);
  std::map<std::string, int> by_kind, kept_old, left_qxz, left_new, ended_by_signal;
  for (int i = 0; i < runs; ++i) {
    const Kind& kind = kinds[random() % kinds.size()];
    // One run in four has a step fail: the error window, then 124.
    const std::string failing = random() % 4 == 0 ? kSteps[random() % kSteps.size()] : "";
    const std::string mark = p.root.string() + "-" + std::to_string(i);
    const std::string round = "run " + std::to_string(i + 1) + " (seed " + std::to_string(seed) + ", " + kind.name +
                              (failing.empty() ? "" : ", " + failing + " fails") + ")";
    p.reset(old);
    const pid_t pid = p.start(mark, failing);
    if (pid < 0) {
      fault(round + ": appbuild does not start");
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2 ? early_us(random) : any_us(random)));
    ::kill(kind.group ? -pid : pid, kind.signal);
    const int exit = Place::wait_for(pid);
    ++by_kind[kind.name];
    if (exit > 128) ++ended_by_signal[kind.name];

    // An orphaned step runs to its own end: give it a few seconds.
    reap_orphans();
    std::vector<pid_t> alive = marked(mark, pid);
    for (int wait = 0; wait < 100 && !alive.empty(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reap_orphans();
      alive = marked(mark, pid);
    }
    reap_orphans();
    for (pid_t left : alive) {
      const std::string name = read_proc(fs::path("/proc") / std::to_string(left) / "comm");
      fault(round + ": process " + std::to_string(left) + " (" + name.substr(0, name.find('\n')) +
            ") of the chain still runs");
      ::kill(left, SIGKILL);
    }

    const std::string got = read_all(p.work / "DEMO.qxg");
    if (got == old) ++kept_old[kind.name];
    else if (got != fresh) fault(round + ": DEMO.qxg is " + std::to_string(got.size()) + " bytes of no run");

    const bool killed = kind.signal == SIGKILL;
    bool left = false;
    for (const auto& [dir, wanted, where] : {std::tuple{p.work, &made, "in the application's folder"},
                                             std::tuple{p.bin, &bin_made, "beside the programs"}}) {
      for (const std::string& name : names_in(dir)) {
        if (wanted->count(name)) continue;
        if (killed && left_by_kill(name)) {
          ++(name == "DEMO.qxz" ? left_qxz : left_new)[kind.name];
          left = true;
          continue;
        }
        fault(round + ": " + name + " left " + where + " (exit " + std::to_string(exit) + ")");
      }
    }
    // What a KILL left, the next whole chain removes.
    if (left) {
      const int again = Place::wait_for(p.start(mark + "-again", ""));
      for (const auto& [dir, wanted] : {std::pair{p.work, &made}, std::pair{p.bin, &bin_made}}) {
        for (const std::string& name : names_in(dir)) {
          if (!wanted->count(name)) {
            fault(round + ": " + name + " is still there after one more chain (exit " + std::to_string(again) + ")");
          }
        }
      }
    }
    for (const std::string& name : names_in(p.tmp))
      fault(round + ": " + name + " left in TMPDIR (exit " + std::to_string(exit) + ")");
    const std::string cfg = read_all(p.bin / "dispset.cfg");
    if (cfg != p.cfg) fault(round + ": dispset.cfg is " + std::to_string(cfg.size()) + " bytes of no run");
  }

  std::printf("chain_kill: %d runs, seed %u: %d faults\n", runs, seed, faults);
  for (const auto& [name, n] : by_kind) {
    std::printf("  %-10s %5d runs, %5d ended by a signal, %5d kept the old DEMO.qxg, left DEMO.qxz %d, .new-* %d\n",
                name.c_str(), n, ended_by_signal[name], kept_old[name], left_qxz[name], left_new[name]);
  }
  return faults == 0 ? 0 : 1;
}
