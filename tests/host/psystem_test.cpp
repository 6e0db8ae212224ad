// The UCSD p-System booted by our PASCAL.COM from copies of the public I.5
// discs, driven through session scripts the way a person at the terminal
// would drive it; and the boot program's answers to discs it cannot boot.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/session_script.h"
#include "tests/host/machine_fixture.h"

namespace {

const std::string DiscFolder = std::string(PZ80_TESTDATA_DIR) + "/psystem/";
constexpr size_t DiscBytes = 77 * 26 * 128;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One machine, as the runner sets it up for the p-System: VT-100 terminal,
// the discs attached, PASCAL.COM loaded at 0100h.
struct TPsystemMachine {
  TFakePlatform Platform;
  std::unique_ptr<TMachine> Owned = std::make_unique<TMachine>(Platform);
  TMachine& M = *Owned;
  std::string Failure;

  explicit TPsystemMachine(const std::string& driveA, const std::string& driveB = {}) {
    M.Terminal.TerminalType = termVT100;
    M.WindowAttached = false;
    M.DiscDrives[0].ImagePath = driveA;
    M.DiscDrives[1].ImagePath = driveB;
    reset_Z80(M.State);
    WriteCpmVectors(M);
    const std::string error = LoadMachineCode(M, PZ80_PASCAL_COM, 0x0100, 0x0100);
    EXPECT_EQ(error, "");
  }

  // Runs the script; true when every step was met.
  bool Session(const std::string& script) {
    std::vector<TScriptStep> steps;
    const std::string error = ParseSessionScript(script, steps);
    EXPECT_EQ(error, "");
    TSessionScript session(M, std::move(steps));
    const bool done = session.Run() == TSessionScript::TOutcome::Done;
    Failure = session.Failure;
    return done;
  }
  std::string Screen() const { return TSessionScript::ScreenText(M.CRT); }
  std::string Row(int row) const {
    std::string text = M.CRT.RowText(row);
    for (char& c : text)
      if (c == '\0') c = ' ';
    return text;
  }
};

class PsystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TTempFile* copy : {&disc1, &disc2}) {
      const std::string name = copy == &disc1 ? "ucsd-i5-1.dsk" : "ucsd-i5-2.dsk";
      const std::vector<uint8_t> bytes = ReadFile(DiscFolder + name);
      if (bytes.size() != DiscBytes) GTEST_SKIP() << "p-System disc " << name << " not found";
      copy->Write(bytes);
    }
  }

  TTempFile disc1{"ucsd-i5-1.dsk"};
  TTempFile disc2{"ucsd-i5-2.dsk"};
};

constexpr char BootScript[] = "expect Command: E(dit\n";

TEST_F(PsystemTest, BootsToTheCommandPrompt) {
  TPsystemMachine p(disc1.Path, disc2.Path);
  ASSERT_TRUE(p.Session(BootScript)) << p.Failure << "\n" << p.Screen();
  const std::string screen = p.Screen();
  EXPECT_NE(screen.find("Welcome  PASCAL8,  to"), std::string::npos) << screen;
  EXPECT_NE(screen.find("U.C.S.D.  Pascal  System  I.5"), std::string::npos) << screen;
  // The prompt was drawn after ESC H (home): the top row, from column 1.
  EXPECT_EQ(p.Row(1).rfind("Command: E(dit, R(un, F(ile", 0), 0u) << screen;
  EXPECT_EQ(p.M.Z80Memory[0x0000], 0xC3);  // the page-zero jump leads to our BIOS page
  EXPECT_EQ(p.M.Z80Memory[0x0001], 0x03);
  EXPECT_EQ(p.M.Z80Memory[0x0002], 0xFD);
  EXPECT_TRUE(p.Platform.Messages.size() <= 1u);  // at most "the run ended"
}

