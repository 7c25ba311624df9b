// appbuild's capture file <app>.qxz is its run's own: in a sticky directory
// that every user may write, nothing another user (or the user herself)
// left under that name is written through, read from or removed, and the
// file the run makes is hers alone. And it goes at every end but KILL: a
// headless run whose script is used up in a wait for Escape ends with 124
// and leaves none.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/robustness/users.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using faults::User;
using testsupport::read_file;
using testsupport::write_file;

void own(const std::string& path, const User& u) { ASSERT_EQ(::lchown(path.c_str(), u.uid, u.gid), 0) << path; }

// A framed row of the error window as the dump shows it.
std::string window_row(const std::string& text) {
  std::string r = " " + text;
  r.resize(72, ' ');
  return "\u2557" + r + "\u2557" + std::string(6, ' ');
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  return rows;
}

// The chain's programs in bin/ (root's, nobody else writes there), with a
// dispset that generates at once and an lvlorder that fails after telling
// what it saw of the capture file; the application in app/, a sticky
// directory all may write; alice's notes in her home/.
struct SharedChain {
  explicit SharedChain(const faults::TwoUsers& users) : users(users) {
    ::chmod(dir.path().c_str(), 0755);
    fs::create_directory(dir.file("bin"));
    for (const char* p : {"appbuild", "codemake", "appcomp", "studio"}) testsupport::copy_program(p, dir.file("bin"));
    write_file(dir.file("bin/dispset"), "#!/bin/sh\nexit 0\n");
    write_file(dir.file("bin/lvlorder"),
               "#!/bin/sh\necho \"her secret; DEMO.qxz: $(stat -c '%a %U' DEMO.qxz 2>&1)\" >&2\nexit 3\n");
    for (const char* p : {"bin/dispset", "bin/lvlorder"}) ::chmod(dir.file(p).c_str(), 0755);
    fs::create_directory(app());
    ::chmod(app().c_str(), 01777);
    for (const char* d : {"home", "out"}) {
      fs::create_directory(dir.file(d));
      own(dir.file(d), users.alice);
    }
    write_file(notes(), "her notes\n");
    ::chmod(notes().c_str(), 0644);
    own(notes(), users.alice);
  }
  std::string app() const { return dir.file("app"); }
  std::string qxz() const { return app() + "/DEMO.qxz"; }
  std::string notes() const { return dir.file("home/notes.txt"); }

  // appbuild DEMO in app/ as `u`, Escape for the error window.
  testsupport::RunResult appbuild_as(const User& u) const {
    write_file(dir.file("script"), "key 27 1\n");
    testsupport::RunOptions o;
    o.cwd = app();
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "VSCREEN_PNG",
                   "VSCREEN_TRACE", "TMPDIR", "STANDIN_LOG"};
    o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", dir.file("script")}, {"VSCREEN_DUMP", dump()}};
    o.timeout_ms = 10000;
    return testsupport::run("/usr/bin/setpriv",
                            {"--reuid=" + std::to_string(u.uid), "--regid=" + std::to_string(u.gid), "--clear-groups",
                             "--", dir.file("bin/appbuild"), "DEMO"},
                            o);
  }
  std::string dump() const { return dir.file("out/dump"); }

  const faults::TwoUsers& users;
  testsupport::TempDir dir;
};

