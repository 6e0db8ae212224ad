// The pz80-disc program on copies of the p-System discs: what it prints,
// its exit statuses, and that a refused put leaves the image as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "disc/psystem_volume.h"
#include "tests/disc/disc_fixture.h"

namespace {

using disc_test::ReadBytes;
using disc_test::TResult;
using disc_test::TScratch;
using disc_test::WriteBytes;

class Pz80DiscTest : public ::testing::Test {
 protected:
  TResult Run(const std::string& arguments) { return disc_test::RunPz80Disc(scratch, runs_, arguments); }

  TScratch scratch;

 private:
  int runs_ = 0;
};

TEST_F(Pz80DiscTest, ListsPascal8) {
  const std::string image = scratch.CopyOf("ucsd-i5-1.dsk");
  const TResult r = Run("ls " + image);
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::istringstream lines(r.Out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 23u) << r.Out;  // volume, 21 files, totals
  EXPECT_EQ(rows[0], "PASCAL8: (interleaved layout)");
  EXPECT_EQ(rows[1], "SYSTEM.FILER       32   16384  Codefile  5-Oct-78");
  EXPECT_EQ(rows[19], "Z80.OPCODES         3    1080  Datafile  8-Jun-78");
  EXPECT_EQ(rows[22], "21 files, 421 blocks used, 63 unused, 63 in the largest area");
  EXPECT_EQ(ReadBytes(image), ReadBytes(disc_test::ImagesDir + "ucsd-i5-1.dsk")) << "ls writes nothing";
}

// SYS2: says it ends at block 496, two blocks past this disc's 494. The
// Filer counts to the volume's end: its Extended list of this disc ends
// "10/10 files<listed/in-dir>, 157 blocks used, 329 unused, 329 in largest
// area", and so do ls's counts; a second line gives those on the disc,
// which is all a put uses.
TEST_F(Pz80DiscTest, CountsFreeBlocksAsTheFilerDoes) {
  const std::string image = scratch.CopyOf("ucsd-i5-2.dsk");
  const TResult r = Run("ls " + image);
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::istringstream lines(r.Out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 13u) << r.Out;  // volume, 10 files, totals, the disc's
  EXPECT_EQ(rows[11], "10 files, 157 blocks used, 329 unused, 329 in the largest area");
  EXPECT_EQ(rows[12],
            "(the volume ends at block 496, past the disc's 494 blocks: on the disc 327 unused, 327 in the largest area)");
  EXPECT_NE(r.Err.find("ends at block 496, past the disc's 494 blocks"), std::string::npos) << r.Err;

  // A put never reaches the blocks the disc does not have.
  const std::string big = scratch.Path("big.bin");
  WriteBytes(big, std::vector<uint8_t>(328 * 512, 0x55));
  const TResult refused = Run("put " + image + " " + big + " BIG.BIN");
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("it needs 328 blocks, the largest free area has 327"), std::string::npos) << refused.Err;
  WriteBytes(big, std::vector<uint8_t>(327 * 512, 0x55));
  EXPECT_EQ(Run("put " + image + " " + big + " BIG.BIN").Status, 0);
  const TResult full = Run("ls " + image);
  EXPECT_NE(full.Out.find("11 files, 484 blocks used, 2 unused, 2 in the largest area\n"
                          "(the volume ends at block 496, past the disc's 494 blocks: on the disc 0 unused, 0 in the "
                          "largest area)\n"),
            std::string::npos)
      << full.Out;
}

