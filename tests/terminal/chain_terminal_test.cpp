// The suite's programs in a terminal where a person meets its rough edges:
// text a program prints while the screen is up, names with control bytes,
// Ctrl-C while a step runs, a window over another's leftovers, the mouse at
// rest, a caller that dies, a stop and a continue, a printer pipe that goes
// away. Each in one pane of 80 x 25; where the terminal's kind matters, also
// under an 8-colour TERM and in a locale without UTF-8.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/terminal/tmux_pane.h"

namespace {

using tmuxtest::Pane;
using tmuxtest::shell_quoted;
using tmuxtest::TerminalInTmux;

// Settings put before the program: the pane's own terminal, an 8-colour one,
// and a locale whose character set is not UTF-8.
struct Kind {
  const char* name;
  const char* env;
};
constexpr Kind kKinds[] = {{"tmux-256color", ""}, {"TERM=screen", "TERM=screen "}, {"LANG=C", "LC_ALL=C LANG=C "}};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string child_of(const std::string& pid) {
  std::string c = testsupport::read_file("/proc/" + pid + "/task/" + pid + "/children");
  while (!c.empty() && (c.back() == ' ' || c.back() == '\n')) c.pop_back();
  return c.substr(0, c.find(' '));
}

bool process_alive(const std::string& pid) {
  if (pid.empty()) return false;
  const std::string stat = testsupport::read_file("/proc/" + pid + "/stat");
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

class ChainInTmux : public TerminalInTmux {
 protected:
  void SetUp() override {
    TerminalInTmux::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directory(programs());
    for (const char* p : {"dispset", "appbuild", "studio", "lvlorder", "codemake", "appcomp", "treeprt", "fileprt"}) {
      testsupport::copy_program(p, programs());
    }
    testsupport::write_file(dir_.file("DEMO.qxv"), "");
    testsupport::write_file(dir_.file("DEMO.qxh"), "");
  }
  std::string programs() const { return dir_.file("bin"); }
  std::string program(const char* name) const { return shell_quoted(programs() + "/" + name); }
  // A step that takes its time and reads nothing: `seconds` of sleep. It
  // leaves the file "started" when it starts.
  void slow_lvlorder(int seconds) const {
    const std::string path = programs() + "/lvlorder";
    testsupport::write_file(path, "#!/bin/sh\necho lvlorder works >&2\n: > " + shell_quoted(dir_.file("started")) +
                                      "\nexec sleep " + std::to_string(seconds) + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // `env` and then a program with its arguments, in the shell of command().
  std::string with(const std::string& env, const std::string& program_and_args) const {
    return command("/usr/bin/env", env + program_and_args, dir_.path());
  }
  // The studio window's top frame line, from corner to corner, on the screen now.
  static std::string studio_top_line(const Pane& pane) {
    const std::string s = pane.screen();
    const auto corner = s.find("\u250c");
    if (corner == std::string::npos) return {};
    const auto end = s.find("\u2510", corner);
    return end == std::string::npos ? s.substr(corner, 20) : s.substr(corner, end - corner + 3);
  }
  // Compiles a terminfo entry into this test's own terminfo directory (the
  // TERMINFO of terminfo_env()); false where tic is not there.
  bool compile_terminfo(const std::string& source) const {
    const std::string info = dir_.file("entry.ti");
    testsupport::write_file(info, source);
    return testsupport::run("/usr/bin/tic", {"-x", "-o", dir_.file("terminfo"), info}, {}).exit_code == 0;
  }
  std::string terminfo_env() const { return "TERMINFO=" + shell_quoted(dir_.file("terminfo")) + " "; }
  std::string pane_terminal_modes(const Pane& pane) const {
    return run("/bin/stty", {"-g", "-F", pane.display("#{pane_tty}")}, Pane::options()).out;
  }
  using RunOptions = testsupport::RunOptions;
  static testsupport::RunResult run(const std::string& p, const std::vector<std::string>& a, const RunOptions& o) {
    return testsupport::run(p, a, o);
  }
};

// treeprt's messages (a broken outline) come while its progress window is
// up: they wait and are written on the normal screen once it is handed
// back, in order, once; to a file they go as they are.
TEST_F(ChainInTmux, TextWrittenWhileTheScreenIsUpComesAfterItOnce) {
  std::string menu(340, '\0');
  menu.replace(106, 4, "Main");
  testsupport::write_file(dir_.file("DEMO.qxh"), menu);
  testsupport::write_file(dir_.file("DEMO.qxe"), "0000 \r\n0000 \r\n\r\nx\x1b[2J\r\n0000 \r\n");
  const std::string prn = "PRN=" + shell_quoted(dir_.file("printed")) + " ";
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ::unlink(dir_.file("after").c_str());
    // (The pane lives on: a dead one's screen is not the one it had.)
    Pane pane(tmux_, "echo before; " + with(kind.env + prn, program("treeprt") + " DEMO") + "; sleep 60");
    expect_terminal_as_found(pane);
    EXPECT_EQ(exit_code(), "0");
    const std::string s = pane.screen();
    EXPECT_EQ(s.rfind("before\n"
                      "error in Hierarchy outline - line 3 too short for an entry\n"
                      "error in Hierarchy outline - line 4 has no valid entry code\n",
                      0),
              0u)
        << s;
    EXPECT_EQ(count(s, "error in Hierarchy outline"), 2) << s;
  }
  // More than the screen keeps: the first part, then a line that says how
  // much more there was.
  std::string outline = "0000 \r\n";
  for (int i = 0; i < 400; ++i) outline += "\r\n";
  testsupport::write_file(dir_.file("DEMO.qxe"), outline);
  {
    ::unlink(dir_.file("after").c_str());
    Pane pane(tmux_, with(prn, program("treeprt") + " DEMO") + "; sleep 60");
    expect_terminal_as_found(pane);
    EXPECT_TRUE(pane.shows("\nvscreen: ")) << pane.screen();
    EXPECT_TRUE(pane.shows("more bytes of output came while the screen was")) << pane.screen();
  }
  testsupport::write_file(dir_.file("DEMO.qxe"), "0000 \r\n0000 \r\n\r\nx\x1b[2J\r\n0000 \r\n");
  // Redirected: the bytes as the program wrote them, nothing held.
  const auto r = testsupport::run(programs() + "/treeprt", {"DEMO"},
                                  {{{"PRN", dir_.file("printed")}, {"VSCREEN_MODE", "headless"}}, {}, dir_.path()});
  EXPECT_EQ(r.out,
            "error in Hierarchy outline - line 3 too short for an entry\n"
            "error in Hierarchy outline - line 4 has no valid entry code\n");
}

// A name with an escape sequence in it, echoed by a program or by the
// screen stand-in, shows its control bytes; it neither clears the screen nor
// retitles the terminal. To a pipe the bytes go unchanged.
TEST_F(ChainInTmux, ControlBytesInANameAreShownNotSent) {
  struct Case {
    std::string command;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {program("fileprt") + " $'\\e[2J\\e]0;HIJACKED\\a\\x9b1m'", "Can't open ^[[2J^[]0;HIJACKED^GM-^[1m"},
      {program("dispset") + " $'/nonexistent/\\e]0;HIJACKED\\a'",
       "dispset: can't open or create /nonexistent/^[]0;HIJACKED^G.qxg"},
      {"VSCREEN_MODE=$'\\e]0;HIJACKED\\a' " + program("dispset") + " DEMO",
       "vscreen: VSCREEN_MODE=^[]0;HIJACKED^G: the mode must be"},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.command);
      Pane pane(tmux_, "echo before; " + std::string(kind.env) + c.command + "; sleep 30");
      ASSERT_TRUE(pane.shows(c.shown)) << pane.screen();
      EXPECT_TRUE(pane.shows("before")) << "the screen was not cleared";
      EXPECT_EQ(pane.display("#{pane_title}").find("HIJACKED"), std::string::npos);
    }
  }
  const auto piped = testsupport::run(programs() + "/fileprt", {"\x1b[2J"}, {});
  EXPECT_EQ(piped.out, "Can't open \x1b[2J\r\n\r\n");
}

// While appbuild waits for a step that does not read the terminal, Ctrl-C
// interrupts that step: it fails as an interrupted step does (the error
// window), and after Escape the round trip goes back to studio.
TEST_F(ChainInTmux, CtrlCInterruptsAStepThatReadsNothing) {
  slow_lvlorder(60);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ::unlink(dir_.file("after").c_str());
    const std::string log = dir_.file("standin.log");
    ::unlink(log.c_str());
    Pane pane(tmux_, with(kind.env + std::string("STANDIN_LOG=") + shell_quoted(log) + " ", program("studio") + " DEMO"));
    ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
    pane.keys({"g"});
    ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
    ::unlink(dir_.file("started").c_str());
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait([&] { return testsupport::exists(dir_.file("started")); })) << pane.screen();
    pane.keys({"C-c"});
    ASSERT_TRUE(pane.shows("Error has occurred")) << pane.screen();
    EXPECT_TRUE(pane.shows("lvlorder works")) << pane.screen();
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
    EXPECT_EQ(testsupport::read_file(log), "studio DEMO\nstudio /SPAWNED DEMO\n");
    EXPECT_FALSE(testsupport::exists(dir_.file("DEMO.qxz"))) << "the capture file is removed";
    pane.keys({"q"});
    ASSERT_TRUE(pane.ends()) << pane.screen();
    expect_terminal_as_found(pane);
  }
}

