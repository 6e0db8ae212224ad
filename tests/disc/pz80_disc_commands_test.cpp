// pz80-disc's commands that change or check a volume: rm, mv, cp, krunch,
// get --all, put of several files and check, on copies of the p-System
// discs. Each refused change leaves the image byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "disc/psystem_volume.h"
#include "tests/disc/disc_fixture.h"

namespace {

using disc_test::ReadBytes;
using disc_test::TResult;
using disc_test::TScratch;
using disc_test::WriteBytes;

class Pz80DiscCommandsTest : public ::testing::Test {
 protected:
  TResult Run(const std::string& arguments) { return disc_test::RunPz80Disc(scratch, runs_, arguments); }
  psys::TVolume Open(const std::string& image) {
    std::string error;
    std::optional<psys::TVolume> v = psys::TVolume::Open(ReadBytes(image), std::nullopt, error);
    EXPECT_TRUE(v.has_value()) << error;
    return v ? std::move(*v) : psys::TVolume::Create("X", psys::TLayout::Interleaved, 0);
  }
  // Where directory entry i (0 the volume) begins in an interleaved image.
  static size_t EntryOffset(size_t i) {
    const size_t byte = i * psys::EntryBytes;
    return psys::SectorOffset(psys::TLayout::Interleaved, 8 + byte / psys::SectorBytes) + byte % psys::SectorBytes;
  }

  TScratch scratch;

 private:
  int runs_ = 0;
};

TEST_F(Pz80DiscCommandsTest, RemoveRenameAndTheirRefusals) {
  const std::string image = scratch.CopyOf("ucsd-i5-2.dsk");
  TResult r = Run("rm " + image + " CALC.CODE yaloe.code");
  ASSERT_EQ(r.Status, 0) << r.Err;
  psys::TVolume v = Open(image);
  EXPECT_EQ(v.Files().size(), 8u);
  EXPECT_EQ(v.Find("CALC.CODE"), nullptr);
  EXPECT_EQ(v.Find("YALOE.CODE"), nullptr);
  EXPECT_EQ(v.FreeBlocks(), 329 + 8 + 14);

  r = Run("mv " + image + " SINE.TEXT sinus.text");
  ASSERT_EQ(r.Status, 0) << r.Err;
  v = Open(image);
  ASSERT_NE(v.Find("SINUS.TEXT"), nullptr);
  EXPECT_EQ(v.Find("SINUS.TEXT")->Name, "SINUS.TEXT");
  EXPECT_EQ(v.Find("SINE.TEXT"), nullptr);

  const std::vector<uint8_t> before = ReadBytes(image);
  struct TCase {
    std::string Arguments, Message;
    int Status;
  };
  const TCase cases[] = {
      {"rm " + image + " NOPE.CODE", "no file NOPE.CODE on SYS2:", 1},
      // One missing name: none of the others is removed either.
      {"rm " + image + " SINE.CODE NOPE.CODE", "no file NOPE.CODE on SYS2: (no file was removed)", 1},
      {"mv " + image + " NOPE.TEXT X.TEXT", "no file NOPE.TEXT on SYS2:", 1},
      {"mv " + image + " SINUS.TEXT ABCDEFGHIJKLMNOPQ.TEXT", "is longer than 15 characters", 1},
      {"mv " + image + " SINUS.TEXT CALC.TEXT", "SYS2: already holds a file CALC.TEXT (remove it first)", 1},
      {"mv " + image + " SINUS.TEXT", "wrong number of arguments for mv", 2},
  };
  for (const TCase& c : cases) {
    r = Run(c.Arguments);
    EXPECT_EQ(r.Status, c.Status) << c.Arguments;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Arguments << "\n" << r.Err;
    EXPECT_EQ(ReadBytes(image), before) << c.Arguments;
  }
}

TEST_F(Pz80DiscCommandsTest, CopyBetweenImagesKeepsBytesKindAndDate) {
  const std::string from = scratch.CopyOf("ucsd-i5-2.dsk"), to = scratch.CopyOf("ucsd-i5-1.dsk");
  TResult r = Run("cp " + from + " SINE.TEXT " + to + " WAVE.TEXT");
  ASSERT_EQ(r.Status, 0) << r.Err;
  psys::TVolume source = Open(from), target = Open(to);
  const psys::TEntry* a = source.Find("SINE.TEXT");
  const psys::TEntry* b = target.Find("WAVE.TEXT");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(source.ReadFile(*a), target.ReadFile(*b));
  EXPECT_EQ(a->Kind, b->Kind);
  EXPECT_EQ(a->Date, b->Date);

  // CALC.TEXT (22 blocks) and then L2.CODE (50) do not both fit in the 63
  // free blocks of PASCAL8: the second is refused, the image unchanged.
  r = Run("cp " + from + " CALC.TEXT " + to);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<uint8_t> before = ReadBytes(to);
  r = Run("cp " + from + " L2.CODE " + to);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("no room on PASCAL8: for L2.CODE: it needs 50 blocks"), std::string::npos) << r.Err;
  r = Run("cp " + from + " NOPE " + to);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("no file NOPE on SYS2:"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadBytes(to), before);
}

