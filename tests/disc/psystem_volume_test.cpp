// p-System volumes: the sector layouts, the directory of the two I.5 discs,
// reading files, putting files (room, replacement, the directory copy) and
// new volumes.
#include "disc/psystem_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "disc/psystem_text.h"
#include "tests/disc/disc_fixture.h"

namespace {

using namespace psys;
using disc_test::ImagesDir;
using disc_test::ReadBytes;

TVolume OpenImage(const std::string& name, std::optional<TLayout> layout = std::nullopt) {
  std::string error;
  std::optional<TVolume> volume = TVolume::Open(ReadBytes(ImagesDir + name), layout, error);
  EXPECT_TRUE(volume) << error;
  if (!volume) throw std::runtime_error(error);
  return std::move(*volume);
}

// The volume as read back from its image bytes alone.
TVolume Reopen(const TVolume& volume) {
  std::string error;
  std::optional<TVolume> again = TVolume::Open(volume.Image(), std::nullopt, error);
  EXPECT_TRUE(again) << error;
  if (!again) throw std::runtime_error(error);
  EXPECT_EQ(again->Layout(), volume.Layout());
  return std::move(*again);
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + i / 251);
  return bytes;
}

TEST(LayoutTest, SectorOffsets) {
  struct TCase {
    TLayout Layout;
    size_t Lsn;
    size_t Track, Sector;  // sector from 1
  };
  const TCase cases[] = {
      {TLayout::Interleaved, 0, 1, 1},   {TLayout::Interleaved, 1, 1, 3},  {TLayout::Interleaved, 12, 1, 25},
      {TLayout::Interleaved, 13, 1, 2},  {TLayout::Interleaved, 25, 1, 26}, {TLayout::Interleaved, 26, 2, 7},
      {TLayout::Interleaved, 1975, 76, 8},
      {TLayout::Plain, 0, 1, 1},         {TLayout::Plain, 27, 2, 2},        {TLayout::Plain, 1975, 76, 26},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SectorOffset(c.Layout, c.Lsn), (c.Track * 26 + c.Sector - 1) * 128)
        << LayoutName(c.Layout) << " " << c.Lsn;
  }
  // Each layout uses every sector of tracks 1-76 once, and never track 0.
  for (TLayout layout : {TLayout::Interleaved, TLayout::Plain}) {
    std::set<size_t> offsets;
    for (size_t lsn = 0; lsn < size_t(ImageBlocks) * 4; ++lsn) {
      const size_t offset = SectorOffset(layout, lsn);
      EXPECT_GE(offset, 26u * 128);
      EXPECT_LE(offset + 128, ImageBytes);
      offsets.insert(offset);
    }
    EXPECT_EQ(offsets.size(), 76u * 26) << LayoutName(layout);
  }
}

TEST(VolumeTest, ListsTheTwentyOneFilesOfPascal8) {
  const TVolume v = OpenImage("ucsd-i5-1.dsk");
  EXPECT_EQ(v.Layout(), TLayout::Interleaved);
  EXPECT_EQ(v.Header().Name, "PASCAL8");
  ASSERT_EQ(v.Files().size(), 21u);
  EXPECT_EQ(v.Files().front().Name, "SYSTEM.FILER");
  EXPECT_EQ(v.Files().back().Name, "SYSTEM.MICRO");
  const TEntry* micro = v.Find("system.micro");
  ASSERT_NE(micro, nullptr);
  EXPECT_EQ(micro->Blocks(), 19);
  const TEntry* opcodes = v.Find("Z80.OPCODES");
  ASSERT_NE(opcodes, nullptr);
  EXPECT_EQ(opcodes->Bytes(), 2u * 512 + 56);
  EXPECT_EQ(KindName(opcodes->FileKind()), "Datafile");
  EXPECT_EQ(KindName(v.Find("GOTOXY.TEXT")->FileKind()), "Textfile");
  EXPECT_EQ(DateText(v.Find("SYSTEM.FILER")->Date), "5-Oct-78");
  EXPECT_EQ(v.Find("NO.SUCH.FILE"), nullptr);
  EXPECT_EQ(v.FreeBlocks(), 63);
  EXPECT_EQ(v.LargestFree(), 63);

  const TVolume sys2 = OpenImage("ucsd-i5-2.dsk");
  EXPECT_EQ(sys2.Header().Name, "SYS2");
  EXPECT_EQ(sys2.Files().size(), 10u);
}

