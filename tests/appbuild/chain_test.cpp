// The built chain, end to end: appbuild and the stand-ins copied into a
// program directory of their own, run headless from another (working)
// directory, judged by exit code, the stand-ins' log, appbuild's own
// standard output and error, and the files left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/appbuild/chain_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::TempDir;

struct ChainRun {
  testsupport::RunResult result;
  std::string log;
  bool capture_left = false;
};

// Runs `programs`/appbuild with `args` in `work`. `escapes`: how many Escape
// waits the run is expected to meet, each given one Escape key.
ChainRun run_chain(const TempDir& programs, const TempDir& work, const std::vector<std::string>& args,
              std::map<std::string, std::string> env, int escapes) {
  // The script holds exactly the keys the case expects to be needed. A wait too many finds no
  // Escape, so the number of waits is part of what is tested.
  std::string script;
  for (int i = 0; i < escapes; ++i) script += "key 27 1\n";
  testsupport::write_file(work.file("script"), script);
  env["VSCREEN_MODE"] = "headless";
  env["VSCREEN_SCRIPT"] = work.file("script");
  env["STANDIN_LOG"] = work.file("log");
  testsupport::RunOptions opt;
  opt.env = env;
  opt.cwd = work.path();
  ChainRun r;
  r.result = testsupport::run(programs.file("appbuild"), args, opt);
  r.log = testsupport::read_file(work.file("log"));
  r.capture_left = testsupport::exists(work.file("DEMO.qxz"));
  return r;
}

// Each string extends the one before it, so a case names the last step that ran. They are built at
// start-up in the order written here and must stay in that order. dispset and codemake get
// /SPAWNED even when appbuild itself was started without it.
const std::string kDispset = "dispset DEMO /SPAWNED\n";
const std::string kToLvlorder = kDispset + "lvlorder DEMO\n";
const std::string kToCodemake = kToLvlorder + "codemake DEMO /SPAWNED\n";
const std::string kAll = kToCodemake + "appcomp DEMO\n";
// Kept apart from kAll because studio follows only in a spawned run, and then after a failed step
// too: kToLvlorder + kStudio is a valid log.
const std::string kStudio = "studio /SPAWNED DEMO\n";

// A run that was not spawned returns the failing step's code. A spawned one returns studio's, so
// lvlorder's 3 becomes 0. If studio cannot be started, an earlier failure such as 4 is kept, and
// after success the code is 255.
TEST(Chain, StepsExitCodesAndTheHandBack) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> missing;
    bool data_files;
    int escapes;
    int exit_code;
    std::string log;
    bool studio_missing_message;
  };
  // `escapes` is 0 for success and for leaving dispset, 1 for a failed step with its error window,
  // and 2 for codemake, whose failure shows the corruption box before that window.
  const std::vector<Case> cases = {
      {"all succeed, not spawned", {"DEMO"}, {}, {}, true, 0, 0, kAll, false},
      {"all succeed, spawned: studio comes back", {"DEMO", "/SPAWNED"}, {}, {}, true, 0, 0, kAll + kStudio, false},
      {"the marker first", {"/SPAWNED", "DEMO"}, {}, {}, true, 0, 0, kAll + kStudio, false},
      {"studio's own exit code is the run's", {"DEMO", "/SPAWNED"}, {{"STANDIN_STUDIO_EXIT", "6"}}, {}, true, 0, 6,
       kAll + kStudio, false},
      {"dispset left with Escape, spawned", {"DEMO", "/SPAWNED"}, {{"STANDIN_DISPSET_EXIT", "241"}}, {}, true, 0, 0,
       kDispset + kStudio, false},
      {"dispset left with Escape, not spawned", {"DEMO"}, {{"STANDIN_DISPSET_EXIT", "241"}}, {}, true, 0, 241,
       kDispset, false},
      {"lvlorder fails, not spawned", {"DEMO"}, {{"STANDIN_LVLORDER_EXIT", "3"}}, {}, true, 1, 3, kToLvlorder, false},
      {"lvlorder fails, spawned", {"DEMO", "/SPAWNED"}, {{"STANDIN_LVLORDER_EXIT", "3"}}, {}, true, 1, 0,
       kToLvlorder + kStudio, false},
      {"codemake missing, spawned", {"DEMO", "/SPAWNED"}, {}, {"codemake"}, true, 2, 0, kToLvlorder + kStudio, false},
      {"codemake cannot read the data files", {"DEMO"}, {}, {}, false, 2, 1, kToCodemake, false},
      {"appcomp fails", {"DEMO"}, {{"STANDIN_APPCOMP_EXIT", "9"}}, {}, true, 1, 9, kAll, false},
      {"studio missing after success", {"DEMO", "/SPAWNED"}, {}, {"studio"}, true, 0, 255, kAll, true},
      {"studio missing after a failure", {"DEMO", "/SPAWNED"}, {{"STANDIN_LVLORDER_EXIT", "4"}}, {"studio"}, true, 1, 4,
       kToLvlorder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir programs, work;
    // Program and data directories are separate here too; `data_files` decides what the working
    // directory gets, which is how codemake is made to fail.
    chaintest::lay_out(programs, c.missing, false);
    if (c.data_files) {
      testsupport::write_file(work.file("DEMO.qxv"), "");
      testsupport::write_file(work.file("DEMO.qxh"), "");
    }
    // A copy, because the cases are const and the loop below adds the same four settings to each.
    // STUDIO is not among them: it starts after the capture has ended, and its text would land in
    // `err`.
    auto env = c.env;
    // Every child writes to standard error: all of it must land in the capture.
    for (const char* p : {"DISPSET", "LVLORDER", "CODEMAKE", "APPCOMP"})
      env[std::string("STANDIN_") + p + "_STDERR"] = std::string(p) + " was here\\n";
    const ChainRun r = run_chain(programs, work, c.args, env, c.escapes);
    EXPECT_FALSE(r.result.timed_out);
    EXPECT_EQ(r.result.exit_code, c.exit_code);
    EXPECT_EQ(r.log, c.log);
    // Expected in each case, so the capture file has to be removed after failures as well as after
    // success.
    EXPECT_FALSE(r.capture_left);
    EXPECT_EQ(r.result.out, "");
    EXPECT_EQ(r.result.err, c.studio_missing_message ? "Can't start " + programs.file("studio") + "\n" : "");
  }
}

TEST(Chain, UsageMessageWithTheProgramBaseName) {
  struct Case {
    std::vector<std::string> args;
  };
  // No name, two names, the marker in the wrong case, the marker twice, and three arguments. What
  // is left as valid is one name with at most one exact "/SPAWNED", in either order.
  const std::vector<Case> cases = {{{}}, {{"A", "B"}}, {{"/spawned", "DEMO"}}, {{"/SPAWNED", "/SPAWNED"}},
                                   {{"A", "B", "C"}}};
  TempDir programs, work;
  chaintest::lay_out(programs, {}, false);
  // The same executable under a second name shows that the message takes its name from the file
  // that was started and not from a fixed text.
  std::filesystem::copy_file(programs.file("appbuild"), programs.file("mybuild"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const ChainRun r = run_chain(programs, work, c.args, {}, 0);
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.out, "SYNTAX:   appbuild <FILENAME>\n\n");
    EXPECT_EQ(r.log, "");
    EXPECT_FALSE(r.capture_left);
  }
  const auto renamed = testsupport::run(programs.file("mybuild"), {}, {});
  EXPECT_EQ(renamed.exit_code, 1);
  EXPECT_EQ(renamed.out, "SYNTAX:   mybuild <FILENAME>\n\n");
}

}  // namespace