TEST_F(Pz80DiscTest, PutAndGetThroughFiles) {
  const std::string image = scratch.Path("new.dsk");
  ASSERT_EQ(Run("new " + image + " work").Status, 0);
  EXPECT_EQ(ReadBytes(image).size(), 256256u);
  const std::string text = scratch.Path("hello.pas"), binary = scratch.Path("blob.bin");
  WriteBytes(text, {'B', 'E', 'G', 'I', 'N', '\r', '\n', ' ', ' ', 'X', ';', '\r', '\n', 'E', 'N', 'D', '.', '\n'});
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 1);
  WriteBytes(binary, bytes);

  ASSERT_EQ(Run("put " + image + " " + text + " HELLO.TEXT").Status, 0);
  const TResult put = Run("put " + image + " " + binary);
  ASSERT_EQ(put.Status, 0) << put.Err;
  const TResult list = Run("ls " + image);
  EXPECT_NE(list.Out.find("WORK: (interleaved layout)"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("HELLO.TEXT          4    2048  Textfile"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("BLOB.BIN           10    5000  Datafile"), std::string::npos) << list.Out;

  const TResult got = Run("get " + image + " hello.text");
  EXPECT_EQ(got.Status, 0);
  EXPECT_EQ(got.Out, "BEGIN\n  X;\nEND.\n");
  const std::string back = scratch.Path("back.bin");
  ASSERT_EQ(Run("get " + image + " BLOB.BIN " + back).Status, 0);
  EXPECT_EQ(ReadBytes(back), bytes);

  // A plain volume is found as such.
  const std::string plain = scratch.Path("plain.dsk");
  ASSERT_EQ(Run("--layout plain new " + plain + " IV").Status, 0);
  ASSERT_EQ(Run("put " + plain + " " + binary + " B.DATA").Status, 0);
  EXPECT_EQ(Run("ls " + plain).Out.substr(0, 23), "IV: (plain layout)\nB.DA");
  const std::string back2 = scratch.Path("back2.bin");
  ASSERT_EQ(Run("get " + plain + " B.DATA " + back2).Status, 0);
  EXPECT_EQ(ReadBytes(back2), bytes);
}

TEST_F(Pz80DiscTest, RefusedPutsLeaveTheImageAsItWas) {
  const std::string image = scratch.CopyOf("ucsd-i5-1.dsk");
  const std::string big = scratch.Path("big.bin");
  WriteBytes(big, std::vector<uint8_t>(64 * 512, 0x55));  // one block more than is free
  const std::vector<uint8_t> before = ReadBytes(image);

  TResult r = Run("put " + image + " " + big);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("no room on PASCAL8: for BIG.BIN: it needs 64 blocks, the largest free area has 63"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(ReadBytes(image), before);

  // Text that is not plain ASCII, a name too long, a missing file.
  const std::string binary = scratch.Path("b.text");
  WriteBytes(binary, {'A', 0, 'B'});
  r = Run("put " + image + " " + binary);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("not plain ASCII text"), std::string::npos) << r.Err;
  r = Run("put " + image + " " + binary + " ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("longer than 15 characters"), std::string::npos) << r.Err;
  r = Run("put " + image + " " + scratch.Dir + "/missing");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("No such file"), std::string::npos) << r.Err;

  // A read-only image is not written (as root, permissions do not stop it).
  if (geteuid() != 0) {
    const std::string small = scratch.Path("small.bin");
    WriteBytes(small, {1, 2, 3});
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    r = Run("put " + image + " " + small);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Permission denied"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(ReadBytes(image), before);
}

TEST_F(Pz80DiscTest, BadImagesAndArguments) {
  const std::string shortImage = scratch.Path("short.dsk"), zeros = scratch.Path("zeros.dsk");
  WriteBytes(shortImage, std::vector<uint8_t>(128 * 26, 0));
  WriteBytes(zeros, std::vector<uint8_t>(256256, 0));
  const std::string existing = scratch.CopyOf("ucsd-i5-2.dsk");
  struct TCase {
    std::string Arguments;
    int Status;
    std::string Says;
  };
  const TCase cases[] = {
      {"ls " + shortImage, 1, "3328 bytes, not an 8-inch IBM 3740 disc image (256256 bytes)"},
      {"ls " + zeros, 1, "not a p-System volume"},
      {"ls " + scratch.Dir + "/none.dsk", 1, "No such file or directory"},
      {"ls " + scratch.Dir, 1, "Is a directory"},
      {"--layout plain ls " + existing, 1, "no p-System volume in the plain layout"},
      {"get " + existing + " NOSUCH.TEXT", 1, "no file NOSUCH.TEXT on SYS2:"},
      {"new " + existing + " X", 1, "never replaces one"},
      {"new " + scratch.Dir + "/v.dsk TOOLONGNAME", 2, "longer than 7 characters"},
      {"ls", 2, "wrong number of arguments for ls"},
      {"copy " + existing, 2, "unknown command copy"},
      {"--layout iii ls " + existing, 2, "unknown layout"},
      {"", 2, "no COMMAND given"},
  };
  const std::vector<uint8_t> sys2 = ReadBytes(existing);
  for (const TCase& c : cases) {
    const TResult r = Run(c.Arguments);
    EXPECT_EQ(r.Status, c.Status) << c.Arguments << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.Arguments << ": " << r.Err;
    EXPECT_EQ(r.Err.rfind("pz80-disc: ", 0), 0u) << r.Err;
    EXPECT_EQ(r.Out, "") << c.Arguments;
  }
  EXPECT_EQ(ReadBytes(existing), sys2);
}

// The p-System itself reads what was put: started from PASCAL8: (its
// interpreter SYSTEM.MICRO loaded at 0100h and entered at 0200h), it reaches
// its command line and leaves the directory alone. A date with a year of 100
// or more would have marked the new file as temporary, and the start would
// have removed it.
// A volume whose directory names blocks past the disc's 494 (made for a
// larger disc): the listing warns about it, and a file whose blocks are not
// all on the disc is not handed out as zeros.
TEST_F(Pz80DiscTest, WhatLiesPastTheDiscIsNamedAndNotReadAsZeros) {
  psys::TVolume volume = psys::TVolume::Create("BIG", psys::TLayout::Interleaved, 0);
  psys::TImageChange change;
  std::vector<uint8_t> inside(700);
  for (size_t i = 0; i < inside.size(); ++i) inside[i] = uint8_t(i * 3 + 1);
  ASSERT_EQ(volume.Put("INSIDE", psys::kindData, inside, 0, change), "");
  ASSERT_EQ(volume.Put("OUTSIDE", psys::kindData, std::vector<uint8_t>(1500, 7), 0, change), "");
  std::vector<uint8_t> bytes = volume.Image();
  // The volume's end and the second file's blocks moved past the disc.
  uint8_t* directory = &bytes[psys::SectorOffset(psys::TLayout::Interleaved, 4 * psys::DirectoryFirstBlock)];
  auto putWord = [&](size_t at, uint16_t value) {
    directory[at] = uint8_t(value);
    directory[at + 1] = uint8_t(value >> 8);
  };
  putWord(14, 690);
  putWord(2 * psys::EntryBytes, 492);
  putWord(2 * psys::EntryBytes + 2, 495);
  const std::string image = scratch.Path("big.dsk");
  WriteBytes(image, bytes);

  TResult r = Run("ls " + image);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("OUTSIDE             3    1500"), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("warning: " + image + ": the volume BIG: ends at block 690, past the disc's 494 blocks"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("warning: " + image + ": OUTSIDE lies past the disc's 494 blocks (blocks 492-494)"),
            std::string::npos)
      << r.Err;

  const std::string out = scratch.Path("outside.bin");
  r = Run("get " + image + " OUTSIDE " + out);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "pz80-disc: " + image +
                       ": OUTSIDE lies past the disc's 494 blocks (blocks 492-494): its end is not on this disc\n");
  struct stat st {};
  EXPECT_NE(stat(out.c_str(), &st), 0) << "no file written";

  r = Run("get " + image + " INSIDE " + scratch.Path("inside.bin"));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadBytes(scratch.Dir + "/inside.bin"), inside);
  EXPECT_EQ(ReadBytes(image), bytes) << "nothing was written to the image";
}