// What the Editor shows of GOTOXY.TEXT on PASCAL8:, line for line.
TEST(VolumeTest, GotoxyTextAsTheEditorShowsIt) {
  const TVolume v = OpenImage("ucsd-i5-1.dsk");
  const TEntry* gotoxy = v.Find("GOTOXY.TEXT");
  ASSERT_NE(gotoxy, nullptr);
  const std::vector<uint8_t> file = v.ReadFile(*gotoxy);
  EXPECT_EQ(file.size(), 2048u);
  EXPECT_EQ(PlainTextFromFile(file),
            "(*The following is a gotoxy procedure for the VT-100*)\n"
            "(*The missing [ is inserted by the BIOS!*)\n"
            "(*$U-*)\n"
            "PROGRAM DUMMY;\n"
            "PROCEDURE FGOTOXY(X,Y:INTEGER);\n"
            "BEGIN\n"
            "  IF X<0 THEN X:=0;\n"
            "  IF X>79 THEN X:=79;\n"
            "  IF Y<0 THEN Y:=0;\n"
            "  IF Y>23 THEN Y:=23;\n"
            "  WRITE (CHR(27),Y+1,';',X+1,'H');\n"
            "END;\n"
            "BEGIN\n"
            "END.\n");
}

TEST(VolumeTest, TextAndBinaryRoundTrip) {
  TVolume v = OpenImage("ucsd-i5-1.dsk");
  const std::string text = "PROGRAM HELLO;\nBEGIN\n  WRITELN('HELLO');\n\n    (* four *)\nEND.\n";
  std::vector<uint8_t> textFile;
  std::string error;
  ASSERT_TRUE(TextFileFromPlainText(text, textFile, error)) << error;
  const std::vector<uint8_t> binary = Pattern(3 * 512 + 17, 5);

  TImageChange change;
  ASSERT_EQ(v.Put("HELLO.TEXT", kindText, textFile, PackDate(2026, 12, 13), change), "");
  ASSERT_EQ(v.Put("BLOB.DATA", kindData, binary, PackDate(2026, 12, 13), change), "");

  const TVolume back = Reopen(v);
  ASSERT_EQ(back.Files().size(), 23u);
  const TEntry* hello = back.Find("HELLO.TEXT");
  const TEntry* blob = back.Find("BLOB.DATA");
  ASSERT_TRUE(hello && blob);
  EXPECT_EQ(hello->FileKind(), kindText);
  EXPECT_EQ(hello->Blocks(), 4);  // header page and one page of text
  EXPECT_EQ(PlainTextFromFile(back.ReadFile(*hello)), text);
  EXPECT_EQ(blob->Blocks(), 4);
  EXPECT_EQ(blob->LastBytes, 17);
  EXPECT_EQ(back.ReadFile(*blob), binary);
  EXPECT_EQ(DateText(blob->Date), "13-Dec-26");
  // The files were there before and are still whole.
  const TVolume original = OpenImage("ucsd-i5-1.dsk");
  for (const TEntry& e : original.Files()) {
    const TEntry* now = back.Find(e.Name);
    ASSERT_NE(now, nullptr) << e.Name;
    EXPECT_EQ(back.ReadFile(*now), original.ReadFile(e)) << e.Name;
  }
  // The directory stays in order of first block.
  EXPECT_TRUE(std::is_sorted(back.Files().begin(), back.Files().end(),
                             [](const TEntry& a, const TEntry& b) { return a.FirstBlock < b.FirstBlock; }));
}

// PASCAL8: keeps a copy of its directory in blocks 6-9: a put writes both,
// and the change's directory range covers them.
TEST(VolumeTest, PutWritesTheDirectoryAndItsCopy) {
  TVolume v = OpenImage("ucsd-i5-1.dsk");
  ASSERT_EQ(v.Header().DirectoryEnd, DuplicatedEndBlock);
  TImageChange change;
  ASSERT_EQ(v.Put("ONE.DATA", kindData, Pattern(100, 1), 0, change), "");
  auto block = [&](uint16_t b) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 4; ++i) {
      const size_t offset = SectorOffset(v.Layout(), size_t(b) * 4 + i);
      bytes.insert(bytes.end(), v.Image().begin() + std::ptrdiff_t(offset),
                   v.Image().begin() + std::ptrdiff_t(offset + 128));
      EXPECT_GE(offset, change.DirectoryBegin);
      EXPECT_LE(offset + 128, change.DirectoryEnd);
    }
    return bytes;
  };
  for (uint16_t b = 2; b < 6; ++b) EXPECT_EQ(block(b), block(uint16_t(b + 4))) << "block " << b;
  EXPECT_EQ(block(2)[16], 22) << "the number of files";
  // The data lies in the free area after SYSTEM.MICRO (blocks 431-493).
  size_t dataBytes = 0;
  for (auto [from, to] : change.Data) dataBytes += to - from;
  EXPECT_EQ(dataBytes, 512u);
  ASSERT_FALSE(change.Data.empty());
  EXPECT_EQ(change.Data[0].first, SectorOffset(v.Layout(), 431 * 4));
}