TEST_F(PsystemTest, TheFilerListsBothVolumes) {
  TPsystemMachine p(disc1.Path, disc2.Path);
  ASSERT_TRUE(p.Session(std::string(BootScript) +
                        "send F\n"
                        "expect Filer: G(et\n"
                        "send L\n"
                        "expect Dir listing of what vol ?\n"
                        "send PASCAL8:\\r\n"
                        "expect 21/21 files<listed/in-dir>, 421 blocks used, 63 unused\n"))
      << p.Failure << "\n" << p.Screen();
  const std::string pascal8 = p.Screen();
  EXPECT_NE(pascal8.find("SYSTEM.MICRO      19"), std::string::npos) << pascal8;
  EXPECT_NE(pascal8.find("SYSTEM.FILER      32"), std::string::npos) << pascal8;

  ASSERT_TRUE(p.Session("send L\n"
                        "expect Dir listing of what vol ?\n"
                        "send #5:\\r\n"
                        "expect 10/10 files<listed/in-dir>\n"))
      << p.Failure << "\n" << p.Screen();
  EXPECT_NE(p.Screen().find("SYS2:"), std::string::npos) << p.Screen();
}

// These images' SYSTEM.MISCINFO makes Ctrl-Z the Editor's accept key (ETX)
// and Ctrl-C the break key. A Ctrl-C typed into an insertion reaches the
// Editor, which takes it into the text and shows it as its bad-character
// mark, "?"; BS takes it out again (the file has 31 bytes, not 32).
TEST_F(PsystemTest, AnEditorSessionWritesAFileThatTheNextBootLists) {
  {
    TPsystemMachine p(disc1.Path);
    ASSERT_TRUE(p.Session(std::string(BootScript) +
                          "send E\n"
                          "expect File?\n"
                          "send \\r\n"
                          "expect >Edit: A(djst\n"
                          "send IHELLO FROM PZ80\\rSECOND LINE^C\n"
                          "expect SECOND LINE?\n"
                          "send \\b^Z\n"
                          "expect >Edit: A(djst\n"
                          "send Q\n"
                          "expect >Quit:\n"
                          "send W\n"
                          "expect Name of output file\n"
                          "send HELLO\\r\n"
                          "expect Your file is 31 bytes long.\n"
                          "send E\n"
                          "expect Command: E(dit\n"))
        << p.Failure << "\n" << p.Screen();
  }
  // A new machine boots the changed disc.
  TPsystemMachine again(disc1.Path);
  ASSERT_TRUE(again.Session(std::string(BootScript) +
                            "send F\n"
                            "expect Filer: G(et\n"
                            "send L\n"
                            "expect Dir listing of what vol ?\n"
                            "send PASCAL8:\\r\n"
                            "expect HELLO.TEXT         4\n"))
      << again.Failure << "\n" << again.Screen();
}

