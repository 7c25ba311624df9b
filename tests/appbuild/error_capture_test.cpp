// The error capture in this process: handle 2 goes into <app>.qxz for
// appbuild and its children, and comes back whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "appbuild/error_capture.h"
#include "platform/dos.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;

// Points this process's handle 2 at a file for the test's life.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : saved_(::dup(2)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

int lowest_free_handle() {
  const int fd = ::dup(0);
  ::close(fd);
  return fd;
}

TEST(ErrorCapture, CollectsAppbuildAndChildrenThenGivesHandle2Back) {
  testsupport::TempDir dir;
  testsupport::copy_program("lvlorder", dir.path());
  testsupport::write_file(dir.file("DEMO.qxz"), "left from an earlier run\n");
  StderrToFile original(dir.file("stderr"));
  const int free_before = lowest_free_handle();
  ::setenv("STANDIN_LVLORDER_STDERR", "from the child\\n", 1);
  {
    appbuild::ErrorCapture capture;
    capture.start(dir.file("DEMO"));
    ASSERT_TRUE(capture.set_up());
    EXPECT_EQ(capture.path(), dir.file("DEMO.qxz"));
    dos::write_handle(2, "from appbuild\n");
    EXPECT_EQ(dos::spawn_wait(dir.file("lvlorder"), {"DEMO"}), 0);
    capture.end();
    dos::write_handle(2, "after the capture\n");
    capture.end();  // a second end changes nothing
    EXPECT_TRUE(testsupport::exists(dir.file("DEMO.qxz")));  // the handler removes it, not end()
  }
  ::unsetenv("STANDIN_LVLORDER_STDERR");
  EXPECT_EQ(read_file(dir.file("DEMO.qxz")), "from appbuild\nfrom the child\n");
  EXPECT_EQ(read_file(dir.file("stderr")), "after the capture\n");
  EXPECT_EQ(lowest_free_handle(), free_before) << "the saved handle 2 was not given back";
}

// Whatever stands at the name and is not a stale file of the user's own is
// left exactly as it was: no capture, and one line on standard error.
TEST(ErrorCapture, NotSetUpWhereTheFileIsNotOursToMake) {
  struct Case {
    const char* what;
    std::function<void(const testsupport::TempDir&)> lay;
    std::string why;
    std::function<bool(const testsupport::TempDir&)> left_alone;
  };
  namespace fs = std::filesystem;
  const auto qxz = [](const testsupport::TempDir& d) { return d.file("DEMO.qxz"); };
  const auto notes_intact = [](const testsupport::TempDir& d) { return read_file(d.file("notes")) == "mine\n"; };
  const std::vector<Case> cases = {
      {"a directory", [&](const auto& d) { fs::create_directory(qxz(d)); }, "it is not a regular file",
       [&](const auto& d) { return fs::is_directory(qxz(d)); }},
      {"a FIFO", [&](const auto& d) { ::mkfifo(qxz(d).c_str(), 0600); }, "it is not a regular file",
       [&](const auto& d) { return fs::is_fifo(qxz(d)); }},
      {"a symbolic link to a file of the user's", [&](const auto& d) { fs::create_symlink("notes", qxz(d)); },
       "it is a symbolic link",
       [&](const auto& d) { return fs::is_symlink(qxz(d)) && notes_intact(d); }},
      {"a dangling symbolic link", [&](const auto& d) { fs::create_symlink("no/such/place", qxz(d)); },
       "it is a symbolic link", [&](const auto& d) { return fs::is_symlink(qxz(d)); }},
      {"a hard link to a file of the user's", [&](const auto& d) { fs::create_hard_link(d.file("notes"), qxz(d)); },
       "it is a hard link (the file has another name)",
       [&](const auto& d) { return fs::hard_link_count(qxz(d)) == 2 && notes_intact(d); }},
      // Root could remove it: the owner decides, not the permission.
      {"a file of another user", [&](const auto& d) {
         testsupport::write_file(qxz(d), "his\n");
         ASSERT_EQ(::chown(qxz(d).c_str(), 4242, 4242), 0);
       },
       "it is another user's file", [&](const auto& d) { return read_file(qxz(d)) == "his\n"; }},
      {"nothing, in a directory that does not exist", [](const auto&) {},
       "it can't be made (No such file or directory)", [&](const auto& d) { return !fs::exists(d.file("no")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("notes"), "mine\n");
    c.lay(dir);
    const std::string name = c.why.starts_with("it can't be made") ? "no/such/DEMO" : "DEMO";
    {
      StderrToFile original(dir.file("stderr"));
      const int free_before = lowest_free_handle();
      appbuild::ErrorCapture capture;
      capture.start(dir.file(name));
      EXPECT_FALSE(capture.set_up());
      EXPECT_EQ(capture.read(), nullptr);
      dos::write_handle(2, "still the original\n");
      capture.end();
      capture.remove();
      EXPECT_EQ(lowest_free_handle(), free_before);
    }
    EXPECT_EQ(read_file(dir.file("stderr")),
              "Can't capture the steps' errors in " + dir.file(name) + ".qxz: " + c.why + "\nstill the original\n");
    EXPECT_TRUE(c.left_alone(dir));
  }
}

// The file is made 0600 whatever the umask, and it is the run's own to the
// end: what is read back and removed is the file it made, whatever its name
// leads to by then.
TEST(ErrorCapture, TheFileIsTheRunsOwnWhateverItsNameLeadsTo) {
  testsupport::TempDir dir;
  StderrToFile original(dir.file("stderr"));
  const mode_t umask_before = ::umask(0277);
  appbuild::ErrorCapture capture;
  capture.start(dir.file("DEMO"));
  ::umask(umask_before);
  ASSERT_TRUE(capture.set_up());
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("DEMO.qxz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  dos::write_handle(2, "the steps' text\r\nsecond\n");
  EXPECT_EQ(capture.size(), 24u);
  capture.end();

  std::filesystem::rename(dir.file("DEMO.qxz"), dir.file("moved"));
  testsupport::write_file(dir.file("DEMO.qxz"), "put in its place\n");
  std::string text;
  const auto read = capture.read();
  ASSERT_NE(read, nullptr);
  for (std::string line; read->gets(line, 239);) text += line;
  EXPECT_EQ(text, "the steps' text\nsecond\n") << "read in text mode, from the file it made";
  capture.copy_to_standard_error();
  capture.remove();
  EXPECT_EQ(read_file(dir.file("stderr")), "the steps' text\r\nsecond\n");
  EXPECT_EQ(read_file(dir.file("DEMO.qxz")), "put in its place\n") << "another file was removed";
  EXPECT_TRUE(testsupport::exists(dir.file("moved")));
}

}  // namespace
