// dispset in application directories that other users may write: a user's
// Generate replaces only the file her run opened, follows a link there only
// where a shared directory's link may be followed, and cannot be stopped by
// files another user makes beside hers. Two users are made for the test and
// removed after it; the runs go as one of them (setpriv).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/robustness/users.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using faults::TwoUsers;
using faults::User;
using testsupport::read_file;
using testsupport::write_file;

constexpr const char* kTabTabEnter = "key 9 15\nkey 9 15\nkey 13 28\n";  // the cursor to Generate, and Enter
const std::string kBuiltIn("\x3C\x3C\x01\x00\x00\x07\x07\x07\x07\x00\x80\x02\xC8\x00\x00\x3E\x3E\x00", 18);

void own(const std::string& path, const User& u) { ASSERT_EQ(::lchown(path.c_str(), u.uid, u.gid), 0) << path; }

// dispset in bin/ with its defaults made (nobody but root writes there), an
// application directory app/ of the mode and owner a case asks for, and
// alice's home/ with a file of her own in it.
struct Shared {
  Shared(const TwoUsers& users, mode_t app_mode, const User& app_owner) : users(users) {
    ::chmod(dir.path().c_str(), 0755);
    fs::create_directory(dir.file("bin"));
    testsupport::copy_program("dispset", dir.file("bin"));
    std::string cfg;
    for (int i = 0; i < 7; ++i) cfg += kBuiltIn;
    write_file(dir.file("bin/dispset.cfg"), cfg);
    fs::create_directory(app());
    own(app(), app_owner);
    ::chmod(app().c_str(), app_mode);
    fs::create_directory(dir.file("home"));
    own(dir.file("home"), users.alice);
    write_file(notes(), faults::numbered_lines(300));
    own(notes(), users.alice);
  }
  std::string app() const { return dir.file("app"); }
  std::string qxg() const { return app() + "/DEMO.qxg"; }
  std::string notes() const { return dir.file("home/notes.txt"); }

  // A link in the application directory, `owner`'s.
  void link(const std::string& target, const std::string& name, const User& owner) const {
    fs::create_symlink(target, app() + "/" + name);
    own(app() + "/" + name, owner);
  }
  // A file of `owner`'s in the application directory.
  void file(const std::string& name, const std::string& bytes, const User& owner) const {
    write_file(app() + "/" + name, bytes);
    own(app() + "/" + name, owner);
  }

  // dispset DEMO /SPAWNED in app/ as `u`, with `wrapper` before setpriv.
  testsupport::RunResult dispset_as(const User& u, const std::string& script, std::map<std::string, std::string> env = {},
                                    std::vector<std::string> wrapper = {}) const {
    write_file(dir.file("script"), script);
    testsupport::RunOptions o;
    o.cwd = app();
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "VSCREEN_PNG",
                   "VSCREEN_TRACE", "VSCREEN_DUMP", "TMPDIR"};
    o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", dir.file("script")}};
    for (auto& [k, v] : env) o.env[k] = v;
    o.timeout_ms = 10000;
    std::vector<std::string> args = wrapper;
    const std::vector<std::string> as_user = {"/usr/bin/setpriv", "--reuid=" + std::to_string(u.uid),
                                              "--regid=" + std::to_string(u.gid), "--clear-groups", "--",
                                              dir.file("bin/dispset"), "DEMO", "/SPAWNED"};
    args.insert(args.end(), as_user.begin(), as_user.end());
    const std::string program = args.front();
    args.erase(args.begin());
    return testsupport::run(program, args, o);
  }

  const TwoUsers& users;
  testsupport::TempDir dir;
};

// What Generate makes of old_definitions() where nothing is in its way.
std::string generated(const TwoUsers& users) {
  Shared s(users, 0755, users.alice);
  s.file("DEMO.qxg", faults::old_definitions(), users.alice);
  EXPECT_EQ(s.dispset_as(users.alice, kTabTabEnter).exit_code, 0);
  return read_file(s.qxg());
}

