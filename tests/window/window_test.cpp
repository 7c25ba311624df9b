// The window frontend: the mode rules and the BIOS key table as tables of
// cases, then the programs in a window on an Xvfb display of the test's own,
// driven with xdotool and read back with import, as a person would use them.
#include <gtest/gtest.h>

#include <png.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef HAVE_XLIB
#include <X11/Xlib.h>
#endif

#include "screen/bios_keys.h"
#include "screen/frontend.h"
#include "tests/support/run.h"

namespace {

using screen::Mode;
using screen::PcKey;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

TEST(WindowMode, TheDefaultFollowsTheTerminalsAndTheDisplay) {
  struct Case {
    const char* setting;
    bool in_tty, out_tty, display;
    std::optional<Mode> want;
  };
  const std::vector<Case> cases = {
      {"", true, true, true, Mode::terminal},     {"", true, true, false, Mode::terminal},
      {"", false, true, true, Mode::window},      {"", true, false, true, Mode::window},
      {"", false, false, true, Mode::window},     {"", false, false, false, Mode::headless},
      {"window", false, false, false, Mode::window}, {"headless", true, true, true, Mode::headless},
      {"terminal", false, false, true, Mode::terminal}, {"windows", false, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.in_tty) + std::to_string(c.out_tty) +
                 std::to_string(c.display));
    EXPECT_EQ(screen::choose_mode(c.setting, c.in_tty, c.out_tty, c.display), c.want);
  }
}

// With no display SDL would fall back to a driver that shows nothing; a
// window asked for by name is then refused as a bad setting, unless that
// driver is what SDL_VIDEODRIVER asks for.
TEST(WindowMode, AWindowAskedForWithNoDisplayToShowItOnIsRefused) {
#ifndef SCREEN_HAS_WINDOW
  GTEST_SKIP() << "built without the window frontend (Debian package libsdl2-dev)";
#else
  TempDir dir;
  ASSERT_EQ(testsupport::run(testsupport::bin("appfiles"), {"make", std::string(EXAMPLES_DIR) + "/demo.txt",
                                                            dir.file("DEMO")}).exit_code, 0);
  struct Case {
    std::string driver;  // SDL_VIDEODRIVER; empty: unset
    int exit_code;
    bool refused;
  };
  const std::vector<Case> cases = {{"", 125, true}, {"offscreen", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    testsupport::RunOptions o;
    o.env = {{"VSCREEN_MODE", "window"}, {"PRN", dir.file("DEMO.prn")}};
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "VSCREEN_SCRIPT", "VSCREEN_STATE"};
    if (!c.driver.empty()) o.env["SDL_VIDEODRIVER"] = c.driver;
    o.cwd = dir.path();
    const auto r = testsupport::run(testsupport::bin("treeprt"), {"DEMO"}, o);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.find("VSCREEN_MODE=window: cannot open a window: no display to show it on") != std::string::npos,
              c.refused)
        << r.err;
  }
#endif
}

