// runstat: runs one program and tells what it cost, for the benchmarks.
//
//   runstat [-p] [-k SECONDS] [-o FILE] -- PROGRAM ARGS...
//
// Prints one line, "wall_s cpu_s maxrss_kb status", to FILE (default:
// standard error): the wall-clock time from start to exit, the user and
// system CPU time of the program (and of what it waited for), its peak
// resident memory, and its exit status (128 + signal when a signal ended
// it). With -k the program is sent SIGTERM after SECONDS, for programs
// that wait for a person. With -p the program (and what it starts) runs on
// one CPU only, the highest-numbered this process may use: on a virtual
// machine the same run took from 1 to 1.7 times as long depending on the
// CPUs it was moved between, which swamped the differences measured; held
// to one CPU, every program of a comparison meets the same one. Standard
// input and output are the program's.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double now_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

[[noreturn]] void usage() {
  std::fputs("usage: runstat [-p] [-k SECONDS] [-o FILE] -- PROGRAM ARGS...\n", stderr);
  std::exit(2);
}

// Holds this process, and so what it starts, to the highest CPU it may use.
void pin_to_one_cpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("runstat: sched_setaffinity");
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  double kill_after = 0;
  bool pin = false;
  const char* out_path = nullptr;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "-p") == 0) {
      pin = true;
    } else if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
      kill_after = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      usage();
    }
  }
  if (i + 1 >= argc) usage();
  char** program = argv + i + 1;

  const double start = now_s();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("runstat: fork");
    return 2;
  }
  if (pid == 0) {
    if (pin) pin_to_one_cpu();
    execvp(program[0], program);
    std::fprintf(stderr, "runstat: cannot start %s: %s\n", program[0], std::strerror(errno));
    _exit(127);
  }

  int status = 0;
  rusage usage_of_child{};
  if (kill_after > 0) {
    // Poll for the exit until the time is up; 10 ms steps are plenty for
    // runs of seconds and cost the measurement nothing.
    while (wait4(pid, &status, WNOHANG, &usage_of_child) == 0) {
      if (now_s() - start >= kill_after) {
        kill(pid, SIGTERM);
        while (wait4(pid, &status, 0, &usage_of_child) < 0 && errno == EINTR) {
        }
        break;
      }
      const timespec step{0, 10'000'000};
      nanosleep(&step, nullptr);
    }
  } else {
    while (wait4(pid, &status, 0, &usage_of_child) < 0 && errno == EINTR) {
    }
  }
  const double wall = now_s() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  FILE* out = out_path ? std::fopen(out_path, "w") : stderr;
  if (!out) {
    std::perror(out_path);
    return 2;
  }
  std::fprintf(out, "%.6f %.6f %ld %d\n", wall, seconds(usage_of_child.ru_utime) + seconds(usage_of_child.ru_stime),
               usage_of_child.ru_maxrss, code);
  if (out != stderr) std::fclose(out);
  return 0;
}