TEST_F(Pz80DiscTest, ThePSystemStartsWithTheFileThatWasPut) {
  const std::string image = scratch.CopyOf("ucsd-i5-1.dsk");
  const std::string text = scratch.Path("hello.pas"), micro = scratch.Path("micro.bin");
  WriteBytes(text, {'B', 'E', 'G', 'I', 'N', '\n', 'E', 'N', 'D', '.', '\n'});
  ASSERT_EQ(Run("put " + image + " " + text + " HELLO.TEXT").Status, 0);
  ASSERT_EQ(Run("get " + image + " SYSTEM.MICRO " + micro).Status, 0);
  const std::vector<uint8_t> afterPut = ReadBytes(image);

  const std::string out = scratch.Path("boot.out"), err = scratch.Path("boot.err");
  const std::string command = std::string(PZ80_RUN_PATH) + " --load 0100 --pc 0200 --drive A=" + image +
                              " --terminal vt100 --screen --max-tstates 100000000 " + micro + " </dev/null >" +
                              out + " 2>" + err;
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 4) << "waits for a key at the command line";
  const std::vector<uint8_t> screen = ReadBytes(out);
  EXPECT_NE(std::string(screen.begin(), screen.end()).find("U.C.S.D.  Pascal  System  I.5"), std::string::npos);
  EXPECT_EQ(ReadBytes(image), afterPut) << "the start changed the directory";
}

TEST_F(Pz80DiscTest, HelpAndVersion) {
  const TResult help = Run("--help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("Usage: pz80-disc ", 0), 0u);
  std::istringstream lines(help.Out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << "wider than a terminal: " << line;
  const TResult version = Run("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, std::string("pz80-disc ") + PZ80_VERSION + "\n");
}

}  // namespace
