// The outside stand-ins as appbuild and the tests use them: their log line,
// settings, command lines, and codemake's reading of the data files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::TempDir;

struct Case {
  const char* what;
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int exit_code;
  std::string err;
  std::string log;
};

void check(const std::vector<Case>& cases, bool with_data_files) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (with_data_files) {
      testsupport::write_file(dir.file("DEMO.qxv"), "");
      testsupport::write_file(dir.file("DEMO.qxh"), "");
    }
    testsupport::RunOptions opt;
    opt.env = c.env;
    opt.env["STANDIN_LOG"] = dir.file("log");
    opt.env["VSCREEN_MODE"] = "headless";
    opt.cwd = dir.path();
    const auto r = testsupport::run(testsupport::bin(c.program), c.args, opt);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(testsupport::read_file(dir.file("log")), c.log);
  }
}

TEST(StandIns, LogSettingsAndCommandLines) {
  check(
      {
          {"lvlorder, nothing set", "lvlorder", {"DEMO"}, {}, 0, "", "lvlorder DEMO\n"},
          {"exit code and standard error from the settings",
           "appcomp",
           {"DEMO"},
           {{"STANDIN_APPCOMP_EXIT", "7"}, {"STANDIN_APPCOMP_STDERR", "one\\ntwo"}},
           7,
           "one\ntwo",
           "appcomp DEMO\n"},
          {"another program's settings do not count", "lvlorder", {"DEMO"}, {{"STANDIN_APPCOMP_EXIT", "7"}}, 0, "",
           "lvlorder DEMO\n"},
          {"a name with a directory", "lvlorder", {"sub/DEMO"}, {}, 0, "", "lvlorder sub/DEMO\n"},
          {"a wrong command line is logged, then refused",
           "appcomp",
           {"DEMO", "/SPAWNED"},
           {},
           1,
           "SYNTAX:   appcomp <FILENAME>\n",
           "appcomp DEMO /SPAWNED\n"},
          {"an exit setting that is not a code",
           "lvlorder",
           {"DEMO"},
           {{"STANDIN_LVLORDER_EXIT", "300"}},
           1,
           "lvlorder: STANDIN_LVLORDER_EXIT must be a number from 0 to 255, not \"300\"\n",
           "lvlorder DEMO\n"},
          {"codemake with its marker", "codemake", {"DEMO", "/SPAWNED"}, {}, 0, "", "codemake DEMO /SPAWNED\n"},
          {"codemake, marker first", "codemake", {"/SPAWNED", "DEMO"}, {}, 0, "", "codemake /SPAWNED DEMO\n"},
          {"codemake exit setting", "codemake", {"DEMO", "/SPAWNED"}, {{"STANDIN_CODEMAKE_EXIT", "4"}}, 4, "",
           "codemake DEMO /SPAWNED\n"},
          {"codemake wrong command line", "codemake", {"/spawned", "DEMO"}, {}, 1,
           "SYNTAX:   codemake <FILENAME> [/SPAWNED]\n", "codemake /spawned DEMO\n"},
      },
      true);
}

TEST(StandIns, CodemakeFailsWithoutItsDataFiles) {
  check({{"neither file",
          "codemake",
          {"DEMO", "/SPAWNED"},
          {{"STANDIN_CODEMAKE_STDERR", "said\\n"}},
          1,
          "codemake: can't read DEMO.qxv\ncodemake: can't read DEMO.qxh\nsaid\n",
          "codemake DEMO /SPAWNED\n"}},
        false);

  TempDir dir;
  testsupport::write_file(dir.file("DEMO.qxh"), "");
  ASSERT_EQ(::mkdir(dir.file("DEMO.qxv").c_str(), 0755), 0);  // there, but not a file to read
  testsupport::RunOptions opt;
  opt.cwd = dir.path();
  const auto r = testsupport::run(testsupport::bin("codemake"), {"DEMO", "/SPAWNED"}, opt);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "codemake: can't read DEMO.qxv\n");
}

TEST(Studio, HeadlessWithoutInputJustEnds) {
  check(
      {
          {"spawned", "studio", {"/SPAWNED", "DEMO"}, {}, 0, "", "studio /SPAWNED DEMO\n"},
          {"by hand", "studio", {"DEMO"}, {}, 0, "", "studio DEMO\n"},
          {"its exit setting", "studio", {"/SPAWNED", "DEMO"}, {{"STANDIN_STUDIO_EXIT", "5"}}, 5, "",
           "studio /SPAWNED DEMO\n"},
      },
      false);
  TempDir dir;
  testsupport::RunOptions opt;
  opt.env["VSCREEN_MODE"] = "headless";
  const auto r = testsupport::run(testsupport::bin("studio"), {}, opt);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "SYNTAX:   studio <FILENAME>\n\n");
}

}  // namespace