// Ctrl-C and Ctrl-\ during a step that is a shell script around a long
// command reach the whole step, as a terminal's reach its foreground job:
// the script's sleep ends at once, not when it is done.
TEST_F(ChainInTmux, CtrlCAndCtrlBackslashEndTheStepsGrandchildAtOnce) {
  const std::string path = programs() + "/lvlorder";
  testsupport::write_file(path, "#!/bin/sh\necho $$ > " + shell_quoted(dir_.file("shell")) + "\nsleep 30\n");
  ::chmod(path.c_str(), 0755);
  for (const char* key : {"C-c", "C-\\"}) {
    SCOPED_TRACE(key);
    ::unlink(dir_.file("shell").c_str());
    Pane pane(tmux_, with("", program("appbuild") + " DEMO"));
    ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
    pane.keys({"Enter"});
    std::string sleeper;
    ASSERT_TRUE(pane.wait([&] {
      const std::string shell = testsupport::read_file(dir_.file("shell"));
      if (!shell.empty()) sleeper = child_of(shell.substr(0, shell.find('\n')));
      return !sleeper.empty();
    })) << pane.screen();
    pane.keys({key});
    const auto sent = std::chrono::steady_clock::now();
    while (process_alive(sleeper) && std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(process_alive(sleeper)) << "the sleep outlived the key by half a second";
    if (process_alive(sleeper)) ::kill(std::stoi(sleeper), SIGKILL);
    ASSERT_TRUE(pane.shows("Error has occurred")) << pane.screen();
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.ends()) << pane.screen();
    expect_terminal_as_found(pane);
  }
}

