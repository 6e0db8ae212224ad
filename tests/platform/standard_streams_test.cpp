#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace {

// Runs in a child process: closes the given standard streams, lets the guard
// fill them, then checks that each is /dev/null and that a newly opened file
// gets a number above 2. Exit 0 when all holds.
int CheckClosedStreamsAreTaken(std::initializer_list<int> closed) {
  for (int fd : closed) close(fd);
  KeepStandardStreamsTaken();
  struct stat null {};
  if (stat("/dev/null", &null) != 0) return 10;
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat seen {};
    if (fstat(fd, &seen) != 0) return 20 + fd;
  }
  for (int fd : closed) {
    struct stat seen {};
    fstat(fd, &seen);
    if (seen.st_rdev != null.st_rdev || !S_ISCHR(seen.st_mode)) return 30 + fd;
  }
  const int next = open("/dev/zero", O_RDONLY);
  return next > 2 ? 0 : 40;
}

TEST(StandardStreams, ClosedOnesAreTakenSoANewFileNeverGetsTheirNumber) {
  EXPECT_EXIT(std::_Exit(CheckClosedStreamsAreTaken({0})), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(CheckClosedStreamsAreTaken({1, 2})), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(CheckClosedStreamsAreTaken({0, 1, 2})), ::testing::ExitedWithCode(0), "");
}

TEST(StandardStreams, OpenOnesAreLeftAlone) {
  struct stat before {};
  ASSERT_EQ(fstat(1, &before), 0);
  KeepStandardStreamsTaken();
  struct stat after {};
  ASSERT_EQ(fstat(1, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
}

}  // namespace
