// The chain run in this process with a recording driver: the driver calls in
// their order and with their values, against what the real stand-ins (and the
// test dispset) did, started from a temporary program directory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "appbuild/pipeline.h"
#include "common/colours.h"
#include "tests/appbuild/chain_support.h"
#include "tests/support/recording_driver.h"
#include "tests/support/run.h"

namespace {

using doors::Regs;
using testsupport::Call;

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Records every call with the number of lines the stand-ins had logged by
// then, and answers 23h (columns too), 1Eh and 6Ah as the test says.
class ChainDriver final : public doors::Driver {
 public:
  // Members are built before this body runs, so the driver handed back here is the one in place
  // after the recorder's own installation. The destructor's body puts it back while the recorder
  // still exists.
  explicit ChainDriver(std::string log) : log_(std::move(log)) { previous_ = doors::set_driver(this); }
  ~ChainDriver() override { doors::set_driver(previous_); }

  // The function number is taken before the recorder sees the registers, since an answer may
  // overwrite AX. The answers of this class are set after the recorder's and so replace them;
  // where `waits` is empty, the recorder's own answers to 1Eh and 6Ah stand.
  void interrupt(Regs& r) override {
    const std::uint8_t fn = r.ah();
    // One entry per call, pushed in step with the recorder, so logged[i] belongs to calls()[i].
    // Without a log path the entry is 0.
    logged.push_back(log_.empty() ? 0 : count_lines(testsupport::read_file(log_)));
    recorder.interrupt(r);
    if (fn == 0x23) r.ax = Regs::pair(recorder.rows, columns);
    // Only looks at the front entry; the 6Ah that follows takes it off. One Wait thus serves one
    // 1Eh and 6Ah pair, and a 6Ah without its 1Eh would use up an answer.
    if (fn == 0x1E && !waits.empty()) r.ax = waits.front().al;
    if (fn == 0x6A && !waits.empty()) {
      r.bx = Regs::pair(waits.front().bh, waits.front().bl);
      waits.pop_front();
    }
  }

  std::vector<std::uint8_t> functions() const { return recorder.functions(); }
  const std::vector<Call>& calls() const { return recorder.calls; }
  // The calls after the first call of `fn` (excluded).
  std::vector<std::uint8_t> functions_after(std::uint8_t fn) const {
    const auto all = functions();
    std::size_t i = 0;
    while (i < all.size() && all[i] != fn) ++i;
    return {all.begin() + static_cast<long>(std::min(i + 1, all.size())), all.end()};
  }

  struct Wait {
    std::uint8_t al, bh, bl;  // 1Eh's result, then 6Ah's BH and BL
  };
  testsupport::RecordingDriver recorder;  // installed first, so it sits behind this one
  std::uint8_t columns = 80;
  std::deque<Wait> waits;
  std::vector<std::size_t> logged;  // per call, in call order

 private:
  std::string log_;
  doors::Driver* previous_ = nullptr;
};

std::vector<std::uint8_t> repeat(std::uint8_t fn, std::size_t n) { return std::vector<std::uint8_t>(n, fn); }
std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The calls made before anything is drawn. Tests use its length as an offset: the first call after
// start-up has index 7. A save buffer that can't be had ends the sequence after the fourth, 23h.
const std::vector<std::uint8_t> kStartUp = {0x07, 0x03, 0x79, 0x23, 0x2E, 0xA3, 0x00};

class Pipeline : public ::testing::Test {
 protected:
  // The current directory becomes the test's own, because the application is given by its bare
  // name and DEMO.qxv, DEMO.qxh and DEMO.qxz are looked for there.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ::setenv("STANDIN_LOG", dir.file("log").c_str(), 1);
    state.program = {dir.path() + "/", "appbuild"};
    state.application_name = "DEMO";
    // Answers Escape at once, so the error window's wait ends at the first key, and counts how
    // often it was asked.
    state.read_key = [this] {
      ++keys_read;
      return 27;
    };
  }
  // The environment and the current directory belong to the whole process: a setting left behind,
  // such as an exit code for lvlorder, would make a later test's chain fail.
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    for (const char* name : {"LOG", "DISPSET_EXIT", "DISPSET_STDERR", "LVLORDER_EXIT", "LVLORDER_STDERR",
                             "CODEMAKE_EXIT", "CODEMAKE_STDERR", "APPCOMP_EXIT", "APPCOMP_STDERR"})
      ::unsetenv((std::string("STANDIN_") + name).c_str());
  }
  static void set(const std::string& name, const std::string& value) {
    ::setenv(("STANDIN_" + name).c_str(), value.c_str(), 1);
  }
  std::string log() const { return testsupport::read_file(dir.file("log")); }
  // The 47h texts written at column 0 from row 0 down: the error window.
  std::vector<std::string> error_window(const ChainDriver& d) const {
    // A text is taken only if its row equals the number of rows found so far, so the window must
    // be drawn from the top down without a gap. The progress text and the corruption box write
    // their texts at other columns and are passed over.
    std::vector<std::string> rows;
    for (const auto& c : d.calls())
      if (c.function == 0x47 && c.in.bl() == 0 && c.in.bh() == rows.size()) rows.push_back(c.text);
    return rows;
  }

  testsupport::TempDir dir;
  appbuild::RunState state;
  int keys_read = 0;

 private:
  std::filesystem::path old_cwd_;
};