// Headless in a terminal, nothing of the chain reads the terminal: a step
// has its foreground, as a shell's foreground job has. It reads what the
// person types (a step of a group of its own that was not the foreground
// would be stopped for it), and the terminal's own Ctrl-C reaches it.
TEST_F(ChainInTmux, HeadlessAStepHasTheTerminalsForeground) {
  const std::string path = programs() + "/lvlorder";
  testsupport::write_file(dir_.file("script"), "key 9 15\nkey 9 15\nkey 13 28\nkey 27 1\n");
  const std::string headless = "VSCREEN_MODE=headless VSCREEN_SCRIPT=" + shell_quoted(dir_.file("script")) + " ";
  {
    SCOPED_TRACE("a step that reads the terminal");
    testsupport::write_file(path, "#!/bin/sh\n: > " + shell_quoted(dir_.file("started")) + "\nread line\necho \"$line\" > " +
                                      shell_quoted(dir_.file("got")) + "\n");
    ::chmod(path.c_str(), 0755);
    ::unlink(dir_.file("started").c_str());
    Pane pane(tmux_, with(headless, program("appbuild") + " DEMO"));
    ASSERT_TRUE(pane.wait([&] { return testsupport::exists(dir_.file("started")); })) << pane.screen();
    pane.keys({"hello", "Enter"});
    ASSERT_TRUE(pane.ends()) << pane.screen();
    EXPECT_EQ(exit_code(), "0");
    EXPECT_EQ(testsupport::read_file(dir_.file("got")), "hello\n");
  }
  {
    SCOPED_TRACE("the terminal's Ctrl-C");
    testsupport::write_file(path, "#!/bin/sh\necho $$ > " + shell_quoted(dir_.file("shell")) + "\nsleep 30\n");
    ::unlink(dir_.file("shell").c_str());
    Pane pane(tmux_, with(headless, program("appbuild") + " DEMO"));
    std::string sleeper;
    ASSERT_TRUE(pane.wait([&] {
      const std::string shell = testsupport::read_file(dir_.file("shell"));
      if (!shell.empty()) sleeper = child_of(shell.substr(0, shell.find('\n')));
      return !sleeper.empty();
    })) << pane.screen();
    pane.keys({"C-c"});
    ASSERT_TRUE(pane.ends()) << pane.screen();
    EXPECT_EQ(exit_code(), "130");
    EXPECT_FALSE(process_alive(sleeper));
  }
}

