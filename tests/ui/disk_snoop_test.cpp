#include "ui/disk_snoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct StepCase {
  int Track, Sector;
  void (TDiskSnoop::*Step)();
  int ExpectedTrack, ExpectedSector;
};

TEST(DiskSnoopSteps, SectorsWrapIntoTracksAndTrackStaysAtZero) {
  const StepCase cases[] = {
      {3, 26, &TDiskSnoop::NextSector, 4, 1},   {3, 25, &TDiskSnoop::NextSector, 3, 26},
      {0, 1, &TDiskSnoop::PreviousSector, 0, 26}, {4, 1, &TDiskSnoop::PreviousSector, 3, 26},
      {4, 2, &TDiskSnoop::PreviousSector, 4, 1}, {0, 5, &TDiskSnoop::PreviousTrack, 0, 5},
      {7, 5, &TDiskSnoop::PreviousTrack, 6, 5},  {76, 3, &TDiskSnoop::NextTrack, 77, 3},
  };
  for (const auto& c : cases) {
    TDiskSnoop snoop;
    snoop.SnoopTrack = c.Track;
    snoop.SnoopSector = c.Sector;
    (snoop.*c.Step)();
    EXPECT_EQ(snoop.SnoopTrack, c.ExpectedTrack) << "from T" << c.Track << " S" << c.Sector;
    EXPECT_EQ(snoop.SnoopSector, c.ExpectedSector) << "from T" << c.Track << " S" << c.Sector;
  }
}

TEST(DiskSnoopLines, HeadingAndEightLinesInBothViews) {
  TDiskSnoop snoop;
  snoop.SnoopTrack = 2;
  snoop.SnoopSector = 5;
  EXPECT_EQ(snoop.Record(), 56);
  uint8_t record[DiscRecordSize];
  for (int i = 0; i < DiscRecordSize; ++i) record[i] = static_cast<uint8_t>(i);
  record[16] = 0x20;
  record[17] = 0x1A;
  record[18] = 'A';

  auto lines = SnoopLines(snoop, record);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "T= 2  S= 5");
  EXPECT_EQ(lines[1], "0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(lines[8], "0070: 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F");

  snoop.SnoopHex = false;
  lines = SnoopLines(snoop, record);
  EXPECT_EQ(lines[2], "0010:     .  A  .  .  .  .  .  .  .  .  .  .  .  .  .");
  EXPECT_EQ(lines[8], "0070:  p  q  r  s  t  u  v  w  x  y  z  {  |  }  ~  .");
}

// A temporary disc image whose every byte is the number of its record (low
// eight bits), so that a shown sector tells which record was read.
class SnoopImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart: under the address
    // sanitizer two processes can place the fixture at the same address.
    Folder = fs::temp_directory_path() /
             ("pz80_snoop_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override {
    for (TDiscDrive& drive : Drives) CloseDriveImage(drive);
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  std::string MakeImage(const std::string& name, int records, int offset = 0) {
    const fs::path path = Folder / name;
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < records; ++r)
      for (int i = 0; i < DiscRecordSize; ++i) out.put(static_cast<char>(r + offset));
    return path.string();
  }
  fs::path Folder;
  TDiscDrive Drives[DiscDriveCount];
};

TEST_F(SnoopImageTest, ReadsTheRecordOfTheCurrentDrive) {
  Drives[0].ImagePath = MakeImage("a.raw", 3 * DiscSectorsPerTrack);
  Drives[1].ImagePath = MakeImage("b.raw", 3 * DiscSectorsPerTrack, 0x40);
  ASSERT_EQ(OpenDriveImage(Drives[0]), 0);
  ASSERT_EQ(OpenDriveImage(Drives[1]), 0);

  TDiskSnoop snoop;
  snoop.SnoopTrack = 1;
  snoop.SnoopSector = 2;  // record 27 = 1Bh
  TSnoopResult result = SnoopRead(Drives, 0, snoop);
  EXPECT_EQ(result.Error, "");
  ASSERT_EQ(result.Lines.size(), 9u);
  EXPECT_EQ(result.Lines[0], "T= 1  S= 2");
  EXPECT_EQ(result.Lines[1], "0000: 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B");

  result = SnoopRead(Drives, 1, snoop);  // drive #5 selected by the program
  ASSERT_EQ(result.Lines.size(), 9u);
  EXPECT_EQ(result.Lines[1].substr(0, 8), "0000: 5B");
}

