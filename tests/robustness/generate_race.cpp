// Races and kills against dispset's files, rerunnable with any count:
//
//   generate_race <dispset> [pairs] [seed]
//
// Pairs: two dispset runs on one application at once, each choosing
// something else (YES or NO) and generating, one of them killed (KILL or
// TERM) at a random moment. Afterwards <app>.qxg is one of the complete
// files a run can write (or the one before), and a run that exited 0 has
// not lost its settings: the file is never the old one then. A run whose
// file the other replaced first refuses to replace it in turn (exit 2, with
// its message); the other's file is there then.
// First starts: two dispset runs with neither file there, one killed at a
// random moment. dispset.cfg and <app>.qxg are whole, never short, and the
// other run ends well, or refuses as above because the killed one's
// Generate came first.
// At the end one Generate more leaves no new file of a killed run behind.
//
// Exit status 0 when every round held; the first few faults are printed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The YES or NO option, then Generate, all with the mouse.
constexpr const char* kChooseYes = "polls 1\nmouse 420 171 1\nmouse 420 171 0\nmouse 360 190 1\nmouse 360 190 0\n";
constexpr const char* kChooseNo = "polls 1\nmouse 456 171 1\nmouse 456 171 0\nmouse 360 190 1\nmouse 360 190 0\n";
constexpr const char* kRefused =
    "dispset: can't write DEMO.qxg, it is no longer the file that was opened; nothing was changed\n";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Seven records the form shows (monitor type CGA), YES/NO neither 0 nor 1,
// so that the file before and after either choice all differ.
std::string old_definitions() {
  std::string bytes(126, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t r = 0; r < 7; ++r) {
    bytes[r * 18 + 2] = 1;
    bytes[r * 18 + 9] = 2;
  }
  return bytes;
}

struct Place {
  fs::path root, bin, work;
  std::string dispset, qxg, cfg;
  std::vector<std::string> env;
  std::map<std::string, std::string> scripts;

  Place(const std::string& program) {
    char tmpl[] = "/tmp/generate-race.XXXXXX";
    root = ::mkdtemp(tmpl);
    bin = root / "bin";
    work = root / "work";
    fs::create_directories(bin);
    fs::create_directories(work);
    dispset = (bin / "dispset").string();
    fs::copy_file(program, dispset);
    qxg = (work / "DEMO.qxg").string();
    cfg = (bin / "dispset.cfg").string();
    for (const auto& [name, text] : {std::pair{"yes", kChooseYes}, std::pair{"no", kChooseNo}}) {
      scripts[name] = (root / name).string();
      write_all(scripts[name], text);
    }
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("VSCREEN_", 0) != 0) env.push_back(v);
    }
    env.push_back("VSCREEN_MODE=headless");
  }
  ~Place() { fs::remove_all(root); }

  // Standard error of each run goes to `<root>/<script>.err`, for the
  // message of a run that failed.
  pid_t start(const std::string& script) {
    std::vector<std::string> e = env;
    e.push_back("VSCREEN_SCRIPT=" + scripts.at(script));
    std::vector<char*> envp;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = dispset, arg1 = "DEMO", arg2 = "/SPAWNED";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string err = (root / (script + ".err")).string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, dispset.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int run(const std::string& script) { return wait_for(start(script)); }

  // New files that a killed run left in the work directory.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work)) {
      if (e.path().filename() != "DEMO.qxg") names.push_back(e.path().filename().string());
    }
    return names;
  }
};