// Headless under a shell with job control, Ctrl-Z while a step runs stops
// the whole job (appbuild and the step's group, which had the terminal):
// the shell has the terminal again, and after fg the step goes on.
TEST_F(ChainInTmux, HeadlessCtrlZStopsTheWholeJobAndFgGoesOn) {
  const std::string path = programs() + "/lvlorder";
  testsupport::write_file(path, "#!/bin/sh\necho $$ > " + shell_quoted(dir_.file("shell")) + "\nsleep 30\n");
  ::chmod(path.c_str(), 0755);
  testsupport::write_file(dir_.file("script"), "key 9 15\nkey 9 15\nkey 13 28\nkey 27 1\n");
  Pane pane(tmux_, "cd " + shell_quoted(dir_.path()) + " && exec bash --norc --noprofile -i");
  pane.bytes("VSCREEN_MODE=headless VSCREEN_SCRIPT=script " + programs() + "/appbuild DEMO");
  pane.keys({"Enter"});
  std::string sleeper;
  ASSERT_TRUE(pane.wait([&] {
    const std::string shell = testsupport::read_file(dir_.file("shell"));
    if (!shell.empty()) sleeper = child_of(shell.substr(0, shell.find('\n')));
    return !sleeper.empty();
  })) << pane.screen();
  pane.keys({"C-z"});
  ASSERT_TRUE(pane.shows("Stopped")) << pane.screen();
  const auto state = [&] {
    const std::string stat = testsupport::read_file("/proc/" + sleeper + "/stat");
    const auto paren = stat.rfind(')');
    return paren == std::string::npos ? ' ' : stat[paren + 2];
  };
  EXPECT_EQ(state(), 'T') << "the step's sleep is stopped with the job";
  pane.bytes("fg; echo after $?");
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait([&] { return state() == 'S'; })) << pane.screen();
  pane.keys({"C-c"});
  ASSERT_TRUE(pane.shows("after 130")) << pane.screen();
  EXPECT_FALSE(process_alive(sleeper));
}

// Ctrl-C in dispset's form ends dispset with SIGINT, having written
// nothing: the error window names it and says how it ended.
TEST_F(ChainInTmux, CtrlCInTheFormIsNamedInTheErrorWindow) {
  Pane pane(tmux_, with("", program("appbuild") + " DEMO"));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"C-c"});
  ASSERT_TRUE(pane.shows("Error has occurred")) << pane.screen();
  EXPECT_TRUE(pane.shows("\u2557 dispset: interrupted (signal 2)  ")) << pane.screen();
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.ends()) << pane.screen();
  expect_terminal_as_found(pane);
  EXPECT_EQ(exit_code(), "130");
  EXPECT_FALSE(testsupport::exists(dir_.file("DEMO.qxz")));
}

// A capture longer than the error window, in a round trip from studio: the
// window says so, and once studio hands the terminal back the whole text
// stands on the normal screen, once, in order.
TEST_F(ChainInTmux, WhatTheErrorWindowCannotShowComesAfterTheScreen) {
  std::string stderr_text, expected;
  for (int i = 1; i <= 40; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(75, static_cast<char>('a' + i % 26));
    stderr_text += line + "\\n";
    expected += line + "\n";
  }
  Pane pane(tmux_, with("STANDIN_LVLORDER_EXIT=3 STANDIN_LVLORDER_STDERR=" + shell_quoted(stderr_text) + " ",
                        program("studio") + " DEMO") + "; sleep 60");
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  pane.keys({"g"});
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.shows("20 more lines, 20 cut short: all of it goes to standard error")) << pane.screen();
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  pane.keys({"q"});
  expect_terminal_as_found(pane);
  const std::string all = pane.call({"capture-pane", "-p", "-S", "-", "-t", "t"});
  const auto at = all.find(expected);
  EXPECT_NE(at, std::string::npos) << all;
  EXPECT_EQ(count(all, "line 17 "), 1) << all;
}

