// dispset's Generate on a place that cannot take the new file: a directory
// nothing can be created in, and a disk that is full. The old <app>.qxg is
// left byte for byte as it was, nothing is left beside it, the failure is
// told on standard error, and the exit code is neither 0 (which appbuild
// takes for success) nor 241 (which it takes for the user's Escape).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
using faults::entries;
using faults::old_definitions;

constexpr const char* kTabTabEnter = "key 9 15\nkey 9 15\nkey 13 28\n";  // the cursor to Generate, and Enter
constexpr int kFileFailure = 2;

// dispset in bin/, the application in work/.
struct Place {
  // The application in `work_dir` instead where one is given.
  explicit Place(std::string work_dir = "") : work_(work_dir.empty() ? dir.file("work") : work_dir) {
    std::filesystem::create_directory(dir.file("bin"));
    std::filesystem::create_directory(work());
    testsupport::copy_program("dispset", dir.file("bin"));
    write_file(dir.file("script"), kTabTabEnter);
  }
  std::string work() const { return work_; }
  std::string qxg() const { return work() + "/DEMO.qxg"; }
  testsupport::RunResult generate(bool spawned) {
    testsupport::RunOptions o;
    o.cwd = work();
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "VSCREEN_PNG",
                   "VSCREEN_TRACE", "VSCREEN_DUMP"};
    o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", dir.file("script")}};
    std::vector<std::string> args{"DEMO"};
    if (spawned) args.push_back("/SPAWNED");
    return testsupport::run(dir.file("bin/dispset"), args, o);
  }
  TempDir dir;
  std::string work_;
};


TEST(GenerateFaults, ADirectoryThatTakesNoNewFile) {
  for (bool spawned : {true, false}) {
    SCOPED_TRACE(spawned ? "spawned" : "by hand");
    Place p;
    write_file(p.qxg(), old_definitions());
    faults::Immutable locked(p.work());
    if (!locked.ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
    const auto r = p.generate(spawned);
    EXPECT_EQ(r.exit_code, kFileFailure);
    EXPECT_EQ(r.err, "dispset: can't write DEMO.qxg, it was left as it was\n");
    EXPECT_EQ(read_file(p.qxg()), old_definitions());
    EXPECT_EQ(entries(p.work()), std::vector<std::string>{"DEMO.qxg"});
  }
}

TEST(GenerateFaults, ADiskThatIsFull) {
  for (bool spawned : {true, false}) {
    SCOPED_TRACE(spawned ? "spawned" : "by hand");
    faults::SmallDisk disk(64);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    Place p(disk.path());
    write_file(p.qxg(), old_definitions());
    disk.fill();
    const auto r = p.generate(spawned);
    EXPECT_EQ(r.exit_code, kFileFailure);
    EXPECT_EQ(r.err, "dispset: can't write DEMO.qxg, it was left as it was\n");
    EXPECT_EQ(read_file(p.qxg()), old_definitions());
    EXPECT_EQ(entries(p.work()), (std::vector<std::string>{"DEMO.qxg", "filler"}));
  }
}

TEST(GenerateFaults, NoDefinitionsAndADirectoryThatTakesNone) {
  Place p;
  faults::Immutable locked(p.work());
  if (!locked.ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
  const auto r = p.generate(true);
  EXPECT_EQ(r.exit_code, kFileFailure);
  EXPECT_EQ(r.err, "dispset: can't open or create DEMO.qxg\n");
  EXPECT_TRUE(entries(p.work()).empty());
}

}  // namespace