TEST_F(Pz80DiscCommandsTest, KrunchClosesTheGapsAndKeepsEveryFile) {
  const std::string image = scratch.CopyOf("ucsd-i5-2.dsk");
  const psys::TVolume original = Open(image);
  ASSERT_EQ(Run("rm " + image + " YALOE.CODE CALC.TEXT").Status, 0);
  const psys::TVolume gappy = Open(image);
  EXPECT_LT(gappy.LargestFree(), gappy.FreeBlocks());

  TResult r = Run("krunch " + image);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const psys::TVolume packed = Open(image);
  EXPECT_EQ(packed.FreeBlocks(), gappy.FreeBlocks());
  EXPECT_EQ(packed.LargestFree(), packed.FreeBlocks()) << "one free area";
  ASSERT_EQ(packed.Files().size(), original.Files().size() - 2);
  uint16_t at = packed.Header().DirectoryEnd;
  for (const psys::TEntry& e : packed.Files()) {
    EXPECT_EQ(e.FirstBlock, at) << e.Name;
    at = e.NextBlock;
    const psys::TEntry* old = original.Find(e.Name);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(packed.ReadFile(e), original.ReadFile(*old)) << e.Name << " moved with its bytes";
  }
  // Nothing to move: nothing written.
  const std::vector<uint8_t> before = ReadBytes(image);
  EXPECT_EQ(Run("krunch " + image).Status, 0);
  EXPECT_EQ(ReadBytes(image), before);
}

TEST_F(Pz80DiscCommandsTest, GetAllAndPutSeveral) {
  const std::string image = scratch.CopyOf("ucsd-i5-2.dsk");
  const std::string folder = scratch.Dir + "/all";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  TResult r = Run("get --all " + image + " " + folder);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const psys::TVolume v = Open(image);
  for (const psys::TEntry& e : v.Files()) scratch.Path("all/" + e.Name);
  scratch.Path("all");  // removed last (rmdir of the folder follows the files)
  const std::vector<uint8_t> sine = ReadBytes(folder + "/SINE.TEXT");
  EXPECT_EQ(std::string(sine.begin(), sine.begin() + 22), "PROGRAM sine (output);");
  EXPECT_EQ(ReadBytes(folder + "/SINE.CODE"), v.ReadFile(*v.Find("SINE.CODE")));

  const std::string target = scratch.CopyOf("ucsd-i5-1.dsk");
  const std::string a = scratch.Path("a.text"), b = scratch.Path("b.bin");
  WriteBytes(a, {'X', ':', '=', '1', ';', '\n'});
  WriteBytes(b, {1, 2, 3});
  r = Run("put --each " + target + " " + a + " " + b);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const psys::TVolume t = Open(target);
  ASSERT_NE(t.Find("A.TEXT"), nullptr);
  ASSERT_NE(t.Find("B.BIN"), nullptr);
  EXPECT_EQ(t.Find("A.TEXT")->FileKind(), psys::kindText);
  EXPECT_EQ(t.ReadFile(*t.Find("B.BIN")), (std::vector<uint8_t>{1, 2, 3}));

  // Several files that do not all fit: none is written.
  const std::string big = scratch.Path("big.bin"), c = scratch.Path("c.bin");
  WriteBytes(big, std::vector<uint8_t>(60 * 512, 7));
  WriteBytes(c, {4});
  const std::vector<uint8_t> before = ReadBytes(target);
  r = Run("put " + target + " " + c + " " + big + " " + b);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("no room on PASCAL8: for BIG.BIN"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("(no file was written)"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadBytes(target), before);
}

TEST_F(Pz80DiscCommandsTest, CheckReportsDamageAndChangesNothing) {
  const std::string good = scratch.CopyOf("ucsd-i5-1.dsk");
  TResult r = Run("check " + good);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("no faults found in its 21 files"), std::string::npos) << r.Out;

  // Entry 3 starts inside entry 2; entry 5's name is 20 characters long;
  // the copy of the directory (blocks 6-9) then differs.
  std::vector<uint8_t> bytes = ReadBytes(good);
  const size_t e2 = EntryOffset(2), e3 = EntryOffset(3), e5 = EntryOffset(5);
  bytes[e3] = uint8_t(bytes[e2] + 1);
  bytes[e3 + 1] = bytes[e2 + 1];
  bytes[e5 + 6] = 20;
  const std::string damaged = scratch.Path("damaged.dsk");
  WriteBytes(damaged, bytes);
  r = Run("check " + damaged);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("entry 3 (SYSTEM.LINKER): starts at block"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("entry 5: the file name is not valid"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("the copy of the directory in blocks 6-9 differs"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadBytes(damaged), bytes) << "check writes nothing";

  // The other commands refuse the damaged volume and leave it alone.
  for (const std::string& command : {"rm " + damaged + " SYSTEM.FILER", "krunch " + damaged,
                                    "mv " + damaged + " SYSTEM.FILER F"}) {
    r = Run(command);
    EXPECT_EQ(r.Status, 1) << command;
    EXPECT_NE(r.Err.find("not a p-System volume"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadBytes(damaged), bytes) << command;
  }
}

}  // namespace