TEST(CaptureFile, NothingInItsPlaceInASharedDirectoryIsWrittenThrough) {
  faults::TwoUsers users;
  if (!users.ok()) GTEST_SKIP() << users.why();
  struct Case {
    const char* what;
    std::function<void(const SharedChain&)> lay;
    std::string why;  // empty: the capture is set up
    std::string seen;  // what lvlorder saw at DEMO.qxz
    std::function<void(const SharedChain&)> check;
  };
  const User& alice = users.alice;
  const User& bob = users.bob;
  const std::vector<Case> cases = {
      {"nothing there: hers alone", [](const SharedChain&) {}, "", "600 " + alice.name,
       [](const SharedChain& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s.qxz()))); }},
      {"a stale capture of her own: made anew",
       [&](const SharedChain& s) {
         write_file(s.qxz(), "stale\n");
         ::chmod(s.qxz().c_str(), 0666);
         own(s.qxz(), alice);
       },
       "", "600 " + alice.name, [](const SharedChain& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s.qxz()))); }},
      {"his file, mode 666, made first",
       [&](const SharedChain& s) {
         write_file(s.qxz(), "his\n");
         ::chmod(s.qxz().c_str(), 0666);
         own(s.qxz(), bob);
       },
       "it is another user's file", "666 " + bob.name,
       [&](const SharedChain& s) {
         EXPECT_EQ(read_file(s.qxz()), "his\n");
         struct stat st {};
         EXPECT_EQ(::lstat(s.qxz().c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, bob.uid);
       }},
      {"his symbolic link to her notes",
       [&](const SharedChain& s) {
         fs::create_symlink(s.notes(), s.qxz());
         own(s.qxz(), bob);
       },
       "it is a symbolic link", "777 " + bob.name,
       [](const SharedChain& s) {
         EXPECT_EQ(fs::read_symlink(s.qxz()), s.notes());
         EXPECT_EQ(read_file(s.notes()), "her notes\n");
       }},
      {"her own hard link to her notes", [](const SharedChain& s) { fs::create_hard_link(s.notes(), s.qxz()); },
       "it is a hard link (the file has another name)", "644 " + alice.name,
       [](const SharedChain& s) {
         EXPECT_EQ(fs::hard_link_count(s.notes()), 2u);
         EXPECT_EQ(read_file(s.notes()), "her notes\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedChain s(users);
    c.lay(s);
    const auto r = s.appbuild_as(alice);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 3);
    const std::string line = "her secret; DEMO.qxz: " + c.seen;
    const auto rows = lines_of(read_file(s.dump()));
    ASSERT_GE(rows.size(), 5u);
    if (c.why.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(rows[1], window_row(line));
    } else {
      EXPECT_EQ(r.err, "Can't capture the steps' errors in DEMO.qxz: " + c.why + "\n" + line + "\n");
      EXPECT_EQ(rows[1], window_row("lvlorder: ended with exit code 3"));
    }
    EXPECT_EQ(rows[3], window_row("Error has occurred, Press escape to continue: "));
    c.check(s);
  }
}

// The wait for Escape (the error window's, or the corruption box's) whose
// script is used up ends the headless run with 124: the capture goes as it
// does at SIGINT.
TEST(CaptureFile, TheEndOfAHeadlessRunWithNoInputLeftLeavesNone) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
  };
  const std::vector<Case> cases = {
      {"in the error window", {{"STANDIN_LVLORDER_EXIT", "3"}, {"STANDIN_LVLORDER_STDERR", "failed"}}},
      {"in the corruption box", {{"STANDIN_CODEMAKE_EXIT", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir programs, work;
    for (const char* p : {"appbuild", "dispset", "lvlorder", "codemake", "appcomp", "studio"})
      testsupport::copy_program(p, programs.path());
    write_file(work.file("DEMO.qxv"), "");
    write_file(work.file("DEMO.qxh"), "");
    write_file(work.file("script"), "key 13 28\n");  // Generate in dispset, then nothing
    testsupport::RunOptions o;
    o.cwd = work.path();
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_PNG", "VSCREEN_TRACE", "VSCREEN_DUMP"};
    o.env = c.env;
    o.env["VSCREEN_MODE"] = "headless";
    o.env["VSCREEN_SCRIPT"] = work.file("script");
    o.timeout_ms = 10000;
    const auto r = testsupport::run(programs.file("appbuild"), {"DEMO"}, o);
    EXPECT_EQ(r.exit_code, 124) << r.err;
    EXPECT_EQ(faults::entries(work.path()), (std::vector<std::string>{"DEMO.qxg", "DEMO.qxh", "DEMO.qxv", "script"}));
  }
}

}  // namespace