// Keys typed while a step runs wait, in order, for the next read: an Escape
// typed before the Ctrl-C is the one the error window then takes.
TEST_F(ChainInTmux, KeysTypedWhileAStepRunsWaitForTheNextRead) {
  slow_lvlorder(60);
  Pane pane(tmux_, with("", program("studio") + " DEMO"));
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  pane.keys({"g"});
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait([&] { return testsupport::exists(dir_.file("started")); })) << pane.screen();
  pane.keys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a lone ESC: the Esc key
  ASSERT_EQ(pane.screen().find("Studio - application DEMO"), std::string::npos) << "dispset's form covers it";
  pane.keys({"C-c"});
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << "no second Escape was needed: " << pane.screen();
  EXPECT_TRUE(pane.shows("Error has occurred")) << "what the error window left";
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends()) << pane.screen();
  expect_terminal_as_found(pane);
}

// studio comes back over what dispset left (Escape in dispset): its window
// has its whole frame, although what lies beyond its edges differs.
TEST_F(ChainInTmux, AWindowOverAnothersLeftoversKeepsItsFrame) {
  Pane pane(tmux_, with("", program("studio") + " DEMO"));
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  pane.keys({"g"});
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
  std::string whole = "\u250c";
  for (int i = 0; i < 48; ++i) whole += "\u2500";
  whole += "\u2510";
  EXPECT_TRUE(pane.wait([&] { return studio_top_line(pane) == whole; })) << pane.screen();
  EXPECT_TRUE(pane.shows("\u2514\u2500\u2500\u2500\u2500\u2500")) << "the bottom left corner: " << pane.screen();
  pane.keys({"q"});
  ASSERT_TRUE(pane.ends());
  expect_terminal_as_found(pane);
}

// A lone Escape typed right behind the key that starts dispset reaches
// dispset, although studio read it and dispset began to read meanwhile.
TEST_F(ChainInTmux, AnEscapeTypedAheadOfTheChildReachesIt) {
  for (int round = 0; round < 5; ++round) {
    Pane pane(tmux_, with("", program("studio") + " DEMO"));
    ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
    pane.bytes("g\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pane.keys({"q"});  // studio's: dispset took the Escape and is gone
    ASSERT_TRUE(pane.ends()) << pane.screen();
  }
}

// The mouse is tracked while a button is held only: a mouse merely moved
// leaves the pointer where dispset put it (Tab puts it on Generate, which
// Enter then clicks). While the button is held, its cell shows.
TEST_F(ChainInTmux, ThePointerMovesOnlyWithAButtonHeld) {
  Pane pane(tmux_, with("", program("dispset") + " DEMO"));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  EXPECT_EQ(pane.display("#{mouse_button_flag} #{mouse_all_flag}"), "1 0");
  auto row1 = [&] {
    const std::string s = pane.screen_with_attributes();
    const auto first = s.find('\n');
    return s.substr(first + 1, s.find('\n', first + 1) - first - 1);
  };
  const std::string before = row1();
  pane.bytes("\x1b[<0;3;2M");  // pressed on a blank cell of row 1, held
  EXPECT_TRUE(pane.wait([&] { return row1() != before && row1().find("7m") != std::string::npos; })) << row1();
  pane.bytes("\x1b[<0;3;2m");
  EXPECT_TRUE(pane.wait([&] { return row1() == before; })) << row1();
  pane.keys({"Tab", "Enter"});  // the click fell on no item: Tab goes to Generate
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "0");
  EXPECT_TRUE(testsupport::exists(dir_.file("DEMO.qxg")));
  expect_terminal_as_found(pane);
}

