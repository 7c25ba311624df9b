// The recorder in a headless run: it copies what the script gave, as the
// program read it, and a recording that cannot be written does not stop
// the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

testsupport::RunResult headless(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                                std::map<std::string, std::string> env) {
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.unset_env = {"VSCREEN_STATE", "VSCREEN_WINDOW", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_PNG",
                 "VSCREEN_DUMP", "VSCREEN_TRACE", "VSCREEN_RECORD", "VSCREEN_SCRIPT"};
  env["VSCREEN_MODE"] = "headless";
  o.env = env;
  return testsupport::run(dir.file(program), args, o);
}

std::string without_header(const std::string& recording) { return recording.substr(recording.find('\n') + 1); }

// A script recorded, its recording replayed and recorded again: the same
// calls each time, and the second recording is the first (polls where a
// program reads them, whatever the script's own count said).
TEST(RecordHeadless, ARecordingOfAReplayIsTheRecording) {
  const std::vector<std::string> scripts = {
      "key 9 15\nkey 9 15\nkey 13 28\n",
      "polls 50\nmouse 172 68 1\nmouse 172 68 0\npolls 7\nmouse 548 116 1\npolls 1\nmouse 548 116 0\n"
      "key 0 80\nshift 8\nshift 0\npolls 300\nmouse 364 188 1\nmouse 364 188 0\n",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    TempDir dir;
    testsupport::copy_program("dispset", dir.path());
    testsupport::write_file(dir.file("script"), script);
    std::vector<std::string> traces;
    // The script recorded into rec1, then rec1 replayed and recorded into rec2.
    for (const auto& [from, into] : {std::pair{"script", "rec1"}, std::pair{"rec1", "rec2"}}) {
      std::filesystem::remove(dir.file("DEMO.qxg"));
      const std::string trace = dir.file(std::string("trace.") + into);
      const auto r = headless(dir, "dispset", {"DEMO"},
                              {{"VSCREEN_SCRIPT", dir.file(from)}, {"VSCREEN_RECORD", dir.file(into)},
                               {"VSCREEN_TRACE", trace}});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      traces.push_back(read_file(trace));
    }
    EXPECT_EQ(traces[0], traces[1]);
    const std::string rec1 = read_file(dir.file("rec1"));
    EXPECT_TRUE(rec1.starts_with("# recorded from dispset, screen 80 x 25, ")) << rec1;
    EXPECT_EQ(without_header(read_file(dir.file("rec2"))), without_header(rec1));
  }
}

// A name that cannot be written is said once, at the start, and the chain
// runs as it would without it.
TEST(RecordHeadless, ARecordingThatCannotBeMadeIsSaidOnce) {
  TempDir dir;
  for (const char* p : {"dispset", "appbuild", "studio", "lvlorder", "codemake", "appcomp"}) {
    testsupport::copy_program(p, dir.path());
  }
  testsupport::write_file(dir.file("DEMO.qxv"), "");
  testsupport::write_file(dir.file("DEMO.qxh"), "");
  testsupport::write_file(dir.file("script"), "key 13 28\n");
  const std::string nowhere = dir.file("no-such-folder/rec");
  const auto r = headless(dir, "appbuild", {"DEMO"}, {{"VSCREEN_SCRIPT", dir.file("script")}, {"VSCREEN_RECORD", nowhere}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "vscreen: cannot write the input recording " + nowhere + ": No such file or directory\n");
  EXPECT_TRUE(testsupport::exists(dir.file("DEMO.qxg")));
}

}  // namespace
