// The one loop that writes every byte: through short writes of a pipe, and
// its failure where a descriptor takes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "doors/write_all.h"

namespace {

TEST(WriteAll, MoreThanAPipeHoldsArrivesWholeAndInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
  std::string got;
  std::thread reader([&] {
    char buf[1000];  // smaller reads than the writes: the writer sees short writes
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(doors::write_all(fds[1], sent));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(got, sent);
}

TEST(WriteAll, FailsWithTheReasonWhereNothingIsTaken) {
  struct Case {
    const char* what;
    int fd;
    int error;
  };
  const int full = ::open("/dev/full", O_WRONLY);
  const int read_only = ::open("/dev/null", O_RDONLY);
  const Case cases[] = {
      {"a device that is full", full, ENOSPC},
      {"a descriptor open for reading", read_only, EBADF},
      {"no descriptor", -1, EBADF},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_FALSE(doors::write_all(c.fd, "bytes")) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_TRUE(doors::write_all(-1, "")) << "nothing to write is no failure";
  ::close(full);
  ::close(read_only);
}

}  // namespace