// appbuild dies while dispset runs: dispset ends as well (no orphan polling
// a terminal it has lost), and gives the terminal back, as the last of the
// chain to be there.
TEST_F(ChainInTmux, WhenTheCallerDiesTheChildEndsAndTheTerminalComesBack) {
  for (const int sig : {SIGKILL, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Pane pane(tmux_, "stty -g > " + shell_quoted(dir_.file("before")) + "; cd " + shell_quoted(dir_.path()) + "; " +
                         program("studio") + " DEMO; sleep 60");
    ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
    pane.keys({"g"});
    ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
    const std::string appbuild = child_of(pane.display("#{pane_pid}"));
    const std::string dispset = child_of(appbuild);
    ASSERT_TRUE(process_alive(dispset));
    ::kill(std::stoi(appbuild), sig);
    EXPECT_TRUE(pane.wait([&] { return !process_alive(dispset); })) << "dispset is left running";
    EXPECT_TRUE(pane.wait([&] { return pane.modes() == "0 0"; })) << "mouse reporting and alternate screen";
    EXPECT_EQ(pane_terminal_modes(pane), testsupport::read_file(dir_.file("before")));
  }
}

// appbuild, the chain's owner, killed outright while dispset's form is up,
// from a shell that takes the terminal as it finds it (dash): the shell may
// come back before dispset has given the terminal back, and must then wait
// for a key, not read an end of file and end. Again and again, as that is a
// race; each time the shell answers and the terminal is as it was.
TEST_F(ChainInTmux, AKilledOwnerNeverHandsTheShellAnEndOfFile) {
  if (::access("/usr/bin/dash", X_OK) != 0) GTEST_SKIP() << "dash is not installed";
  Pane pane(tmux_, "cd " + shell_quoted(dir_.path()) + " && exec /usr/bin/dash");
  pane.keys({"stty -g > before", "Enter"});
  ASSERT_TRUE(pane.wait([&] { return testsupport::exists(dir_.file("before")); }));
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    pane.keys({program("appbuild") + " DEMO", "Enter"});
    ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
    const std::string appbuild = child_of(pane.display("#{pane_pid}"));
    const std::string dispset = child_of(appbuild);
    ASSERT_TRUE(process_alive(dispset));
    ::kill(std::stoi(appbuild), SIGKILL);
    ASSERT_TRUE(pane.wait([&] { return !process_alive(dispset); })) << "dispset is left running";
    EXPECT_TRUE(pane.wait([&] { return pane.modes() == "0 0"; })) << "mouse reporting and alternate screen";
    const std::string after = dir_.file("after" + std::to_string(run));
    pane.keys({"stty -g > " + shell_quoted(after) + "; echo answer-$((" + std::to_string(run) + " + 100))", "Enter"});
    ASSERT_TRUE(pane.shows("answer-" + std::to_string(run + 100))) << pane.screen();
    ASSERT_FALSE(pane.dead());
    EXPECT_EQ(testsupport::read_file(after), testsupport::read_file(dir_.file("before")));
    pane.keys({"clear", "Enter"});
  }
}

// SIGTSTP: the terminal is the shell's while the program is stopped; when
// the shell brings it back (fg, SIGCONT) the screen's modes and its drawing
// come back. (A shell with job control, so that the stop is not discarded
// as it is for an orphaned process group.)
TEST_F(ChainInTmux, AStoppedProgramGivesTheTerminalBackUntilItGoesOn) {
  const std::string script = "set -m; stty -g > " + shell_quoted(dir_.file("before")) + "; cd " +
                             shell_quoted(dir_.path()) + "; " + program("dispset") +
                             " DEMO; read -r line; fg %1 > /dev/null; echo $? > " + shell_quoted(dir_.file("rc")) +
                             "; stty -g > " + shell_quoted(dir_.file("after")) + "; sleep 60";
  Pane pane(tmux_, "bash -c " + shell_quoted(script));
  ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  const std::string before = testsupport::read_file(dir_.file("before"));
  const std::string raw = pane_terminal_modes(pane);
  ASSERT_NE(raw, before);
  const std::string dispset = child_of(pane.display("#{pane_pid}"));
  ::kill(std::stoi(dispset), SIGTSTP);
  EXPECT_TRUE(pane.wait([&] { return pane.modes() == "0 0"; })) << pane.modes();
  EXPECT_TRUE(pane.wait([&] { return pane_terminal_modes(pane) == before; }));
  EXPECT_TRUE(pane.shows("Stopped")) << pane.screen();
  pane.keys({"Enter"});  // the shell's fg
  EXPECT_TRUE(pane.wait([&] { return pane.modes() == "1 1"; })) << pane.modes();
  EXPECT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
  EXPECT_TRUE(pane.shows("Generate    Undo    Defaults   Escape")) << pane.screen();
  EXPECT_TRUE(pane.wait([&] { return pane_terminal_modes(pane) == raw; }));
  pane.keys({"Escape"});
  expect_terminal_as_found(pane);
}