int faults = 0;
void fault(const std::string& what) {
  if (++faults <= 10) std::fprintf(stderr, "generate_race: %s\n", what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: generate_race <dispset> [pairs] [seed]\n");
    return 2;
  }
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 1000;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::random_device{}();
  std::mt19937 random(seed);
  Place p(argv[1]);
  const std::string old = old_definitions();

  // What each choice makes of what it read, run one after the other.
  std::map<std::string, std::string> of_old, of_other;
  for (const char* s : {"yes", "no"}) {
    write_all(p.qxg, old);
    if (p.run(s) != 0) {
      std::fprintf(stderr, "generate_race: dispset does not generate here\n");
      return 2;
    }
    of_old[s] = read_all(p.qxg);
  }
  for (const auto& [first, second] : {std::pair{"yes", "no"}, std::pair{"no", "yes"}}) {
    write_all(p.qxg, of_old[first]);
    p.run(second);
    of_other[second] = read_all(p.qxg);
  }
  const std::set<std::string> whole = {old, of_old["yes"], of_old["no"], of_other["yes"], of_other["no"]};
  fs::remove(p.cfg);
  fs::remove(p.qxg);
  p.run("yes");
  const std::string first_yes = read_all(p.qxg);  // a first start's Generate of YES
  const auto err_of = [&](const std::string& script) { return read_all((p.root / (script + ".err")).string()); };

  // How long a run takes: kills land anywhere from its start to past its end.
  const auto t0 = std::chrono::steady_clock::now();
  p.run("yes");
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  std::uniform_int_distribution<long> delay_us(0, run_us * 3 / 2 + 1);

  int both_ok = 0, one_ok = 0, none_ok = 0;
  for (int i = 0; i < pairs; ++i) {
    write_all(p.qxg, old);
    const bool yes_first = random() % 2 == 0;
    const std::string a = yes_first ? "yes" : "no", b = yes_first ? "no" : "yes";
    const pid_t pa = p.start(a), pb = p.start(b);
    const bool kill_a = random() % 2 == 0;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(kill_a ? pa : pb, random() % 2 == 0 ? SIGKILL : SIGTERM);
    const int ea = Place::wait_for(pa), eb = Place::wait_for(pb);
    const std::string got = read_all(p.qxg);
    const std::string round = "pair " + std::to_string(i + 1) + " (seed " + std::to_string(seed) + ")";
    if (!whole.count(got)) fault(round + ": DEMO.qxg is " + std::to_string(got.size()) + " bytes of no run");
    if ((ea == 0 || eb == 0) && got == old) fault(round + ": a run exited 0 and its settings are not on disk");
    for (const auto& [e, self, other] : {std::tuple{ea, a, b}, std::tuple{eb, b, a}}) {
      if (e != 2) continue;
      if (err_of(self) != kRefused) fault(round + ": " + self + " ended with 2: " + err_of(self));
      if (got != of_old[other]) fault(round + ": " + self + " refused, and DEMO.qxg is not " + other + "'s file");
    }
    (ea == 0 && eb == 0 ? both_ok : ea == 0 || eb == 0 ? one_ok : none_ok)++;
  }

  // Two first starts at once, one of them killed: both make both files.
  int first_starts_cut = 0;
  for (int i = 0; i < pairs; ++i) {
    fs::remove(p.cfg);
    fs::remove(p.qxg);
    const pid_t killed = p.start("yes"), other = p.start("no");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(killed, random() % 2 == 0 ? SIGKILL : SIGTERM);
    if (Place::wait_for(killed) != 0) ++first_starts_cut;
    const int other_exit = Place::wait_for(other);
    const std::string round = "first start " + std::to_string(i + 1) + " (seed " + std::to_string(seed) + ")";
    for (const std::string& f : {p.cfg, p.qxg}) {
      if (fs::exists(f) && fs::file_size(f) != 126) {
        fault(round + ": " + f + " is " + std::to_string(fs::file_size(f)) + " bytes");
      }
    }
    const bool refused = other_exit == 2 && err_of("no") == kRefused && read_all(p.qxg) == first_yes;
    if (other_exit != 0 && !refused) {
      fault(round + ": the run that was not killed ended with " + std::to_string(other_exit) + ": " + err_of("no"));
    }
    if (!fs::exists(p.cfg) || !fs::exists(p.qxg)) fault(round + ": a file is missing after a run that was not killed");
  }

  write_all(p.qxg, old);
  p.run("yes");
  for (const std::string& name : p.leftovers()) fault("left behind after one more Generate: " + name);

  std::printf("generate_race: %d pairs (both exited 0: %d, one: %d, none: %d), %d pairs of first starts (%d cut short), "
              "seed %u: %d faults\n",
              pairs, both_ok, one_ok, none_ok, pairs, first_starts_cut, seed, faults);
  return faults == 0 ? 0 : 1;
}
