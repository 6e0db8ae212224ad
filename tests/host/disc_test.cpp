// SELDSK, READ and WRITE as a program uses them, checked against the bytes of
// real image files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/host/machine_fixture.h"
#include "text/text.h"

namespace {

constexpr int Tracks = 77;
constexpr int FullImageSize = Tracks * DiscSectorsPerTrack * DiscRecordSize;  // 256,256

// Record r of a test image: its number in the first two bytes, then a pattern
// that differs from record to record.
std::vector<uint8_t> RecordPattern(int r) {
  std::vector<uint8_t> bytes(DiscRecordSize);
  bytes[0] = uint8_t(r);
  bytes[1] = uint8_t(r >> 8);
  for (int i = 2; i < DiscRecordSize; ++i) bytes[i] = uint8_t(r * 7 + i * 3);
  return bytes;
}

std::vector<uint8_t> ImageBytes(int size) {
  std::vector<uint8_t> image(size);
  for (int offset = 0; offset < size; ++offset)
    image[offset] = RecordPattern(offset / DiscRecordSize)[offset % DiscRecordSize];
  return image;
}

int OpenFileCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

class DiscTest : public MachineTest {
 protected:
  DiscTest() : image("disc.img") {
    image.Write(ImageBytes(FullImageSize));
    m.DiscDrives[0].ImagePath = image.Path;
    m.OnDriveIndicator = [this](int drive) { indicators.push_back(drive); };
  }

  std::vector<uint8_t> Memory(uint16_t from, int count) const {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(m.Z80Memory[uint16_t(from + i)]);
    return bytes;
  }

  // SELDSK disk, SETTRK, SETSEC, SETDMA, then READ (or WRITE); returns the
  // registers after the transfer.
  TZ80State Transfer(uint8_t disk, int track, int sector, uint16_t dma, bool write) {
    TZ80Program p;
    p.LdBC(disk).Bios(8);
    p.LdBC(uint16_t(track)).Bios(9);
    p.LdBC(uint16_t(sector)).Bios(10);
    p.LdBC(dma).Bios(11);
    p.Bios(write ? 13 : 12);
    const uint16_t after = LoadEndingInWarmBoot(p);
    return RunTo(after);
  }