TEST(SharedDirectories, ALinkInPlaceOfTheDefinitionsIsFollowedOnlyWhereTheHostsRuleWould) {
  TwoUsers users;
  if (!users.ok()) GTEST_SKIP() << users.why();
  const std::string expected = generated(users);
  ASSERT_EQ(expected.size(), 126u);
  struct Case {
    const char* what;
    mode_t app_mode;
    const User& app_owner;
    const User& link_owner;
    bool followed;
  };
  const std::vector<Case> cases = {
      {"the other user's link in a directory all may write", 0777, users.root, users.bob, false},
      {"the other user's link in a sticky directory all may write", 01777, users.root, users.bob, false},
      {"the other user's link in a directory his group may write", 0775, users.root, users.bob, false},
      {"the user's own link in a directory all may write", 0777, users.root, users.alice, true},
      {"the link of the directory's owner", 01777, users.bob, users.bob, true},
      {"a link in a directory nobody but its owner may write", 0755, users.bob, users.root, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shared s(users, c.app_mode, c.app_owner);
    write_file(s.notes(), faults::old_definitions());  // her file, so that a Generate through the link is seen
    s.link(s.notes(), "DEMO.qxg", c.link_owner);
    const auto r = s.dispset_as(users.alice, kTabTabEnter);
    EXPECT_EQ(fs::read_symlink(s.qxg()), s.notes());
    if (c.followed) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(read_file(s.notes()), expected);
    } else {
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.err, "dispset: can't open or create DEMO.qxg\n");
      EXPECT_EQ(read_file(s.notes()), faults::old_definitions());
    }
    EXPECT_EQ(faults::entries(s.app()), std::vector<std::string>{"DEMO.qxg"});
  }
}

// The other user puts something in place of DEMO.qxg while her form is up:
// her trace goes into a FIFO that the test stops reading, which holds her
// run in its long stretch of polls until the test has made the swap.
TEST(SharedDirectories, GenerateReplacesOnlyTheFileTheRunOpened) {
  TwoUsers users;
  if (!users.ok()) GTEST_SKIP() << users.why();
  struct Case {
    const char* what;
    std::function<void(const Shared&)> swap;
    std::function<void(const Shared&)> check;
  };
  const std::vector<Case> cases = {
      {"a link to her notes",
       [&](const Shared& s) {
         fs::remove(s.qxg());
         s.link(s.notes(), "DEMO.qxg", users.bob);
       },
       [](const Shared& s) { EXPECT_EQ(fs::read_symlink(s.qxg()), s.notes()); }},
      {"a file of his",
       [&](const Shared& s) {
         fs::remove(s.qxg());
         s.file("DEMO.qxg", "his\n", users.bob);
       },
       [](const Shared& s) { EXPECT_EQ(read_file(s.qxg()), "his\n"); }},
      {"nothing", [](const Shared& s) { fs::remove(s.qxg()); },
       [](const Shared& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s.qxg()))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shared s(users, 0777, users.root);
    s.file("DEMO.qxg", faults::old_definitions(), users.alice);
    const std::string notes = read_file(s.notes());
    const std::string fifo = s.dir.file("trace");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    testsupport::RunResult r;
    std::thread run([&] {
      r = s.dispset_as(users.alice, std::string("polls 400000\n") + kTabTabEnter, {{"VSCREEN_TRACE", fifo}});
    });
    // The form is drawn and its polls have begun; then the FIFO fills.
    std::string trace;
    faults::read_some(reader, 64 * 1024, trace, 5000);
    EXPECT_NE(trace.find("dispset 62"), std::string::npos);
    c.swap(s);
    faults::read_to_end(reader, trace, 10000);
    ::close(reader);
    run.join();
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "dispset: can't write DEMO.qxg, it is no longer the file that was opened; nothing was changed\n");
    EXPECT_EQ(read_file(s.notes()), notes);
    c.check(s);
    std::vector<std::string> left = faults::entries(s.app());
    std::erase(left, "DEMO.qxg");
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// The other user makes new files under the names of the next process
// numbers in a sticky directory: her Generate still writes. Her run is
// process 1 of a process namespace of its own, so the names are known.
TEST(SharedDirectories, NewFilesOfAnotherUserBesideTheDefinitionsStopNoGenerate) {
  TwoUsers users;
  if (!users.ok()) GTEST_SKIP() << users.why();
  if (testsupport::run("/usr/bin/unshare", {"--pid", "--fork", "true"}).exit_code != 0) {
    GTEST_SKIP() << "no process namespace of its own here";
  }
  const std::string expected = generated(users);
  Shared s(users, 01777, users.root);
  s.file("DEMO.qxg", faults::old_definitions(), users.alice);
  std::vector<std::string> names = {"DEMO.qxg"};
  for (int pid = 1; pid <= 9; ++pid) {
    names.push_back("DEMO.qxg.new-" + std::to_string(pid));
    s.file(names.back(), "his\n", users.bob);
  }
  std::sort(names.begin(), names.end());
  const auto r = s.dispset_as(users.alice, kTabTabEnter, {}, {"/usr/bin/unshare", "--pid", "--fork"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(s.qxg()), expected);
  EXPECT_EQ(faults::entries(s.app()), names);
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(read_file(s.app() + "/" + names[i]), "his\n");
}

}  // namespace