TEST(BiosKeys, EachKeyWithEachModifier) {
  using screen::kAlt;
  using screen::kCtrl;
  using screen::kLeftShift;
  using screen::kRightShift;
  struct Case {
    PcKey key;
    std::uint8_t shift;
    std::uint16_t want;
  };
  const std::vector<Case> cases = {
      {PcKey::f1, 0, 0x3B00},           {PcKey::f1, kLeftShift, 0x5400}, {PcKey::f1, kCtrl, 0x5E00},
      {PcKey::f1, kAlt, 0x6800},        {PcKey::f10, 0, 0x4400},         {PcKey::f10, kRightShift, 0x5D00},
      {PcKey::f11, 0, 0x8500},          {PcKey::f12, kAlt, 0x8C00},      {PcKey::up, 0, 0x4800},
      {PcKey::down, 0, 0x5000},         {PcKey::left, 0, 0x4B00},        {PcKey::right, 0, 0x4D00},
      {PcKey::right, kCtrl, 0x7400},    {PcKey::left, kCtrl, 0x7300},    {PcKey::home, kCtrl, 0x7700},
      {PcKey::page_up, kCtrl, 0x8400},  {PcKey::page_down, 0, 0x5100},   {PcKey::del, 0, 0x5300},
      {PcKey::insert, kAlt, 0xA200},    {PcKey::enter, 0, 0x1C0D},       {PcKey::escape, kLeftShift, 0x011B},
      {PcKey::tab, 0, 0x0F09},          {PcKey::tab, kLeftShift, 0x0F00}, {PcKey::backspace, kCtrl, 0x0E7F},
      {PcKey::f1, kAlt | kCtrl | kLeftShift, 0x6800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    EXPECT_EQ(screen::bios_key(c.key, c.shift), c.want);
  }
  struct CharCase {
    char ascii;
    std::uint8_t shift;
    std::optional<std::uint16_t> want;
  };
  const std::vector<CharCase> chars = {
      {'a', kAlt, 0x1E00}, {'x', kAlt, 0x2D00}, {'1', kAlt, 0x7800}, {'0', kAlt, 0x8100},
      {'=', kAlt, 0x8300}, {'c', kCtrl, 0x2E03}, {'z', kCtrl, 0x2C1A}, {'a', 0, std::nullopt},
      {'a', kLeftShift, std::nullopt},
  };
  for (const CharCase& c : chars) {
    SCOPED_TRACE(c.ascii);
    EXPECT_EQ(screen::bios_modified_char(c.ascii, c.shift), c.want);
  }
}

// ---- under Xvfb ----

bool on_path(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool wait_for(const std::function<bool()>& done, int timeout_ms = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// An X server of the test's own, gone with the object.
class Xvfb {
 public:
  Xvfb() {
#ifndef SCREEN_HAS_WINDOW
    why_ = "this build has no window frontend (SDL2 was missing)";
    return;
#endif
    if (!on_path("Xvfb")) {
      why_ = "Xvfb is missing (Debian package xvfb)";
      return;
    }
    for (const char* tool : {"xdotool", "import"}) {
      if (!on_path(tool)) {
        why_ = std::string(tool) + " is missing (Debian packages xdotool, imagemagick)";
        return;
      }
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  const std::string& display() const { return display_; }
  const std::string& why_not() const { return why_; }

  // A shell command line run against this display; its standard output.
  std::string x(const std::string& command) const {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + display_ + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The window of that title, or "".
  std::string window(const std::string& title) const {
    std::string ids = x("xdotool search --name '^" + title + "$'");
    return ids.substr(0, ids.find('\n'));
  }

 private:
  pid_t pid_ = -1;
  std::string display_, why_;
};

// A chain started in a window: its program directory with the suite in it,
// the example application, a trace, and the first program running.
class Chain {
 public:
  explicit Chain(const Xvfb& x) : x_(x) {
    for (const char* p : {"dispset", "appbuild", "studio", "lvlorder", "codemake", "appcomp"}) {
      testsupport::copy_program(p, dir_.path());
    }
    testsupport::run(testsupport::bin("appfiles"), {"make", std::string(EXAMPLES_DIR) + "/demo.txt", file("DEMO")});
  }
  ~Chain() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      finish(0);
    }
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

  void start(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env["DISPLAY"] = x_.display();
    env["VSCREEN_MODE"] = "window";
    env["VSCREEN_TRACE"] = file("trace");
    env["STANDIN_LOG"] = file("standin.log");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::chdir(dir_.path().c_str());
      for (const char* name : {"VSCREEN_STATE", "VSCREEN_WINDOW", "VSCREEN_SCRIPT", "VSCREEN_PNG", "VSCREEN_DUMP",
                               "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_FONT", "VSCREEN_PNG_SCALE"}) {
        ::unsetenv(name);
      }
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      const std::string program = dir_.file(args[0]);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv[0] = const_cast<char*>(program.c_str());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  pid_t pid() const { return pid_; }

  // The exit code of the first program, or -1 when it is still running
  // after `timeout_ms`.
  int finish(int timeout_ms = 15000) {
    int status = 0;
    const bool ended = wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int lines_starting(const std::string& prefix) const {
    std::ifstream in(file("trace"));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Waits until the trace holds `count` lines that start with `prefix`.
  bool wait_trace(const std::string& prefix, int count = 1) const {
    return wait_for([&] { return lines_starting(prefix) >= count; });
  }
  // Waits until the window of that title is there (and drawn). The first
  // driver call in the trace comes after the window process said its window
  // is ready: a window of that name seen before may be one that SDL replaces
  // while it sets up its renderer.
  std::string wait_window(const std::string& title) const {
    std::string id;
    wait_for([&] { return std::filesystem::exists(file("trace")) && std::filesystem::file_size(file("trace")) > 0; });
    wait_for([&] { return !(id = x_.window(title)).empty(); });
    // No window manager gives it the keyboard focus (typed characters go
    // only to a window that has it).
    if (!id.empty()) x_.x("xdotool windowfocus --sync " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return id;
  }
  // Processes still running from the program directory.
  std::vector<std::string> left_over() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      const auto exe = std::filesystem::read_symlink(e.path() / "exe", ec);
      if (!ec && exe.string().rfind(dir_.path() + "/", 0) == 0) found.push_back(exe.string());
    }
    return found;
  }

 private:
  const Xvfb& x_;
  TempDir dir_;
  pid_t pid_ = -1;
};

#define NEED_XVFB(x)                                    \
  if ((x).display().empty()) GTEST_SKIP() << "no X display for the window tests: " << (x).why_not()

// The whole round trip with keys and a click: studio, G, dispset's form,
// a click at the Generate button's pixels, the stand-ins, studio back, Q.
TEST(Window, StudioRoundTripInOneWindow) {
  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  chain.start({"studio", "DEMO"});
  const std::string w = chain.wait_window("studio");
  ASSERT_FALSE(w.empty()) << "no window";
  x.x("xdotool key --window " + w + " g");
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(x.window("studio"), w) << "the same window all along";
  // Generate: cells 41-48 of row 23, so pixel (356, 188); the window shows
  // each pixel as 2 x 4.
  x.x("xdotool mousemove --window " + w + " 712 754 click 1");
  ASSERT_TRUE(chain.wait_trace("studio 62", 2)) << read_file(chain.file("standin.log"));
  x.x("xdotool key --window " + w + " q");
  EXPECT_EQ(chain.finish(), 0);
  EXPECT_EQ(read_file(chain.file("standin.log")),
            "studio DEMO\nlvlorder DEMO\ncodemake DEMO /SPAWNED\nappcomp DEMO\nstudio /SPAWNED DEMO\n");
  EXPECT_TRUE(std::filesystem::exists(chain.file("DEMO.qxg")));
  EXPECT_TRUE(wait_for([&] { return x.window("studio").empty(); })) << "the window closes with the chain";
  EXPECT_TRUE(wait_for([&] { return chain.left_over().empty(); }));
}

struct Rgb {
  unsigned width = 0, height = 0;
  std::vector<png_byte> bytes;
};

Rgb read_png(const std::string& path) {
  Rgb out;
  const std::string data = read_file(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return out;
  image.format = PNG_FORMAT_RGB;
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// What the window shows is the composed picture, pixel for pixel: the
// screenshot of the idle form against the picture of the same moment (the
// trace so far, replayed) at the window's scale.
TEST(Window, TheWindowShowsTheComposedPicture) {
  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  chain.start({"dispset", "DEMO", "/SPAWNED"});
  const std::string w = chain.wait_window("dispset");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x.x("import -window " + w + " " + chain.file("window.png"));
  std::filesystem::copy_file(chain.file("trace"), chain.file("trace.now"));
  const auto replay = testsupport::run(std::string(TEST_BIN_DIR) + "/../tools/trace_picture",
                                       {chain.file("trace.now"), chain.file("picture.png"), "--scale", "2"});
  ASSERT_EQ(replay.exit_code, 0) << replay.err;
  const Rgb shot = read_png(chain.file("window.png"));
  const Rgb want = read_png(chain.file("picture.png"));
  ASSERT_EQ(shot.width, 1280u);
  ASSERT_EQ(shot.height, 800u);
  ASSERT_EQ(want.width, 1280u);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < want.bytes.size(); ++i) differ += shot.bytes[i] != want.bytes[i];
  EXPECT_EQ(differ, 0u);
  x.x("xdotool key --window " + w + " Escape");
  EXPECT_EQ(chain.finish(), 241);
}

// Alt pressed and released alone reaches dispset as the BIOS shift state
// does: Tab to the Monitor Type field, Alt to its choices (the highlight on
// CGA), Alt back; the same highlights as the headless run with shift steps.
TEST(Window, AltAloneTogglesInDispset) {
  auto toggles = [](const std::string& trace) {
    std::string out;
    std::size_t at = 0;
    while ((at = trace.find("dispset 0E", at)) != std::string::npos) {
      const std::size_t end = trace.find('\n', at);
      out += trace.substr(at, end - at) + "\n";
      at = end;
    }
    return out;
  };
  TempDir headless;
  testsupport::copy_program("dispset", headless.path());
  write_file(headless.file("script"), "mouse 0 0 0\nkey 9 15\nshift 8\nshift 0\nshift 8\nshift 0\nkey 27 1\n");
  testsupport::RunOptions o;
  o.cwd = headless.path();
  o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_PNG", "VSCREEN_DUMP"};
  o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", headless.file("script")},
           {"VSCREEN_TRACE", headless.file("trace")}};
  ASSERT_EQ(testsupport::run(headless.file("dispset"), {"DEMO", "/SPAWNED"}, o).exit_code, 241);
  const std::string want = toggles(read_file(headless.file("trace")));
  ASSERT_NE(want.find("dispset 0E bh=04 bl=30"), std::string::npos) << "the headless run reaches CGA:\n" << want;

  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  chain.start({"dispset", "DEMO", "/SPAWNED"});
  const std::string w = chain.wait_window("dispset");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  x.x("xdotool mousemove --window " + w + " 0 0");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const char* key : {"Tab", "Alt_L", "Alt_L", "Escape"}) {
    x.x(std::string("xdotool key --window ") + w + " " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_EQ(chain.finish(), 241);
  EXPECT_EQ(toggles(read_file(chain.file("trace"))), want);
}

// SIGTERM to the chain's first program while its child shows the form:
// the window closes and no program of the chain is left running.
TEST(Window, SigtermToTheFirstProgramLeavesNothing) {
  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  chain.start({"appbuild", "DEMO", "/SPAWNED"});
  const std::string w = chain.wait_window("appbuild");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  ::kill(chain.pid(), SIGTERM);
  EXPECT_EQ(chain.finish(), 128 + SIGTERM);
  EXPECT_TRUE(wait_for([&] { return x.window("appbuild").empty(); })) << "the window is still there";
  EXPECT_TRUE(wait_for([&] { return chain.left_over().empty(); }));
  for (const auto& p : chain.left_over()) ADD_FAILURE() << "left running: " << p;
}

// The example application's files as the chain starts with them, copied to
// `to`, where a headless replay of a recording then runs `args`, with a
// trace and a dump.
void copy_application(const Chain& chain, const TempDir& to) {
  for (const char* f : {"DEMO.qxv", "DEMO.qxh", "DEMO.qxe", "DEMO.qxg"}) {
    if (std::filesystem::exists(chain.file(f))) std::filesystem::copy_file(chain.file(f), to.file(f));
  }
  for (const char* p : {"dispset", "appbuild", "studio", "lvlorder", "codemake", "appcomp"}) {
    testsupport::copy_program(p, to.path());
  }
}

testsupport::RunResult replay(const TempDir& dir, const std::string& recording, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {}, const std::string& program = "dispset") {
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.unset_env = {"VSCREEN_STATE", "VSCREEN_WINDOW", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_PNG", "VSCREEN_RECORD"};
  o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", recording}, {"VSCREEN_TRACE", dir.file("trace")},
           {"VSCREEN_DUMP", dir.file("dump")}};
  o.env.insert(env.begin(), env.end());
  return testsupport::run(dir.file(program), args, o);
}

// A session in the window, recorded: the pointer moved and clicked in exact
// pixels on both pickers, then Generate. Its replay, headless, writes the
// same settings, shows the same screen and makes the same calls.
TEST(Window, ARecordedSessionReplaysHeadless) {
  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  TempDir again;
  copy_application(chain, again);
  chain.start({"dispset", "DEMO", "/SPAWNED"},
              {{"VSCREEN_RECORD", chain.file("recording")}, {"VSCREEN_DUMP", chain.file("dump")}});
  const std::string w = chain.wait_window("dispset");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  // The window shows each pixel as 2 x 4: Panel background (172, 68), Red
  // (436, 148), Monitor Type (228, 36), EGA (388, 44), Generate (364, 188).
  for (const char* at : {"344 272", "872 592", "456 144", "776 176", "728 752"}) {
    x.x("xdotool mousemove --window " + w + " " + at + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ASSERT_EQ(chain.finish(), 0);
  const std::string recording = read_file(chain.file("recording"));
  for (const char* click : {"\nmouse 436 148 1\n", "\nmouse 388 44 1\n", "\nmouse 364 188 1\n"}) {
    ASSERT_NE(recording.find(click), std::string::npos) << click << " in\n" << recording;
  }
  const auto r = replay(again, chain.file("recording"), {"DEMO", "/SPAWNED"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* f : {"DEMO.qxg", "dump", "trace"}) {
    EXPECT_EQ(read_file(again.file(f)), read_file(chain.file(f))) << f << " differs; the recording:\n" << recording;
  }
}

// appbuild by hand in the window: Enter on dispset's form, lvlorder fails,
// Escape on the error window. One recording across both programs; its
// replay shows the same capture and ends the same way.
TEST(Window, ARecordedChainAcrossTheErrorWindowReplaysHeadless) {
  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  TempDir again;
  copy_application(chain, again);
  const std::map<std::string, std::string> failing = {{"STANDIN_LVLORDER_STDERR", "lvlorder: no menu at 3\\n"},
                                                      {"STANDIN_LVLORDER_EXIT", "3"}};
  std::map<std::string, std::string> env = failing;
  env["VSCREEN_RECORD"] = chain.file("recording");
  env["VSCREEN_DUMP"] = chain.file("dump");
  chain.start({"appbuild", "DEMO"}, env);
  const std::string w = chain.wait_window("appbuild");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  x.x("xdotool key --window " + w + " Return");
  ASSERT_TRUE(wait_for([&] { return read_file(chain.file("trace")).find("Press escape to continue") != std::string::npos; }))
      << "the error window";
  x.x("xdotool key --window " + w + " Escape");
  ASSERT_EQ(chain.finish(), 3);
  const std::string recording = read_file(chain.file("recording"));
  EXPECT_TRUE(recording.starts_with("# recorded from appbuild, screen 80 x 25, ")) << recording;
  const auto r = replay(again, chain.file("recording"), {"DEMO"}, failing, "appbuild");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(read_file(again.file("dump")).find("lvlorder: no menu at 3"), std::string::npos);
  for (const char* f : {"DEMO.qxg", "dump", "trace"}) {
    EXPECT_EQ(read_file(again.file(f)), read_file(chain.file(f))) << f << " differs; the recording:\n" << recording;
  }
}

#ifdef HAVE_XLIB
// What a window manager sends when the person clicks the close box.
void send_close_request(const std::string& display, const std::string& window) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  // A window that is gone is the test's failure to report, not a reason
  // for Xlib to end the test program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(window);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XCloseDisplay(d);
}

// Closing the window while appbuild's dispset shows the form ends the chain
// as Ctrl-C does: dispset is interrupted, then appbuild at its next look at
// the input; nothing is left running and no file is left half-written.
TEST(Window, ClosingTheWindowEndsTheChain) {
  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  chain.start({"appbuild", "DEMO", "/SPAWNED"});
  const std::string w = chain.wait_window("appbuild");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  send_close_request(x.display(), w);
  EXPECT_EQ(chain.finish(), 128 + SIGINT);
  EXPECT_TRUE(wait_for([&] { return x.window("appbuild").empty(); }));
  EXPECT_TRUE(wait_for([&] { return chain.left_over().empty(); }));
  EXPECT_EQ(read_file(chain.file("standin.log")), "") << "no step after dispset ran";
  for (const auto& e : std::filesystem::directory_iterator(chain.file(""))) {
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
  }
  // As at Ctrl-C, appbuild's capture file goes with it.
  EXPECT_FALSE(std::filesystem::exists(chain.file("DEMO.qxz")));
}
// Closing the window mid-session leaves the recording whole: a script of
// what was done, whose replay makes the session's calls.
TEST(Window, ClosingTheWindowLeavesTheRecordingWhole) {
  Xvfb x;
  NEED_XVFB(x);
  Chain chain(x);
  TempDir again;
  copy_application(chain, again);
  chain.start({"dispset", "DEMO", "/SPAWNED"}, {{"VSCREEN_RECORD", chain.file("recording")}});
  const std::string w = chain.wait_window("dispset");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(chain.wait_trace("dispset 62"));
  x.x("xdotool mousemove --window " + w + " 344 272 click 1");  // Panel background
  ASSERT_TRUE(wait_for([&] { return read_file(chain.file("trace")).find("cx=00ac dx=0044") != std::string::npos; }))
      << "the click read at pixel (172, 68)";
  send_close_request(x.display(), w);
  EXPECT_EQ(chain.finish(), 128 + SIGINT);
  const std::string recording = read_file(chain.file("recording"));
  EXPECT_NE(recording.find("\nmouse 172 68 1\n"), std::string::npos) << recording;
  for (const auto& e : std::filesystem::directory_iterator(chain.file(""))) {
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
  }
  const auto r = replay(again, chain.file("recording"), {"DEMO", "/SPAWNED"});
  EXPECT_EQ(r.exit_code, 124) << r.err;
  const std::string live = read_file(chain.file("trace"));
  EXPECT_TRUE(read_file(again.file("trace")).starts_with(live)) << "the session's calls:\n" << live;
}
#endif

}  // namespace