  TTempFile image;
  std::vector<int> indicators;
};

TEST_F(DiscTest, SelectDiskRegistersAndIndicator) {
  m.Output.ShowDebugOut = true;
  m.DiscDrives[1].ImagePath = image.Path + ".missing";
  TZ80Program p;
  p.LdA(0x66).LdBC(0x7700).Bios(8);  // drive A: there
  const uint16_t afterGood = p.Here();
  p.LdBC(0x7701).Bios(8);  // drive B: no such file
  const uint16_t afterBad = LoadEndingInWarmBoot(p);

  TZ80State good = RunTo(afterGood);
  EXPECT_EQ(good.HL, 0x0100);
  EXPECT_EQ(good.B, 0x01);
  EXPECT_EQ(good.A, 0x00);
  EXPECT_EQ(good.C, 0x00);
  EXPECT_EQ(m.CurrentDrive, 0);
  EXPECT_TRUE(m.DiscDrives[0].IsOpen());

  m.State.PC = afterGood;
  TZ80State bad = RunTo(afterBad);
  EXPECT_EQ(bad.HL, 0x0000);
  EXPECT_EQ(bad.B, 0x77) << "B is left as it was";
  EXPECT_EQ(bad.A, 0x01);
  EXPECT_EQ(bad.C, 0x01);
  EXPECT_EQ(m.CurrentDrive, NoDriveSelected);
  EXPECT_FALSE(m.DiscDrives[0].IsOpen()) << "the previous image was closed";

  EXPECT_EQ(indicators, (std::vector<int>{0, 1}));
  EXPECT_EQ(m.Output.DebugLines,
            (std::vector<std::string>{"CPM SELDISK 00", RunEndedLine, "CPM SELDISK 01", RunEndedLine}));
  EXPECT_TRUE(platform.Sleeps.empty()) << "the processor is not held while the indicator shows";
}

TEST_F(DiscTest, DiskAboveThreeIsRefusedAndTheDriveStaysSelected) {
  TZ80Program p;
  p.LdBC(0x0000).Bios(8);
  p.LdA(0x5A).LdDE(0x1234).LdBC(0x0004).Bios(8);
  const uint16_t afterRefused = p.Here();
  p.LdBC(1).Bios(9).LdBC(1).Bios(10).LdBC(0x8000).Bios(11).Bios(12);
  const uint16_t afterRead = LoadEndingInWarmBoot(p);
  TZ80State refused = RunTo(afterRefused);
  EXPECT_EQ(refused.A, 1);
  EXPECT_EQ(refused.C, 1);
  EXPECT_EQ(refused.HL, 0x0000);
  EXPECT_EQ(m.Output.DebugLines,
            std::vector<std::string>{"CPM SELDSK error. Disk =E: A=5A BC=0004 DE =1234"});
  EXPECT_EQ(m.CurrentDrive, 0);
  EXPECT_EQ(indicators, std::vector<int>{0}) << "no indicator for a disk that does not exist";

  m.State.PC = afterRefused;
  TZ80State read = RunTo(afterRead);
  EXPECT_EQ(read.A, 0);
  EXPECT_EQ(Memory(0x8000, DiscRecordSize), RecordPattern(26));
}

struct TOffsetCase {
  int Track, Sector;
  int Record;
  int Offset;
};

TEST_F(DiscTest, ReadTakesTheRecordAtTrackTimes26PlusSectorMinus1) {
  m.Output.ShowDebugOut = true;
  const TOffsetCase cases[] = {
      {0, 1, 0, 0}, {0, 26, 25, 3200}, {1, 1, 26, 3328}, {2, 0, 51, 6528}, {76, 26, 2001, 256128},
  };
  for (const TOffsetCase& c : cases) {
    SCOPED_TRACE("T=" + std::to_string(c.Track) + " S=" + std::to_string(c.Sector));
    ASSERT_EQ(c.Offset, c.Record * DiscRecordSize);
    m.Output.DebugLines.clear();
    TZ80State at = Transfer(0, c.Track, c.Sector, 0x8000, false);
    EXPECT_EQ(at.A, 0);
    EXPECT_EQ(at.C, 0);
    EXPECT_EQ(Memory(0x8000, DiscRecordSize), RecordPattern(c.Record));
    ASSERT_GE(m.Output.DebugLines.size(), 2u);
    EXPECT_EQ(m.Output.DebugLines.back(), RunEndedLine);
    EXPECT_EQ(m.Output.DebugLines[m.Output.DebugLines.size() - 2], "CPM ReadSector " + std::to_string(c.Record));
  }
}

struct TReadErrorCase {
  int Track, Sector;
  int Error;
};

// Records outside the image fail with a line on the debug page (whatever the
// box says) and 128 zero bytes at the DMA address.
TEST_F(DiscTest, ReadOutsideTheImageFails) {
  const TReadErrorCase cases[] = {{77, 1, DiscErrorPastEnd}, {0, 0, EINVAL}, {255, 26, DiscErrorPastEnd}};
  for (const TReadErrorCase& c : cases) {
    SCOPED_TRACE("T=" + std::to_string(c.Track) + " S=" + std::to_string(c.Sector));
    m.Output.DebugLines.clear();
    std::fill(m.Z80Memory.begin() + 0x8000, m.Z80Memory.begin() + 0x8080, 0xEE);
    TZ80State at = Transfer(0, c.Track, c.Sector, 0x8000, false);
    EXPECT_EQ(at.A, 1);
    EXPECT_EQ(at.C, 1);
    EXPECT_EQ(Memory(0x8000, DiscRecordSize), std::vector<uint8_t>(DiscRecordSize, 0));
    EXPECT_EQ(m.Output.DebugLines,
              std::vector<std::string>{"CPM ReadSector error. Drive A:   T=" + std::to_string(c.Track) +
                                       " S=" + std::to_string(c.Sector) + " Error = " + std::to_string(c.Error)});
  }
  EXPECT_EQ(image.Read().size(), size_t(FullImageSize)) << "reading never changes the image";
}

TEST_F(DiscTest, WriteGoesToTheImageAtOnce) {
  m.Output.ShowDebugOut = true;
  std::vector<uint8_t> sector(DiscRecordSize);
  for (int i = 0; i < DiscRecordSize; ++i) sector[i] = uint8_t(i < 32 ? i : 'A' + i % 26);
  std::copy(sector.begin(), sector.end(), m.Z80Memory.begin() + 0x9000);

  TZ80State at = Transfer(0, 1, 1, 0x9000, true);
  EXPECT_EQ(at.A, 0);
  std::vector<uint8_t> after = image.Read();
  ASSERT_EQ(after.size(), size_t(FullImageSize));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 3328, after.begin() + 3328 + DiscRecordSize), sector);
  // Everything else is untouched.
  std::vector<uint8_t> expected = ImageBytes(FullImageSize);
  std::copy(sector.begin(), sector.end(), expected.begin() + 3328);
  EXPECT_TRUE(after == expected);

  std::string dump(32, '.');
  for (int i = 32; i < DiscRecordSize; ++i) dump += char('A' + i % 26);
  ASSERT_GE(m.Output.DebugLines.size(), 3u);
  EXPECT_EQ(m.Output.DebugLines[m.Output.DebugLines.size() - 3], dump);
  EXPECT_EQ(m.Output.DebugLines[m.Output.DebugLines.size() - 2], "CPM WriteSector 26");
  EXPECT_EQ(m.Output.DebugLines.back(), RunEndedLine);
}

