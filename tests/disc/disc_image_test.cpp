// Writing a change back to an image file.
#include "disc/disc_image.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "tests/disc/disc_fixture.h"

namespace {

using namespace disc_test;

int OpenFiles() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST(DiscImageTest, AFileNoLongerTheImageReadIsRefusedAndClosed) {
  TScratch scratch;
  const std::string path = scratch.Path("short.img");
  WriteBytes(path, std::vector<uint8_t>(1000, 0xE5));
  const std::vector<uint8_t> image(psys::ImageBytes, 0);
  psys::TImageChange change;
  change.Data.push_back({0, 128});

  const int before = OpenFiles();
  EXPECT_EQ(psys::WriteImageChange(path, image, change), path + ": no longer the image read");
  EXPECT_EQ(OpenFiles(), before);
  EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>(1000, 0xE5));
}

}  // namespace