TEST_F(SnoopImageTest, RecordsThatCannotBeReadGiveAMessageAndNoLines) {
  Drives[0].ImagePath = MakeImage("a.raw", 2 * DiscSectorsPerTrack);
  ASSERT_EQ(OpenDriveImage(Drives[0]), 0);
  TDiskSnoop snoop;
  snoop.SnoopTrack = 2;  // past the end of a two-track image
  TSnoopResult result = SnoopRead(Drives, 0, snoop);
  EXPECT_TRUE(result.Lines.empty());
  EXPECT_NE(result.Error.find("I/O error"), std::string::npos) << result.Error;
  EXPECT_NE(result.Error.find(DiscErrorText(DiscErrorPastEnd)), std::string::npos);
  EXPECT_NE(result.Error.find("T= 2  S= 1"), std::string::npos);

  // A drive with no image open.
  result = SnoopRead(Drives, 2, TDiskSnoop{});
  EXPECT_TRUE(result.Lines.empty());
  EXPECT_NE(result.Error.find("drive #9"), std::string::npos) << result.Error;
}

TEST_F(SnoopImageTest, NoDriveSelectedShowsTheHeadingAndALine) {
  TDiskSnoop snoop;
  snoop.SnoopTrack = 4;
  snoop.SnoopSector = 7;
  for (int drive : {NoDriveSelected, -1, DiscDriveCount}) {
    const TSnoopResult result = SnoopRead(Drives, drive, snoop);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(result.Lines, (std::vector<std::string>{"T= 4  S= 7", "No drive selected"}));
  }
}

TEST_F(SnoopImageTest, OpenDrive4ReplacesTheOpenImage) {
  const std::string first = MakeImage("first.raw", 1, 0x11);
  const std::string second = MakeImage("second.raw", 1, 0x22);
  EXPECT_EQ(SnoopOpenDrive4(Drives[0], first), "");
  EXPECT_EQ(SnoopRead(Drives, 0, TDiskSnoop{}).Lines.at(1).substr(0, 8), "0000: 11");
  EXPECT_EQ(SnoopOpenDrive4(Drives[0], second), "");
  EXPECT_EQ(Drives[0].ImagePath, second);
  EXPECT_EQ(SnoopRead(Drives, 0, TDiskSnoop{}).Lines.at(1).substr(0, 8), "0000: 22");

  // A file that cannot be opened leaves drive #4 with no image and says why.
  const std::string missing = (Folder / "missing.raw").string();
  const std::string message = SnoopOpenDrive4(Drives[0], missing);
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_NE(message.find("I/O error"), std::string::npos) << message;
  EXPECT_FALSE(Drives[0].IsOpen());
  EXPECT_NE(SnoopRead(Drives, 0, TDiskSnoop{}).Error, "");
}

TEST_F(SnoopImageTest, AnImageRemovedWhileOpenStillReads) {
  Drives[0].ImagePath = MakeImage("gone.raw", 1, 0x33);
  ASSERT_EQ(OpenDriveImage(Drives[0]), 0);
  fs::remove(Drives[0].ImagePath);
  const TSnoopResult result = SnoopRead(Drives, 0, TDiskSnoop{});
  EXPECT_EQ(result.Error, "");
  ASSERT_EQ(result.Lines.size(), 9u);
  EXPECT_EQ(result.Lines[1].substr(0, 8), "0000: 33");
}

}  // namespace