TEST_F(DiscTest, WriteBeyondTheEndExtendsTheImageByWholeRecords) {
  std::fill(m.Z80Memory.begin() + 0x9000, m.Z80Memory.begin() + 0x9080, 0x5A);
  TZ80State at = Transfer(0, 77, 1, 0x9000, true);
  EXPECT_EQ(at.A, 0);
  std::vector<uint8_t> after = image.Read();
  ASSERT_EQ(after.size(), size_t(FullImageSize + DiscRecordSize));
  EXPECT_EQ(std::vector<uint8_t>(after.end() - DiscRecordSize, after.end()), std::vector<uint8_t>(DiscRecordSize, 0x5A));

  // And it reads back.
  TZ80State read = Transfer(0, 77, 1, 0xA000, false);
  EXPECT_EQ(read.A, 0);
  EXPECT_EQ(Memory(0xA000, DiscRecordSize), std::vector<uint8_t>(DiscRecordSize, 0x5A));
}

TEST_F(DiscTest, WriteBeforeTheImageFailsWithAMessage) {
  TZ80State at = Transfer(0, 0, 0, 0x9000, true);
  EXPECT_EQ(at.A, 1);
  EXPECT_EQ(at.C, 1);
  ASSERT_FALSE(platform.Messages.empty());
  EXPECT_EQ(platform.Messages.front(),
            "CPM WriteSector error of T=0 S=0: drive A: the sector lies before the image (sectors count from 1)");
  EXPECT_TRUE(image.Read() == ImageBytes(FullImageSize));
}

// The 128 bytes wrap from FFFFh to 0000h in both directions.
TEST_F(DiscTest, DmaAtFFF0WrapsToTheBottomOfMemory) {
  TZ80State at = Transfer(0, 2, 3, 0xFFF0, false);
  EXPECT_EQ(at.A, 0);
  const std::vector<uint8_t> record = RecordPattern(2 * 26 + 2);
  EXPECT_EQ(Memory(0xFFF0, 16), std::vector<uint8_t>(record.begin(), record.begin() + 16));
  EXPECT_EQ(Memory(0x0000, 112), std::vector<uint8_t>(record.begin() + 16, record.end()));

  // Writing from FFF0h takes the same wrapped bytes (the page-zero jumps the
  // next program load wrote among them).
  at = Transfer(0, 3, 3, 0xFFF0, true);
  EXPECT_EQ(at.A, 0);
  std::vector<uint8_t> wrapped = Memory(0xFFF0, 16);
  for (uint8_t b : Memory(0x0000, 112)) wrapped.push_back(b);
  std::vector<uint8_t> after = image.Read();
  const int offset = (3 * 26 + 2) * DiscRecordSize;
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + offset, after.begin() + offset + DiscRecordSize), wrapped);
  EXPECT_EQ(wrapped[0x10], 0xC3) << "JP FF03h at 0000h came from memory";
}