TEST(VolumeTest, PutReplacesAFileOfTheSameName) {
  TVolume v = OpenImage("ucsd-i5-1.dsk");
  TImageChange change;
  ASSERT_EQ(v.Put("Z80.ERRORS", kindData, Pattern(700, 9), 0, change), "");
  const TVolume back = Reopen(v);
  EXPECT_EQ(back.Files().size(), 21u);
  const TEntry* errors = back.Find("Z80.ERRORS");
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(back.ReadFile(*errors), Pattern(700, 9));
  EXPECT_EQ(errors->FirstBlock, 431) << "the old file's blocks are not written over";
}

TEST(VolumeTest, NoRoomRefusesAndChangesNothing) {
  TVolume v = OpenImage("ucsd-i5-1.dsk");
  TImageChange change;
  // 63 blocks free: exactly filled, then one byte more has no room.
  ASSERT_EQ(v.Put("FILL.DATA", kindData, Pattern(63 * 512, 3), 0, change), "");
  EXPECT_EQ(v.FreeBlocks(), 0);
  const std::vector<uint8_t> full = v.Image();
  const std::string error = v.Put("MORE.DATA", kindData, {1}, 0, change);
  EXPECT_NE(error.find("no room on PASCAL8:"), std::string::npos) << error;
  EXPECT_EQ(v.Image(), full);
  EXPECT_EQ(v.Files().size(), 22u);
  EXPECT_TRUE(change.Data.empty());
  EXPECT_EQ(change.DirectoryEnd, change.DirectoryBegin);

  // Replacing the filler needs room beside it: refused as well.
  EXPECT_NE(v.Put("FILL.DATA", kindData, {1}, 0, change), "");
  EXPECT_EQ(v.Image(), full);
}

// A file of no blocks takes no room: the free area around it stays one
// piece, a file put there goes over its place, and the directory keeps
// every file after the one before it.
TEST(VolumeTest, AFileOfNoBlocksDoesNotSplitTheFreeArea) {
  TVolume v = TVolume::Create("ZERO", TLayout::Interleaved, 0);
  std::map<std::string, std::vector<uint8_t>> contents;
  TImageChange change;
  auto put = [&](const std::string& name, std::vector<uint8_t> bytes) {
    const std::string error = v.Put(name, kindData, bytes, 0, change);
    if (error.empty()) contents[name] = std::move(bytes);
    return error;
  };
  ASSERT_EQ(put("A", Pattern(10 * 512, 1)), "");  // blocks 6-15
  ASSERT_EQ(put("EMPTY", {}), "");                // at 16
  ASSERT_EQ(put("B", Pattern(4 * 512, 2)), "");   // 16-19
  ASSERT_EQ(put("A", Pattern(100, 3)), "");       // 20; 6-15 free
  ASSERT_EQ(put("B", Pattern(200, 4)), "");       // 6; 7-19 free, EMPTY inside
  ASSERT_EQ(v.Find("EMPTY")->FirstBlock, 16);
  ASSERT_EQ(put("FILL", Pattern(473 * 512, 5)), "");  // 21-493
  EXPECT_EQ(v.FreeBlocks(), 13);
  EXPECT_EQ(v.LargestFree(), 13);

  ASSERT_EQ(put("C", Pattern(13 * 512, 6)), "");
  EXPECT_EQ(v.Find("C")->FirstBlock, 7);
  EXPECT_EQ(v.FreeBlocks(), 0);
  const TVolume back = Reopen(v);
  ASSERT_EQ(back.Files().size(), contents.size());
  uint16_t previousEnd = back.Header().DirectoryEnd;
  for (const TEntry& e : back.Files()) {
    EXPECT_GE(e.FirstBlock, previousEnd) << e.Name;
    previousEnd = e.NextBlock;
    EXPECT_EQ(back.ReadFile(e), contents[e.Name]) << e.Name;
  }
  EXPECT_EQ(back.Find("EMPTY")->Blocks(), 0);

  // On a full volume an empty file still has a place.
  ASSERT_EQ(put("EMPTY2", {}), "");
  EXPECT_EQ(Reopen(v).Find("EMPTY2")->Blocks(), 0);
}

TEST(VolumeTest, AFullDirectoryRefuses) {
  TVolume v = TVolume::Create("FULL", TLayout::Interleaved, 0);
  TImageChange change;
  for (size_t i = 0; i < MaxFiles; ++i)
    ASSERT_EQ(v.Put("F" + std::to_string(i), kindData, {uint8_t(i)}, 0, change), "") << i;
  const std::vector<uint8_t> image = v.Image();
  const std::string error = v.Put("ONE.MORE", kindData, {1}, 0, change);
  EXPECT_NE(error.find("is full (77 files)"), std::string::npos) << error;
  EXPECT_EQ(v.Image(), image);
  EXPECT_EQ(Reopen(v).Files().size(), MaxFiles);
}