// A printer pipe whose reader goes away: whatever the program makes of it,
// the terminal is given back as it was.
TEST_F(ChainInTmux, APrinterPipeThatBreaksLeavesTheTerminalAsItWas) {
  // More than the pipe holds (made small below) twice over, as the one read
  // below makes room for a second pipe-full (15 KB printed against 8 KB:
  // with less the whole job could be taken before the reader goes), and few
  // enough that the job, which goes on after its printer failed, ends in time
  // under the sanitizers as well.
  std::string text;
  for (int i = 0; i < 600; ++i) text += "line " + std::to_string(i) + " of the listing\n";
  testsupport::write_file(dir_.file("doc.txt"), text);
  const std::string fifo = dir_.file("printer");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  Pane pane(tmux_, with("PRN=" + shell_quoted(fifo) + " ", program("fileprt") + " doc.txt"));
  ASSERT_TRUE(pane.shows("Printing: doc.txt")) << pane.screen();
  char buf[4096];
  for (int i = 0; i < 200 && ::read(reader, buf, sizeof buf) <= 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(reader);
  // Up to 20 s: a job in a terminal is slow under the sanitizers.
  ASSERT_TRUE(pane.ends() || pane.ends()) << pane.screen();
  const std::string rc = exit_code();
  EXPECT_TRUE(rc == "141" || rc == "12") << rc;
  expect_terminal_as_found(pane);
}

// The colours in force where `text` starts on the captured screen (with
// its SGR sequences): "fg/bg", each a number 0-15, "d" for the terminal's
// default, or "r;g;b"; "bold " before them when the text is bold.
std::string colours_at(const std::string& screen, const std::string& text) {
  const auto end = screen.find(text);
  if (end == std::string::npos) return "(not found)";
  std::string fg = "d", bg = "d";
  bool bold = false;
  for (std::size_t i = 0; i < end; ++i) {
    if (screen[i] != '\x1b' || i + 1 >= end || screen[i + 1] != '[') continue;
    const auto m = screen.find('m', i);
    std::vector<std::string> p;
    std::string params = screen.substr(i + 2, m - i - 2);
    for (std::size_t at = 0; at <= params.size();) {
      const auto semi = std::min(params.find(';', at), params.size());
      p.push_back(params.substr(at, semi - at));
      at = semi + 1;
    }
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int v = p[k].empty() ? 0 : std::stoi(p[k]);
      if (v == 0) fg = bg = "d", bold = false;
      else if (v == 1) bold = true;
      else if (v >= 30 && v <= 37) fg = std::to_string(v - 30);
      else if (v >= 40 && v <= 47) bg = std::to_string(v - 40);
      else if (v >= 90 && v <= 97) fg = std::to_string(v - 90 + 8);
      else if (v >= 100 && v <= 107) bg = std::to_string(v - 100 + 8);
      else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == "2") {
        (v == 38 ? fg : bg) = p[k + 2] + ";" + p[k + 3] + ";" + p[k + 4];
        k += 4;
      }
    }
    i = m;
  }
  return (bold ? "bold " : "") + fg + "/" + bg;
}

// dispset's text is bright blue on blue (its colours 9 on 1): how each kind
// of terminal shows it, and that no terminfo padding shows as text.
TEST_F(ChainInTmux, EachKindOfTerminalShowsTheFormReadably) {
  struct Case {
    const char* env;
    std::string colours;  // of the title, as colours_at() gives them
  };
  const std::vector<Case> cases = {
      {"", "12/4"},                                        // 16 colours: bright blue (terminal 12) on blue
      {"TERM=screen ", "bold 4/4"},                        // 8: bold blue, which these terminals show bright
      {"TERM=linux ", "bold 4/4"},
      {"TERM=xterm ", "bold 4/4"},
      {"TERM=vt100 ", "d/d"},                              // none: and no "$<2>" on the screen
      {"COLORTERM=truecolor ", "85;85;255/0;0;170"},       // the PC's own colours
      {"TERM=tmux-rgb ", "85;85;255/0;0;170"},           // terminfo's RGB flag
  };
  ASSERT_TRUE(compile_terminfo("tmux-rgb|tmux with direct colour,\n\tRGB, use=tmux-256color,\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    Pane pane(tmux_, with(terminfo_env() + c.env, program("dispset") + " DEMO"));
    ASSERT_TRUE(pane.shows("Runtime Definitions")) << pane.screen();
    ASSERT_TRUE(pane.shows("Generate    Undo    Defaults   Escape")) << pane.screen();
    EXPECT_EQ(colours_at(pane.screen_with_attributes(), "Runtime Definitions"), c.colours);
    EXPECT_EQ(pane.screen().find("$<"), std::string::npos) << pane.screen();
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.ends()) << pane.screen();
    expect_terminal_as_found(pane);
  }
}