TEST_F(DiscTest, NoDriveSelectedMeansZeroesAndFailure) {
  m.Output.ShowDebugOut = true;
  m.DiscDrives[2].ImagePath = "";
  std::fill(m.Z80Memory.begin() + 0x8000, m.Z80Memory.begin() + 0x8080, 0xEE);
  TZ80State read = Transfer(2, 1, 1, 0x8000, false);
  EXPECT_EQ(m.CurrentDrive, NoDriveSelected);
  EXPECT_EQ(read.A, 1);
  EXPECT_EQ(Memory(0x8000, DiscRecordSize), std::vector<uint8_t>(DiscRecordSize, 0));
  TZ80State write = Transfer(2, 1, 1, 0x8000, true);
  EXPECT_EQ(write.A, 1);
  EXPECT_TRUE(platform.Messages.empty()) << "no box: the runs ended without a word to say";
  for (const std::string& line : m.Output.DebugLines)
    EXPECT_EQ(line.rfind("CPM ReadSector", 0), std::string::npos) << line;
}

// An image that cannot be opened for reading and writing cannot be selected.
TEST_F(DiscTest, ImagesThatCannotBeOpened) {
  TTempFile folder("folder");
  ASSERT_EQ(mkdir(folder.Path.c_str(), 0755), 0);
  struct {
    const char* Name;
    std::string Path;
  } const cases[] = {
      {"missing file", image.Path + ".nothere"},
      {"empty path", ""},
      {"wildcard name", ::testing::TempDir() + "*.raw"},
      {"folder", folder.Path},
      {"NOT SELECTED", "NOT SELECTED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    m.DiscDrives[3].ImagePath = c.Path;
    TZ80State at = Transfer(3, 0, 1, 0x8000, false);
    EXPECT_EQ(m.CurrentDrive, NoDriveSelected);
    EXPECT_EQ(at.A, 1) << "the READ after the failed selection";
  }
  rmdir(folder.Path.c_str());
}

// An image the user may only read is a write-protected disc: it is selected,
// its sectors read, every write fails with the BIOS's error and leaves the
// image as it was, and the status line says why.
TEST_F(DiscTest, ReadOnlyImageIsAttachedWriteProtected) {
  TReadOnlyFile readOnly(image.Path);
  ASSERT_FALSE(readOnly.Writable) << "the image could not be made read-only for this process";
  struct TStatusLog : TOutputListener {
    std::vector<std::string> Lines;
    void StatusChanged(const std::string& text) override { Lines.push_back(text); }
  } statuses;
  m.Output.Listener = &statuses;
  TZ80State read = Transfer(0, 1, 1, 0x8000, false);
  EXPECT_EQ(read.A, 0);
  EXPECT_EQ(m.CurrentDrive, 0);
  EXPECT_TRUE(m.DiscDrives[0].ReadOnly);
  EXPECT_EQ(Memory(0x8000, DiscRecordSize), RecordPattern(DiscSectorsPerTrack));
  // Said when the drive is selected (the end of the run says its own after).
  ASSERT_GE(statuses.Lines.size(), 2u);
  EXPECT_EQ(statuses.Lines[0], "Status: Running");
  EXPECT_EQ(statuses.Lines[1], "Status: drive A: is write-protected, its image is read-only");
  m.Output.Listener = nullptr;

  for (int i = 0; i < DiscRecordSize; ++i) m.Z80Memory[0x9000 + i] = 0xEE;
  platform.Messages.clear();
  TZ80State write = Transfer(0, 2, 3, 0x9000, true);
  EXPECT_EQ(write.A, 1);
  ASSERT_FALSE(platform.Messages.empty());
  EXPECT_EQ(platform.Messages[0], "CPM WriteSector error of T=2 S=3: drive A: is write-protected");
  EXPECT_EQ(DiscErrorText(DiscErrorWriteProtected), "the drive is write-protected: its image is read-only");
  EXPECT_EQ(image.Read(), ImageBytes(FullImageSize)) << "the image is unchanged";

  // Reads go on after the refused write; a writable image on another drive
  // is no longer write-protected.
  EXPECT_EQ(Transfer(0, 0, 1, 0x8000, false).A, 0);
  EXPECT_EQ(Memory(0x8000, DiscRecordSize), RecordPattern(0));
  TTempFile other("other.img");
  other.Write(ImageBytes(FullImageSize));
  m.DiscDrives[1].ImagePath = other.Path;
  if (!readOnly.AsNobody) {
    EXPECT_EQ(Transfer(1, 0, 1, 0x9000, true).A, 0);
    EXPECT_FALSE(m.DiscDrives[1].ReadOnly);
  }
}

// A program that writes a protected disc sector after sector: the first
// failure of the run is a box, the same failure again goes to the Debug page
// and the status line with a count; the next run starts afresh, and another
// reason on the same run is a box of its own.
TEST_F(DiscTest, RepeatedWriteErrorsOfARunSpeakOnce) {
  TReadOnlyFile readOnly(image.Path);
  ASSERT_FALSE(readOnly.Writable) << "the image could not be made read-only for this process";
  TZ80Program p;
  p.LdC(0).Bios(8).LdBC(0x9000).Bios(11);  // SELDSK A:, SETDMA 9000h
  for (int sector = 1; sector <= 4; ++sector) p.LdBC(2).Bios(9).LdBC(uint16_t(sector)).Bios(10).Bios(13);
  // B: (writable), track 0 sector 0: another drive and reason
  p.LdBC(1).Bios(8).LdBC(0x9000).Bios(11).LdBC(0).Bios(9).LdBC(0).Bios(10).Bios(13);
  p.WarmBoot();
  TTempFile other("other.img");
  other.Write(ImageBytes(FullImageSize));
  m.DiscDrives[1].ImagePath = other.Path;
  auto writeErrors = [&] {
    std::vector<std::string> boxes;
    for (const std::string& text : platform.Messages)
      if (text.rfind("CPM WriteSector", 0) == 0) boxes.push_back(text);
    return boxes;
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    platform.Messages.clear();
    m.Output.DebugLines.clear();
    std::string lastStatus;
    struct TStatusLog : TOutputListener {
      std::string* Last;
      void StatusChanged(const std::string& text) override {
        if (text.find("WriteSector") != std::string::npos) *Last = text;
      }
    } statuses;
    statuses.Last = &lastStatus;
    m.Output.Listener = &statuses;
    Load(p);
    RunToEnd();
    m.Output.Listener = nullptr;
    EXPECT_EQ(writeErrors(), (std::vector<std::string>{
                                 "CPM WriteSector error of T=2 S=1: drive A: is write-protected",
                                 "CPM WriteSector error of T=0 S=0: drive B: the sector lies before the image "
                                 "(sectors count from 1)"}));
    EXPECT_EQ(lastStatus, "Status: CPM WriteSector error of T=2 S=4: drive A: is write-protected (4 times in this run)");
    std::vector<std::string> logged;
    for (const std::string& line : m.Output.DebugLines)
      if (line.rfind("CPM WriteSector error", 0) == 0) logged.push_back(line);
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[2], "CPM WriteSector error of T=2 S=3: drive A: is write-protected");
  }
}

