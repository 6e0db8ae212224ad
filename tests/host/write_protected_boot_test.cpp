// The UCSD p-System booted from a write-protected disc: the image of its
// system volume may only be read, and the system still comes up to its
// command line, reading every sector it needs and writing none.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/machine_fixture.h"

namespace {

constexpr int SectorsPerTrack = 26;
constexpr int RecordSize = 128;
constexpr int BlockSize = 512;

// A volume of UCSD Pascal I.5 as the BIOS sees it: logical sectors laid out
// from track 1 on with the interpreter's own 2:1 interleave and skew of 6.
class TPSystemVolume {
 public:
  explicit TPSystemVolume(std::vector<uint8_t> image) : image_(std::move(image)) {}

  std::vector<uint8_t> Block(int block) const {
    std::vector<uint8_t> bytes;
    for (int lsn = 4 * block; lsn < 4 * block + 4; ++lsn) {
      const int q = lsn / SectorsPerTrack, r = lsn % SectorsPerTrack;
      const int track = q + 1;
      const int sector = (2 * r + (r > 12 ? 1 : 0) + 6 * q) % SectorsPerTrack + 1;
      const size_t offset = size_t(track * SectorsPerTrack + sector - 1) * RecordSize;
      if (offset + RecordSize > image_.size()) return {};
      bytes.insert(bytes.end(), image_.begin() + long(offset), image_.begin() + long(offset + RecordSize));
    }
    return bytes;
  }

  // The whole blocks of the named file, from the directory in blocks 2-5.
  std::vector<uint8_t> File(const std::string& name) const {
    std::vector<uint8_t> directory;
    for (int b = 2; b <= 5; ++b) {
      const std::vector<uint8_t> block = Block(b);
      directory.insert(directory.end(), block.begin(), block.end());
    }
    if (directory.size() < 26) return {};
    auto word = [&](size_t at) { return int(directory[at]) | int(directory[at + 1]) << 8; };
    const int files = word(16);
    for (int e = 1; e <= files && size_t(e + 1) * 26 <= directory.size(); ++e) {
      const size_t at = size_t(e) * 26;
      const int length = directory[at + 6];
      if (length > 15) continue;
      const std::string entryName(directory.begin() + long(at + 7), directory.begin() + long(at + 7 + length));
      if (entryName != name) continue;
      std::vector<uint8_t> bytes;
      for (int b = word(at); b < word(at + 2); ++b) {
        const std::vector<uint8_t> block = Block(b);
        bytes.insert(bytes.end(), block.begin(), block.end());
      }
      return bytes;
    }
    return {};
  }

 private:
  std::vector<uint8_t> image_;
};

using WriteProtectedBootTest = MachineTest;

TEST_F(WriteProtectedBootTest, PSystemComesUpFromAReadOnlyImage) {
  const std::string original = PZ80_TESTDATA_DIR "/psystem/ucsd-i5-1.dsk";
  std::ifstream in(original, std::ios::binary);
  ASSERT_TRUE(in) << "no " << original;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 256256u);

  // A copy: the machine must not be given the shared image.
  TTempFile image("pascal8.dsk");
  image.Write(bytes);
  TTempFile interpreter("SYSTEM.MICRO");
  const std::vector<uint8_t> micro = TPSystemVolume(bytes).File("SYSTEM.MICRO");
  ASSERT_EQ(micro.size(), size_t{19 * BlockSize});
  interpreter.Write(micro);

  TReadOnlyFile readOnly(image.Path);
  ASSERT_FALSE(readOnly.Writable) << "the image could not be made read-only for this process";
  m.DiscDrives[0].ImagePath = image.Path;
  WriteCpmVectors(m);
  reset_Z80(m.State);
  // The interpreter is loaded at 0100h and entered at 0200h.
  ASSERT_EQ(LoadMachineCode(m, interpreter.Path, 0x0100, 0x0200), "");

  // The system waits for a command key: the screen is looked at then, and
  // the run ends with that key.
  std::string screen;
  platform.OnWaitMessage = [&] {
    if (!m.CRT.Waiting) return;
    for (int row = 1; row <= m.CRT.ScreenSizeY; ++row) screen += m.CRT.RowText(row) + "\n";
    StopZ80(m);
    m.CRT.KeyPressed('Q');
  };
  RunZ80(m);
  EXPECT_NE(screen.find("Welcome  PASCAL8"), std::string::npos) << screen;
  EXPECT_NE(screen.find("U.C.S.D.  Pascal  System  I.5"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Command: E(dit, R(un, F(ile"), std::string::npos) << screen;
  EXPECT_TRUE(m.DiscDrives[0].ReadOnly);
  for (const std::string& message : platform.Messages)
    EXPECT_EQ(message.find("WriteSector error"), std::string::npos) << message;
  EXPECT_NE(m.StopReason, TStopReason::TStateLimit) << "ran away";
}

}  // namespace