// The images write ESC row;col H for GOTOXY; through PASCAL.COM's BIOS page
// that is a VT-100 cursor address, and every other sequence is left alone.
TEST_F(PsystemTest, CursorAddressesLandWhereTheImagesMeanThem) {
  TPsystemMachine p(disc1.Path);
  ASSERT_TRUE(p.Session(BootScript)) << p.Failure;
  // CONOUT through the BIOS page the boot program left, as the interpreter
  // calls it: L = 12, JP to page + 12.
  TZ80Program program(0x8000);
  program.LdSP(0x8F00);
  const std::string text =
      "\x1b" "H\x1b" "J"           // home, clear
      "\x1b" "5;10HX"              // row 5, column 10
      "\x1b" "12;1HY"              // row 12, column 1
      "\x1b" "AU"                  // up one row: U at row 11, column 2
      "\x1b" "CR"                  // right one: R at row 11, column 4
      "\x1b" "BD";                 // no ESC B in the VT-100 emulation: "BD" written
  for (char c : text) program.LdC(static_cast<uint8_t>(c)).Raw({0x2E, 12}).Call(0xFD0C);  // LD L,12
  program.WarmBoot();
  for (size_t i = 0; i < program.Bytes.size(); ++i) p.M.Z80Memory[0x8000 + i] = program.Bytes[i];
  p.M.State.PC = 0x8000;
  RunZ80(p.M);
  EXPECT_EQ(p.M.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(p.Row(5).substr(9, 1), "X") << p.Screen();
  EXPECT_EQ(p.Row(12).substr(0, 1), "Y") << p.Screen();
  EXPECT_EQ(p.Row(11).substr(0, 6), " U RBD") << p.Screen();
  EXPECT_EQ(p.Screen().find("5;10H"), std::string::npos) << p.Screen();
}

// ---- discs PASCAL.COM cannot boot --------------------------------------------------

struct TBadDisc {
  const char* Name;
  // The image for drive A: (nullptr: no file at all).
  std::function<std::vector<uint8_t>()> Image;
  const char* Line;
};

class BadDiscTest : public ::testing::TestWithParam<TBadDisc> {};

TEST_P(BadDiscTest, PrintsOneLineAndEndsTheRunAsAFailedBoot) {
  const TBadDisc& c = GetParam();
  TTempFile image("bad.dsk");
  if (c.Image) {
    const std::vector<uint8_t> bytes = c.Image();
    if (bytes.empty()) GTEST_SKIP() << "p-System disc not found";
    image.Write(bytes);
  }
  TPsystemMachine p(image.Path);
  p.M.TStateLimit = 10'000'000;
  RunZ80(p.M);
  // Not a warm boot, which a user (or a script) takes for a program that
  // ended well: the run ends as a failed boot, its message the line.
  EXPECT_EQ(p.M.StopReason, TStopReason::BootFailed) << p.Screen();
  EXPECT_EQ(p.Platform.Messages, std::vector<std::string>{c.Line});
  EXPECT_EQ(p.M.Output.Status, "Status: " + std::string(c.Line));
  EXPECT_EQ(p.M.State.PC, BootFailedEntry) << "the run ends at the entry";
  EXPECT_EQ(p.Row(1), std::string(c.Line) + std::string(80 - std::string(c.Line).size(), ' ')) << p.Screen();
  EXPECT_EQ(p.Row(2), std::string(80, ' ')) << p.Screen();
  // Nothing was started: the page-zero jump is still the machine's.
  EXPECT_EQ(p.M.Z80Memory[0x0002], 0xFF);
}

std::vector<uint8_t> Disc(const char* name) {
  std::vector<uint8_t> bytes = ReadFile(DiscFolder + name);
  if (bytes.size() != DiscBytes) bytes.clear();
  return bytes;
}

// The I.5 disc with SYSTEM.MICRO's directory entry claiming 200 blocks.
std::vector<uint8_t> DiscWithAHugeInterpreter() {
  std::vector<uint8_t> bytes = Disc("ucsd-i5-1.dsk");
  if (bytes.empty()) return bytes;
  // Logical sector LSN of an I.5 volume, as the interpreter interleaves it.
  auto offset = [](int lsn) {
    const int q = lsn / 26, r = lsn % 26;
    const int sector = (2 * r + (r > 12 ? 1 : 0) + 6 * q) % 26 + 1;
    return static_cast<size_t>(((q + 1) * 26 + sector - 1) * 128);
  };
  std::vector<uint8_t> directory;
  for (int lsn = 8; lsn < 24; ++lsn)
    directory.insert(directory.end(), bytes.begin() + offset(lsn), bytes.begin() + offset(lsn) + 128);
  const std::string name = "\x0CSYSTEM.MICRO";
  for (size_t entry = 26; entry + 26 <= directory.size(); entry += 26) {
    if (std::string(directory.begin() + entry + 6, directory.begin() + entry + 19) != name) continue;
    const int last = directory[entry] + directory[entry + 1] * 256 + 200;
    const size_t at = entry + 2;  // the word "block after the last"
    bytes[offset(8 + at / 128) + at % 128] = static_cast<uint8_t>(last);
    bytes[offset(8 + (at + 1) / 128) + (at + 1) % 128] = static_cast<uint8_t>(last >> 8);
    return bytes;
  }
  return {};
}

INSTANTIATE_TEST_SUITE_P(
    PascalCom, BadDiscTest,
    ::testing::Values(
        TBadDisc{"NoImage", nullptr, "PASCAL: no disc image in drive #4 (A:)"},
        TBadDisc{"Formatted", [] { return std::vector<uint8_t>(DiscBytes, 0xE5); },
                 "PASCAL: the disc in drive #4 (A:) is not a p-System volume"},
        TBadDisc{"Zeros", [] { return std::vector<uint8_t>(DiscBytes, 0x00); },
                 "PASCAL: the disc in drive #4 (A:) is not a p-System volume"},
        // SYS2: is a p-System volume without SYSTEM.MICRO.
        TBadDisc{"NoInterpreter", [] { return Disc("ucsd-i5-2.dsk"); },
                 "PASCAL: no p-System interpreter (SYSTEM.MICRO) on the disc in drive #4 (A:)"},
        // Track 0 and a little of track 1: the directory cannot be read.
        TBadDisc{"Short", [] { return std::vector<uint8_t>(27 * 128, 0xE5); },
                 "PASCAL: read error on the disc in drive #4 (A:)"},
        // The directory is there, SYSTEM.MICRO's blocks are not.
        TBadDisc{"CutShort",
                 [] {
                   std::vector<uint8_t> bytes = Disc("ucsd-i5-1.dsk");
                   if (!bytes.empty()) bytes.resize(40 * 26 * 128);
                   return bytes;
                 },
                 "PASCAL: read error on the disc in drive #4 (A:)"},
        // More than fits below the boot program: nothing is loaded.
        TBadDisc{"HugeInterpreter", DiscWithAHugeInterpreter,
                 "PASCAL: SYSTEM.MICRO on drive #4 (A:) does not fit in memory"}),
    [](const ::testing::TestParamInfo<TBadDisc>& info) { return std::string(info.param.Name); });

// ---- version IV -----------------------------------------------------------------------

// No IV disc is at hand: this one has a volume directory in IV's layout (no
// interleave, from track 1) naming SYSTEM.INTERP, and in track 0, sectors
// 3..18, a stand-in for the second-stage loader that copies the twelve words
// it finds on the stack to 9000h and ends by warm boot.
TEST(PascalComVersionIV, RunsTheSecondStageLoaderWithItsTwelveStartWords) {
  std::vector<uint8_t> disc(DiscBytes, 0xE5);
  auto record = [&](int track, int sector) { return disc.begin() + (track * 26 + sector - 1) * 128; };
  const std::vector<uint8_t> loader = {
      0x21, 0x00, 0x00,  // LD HL,0
      0x39,              // ADD HL,SP
      0x11, 0x00, 0x90,  // LD DE,9000h
      0x01, 0x18, 0x00,  // LD BC,24
      0xED, 0xB0,        // LDIR
      0xC3, 0x00, 0x00,  // JP 0000h
  };
  std::copy(loader.begin(), loader.end(), record(0, 3));
  std::fill(record(0, 4), record(0, 19), 0x76);  // the rest of the loader's sectors: HALT
  // Blocks 2..5 = track 1, sectors 9..24 in order.
  std::vector<uint8_t> directory(2048, 0);
  const std::vector<uint8_t> volume = {0, 0, 6, 0, 0, 0, 4, 'T', 'E', 'S', 'T', 0, 0, 0, 0xEA, 1, 1, 0};
  std::copy(volume.begin(), volume.end(), directory.begin());
  const std::string name = "SYSTEM.INTERP";
  std::vector<uint8_t> entry = {10, 0, 40, 0, 2, 0, static_cast<uint8_t>(name.size())};
  entry.insert(entry.end(), name.begin(), name.end());
  std::copy(entry.begin(), entry.end(), directory.begin() + 26);
  for (int i = 0; i < 16; ++i)
    std::copy(directory.begin() + i * 128, directory.begin() + (i + 1) * 128, record(1, 9 + i));
  TTempFile image("iv.dsk");
  image.Write(disc);

  TPsystemMachine p(image.Path);
  p.M.TStateLimit = 10'000'000;
  RunZ80(p.M);
  ASSERT_EQ(p.M.StopReason, TStopReason::WarmBoot) << p.Screen();
  // From the top of the stack: the last word pushed first.
  const uint16_t expected[12] = {0x0100, 0xFD03, 0x0100, 0xFCFF, 77, 26, 128, 1, 1, 0, 26, 128};
  for (int i = 0; i < 12; ++i) {
    const uint16_t word = static_cast<uint16_t>(p.M.Z80Memory[0x9000 + 2 * i] | p.M.Z80Memory[0x9001 + 2 * i] << 8);
    EXPECT_EQ(word, expected[i]) << "word " << i;
  }
  // The loader ran at 8200h from sector 3 on, with our BIOS page behind 0000h.
  EXPECT_EQ(p.M.Z80Memory[0x8200], 0x21);
  EXPECT_EQ(p.M.Z80Memory[0x8280], 0x76);
  EXPECT_EQ(p.M.Z80Memory[0x0002], 0xFD);
  EXPECT_EQ(p.M.Z80Memory[0xFD0C], 0xC3);
}

}  // namespace