TEST_F(DiscTest, ShortImageReadsOnlyItsWholeRecords) {
  image.Write(ImageBytes(200));  // one whole record and 72 bytes of the next
  TZ80State first = Transfer(0, 0, 1, 0x8000, false);
  EXPECT_EQ(first.A, 0);
  EXPECT_EQ(Memory(0x8000, DiscRecordSize), RecordPattern(0));
  TZ80State second = Transfer(0, 0, 2, 0x8000, false);
  EXPECT_EQ(second.A, 1);
  EXPECT_EQ(m.Output.DebugLines.back(), "CPM ReadSector error. Drive A:   T=0 S=2 Error = 100");
}

// Selecting the current drive again reopens its image, so a newly attached
// image takes effect at the next SELDSK.
TEST_F(DiscTest, ReselectingReopensTheImage) {
  TTempFile other("other.img");
  std::vector<uint8_t> otherBytes(FullImageSize, 0x11);
  other.Write(otherBytes);
  Transfer(0, 0, 1, 0x8000, false);
  EXPECT_EQ(Memory(0x8000, DiscRecordSize), RecordPattern(0));
  m.DiscDrives[0].ImagePath = other.Path;
  Transfer(0, 0, 1, 0x8000, false);
  EXPECT_EQ(Memory(0x8000, DiscRecordSize), std::vector<uint8_t>(DiscRecordSize, 0x11));
}