const std::string kBorder(74, '\xBB');
const std::string kBlankRow = "\xBB" + std::string(72, ' ') + "\xBB";
const std::string kMessageRow =
    "\xBB Error has occurred, Press escape to continue: " + std::string(25, ' ') + "\xBB";
std::string row(const std::string& text) {
  // The same layout as the window's text rows: frame, blank, at most 71 characters padded to 73,
  // frame.
  std::string r = "\xBB " + text.substr(0, 71);
  r.resize(73, ' ');
  return r + "\xBB";
}

// lvlorder writes to standard error here and still ends with 0. What it wrote must not bring up
// the error window: no key is read, and the capture file is gone at the end.
TEST_F(Pipeline, AllStepsSucceed) {
  chaintest::lay_out(dir);
  set("LVLORDER_STDERR", "lvlorder: fine\\n");
  ChainDriver d(dir.file("log"));
  EXPECT_EQ(appbuild::run_pipeline(state), 0);

  EXPECT_EQ(d.functions(), join({kStartUp, {0x20, 0x47, 0x47, 0x47, 0x1D, 0x09}}));
  EXPECT_EQ(log(), "dispset DEMO /SPAWNED\nlvlorder DEMO\ncodemake DEMO /SPAWNED\nappcomp DEMO\n");
  EXPECT_FALSE(testsupport::exists(dir.file("DEMO.qxz")));
  EXPECT_EQ(keys_read, 0);
  EXPECT_EQ(d.recorder.colours, common::kDefaultColours);

  const auto& calls = d.calls();
  EXPECT_EQ(calls[4].in.es_si_size, 5u * 4480u);  // 2Eh: S x 80 x 7 x 8
  // Each write with the number of steps finished when it was made: the dots
  // go one by one, "..." while lvlorder runs, ".." for codemake, "." for appcomp.
  struct Write {
    std::uint8_t fn, bh, bl;
    std::string text;
    std::size_t steps_done;
  };
  // The text starts at column 11 and its 24 characters before the dots put these at columns 35, 36
  // and 37. They are blanked from the right, 37 once lvlorder is done and 36 once codemake is; the
  // dot at 35 goes with the window itself when 1Dh closes it.
  const std::vector<Write> expected = {
      {0x20, 1, 1, "", 1},
      {0x47, 4, 11, "Generating Application: ...", 1},
      {0x47, 4, 37, " ", 2},
      {0x47, 4, 36, " ", 3},
      {0x1D, 1, 1, "", 4},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Call& c = calls[kStartUp.size() + i];
    const Write& w = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.function, w.fn);
    EXPECT_EQ(c.in.bh(), w.bh);
    EXPECT_EQ(c.in.bl(), w.bl);
    EXPECT_EQ(c.text, w.text);
    EXPECT_EQ(d.logged[kStartUp.size() + i], w.steps_done);
    // Opening (20h) and closing (1Dh) must name the same place and size, or the close would put
    // back a different area than was covered.
    if (w.fn != 0x47) {
      EXPECT_EQ(c.in.cx, 38);
      EXPECT_EQ(c.in.dx, 6);
    }
  }
}

