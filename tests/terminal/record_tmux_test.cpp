// A session recorded in a terminal (VSCREEN_RECORD) and replayed headless
// with the recording as its script: the same reads in the same order, so the
// same files, the same screen and the same trace, call for call.
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/terminal/editable_settings.h"
#include "tests/terminal/tmux_pane.h"

namespace {

using testsupport::read_file;
using tmuxtest::editable_settings;
using tmuxtest::Pane;
using tmuxtest::shell_quoted;
using tmuxtest::TerminalInTmux;

// The steps of a recording without its header and its polls: what a person
// did, whatever the pace.
std::string steps_of(const std::string& recording) {
  std::istringstream in(recording);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#") && !line.starts_with("polls ")) out += line + "\n";
  }
  return out;
}

// A click on a cell, 0-based, as the terminal reports it (1-based).
std::string click(int column, int row) {
  const std::string at = std::to_string(column + 1) + ";" + std::to_string(row + 1);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

class RecordInTmux : public TerminalInTmux {
 protected:
  void SetUp() override {
    TerminalInTmux::SetUp();
    if (IsSkipped()) return;
    for (const char* d : {"bin", "live", "replay"}) std::filesystem::create_directory(dir_.file(d));
    for (const char* p : {"dispset", "appbuild", "studio", "lvlorder", "codemake", "appcomp"}) {
      testsupport::copy_program(p, dir_.file("bin"));
    }
    for (const char* d : {"live", "replay"}) testsupport::write_file(dir_.file(d) + "/DEMO.qxg", editable_settings());
  }

  // `program` with `args` in a pane, recording into "recording", with a
  // trace and a dump in the folder "live"; `env` added.
  std::string recorded(const std::string& program, const std::string& args,
                       const std::map<std::string, std::string>& env = {}) const {
    std::string settings = "VSCREEN_RECORD=" + shell_quoted(dir_.file("recording")) +
                           " VSCREEN_TRACE=" + shell_quoted(dir_.file("live/trace")) +
                           " VSCREEN_DUMP=" + shell_quoted(dir_.file("live/dump"));
    for (const auto& [k, v] : env) settings += " " + k + "=" + shell_quoted(v);
    return command("/usr/bin/env", settings + " " + shell_quoted(dir_.file("bin/" + program)) + " " + args,
                   dir_.file("live"));
  }

  // The same program run headless in the folder "replay", the recording
  // its script.
  testsupport::RunResult replayed(const std::string& program, const std::vector<std::string>& args,
                                  std::map<std::string, std::string> env = {}) const {
    testsupport::RunOptions o = Pane::options();
    o.cwd = dir_.file("replay");
    env["VSCREEN_MODE"] = "headless";
    env["VSCREEN_SCRIPT"] = dir_.file("recording");
    env["VSCREEN_TRACE"] = dir_.file("replay/trace");
    env["VSCREEN_DUMP"] = dir_.file("replay/dump");
    for (const auto& [k, v] : env) o.env[k] = v;
    return testsupport::run(dir_.file("bin/" + program), args, o);
  }

  void expect_same_end(const std::string& what) const {
    for (const char* f : {"DEMO.qxg", "dump", "trace"}) {
      ASSERT_FALSE(read_file(dir_.file(std::string("live/") + f)).empty()) << f;
      EXPECT_EQ(read_file(dir_.file(std::string("replay/") + f)), read_file(dir_.file(std::string("live/") + f)))
          << what << ": " << f << " differs; the recording:\n"
          << read_file(dir_.file("recording"));
    }
  }
};

// Keys and clicks on both pickers, then Generate, at two terminal sizes:
// each replay ends as its session did, and both sizes record the same
// steps (pixels of the screen, not cells of the terminal).
TEST_F(RecordInTmux, ADispsetSessionReplaysHeadlessAtAnyTerminalSize) {
  struct Size {
    int cols, rows;
  };
  std::vector<std::string> steps;
  for (const Size size : {Size{80, 25}, Size{132, 43}}) {
    const std::string what = std::to_string(size.cols) + " x " + std::to_string(size.rows);
    SCOPED_TRACE(what);
    for (const char* d : {"live", "replay"}) {
      testsupport::write_file(dir_.file(d) + "/DEMO.qxg", editable_settings());
      std::filesystem::remove(dir_.file(d) + "/trace");
    }
    Pane pane(tmux_, recorded("dispset", "DEMO"), size.cols, size.rows);
    ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
    pane.keys({"Tab"});
    pane.bytes(click(21, 8));   // Panel background
    pane.bytes(click(68, 14));  // Lightred
    ASSERT_TRUE(pane.shows("Panel background: Lightred")) << pane.screen();
    pane.bytes(click(28, 4));   // Monitor Type
    pane.bytes(click(62, 4));   // MGA
    ASSERT_TRUE(pane.shows("Monitor Type: MGA")) << pane.screen();
    pane.bytes(click(45, 23));  // Generate
    ASSERT_TRUE(pane.ends()) << pane.screen();
    ASSERT_EQ(exit_code(), "0");

    const std::string recording = read_file(dir_.file("recording"));
    EXPECT_TRUE(recording.starts_with("# recorded from dispset, screen 80 x 25, 20")) << recording;
    EXPECT_NE(recording.find("\nkey 9 15\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\nmouse 364 188 1\n"), std::string::npos) << "Generate's cell centre:\n" << recording;
    const auto r = replayed("dispset", {"DEMO"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_same_end(what);
    steps.push_back(steps_of(recording));
  }
  EXPECT_EQ(steps[0], steps[1]);
}

// appbuild by hand: dispset's form (Generate by Enter), lvlorder fails, the
// error window shows what it wrote until Escape. One recording across the
// two programs; the replay shows the same capture and ends the same way.
TEST_F(RecordInTmux, AnAppbuildChainAcrossDispsetAndTheErrorWindow) {
  const std::map<std::string, std::string> failing = {{"STANDIN_LVLORDER_STDERR", "lvlorder: no menu at 3\\n"},
                                                      {"STANDIN_LVLORDER_EXIT", "3"}};
  Pane pane(tmux_, recorded("appbuild", "DEMO", failing));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Down"});
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.shows("lvlorder: no menu at 3")) << pane.screen();
  pane.keys({"Space"});
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.ends()) << pane.screen();
  ASSERT_EQ(exit_code(), "3");

  const std::string recording = read_file(dir_.file("recording"));
  EXPECT_TRUE(recording.starts_with("# recorded from appbuild, screen 80 x 25, ")) << recording;
  const auto r = replayed("appbuild", {"DEMO"}, failing);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(read_file(dir_.file("replay/dump")).find("lvlorder: no menu at 3"), std::string::npos);
  expect_same_end("appbuild");
}

// SIGTERM in the middle of a session: the recording is a script of what
// happened until then. Its replay makes the same calls as the session did
// up to the signal (then waits for more input, and ends as a headless run
// with nothing more to come does).
TEST_F(RecordInTmux, ARecordingEndedBySigtermIsAScriptOfWhatHappened) {
  Pane pane(tmux_, recorded("dispset", "DEMO"));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.bytes(click(21, 8));   // Panel background
  pane.bytes(click(68, 14));  // Lightred
  ASSERT_TRUE(pane.shows("Panel background: Lightred")) << pane.screen();
  pane.keys({"Tab"});
  // Tab puts the pointer on Generate, as the start did.
  const std::string on_generate = "dispset 7A cx=0168 dx=00be\n";
  ASSERT_TRUE(pane.wait([&] {
    const std::string t = read_file(dir_.file("live/trace"));
    const auto first = t.find(on_generate);
    return first != std::string::npos && t.find(on_generate, first + 1) != std::string::npos;
  }));
  const std::string shell = pane.display("#{pane_pid}");
  const std::string env = read_file("/proc/" + shell + "/task/" + shell + "/children");
  ASSERT_FALSE(env.empty());
  ::kill(std::stoi(env), SIGTERM);  // env has become dispset
  ASSERT_TRUE(pane.ends());
  EXPECT_EQ(exit_code(), "143");
  expect_terminal_as_found(pane);

  const std::string recording = read_file(dir_.file("recording"));
  EXPECT_EQ(steps_of(recording), "mouse 172 68 1\nmouse 172 68 0\nmouse 548 116 1\nmouse 548 116 0\nkey 9 15\n")
      << recording;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("recording.new")) << "a new file left behind";
  }
  const auto r = replayed("dispset", {"DEMO"});
  EXPECT_EQ(r.exit_code, 124) << r.err;
  const std::string live = read_file(dir_.file("live/trace"));
  const std::string replay = read_file(dir_.file("replay/trace"));
  EXPECT_TRUE(replay.starts_with(live)) << "the session's calls:\n" << live << "\nthe replay's:\n" << replay.substr(0, live.size());
  EXPECT_NE(read_file(dir_.file("replay/dump")).find("Panel background: Lightred"), std::string::npos);
}

}  // namespace