TEST(DiscDrives, ImagesAreClosedWithTheMachine) {
  TTempFile image("closed.img");
  image.Write(std::vector<uint8_t>(FullImageSize, 0));
  const int before = OpenFileCount();
  {
    TFakePlatform platform;
    auto m = std::make_unique<TMachine>(platform);
    m->DiscDrives[0].ImagePath = image.Path;
    m->DiscDrives[1].ImagePath = image.Path;
    ASSERT_EQ(OpenDriveImage(m->DiscDrives[0]), 0);
    ASSERT_EQ(OpenDriveImage(m->DiscDrives[1]), 0);
    EXPECT_EQ(OpenFileCount(), before + 2);
  }
  EXPECT_EQ(OpenFileCount(), before);
}

// An image whose size is not a whole disc's is attached all the same, but
// said at once, naming its size; a whole one, a missing file and a folder
// say nothing here (the first is right, the others are told otherwise).
TEST(DiscDrives, AnImageOfTheWrongSizeIsNamedWithItsSize) {
  struct TCase {
    int64_t Size;  // -1: no file
    std::string Said;
  };
  const std::string end = " of an 8-inch disc image: reads past its end fail";
  const TCase cases[] = {
      {0, " is 0 bytes, not the 256,256" + end},
      {1000, " is 1,000 bytes, not the 256,256" + end},
      {FullImageSize - 1, " is 256,255 bytes, not the 256,256" + end},
      {FullImageSize + 128, " is 256,384 bytes, not the 256,256" + end},
      {1'048'576, " is 1,048,576 bytes, not the 256,256" + end},
      {FullImageSize, ""},
      {-1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    TTempFile image("sized.dsk");
    if (c.Size >= 0) image.Write(std::vector<uint8_t>(size_t(c.Size), 0xE5));
    const std::string note = ImageSizeNote(2, image.Path);
    EXPECT_EQ(note, c.Said.empty() ? "" : "drive C: " + image.Path + c.Said);
    TOutputPages output;
    ShowImageSizeNote(output, 2, image.Path);
    EXPECT_EQ(output.Status, c.Said.empty() ? "Status" : "Status: " + note);
    EXPECT_EQ(output.DebugLines, c.Said.empty() ? std::vector<std::string>{} : std::vector<std::string>{note});
  }
  EXPECT_EQ(ImageSizeNote(0, ::testing::TempDir()), "") << "a folder";
  EXPECT_EQ(DiscImageBytes, FullImageSize);
}

TEST(DiscDrives, ErrorTexts) {
  EXPECT_EQ(DiscErrorText(0), "");
  EXPECT_EQ(DiscErrorText(DiscErrorPastEnd), "record lies beyond the end of the image");
  EXPECT_EQ(DiscErrorText(ENOENT), "No such file or directory");
  TDiscDrive closed;
  uint8_t buffer[DiscRecordSize];
  EXPECT_EQ(ReadDriveRecord(closed, 0, buffer), EBADF);
  EXPECT_EQ(WriteDriveRecord(closed, 0, buffer), EBADF);
  EXPECT_EQ(DiscErrorText(EBADF), "no image file is open");
}

}  // namespace
