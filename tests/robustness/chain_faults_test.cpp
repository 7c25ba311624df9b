// appbuild's chain when a child is killed by a signal, and when something
// that is not a file of its own stands where the error capture goes. The
// chain stops at the killed step with the error window (a signal is never
// success, nor dispset's Escape), appbuild's exit code is the step's result,
// the capture file is removed, and nothing waits for more than the Escape
// key the script gives.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

struct Chain {
  // appbuild, the real dispset and the outside stand-ins in programs/, the
  // application in work/.
  Chain() {
    for (const char* p : {"appbuild", "dispset", "lvlorder", "codemake", "appcomp", "studio"})
      testsupport::copy_program(p, programs.path());
    testsupport::write_file(work.file("DEMO.qxv"), "");
    testsupport::write_file(work.file("DEMO.qxh"), "");
  }
  // Puts a script in place of `program` that writes a line to standard error
  // and kills itself with `sig`.
  void killed(const std::string& program, int sig) {
    std::filesystem::remove(programs.file(program));
    faults::script(programs, program,
                   "echo '" + program + ": going down' >&2\nkill -" + std::to_string(sig) + " $$\nexit 0\n");
  }
  testsupport::RunResult run(const std::string& script, std::map<std::string, std::string> env = {}) {
    testsupport::write_file(work.file("script"), script);
    testsupport::RunOptions o;
    o.cwd = work.path();
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_PNG", "VSCREEN_TRACE"};
    o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", work.file("script")}, {"VSCREEN_DUMP", work.file("dump")},
             {"STANDIN_LOG", work.file("log")}};
    for (auto& [k, v] : env) o.env[k] = v;
    o.timeout_ms = 10000;  // an Escape wait left without its key would hang
    return testsupport::run(programs.file("appbuild"), {"DEMO"}, o);
  }
  std::vector<std::string> dump() const {
    std::vector<std::string> rows;
    std::istringstream in(read_file(work.file("dump")));
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    return rows;
  }
  TempDir programs, work;
};

// A framed row of the error window as the dump shows it: 74 characters of
// the window, then the 6 blank cells of the screen beside it.
std::string window_row(const std::string& text) {
  std::string r = " " + text;
  r.resize(72, ' ');
  return "\u2557" + r + "\u2557" + std::string(6, ' ');
}

TEST(ChainFaults, AChildKilledByASignalStopsTheChainWithTheErrorWindow) {
  struct Case {
    const char* program;
    int sig;
    const char* script;              // Escape for the corruption box (codemake) and the error window
    std::vector<std::string> shown;  // what the error window lists
    std::string log;                 // the stand-ins that ran
  };
  const std::vector<Case> cases = {
      {"dispset", SIGTERM, "key 27 1\n", {"dispset: going down"}, ""},
      {"lvlorder", SIGKILL, "key 13 28\nkey 27 1\n", {"lvlorder: going down"}, ""},
      {"codemake", SIGSEGV, "key 13 28\nkey 27 1\nkey 27 1\n", {"codemake: going down"}, "lvlorder DEMO\n"},
      {"appcomp", SIGABRT, "key 13 28\nkey 27 1\n", {"appcomp: going down"}, "lvlorder DEMO\ncodemake DEMO /SPAWNED\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Chain chain;
    chain.killed(c.program, c.sig);
    const auto r = chain.run(c.script);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 128 + c.sig);
    const auto rows = chain.dump();
    ASSERT_GE(rows.size(), 4u);
    for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(rows[1 + i], window_row(c.shown[i]));
    EXPECT_EQ(rows[2 + c.shown.size()], window_row("Error has occurred, Press escape to continue: "));
    EXPECT_FALSE(testsupport::exists(chain.work.file("DEMO.qxz")));
    EXPECT_EQ(testsupport::exists(chain.work.file("log")) ? read_file(chain.work.file("log")) : "", c.log);
  }
}

// The error window reads only keys: mouse and shift steps before its Escape
// are taken as they come, and the run ends with the failed step's code.
TEST(ChainFaults, TheErrorWindowGoesOnPastMouseAndShiftSteps) {
  for (const char* between : {"mouse 10 10 0\n", "shift 8\n", "mouse 10 10 1\nshift 0\nmouse 10 10 0\n"}) {
    SCOPED_TRACE(between);
    Chain chain;
    const auto r = chain.run(std::string("key 9 15\nkey 9 15\nkey 13 28\n") + between + "key 27 1\n",
                             {{"STANDIN_LVLORDER_EXIT", "3"}, {"STANDIN_LVLORDER_STDERR", "lvlorder: failed"}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    const auto rows = chain.dump();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[1], window_row("lvlorder: failed"));
    EXPECT_EQ(rows[3], window_row("Error has occurred, Press escape to continue: "));
  }
}

// What stands where the capture file goes and is not a file of appbuild's
// own: the capture is not set up, standard error says so once, the error
// window names the failed step and how it ended, the thing is left as it
// was, and nothing waits for a FIFO's other end.
TEST(ChainFaults, ACaptureInPlaceOfSomethingElseIsNotSetUp) {
  struct Case {
    const char* what;
    std::function<void(const Chain&)> lay;
    std::string why;
    std::function<bool(const Chain&)> left_alone;
  };
  const auto qxz = [](const Chain& c) { return c.work.file("DEMO.qxz"); };
  const auto other = [](const Chain& c) { return c.work.file("other"); };
  const std::vector<Case> cases = {
      {"a link to a device that takes nothing",
       [&](const Chain& c) { std::filesystem::create_symlink("/dev/full", qxz(c)); }, "it is a symbolic link",
       [&](const Chain& c) { return std::filesystem::read_symlink(qxz(c)) == "/dev/full"; }},
      {"a link to another file",
       [&](const Chain& c) {
         testsupport::write_file(other(c), "someone else's\n");
         std::filesystem::create_symlink("other", qxz(c));
       },
       "it is a symbolic link",
       [&](const Chain& c) { return std::filesystem::is_symlink(qxz(c)) && read_file(other(c)) == "someone else's\n"; }},
      {"a hard link to another file",
       [&](const Chain& c) {
         testsupport::write_file(other(c), "someone else's\n");
         std::filesystem::create_hard_link(other(c), qxz(c));
       },
       "it is a hard link (the file has another name)",
       [&](const Chain& c) {
         return std::filesystem::hard_link_count(other(c)) == 2 && read_file(other(c)) == "someone else's\n";
       }},
      {"a FIFO", [&](const Chain& c) { ::mkfifo(qxz(c).c_str(), 0644); }, "it is not a regular file",
       [&](const Chain& c) { return std::filesystem::is_fifo(qxz(c)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain;
    c.lay(chain);
    const auto r = chain.run("key 13 28\nkey 27 1\n", {{"STANDIN_LVLORDER_EXIT", "3"}, {"STANDIN_LVLORDER_STDERR", "not captured"}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "Can't capture the steps' errors in DEMO.qxz: " + c.why + "\nnot captured");
    const auto rows = chain.dump();
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[1], window_row("lvlorder: ended with exit code 3"));
    EXPECT_EQ(rows[2], window_row(""));
    EXPECT_EQ(rows[3], window_row("Error has occurred, Press escape to continue: "));
    EXPECT_EQ(rows[4], rows[0]);
    EXPECT_EQ(rows[0].substr(0, 6), "\u2557\u2557");
    EXPECT_TRUE(c.left_alone(chain));
  }
}

}  // namespace