TEST(VolumeTest, NewVolumesInBothLayoutsAreFoundAgain) {
  for (TLayout layout : {TLayout::Interleaved, TLayout::Plain}) {
    TVolume v = TVolume::Create("WORK", layout, PackDate(2026, 1, 2));
    ASSERT_EQ(v.Image().size(), ImageBytes);
    TImageChange change;
    ASSERT_EQ(v.Put("A.DATA", kindData, Pattern(1000, 2), 0, change), "");
    const TVolume back = Reopen(v);  // the layout is found from the directory
    EXPECT_EQ(back.Header().Name, "WORK");
    EXPECT_EQ(back.Header().EndBlock, ImageBlocks);
    EXPECT_EQ(back.FreeBlocks(), ImageBlocks - DirectoryEndBlock - 2);
    EXPECT_EQ(back.ReadFile(*back.Find("A.DATA")), Pattern(1000, 2));
    // Asked for in the other layout, the directory is not there.
    std::string error;
    const TLayout other = layout == TLayout::Plain ? TLayout::Interleaved : TLayout::Plain;
    EXPECT_FALSE(TVolume::Open(v.Image(), other, error));
    EXPECT_NE(error.find(LayoutName(other)), std::string::npos) << error;
  }
}

TEST(VolumeTest, ImagesThatHoldNoVolumeAreRefused) {
  std::vector<uint8_t> random(ImageBytes);
  for (size_t i = 0; i < random.size(); ++i) random[i] = uint8_t((i * 2654435761u) >> 13);
  std::vector<uint8_t> damaged = ReadBytes(ImagesDir + "ucsd-i5-1.dsk");
  // SYSTEM.FILER's first block (entry 1, in block 2 = logical sector 8)
  // pointed into the directory.
  damaged[SectorOffset(TLayout::Interleaved, 8) + 26] = 3;
  struct TCase {
    const char* What;
    std::vector<uint8_t> Image;
    const char* Says;
  };
  const TCase cases[] = {
      {"short", std::vector<uint8_t>(1000, 0), "1000 bytes"},
      {"long", std::vector<uint8_t>(ImageBytes + 128, 0), "256384 bytes"},
      {"zeros", std::vector<uint8_t>(ImageBytes, 0), "not a p-System volume"},
      {"random", random, "not a p-System volume"},
      {"damaged", damaged, "entry 1 makes no sense"},
  };
  for (const TCase& c : cases) {
    std::string error;
    EXPECT_FALSE(TVolume::Open(c.Image, std::nullopt, error)) << c.What;
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.What << ": " << error;
  }
}

TEST(NamesTest, FileAndVolumeNames) {
  struct TCase {
    const char* Given;
    bool Volume;
    const char* Result;  // empty: refused
  };
  const TCase cases[] = {
      {"hello.text", false, "HELLO.TEXT"}, {"SYSTEM.COMPILER", false, "SYSTEM.COMPILER"},
      {"SYSTEM.COMPILERS", false, ""},     {"", false, ""},
      {"A B", false, ""},                  {"A:B", false, ""},
      {"X=Y", false, ""},                  {"caf\xC3\xA9", false, ""},
      {"pascal8:", true, "PASCAL8"},       {"PASCAL88", true, ""},
      {"work", true, "WORK"},              {":", true, ""},
  };
  for (const TCase& c : cases) {
    std::string error;
    const std::string name = c.Volume ? NormalizeVolumeName(c.Given, error) : NormalizeFileName(c.Given, error);
    EXPECT_EQ(name, c.Result) << c.Given;
    EXPECT_EQ(error.empty(), name.size() > 0) << c.Given << ": " << error;
  }
}

TEST(NamesTest, KindsAndDates) {
  EXPECT_EQ(KindForName("A.TEXT"), kindText);
  EXPECT_EQ(KindForName("a.code"), kindCode);
  EXPECT_EQ(KindForName("TEXT"), kindData);
  EXPECT_EQ(KindForName("NOTES.TXT"), kindData);
  EXPECT_EQ(DateText(PackDate(1978, 10, 5)), "5-Oct-78");
  // The year is kept in two digits: 100 and more would mark the file as
  // temporary, and the system would remove it when it starts.
  EXPECT_EQ(PackDate(2026, 12, 13), (26 << 9) | (13 << 4) | 12);
  EXPECT_EQ(PackDate(2000, 1, 1) >> 9, 0);
  EXPECT_EQ(DateText(PackDate(2026, 12, 31)), "31-Dec-26");
  EXPECT_EQ(DateText(0), "");
  EXPECT_EQ(DateText(PackDate(1978, 13, 5)), "");
}

}  // namespace
