// The error capture in this process: handle 2 goes into <app>.qxz for
// appbuild and its children, and comes back whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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

TEST(ErrorCapture, NotSetUpWhenTheFileCannotBeCreated) {
  testsupport::TempDir dir;
  StderrToFile original(dir.file("stderr"));
  const int free_before = lowest_free_handle();
  // A directory of that name: the file cannot be created, even by root.
  ASSERT_EQ(::mkdir(dir.file("DEMO.qxz").c_str(), 0755), 0);
  appbuild::ErrorCapture capture;
  capture.start(dir.file("DEMO"));
  EXPECT_FALSE(capture.set_up());
  dos::write_handle(2, "still the original\n");
  capture.end();
  EXPECT_EQ(read_file(dir.file("stderr")), "still the original\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("DEMO.qxz")));
  EXPECT_EQ(lowest_free_handle(), free_before);

  appbuild::ErrorCapture in_no_directory;
  in_no_directory.start(dir.file("no/such/DEMO"));
  EXPECT_FALSE(in_no_directory.set_up());
}

}  // namespace