// In a locale without UTF-8 not one byte of UTF-8 goes out: frames come
// through the terminal's alternate character set, or as ASCII where it has
// none.
TEST_F(ChainInTmux, ALocaleWithoutUtf8GetsNoUtf8) {
  struct Case {
    const char* env;
    const char* frame;  // what capture-pane shows of a window's frame line
  };
  // A terminal that can place the cursor and has no alternate set.
  ASSERT_TRUE(compile_terminfo("vt-plain|cursor addressing only,\n\tam, cols#80, lines#25,\n"
                               "\tclear=\\E[H\\E[J, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ed=\\E[J,\n"));
  // (capture-pane shows a character of the alternate set by its key: q is a line.)
  for (const Case& c : {Case{"LC_ALL=C LANG=C ", "lqqqqq"}, Case{"LC_ALL=C TERM=vt-plain ", "+-----"}}) {
    SCOPED_TRACE(c.env);
    const std::string output = dir_.file("output");
    ::unlink(output.c_str());
    ::unlink(dir_.file("after").c_str());
    Pane pane(tmux_, "sleep 0.3; " + with(terminfo_env() + c.env, program("studio") + " DEMO"));
    pane.call({"pipe-pane", "-o", "-t", "t", "cat >> " + shell_quoted(output)});
    ASSERT_TRUE(pane.shows("Studio - application DEMO")) << pane.screen();
    EXPECT_TRUE(pane.shows(c.frame)) << pane.screen();
    pane.keys({"q"});
    ASSERT_TRUE(pane.ends()) << pane.screen();
    expect_terminal_as_found(pane);
    const std::string bytes = testsupport::read_file(output);
    ASSERT_NE(bytes.find("Studio - application DEMO"), std::string::npos) << "the output was recorded";
    for (const char b : bytes) ASSERT_LT(static_cast<unsigned char>(b), 0x80) << "a byte of UTF-8 was sent";
  }
}

// Where the stand-in runs headless (TERM=dumb, or no terminal at all), a
// program that waits for input that can never come ends after a while with
// a message naming it, exit code 124, instead of hanging.
TEST_F(ChainInTmux, WaitingForInputThatCannotComeEndsTheRun) {
  Pane pane(tmux_, with("TERM=dumb ", program("studio") + " DEMO 2> " + shell_quoted(dir_.file("err"))));
  ASSERT_TRUE(pane.ends()) << pane.screen();
  EXPECT_EQ(exit_code(), "124");
  EXPECT_NE(testsupport::read_file(dir_.file("err")).find("vscreen: studio waits for input, and none can come"),
            std::string::npos)
      << testsupport::read_file(dir_.file("err"));

  struct Case {
    std::vector<std::string> args;
    const char* program;
    const char* script;  // the input script, "" for none
    const char* said;
  };
  const Case cases[] = {
      {{"NOAPP"}, "appbuild", "", "vscreen: appbuild waits for input"},  // dispset first, then the error window
      {{"DEMO"}, "dispset", "key 9 15\n", "vscreen: dispset waits for input"},  // the script is used up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testsupport::RunOptions opt;
    opt.cwd = dir_.path();
    opt.env["VSCREEN_MODE"] = "headless";
    if (*c.script) {
      testsupport::write_file(dir_.file("script"), c.script);
      opt.env["VSCREEN_SCRIPT"] = dir_.file("script");
    }
    const auto r = testsupport::run(programs() + "/" + c.program, c.args, opt);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 124);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

}  // namespace