TEST_F(Pipeline, AFailedStepEndsTheRunThere) {
  struct Case {
    const char* what;
    std::string setting, value;
    std::vector<std::string> missing;
    int exit_code;
    std::string log;
    std::vector<std::uint8_t> after_startup;
  };
  // The log as it stands after one, two and four steps; comparing against it also proves that
  // nothing was started after the step that failed.
  const std::string s1 = "dispset DEMO /SPAWNED\n", s2 = s1 + "lvlorder DEMO\n";
  const std::string s4 = s2 + "codemake DEMO /SPAWNED\nappcomp DEMO\n";
  // An error window is one 47h per row: four rows with nothing captured (border, blank, message,
  // border), five with one captured line.
  const auto window = [](std::size_t rows) { return repeat(0x47, rows); };
  // A step that ends with a code of its own passes it on, and one that can't be started gives 255.
  // Code 241 from dispset is the one failure without a window. From lvlorder on, the progress
  // window is open and must be closed with 1Dh before the error window is drawn. The 13 characters
  // cut from s4 are "appcomp DEMO" and its line end.
  const std::vector<Case> cases = {
      {"dispset left with Escape: no window at all", "DISPSET_EXIT", "241", {}, 241, s1, {0x09}},
      {"dispset fails", "DISPSET_EXIT", "5", {}, 5, s1, join({window(4), {0x09}})},
      // A step that never started has its line in the capture, and so in the window.
      {"dispset missing", "", "", {"dispset"}, 255, "", join({window(5), {0x09}})},
      {"lvlorder fails", "LVLORDER_EXIT", "3", {}, 3, s2, join({{0x20, 0x47, 0x1D}, window(4), {0x09}})},
      {"appcomp fails", "APPCOMP_EXIT", "9", {}, 9, s4,
       join({{0x20, 0x47, 0x47, 0x47, 0x1D}, window(4), {0x09}})},
      {"appcomp missing", "", "", {"appcomp"}, 255, s4.substr(0, s4.size() - 13),
       join({{0x20, 0x47, 0x47, 0x47, 0x1D}, window(5), {0x09}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory per case keeps one case's log, programs and data files from being taken for the
    // next one's.
    testsupport::TempDir run_dir;
    std::filesystem::current_path(run_dir.path());
    ::setenv("STANDIN_LOG", run_dir.file("log").c_str(), 1);
    chaintest::lay_out(run_dir, c.missing);
    if (!c.setting.empty()) set(c.setting, c.value);
    appbuild::RunState s;
    s.program = {run_dir.path() + "/", "appbuild"};
    s.application_name = "DEMO";
    s.read_key = [] { return 27; };
    ChainDriver d(run_dir.file("log"));
    EXPECT_EQ(appbuild::run_pipeline(s), c.exit_code);
    EXPECT_EQ(d.functions(), join({kStartUp, c.after_startup}));
    EXPECT_EQ(testsupport::read_file(run_dir.file("log")), c.log);
    EXPECT_FALSE(testsupport::exists(run_dir.file("DEMO.qxz")));
    // The next case may set another variable, and this one would still be in force beside it.
    if (!c.setting.empty()) ::unsetenv(("STANDIN_" + c.setting).c_str());
  }
  std::filesystem::current_path(dir.path());
}

TEST_F(Pipeline, CodemakeFailingShowsTheBoxThenWhatTheStepsWrote) {
  struct Case {
    const char* what;
    bool codemake_present;
    int exit_code;
    std::vector<std::string> captured;
  };
  const std::vector<Case> cases = {
      {"codemake cannot read DEMO.qxv", true, 1,
       {"dispset: checked", "lvlorder: one", "lvlorder: two", "codemake: can't read DEMO.qxv"}},
      {"codemake missing", false, 255,
       {"dispset: checked", "lvlorder: one", "lvlorder: two", "codemake: can't start (No such file or directory)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir run_dir;
    std::filesystem::current_path(run_dir.path());
    ::setenv("STANDIN_LOG", run_dir.file("log").c_str(), 1);
    chaintest::lay_out(run_dir, c.codemake_present ? std::vector<std::string>{} : std::vector<std::string>{"codemake"});
    // Without DEMO.qxv a codemake that is present ends with 1. Where codemake itself is absent the
    // step gives 255 instead, and both ways lead to the same box.
    std::filesystem::remove(run_dir.file("DEMO.qxv"));
    set("DISPSET_STDERR", "dispset: checked\\n");
    set("LVLORDER_STDERR", "lvlorder: one\\nlvlorder: two\\n");
    appbuild::RunState s;
    s.program = {run_dir.path() + "/", "appbuild"};
    s.application_name = "DEMO";
    int keys = 0;
    s.read_key = [&keys] {
      ++keys;
      return 27;
    };
    ChainDriver d(run_dir.file("log"));
    EXPECT_EQ(appbuild::run_pipeline(s), c.exit_code);

    // Four rows of frame, blank and message besides the captured ones, so 8 rows for the 4 lines
    // here.
    const std::size_t rows = c.captured.size() + 4;
    EXPECT_EQ(d.functions(), join({kStartUp, {0x20, 0x47, 0x47, 0x1D, 0x1F}, repeat(0x47, 7),
                                   {0x79, 0x77, 0xC2, 0x1E, 0x6A}, repeat(0x47, rows), {0x09}}));
    // The box on 80 x 25: rows 9 to 15, the names in their fields.
    struct Text {
      std::uint8_t row, col;
      std::string text;
    };
    // The first text leaves two fields of 12 blanks, and the names are written over them
    // afterwards. The first field starts 20 characters into the text, at column 31; the extension
    // follows the name at 31 + 4 = 35. The second starts at 60 in the same way.
    const std::vector<Text> box = {
        {10, 11, "Your Viewable Item (            ) and Hierarchy (            ) have"},
        {10, 31, "DEMO"},
        {10, 35, ".qxv"},
        {10, 60, "DEMO"},
        {10, 64, ".qxh"},
        {12, 11, "become currupted.  Restore these files from your most recent backup"},
        {14, 11, "                    (Press ESCAPE to continue.)"},
    };
    const auto& calls = d.calls();
    // Past start-up come 20h, two 47h and 1Dh, so the box's 1Fh is at index 11. Its seven texts
    // follow, then 79h and 77h, the button's C2h at open + 10 and the first 1Eh at open + 11.
    const std::size_t open = kStartUp.size() + 4;
    ASSERT_GT(calls.size(), open + 10);  // the box, its texts and the button were all drawn
    // The box is 7 rows high and centred: (25 - 7) / 2 = 9.
    EXPECT_EQ(calls[open].in.bx, Regs::pair(9, 0));
    EXPECT_EQ(calls[open].in.cx, 80);
    EXPECT_EQ(calls[open].in.dx, 7);
    for (std::size_t i = 0; i < box.size(); ++i) {
      const Call& t = calls[open + 1 + i];
      EXPECT_EQ(t.in.bh(), box[i].row) << i;
      EXPECT_EQ(t.in.bl(), box[i].col) << i;
      EXPECT_EQ(t.text, box[i].text) << i;
    }
    const Call& button = calls[open + 10];
    EXPECT_EQ(button.in.bx, Regs::pair(23, 70));
    EXPECT_EQ(button.text, " ESCAPE ");
    EXPECT_EQ(button.in.dl(), 0);
    EXPECT_EQ(button.in.al(), 8);
    const Call& wait = calls[open + 11];
    EXPECT_EQ(wait.in.dx, Regs::pair(23, 70));
    EXPECT_EQ(wait.in.bx, Regs::pair(1, 1));
    EXPECT_EQ(wait.in.cx, Regs::pair(1, 1));
    EXPECT_EQ(wait.in.al(), 1);
    EXPECT_EQ(wait.in.si, 2);
    EXPECT_EQ(wait.in.di, 10);

    // The lines come in the order the steps wrote them, across programs: all of them share one
    // capture file, and the step that failed is last.
    std::vector<std::string> expected{kBorder};
    for (const auto& line : c.captured) expected.push_back(row(line));
    expected.insert(expected.end(), {kBlankRow, kMessageRow, kBorder});
    EXPECT_EQ(error_window(d), expected);
    // The one key is the error window's. The box waits through the driver's 1Eh and 6Ah and does
    // not use read_key.
    EXPECT_EQ(keys, 1);
    EXPECT_FALSE(testsupport::exists(run_dir.file("DEMO.qxz")));
    ASSERT_TRUE(s.save_buffer.has_value());
    EXPECT_TRUE(s.save_buffer->released()) << "the box releases the save buffer";
  }
  std::filesystem::current_path(dir.path());
}

TEST_F(Pipeline, TheEscapeButtonWaitGoesBy1EhAnd6Ah) {
  // 6Ah decides when its BH is 1, with BL as the answer; otherwise 1Eh's result counts. The third
  // entry therefore ends the wait after three pairs of calls, and the fourth, a plain yes, must
  // stay unused.
  ChainDriver d("");
  // 1Eh says no; 1Eh says yes but 6Ah (BH = 1) overrules with BL = 0; 1Eh
  // says no but 6Ah (BH = 1, BL = 1) decides yes.
  d.waits = {{0, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 0}};
  // The box is called directly here, so the state that run_pipeline would have built is filled in
  // by hand. The open window is what makes 1Dh the first call.
  state.geometry.rows = 25;
  state.geometry.columns = 80;
  state.save_buffer.emplace(80, 7, 5);
  state.window_open = true;
  appbuild::show_corruption_box(state);
  EXPECT_EQ(d.functions(), join({{0x1D, 0x1F}, repeat(0x47, 7), {0x79, 0x77, 0xC2, 0x1E, 0x6A, 0x1E, 0x6A, 0x1E, 0x6A}}));
  EXPECT_FALSE(state.window_open);
  EXPECT_TRUE(state.save_buffer->released());
}

TEST_F(Pipeline, TheBoxStaysOnOddScreensAndLongNamesRunOver) {
  struct Case {
    unsigned rows, columns;
    std::string name;
    int top, left;
    std::vector<std::pair<int, std::string>> name_writes;  // column and text on row top + 1
  };
  const std::string n20(20, 'N'), n230(230, 'L');
  // Top and left are half of what the screen leaves, (rows - 7) / 2 and (columns - 80) / 2, but
  // not below 0: 50 rows give 21, 132 columns give 26, and 5 rows or 40 columns give 0. The name
  // columns move with the left edge, 31 + 26 = 57. A name of 230 would put its extension at 31 +
  // 230 = 261, above the 255 a byte register holds, while column 80 still fits and is written.
  const std::vector<Case> cases = {
      {25, 80, "DEMO", 9, 0, {{31, "DEMO"}, {35, ".qxv"}, {60, "DEMO"}, {64, ".qxh"}}},
      {50, 80, "DEMO", 21, 0, {{31, "DEMO"}, {35, ".qxv"}, {60, "DEMO"}, {64, ".qxh"}}},
      {5, 80, "DEMO", 0, 0, {{31, "DEMO"}, {35, ".qxv"}, {60, "DEMO"}, {64, ".qxh"}}},
      {25, 40, "DEMO", 9, 0, {{31, "DEMO"}, {35, ".qxv"}, {60, "DEMO"}, {64, ".qxh"}}},
      {6, 132, "DEMO", 0, 26, {{57, "DEMO"}, {61, ".qxv"}, {86, "DEMO"}, {90, ".qxh"}}},
      // A name longer than its field writes over the text after it.
      {25, 80, n20, 9, 0, {{31, n20}, {51, ".qxv"}, {60, n20}, {80, ".qxh"}}},
      // A column the register cannot hold is not written (it would wrap).
      {25, 80, n230, 9, 0, {{31, n230}, {60, n230}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns) + ", name of " +
                 std::to_string(c.name.size()));
    ChainDriver d("");
    // Rows and columns must be set before f23_geometry() asks the driver for them.
    d.recorder.rows = static_cast<std::uint8_t>(c.rows);
    d.columns = static_cast<std::uint8_t>(c.columns);
    appbuild::RunState s;
    s.application_name = c.name;
    s.geometry = drv::f23_geometry();
    s.save_buffer.emplace(80, 7, 5);
    appbuild::show_corruption_box(s);
    const auto& calls = d.calls();
    // Index 0 is the geometry query and index 1 the box: no progress window is open in this state,
    // so no 1Dh comes between.
    ASSERT_EQ(calls[1].function, 0x1F);
    EXPECT_EQ(calls[1].in.bh(), c.top);
    EXPECT_EQ(calls[1].in.bl(), c.left);
    std::vector<std::pair<int, std::string>> writes;
    // On the row below the top, the fixed sentence starts at left + 11; the other texts there are
    // the names and their extensions.
    for (const auto& call : calls)
      if (call.function == 0x47 && call.in.bh() == c.top + 1 && call.in.bl() != c.left + 11)
        writes.emplace_back(call.in.bl(), call.text);
    EXPECT_EQ(writes, c.name_writes);
    // The last three calls are the button's C2h and one 1Eh and 6Ah pair. The button's place is
    // fixed and does not follow the box or the screen size.
    EXPECT_EQ(calls[calls.size() - 3].in.bx, Regs::pair(23, 70)) << "the button stays at row 23";
  }
}

TEST_F(Pipeline, ASaveBufferThatCannotBeHadIsReported) {
  // A factor of 15 wraps the 16-bit size to 1664 bytes; 0 gives no buffer.
  for (const unsigned factor : {15u, 0u}) {
    SCOPED_TRACE(factor);
    testsupport::TempDir run_dir;
    std::filesystem::current_path(run_dir.path());
    ::setenv("STANDIN_LOG", run_dir.file("log").c_str(), 1);
    chaintest::lay_out(run_dir);
    appbuild::RunState s;
    s.program = {run_dir.path() + "/", "appbuild"};
    s.application_name = "DEMO";
    s.read_key = [] { return 27; };
    ChainDriver d("");
    d.recorder.factor = static_cast<std::uint16_t>(factor);
    EXPECT_EQ(appbuild::run_pipeline(s), 255);
    // The run stops right after 23h, before 2Eh and before any step, yet still goes through the
    // error window and the final 09h.
    EXPECT_EQ(d.functions(), join({{0x07, 0x03, 0x79, 0x23}, repeat(0x47, 5), {0x09}}));
    EXPECT_EQ(error_window(d),
              (std::vector<std::string>{
                  kBorder, row("Can't allocate the window save buffer of " + std::to_string(4480 * factor) + " bytes"),
                  kBlankRow, kMessageRow, kBorder}));
    EXPECT_FALSE(testsupport::exists(run_dir.file("log"))) << "no step may start";
    EXPECT_FALSE(testsupport::exists(run_dir.file("DEMO.qxz")));
  }
  std::filesystem::current_path(dir.path());
}

// With no capture the window still says why the run failed, in the line
// that would otherwise be in the capture.
TEST_F(Pipeline, ACaptureThatCannotBeSetUpGivesTheEndingInTheWindowAndRemovesNothing) {
  // The first case shows an exit code as a line of text, which a window backed by a capture does
  // not: there a step that fails silently gives just the four plain rows.
  struct Case {
    const char* what;
    std::vector<std::string> missing;
    std::string shown;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"lvlorder fails", {}, "lvlorder: ended with exit code 3", 3},
      {"lvlorder never starts", {"lvlorder"}, "lvlorder: can't start (No such file or directory)", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir run_dir;
    std::filesystem::current_path(run_dir.path());
    // The exit code set below matters only where lvlorder is present; in the second case nothing
    // is there to read it, and the run ends with 255.
    chaintest::lay_out(run_dir, c.missing);
    set("LVLORDER_EXIT", "3");
    // A name that cannot be created even by root, but could be removed: a
    // link into a directory that does not exist.
    std::filesystem::create_symlink(run_dir.file("no/such/place"), run_dir.file("DEMO.qxz"));
    appbuild::RunState s;
    s.program = {run_dir.path() + "/", "appbuild"};
    s.application_name = "DEMO";
    int keys = 0;
    s.read_key = [&] {
      ++keys;
      return 27;
    };
    ChainDriver d("");
    EXPECT_EQ(appbuild::run_pipeline(s), c.exit_code);
    // The ending stands where captured lines would, between the border and the blank row, so the
    // window has the same shape with or without a capture.
    EXPECT_EQ(error_window(d), (std::vector<std::string>{kBorder, row(c.shown), kBlankRow, kMessageRow, kBorder}));
    // The link must outlive the run: cleaning up applies to a capture file that the run made
    // itself, not to whatever has its name.
    EXPECT_TRUE(std::filesystem::is_symlink(run_dir.file("DEMO.qxz"))) << "a file that is not ours was removed";
    EXPECT_EQ(keys, 1);
  }
  std::filesystem::current_path(dir.path());
}

}  // namespace
