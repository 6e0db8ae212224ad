// CP/M 2.2 booted by our CPM.COM from copies of a public system disc, driven
// by pz80-run --script as a user drives it: the prompt, DIR and STAT, PIP to
// a blank disc (the copies read back from the images), ED, ASM
// and LOAD, SUBMIT, warm boots, and the boot program's failure lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace {

const std::string SystemDisc = std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";
constexpr size_t DiscBytes = 77 * 26 * 128;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the program wrote, without the carriage returns (the command
// processor echoes the one typed before its own CR LF).
std::string Text(const TRunResult& r) {
  std::string text;
  for (char c : r.Out)
    if (c != '\r') text += c;
  return text;
}

// A file of user 0 read from an IBM 3740 image the way CP/M 2.2 reads it:
// 2 system tracks, sectors skewed by 6, 1 KB blocks, 64 directory entries in
// blocks 0 and 1, one extent of up to 128 records per entry. Empty when the
// file is not there.
std::vector<uint8_t> CpmFile(const std::vector<uint8_t>& image, const std::string& file) {
  static const int Skew[26] = {1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21, 2, 8, 14, 20, 26, 6, 12, 18, 24, 4, 10, 16, 22};
  auto record = [&](int r) {
    const size_t at = (size_t(2 + r / 26) * 26 + size_t(Skew[r % 26] - 1)) * 128;
    return image.begin() + static_cast<std::ptrdiff_t>(at);
  };
  const size_t dot = file.find('.');
  std::string name = file.substr(0, dot), type = dot == std::string::npos ? "" : file.substr(dot + 1);
  name.resize(8, ' ');
  type.resize(3, ' ');
  std::map<int, std::vector<uint8_t>> extents;  // extent number: the entry
  for (int e = 0; e < 64; ++e) {
    const std::vector<uint8_t> entry(record(e / 4) + (e % 4) * 32, record(e / 4) + (e % 4) * 32 + 32);
    if (entry[0] != 0) continue;
    std::string entryName;
    for (int i = 1; i < 12; ++i) entryName += static_cast<char>(entry[i] & 0x7F);
    if (entryName == name + type) extents[entry[12] + 32 * entry[14]] = entry;
  }
  std::vector<uint8_t> bytes;
  for (const auto& [number, entry] : extents) {
    for (int i = 0; i < entry[15]; ++i) {
      const int block = entry[16 + i / 8];
      const auto from = record(block * 8 + i % 8);
      bytes.insert(bytes.end(), from, from + 128);
    }
  }
  return bytes;
}

// A shell command's exit status.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The .COM files of user 0 on the system disc, as cpmls lists them.
const char* const ComFiles[] = {"ASM",   "BYE",    "CLS",  "CREF80", "DDT",  "DUMP", "ED",     "HIST",
                                "L80",   "LIB",    "LIB80", "LINK",  "LOAD", "M80",  "MAC",    "MOVCPM",
                                "PIP",   "RESET",  "RMAC", "SDIR",   "SID",  "SLRNK", "STAT",  "SUBMIT",
                                "SYSGEN", "WM",    "XSUB", "Z80ASM", "ZSID"};

class CpmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> bytes = ReadBytes(SystemDisc);
    ASSERT_EQ(bytes.size(), DiscBytes) << "the CP/M 2.2 system disc " << SystemDisc;
    system.Write(bytes);
  }

  // pz80-run with the script, CPM.COM on the system disc copy in A: (and
  // more drives when given); stdin is not read.
  TRunResult Run(const std::string& text, std::vector<std::string> more = {}) {
    script.WriteText(text);
    std::vector<std::string> args = {"--drive", "A=" + system.Path};
    args.insert(args.end(), more.begin(), more.end());
    for (const std::string& a : {std::string("--script"), script.Path, std::string(PZ80_CPM_COM)}) args.push_back(a);
    return RunPz80(args);
  }

  // Puts a host file on the image as user 0's name, with cpmtools.
  static void PutCpmFile(const std::string& image, const std::string& file, const std::string& name) {
    ASSERT_EQ(Shell("cpmcp -f ibm-3740 " + Quote(image) + " " + Quote(file) + " " + Quote("0:" + name)), 0)
        << "cpmcp (Debian package cpmtools) could not put " << name << " on the disc";
  }

  TTempFile system{"cpm22.dsk"};
  TTempFile script{"session.txt"};
};

TEST_F(CpmTest, BootsToThePromptAndListsTheDisc) {
  const TRunResult r = Run(
      "expect A>\n"
      "send DIR\\r\n"
      "expect SYSGEN   COM\n"
      "send STAT DSK:\\r\n"
      "expect Reserved Tracks\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Text(r).rfind("\nA>DIR\n", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("A: DUMP     COM : SDIR     COM : SUBMIT   COM : ED       COM"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("A: XSUB     COM : LIB      COM : PIP      COM : SYSGEN   COM"), std::string::npos) << r.Out;
  // The disc parameters our BIOS gives the BDOS, as STAT works them out.
  for (const char* line : {"    A: Drive Characteristics", " 1944: 128 Byte Record Capacity",
                           "  243: Kilobyte Drive  Capacity", "   64: 32  Byte Directory Entries",
                           "   64: Checked  Directory Entries", "  128: Records/ Extent", "    8: Records/ Block",
                           "   26: Sectors/ Track", "    2: Reserved Tracks"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
}

// Every .COM file copied to a blank disc in B: with verify, and each copy
// read back from the image equal to its original byte for byte; then a
// warm boot (PIP ends with one) and DIR B: lists them.
TEST_F(CpmTest, PipCopiesEveryProgramToABlankDisc) {
  TTempFile blank("blank.dsk");
  blank.Write(std::vector<uint8_t>(DiscBytes, 0xE5));
  const TRunResult r = Run(
      "expect A>\n"
      "limit 1000000000\n"
      "send PIP B:=A:*.COM[V]\\r\n"
      "send DIR B:\\r\n"
      "expect B: SYSGEN   COM\n",
      {"--drive", "B=" + blank.Path});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(r.Out.find("COPYING -"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("ERROR"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Bdos Err"), std::string::npos) << r.Out;
  const std::vector<uint8_t> source = ReadBytes(system.Path), copies = ReadBytes(blank.Path);
  ASSERT_EQ(copies.size(), DiscBytes);
  ASSERT_EQ(CpmFile(source, "PIP.COM").size(), 58u * 128) << "STAT lists PIP.COM with 58 records";
  for (const char* name : ComFiles) {
    const std::string file = std::string(name) + ".COM";
    const std::vector<uint8_t> original = CpmFile(source, file);
    ASSERT_FALSE(original.empty()) << file << " is not on the system disc";
    EXPECT_EQ(CpmFile(copies, file), original) << file;
    EXPECT_NE(Text(r).find("\n" + file + "\n"), std::string::npos) << file;
  }
  EXPECT_EQ(ReadBytes(system.Path), ReadBytes(SystemDisc)) << "the source disc was not written";
}

// ED writes a small program's source, ASM assembles it, LOAD makes the
// .COM file, and the program prints its text.
TEST_F(CpmTest, EdAsmAndLoadBuildAProgramThatRuns) {
  const TRunResult r = Run(
      "expect A>\n"
      "send ED HELLO.ASM\\r\n"
      "expect NEW FILE\n"
      "send I\\r\n"
      "send         ORG     100H\\r\n"
      "send         MVI     C,9\\r\n"
      "send         LXI     D,MSG\\r\n"
      "send         CALL    5\\r\n"
      "send         RET\\r\n"
      "send MSG:    DB      'HELLO FROM ASM$'\\r\n"
      "send         END\\r\n"
      "send ^Z\n"
      "send E\\r\n"
      "send ASM HELLO\\r\n"
      "expect END OF ASSEMBLY\n"
      "send LOAD HELLO\\r\n"
      "expect RECORDS WRITTEN 01\n"
      "send HELLO\\r\n"
      "expect HELLO FROM ASM\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(Text(r).find("0118\n000H USE FACTOR"), std::string::npos) << r.Out;
  EXPECT_NE(Text(r).find("A>HELLO\nHELLO FROM ASM"), std::string::npos) << r.Out;
  const std::vector<uint8_t> com = CpmFile(ReadBytes(system.Path), "HELLO.COM");
  ASSERT_EQ(com.size(), 128u);
  // MVI C,9; LXI D,010Ah; CALL 5; RET; the text
  EXPECT_EQ(std::vector<uint8_t>(com.begin(), com.begin() + 10),
            (std::vector<uint8_t>{0x0E, 0x09, 0x11, 0x09, 0x01, 0xCD, 0x05, 0x00, 0xC9, 'H'}));
}

TEST_F(CpmTest, SubmitRunsATwoLineJob) {
  TTempFile job("job.sub");
  job.WriteText("DIR SUBMIT.COM\r\nSTAT PIP.COM\r\n\x1A");
  PutCpmFile(system.Path, job.Path, "JOB.SUB");
  const TRunResult r = Run(
      "expect A>\n"
      "send SUBMIT JOB\\r\n"
      "expect A:PIP.COM\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  const size_t first = Text(r).find("A>DIR SUBMIT.COM\nA: SUBMIT   COM");
  const size_t second = Text(r).find("A>STAT PIP.COM\n");
  EXPECT_NE(first, std::string::npos) << r.Out;
  EXPECT_NE(second, std::string::npos) << r.Out;
  EXPECT_LT(first, second) << r.Out;
}

// A program that zeroes the command processor and BDOS and jumps to 0000h:
// the warm boot reads them from disc again and the prompt comes back, twice.
TEST_F(CpmTest, WarmBootReloadsAZeroedSystem) {
  PutCpmFile(system.Path, PZ80_ZAPSYS_COM, "ZAPSYS.COM");
  const TRunResult r = Run(
      "expect A>\n"
      "send ZAPSYS\\r\n"
      "send ZAPSYS\\r\n"
      "send DIR ZAPSYS.COM\\r\n"
      "expect A: ZAPSYS   COM\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(Text(r).find("A>ZAPSYS\n\nA>ZAPSYS\n\nA>DIR ZAPSYS.COM\n"), std::string::npos) << r.Out;
}

// A command left in the command processor's buffer on the disc runs at the
// cold boot only: ^C (a warm boot) gives the bare prompt.
TEST_F(CpmTest, AStartUpCommandRunsOnceAndAWarmBootDoesNotRunItAgain) {
  std::vector<uint8_t> bytes = ReadBytes(system.Path);
  const std::string command = "DIR PIP.COM";
  bytes[128 + 7] = static_cast<uint8_t>(command.size());
  for (size_t i = 0; i < command.size(); ++i) bytes[128 + 8 + i] = static_cast<uint8_t>(command[i]);
  bytes[128 + 8 + command.size()] = 0;
  system.Write(bytes);
  const TRunResult r = Run(
      "expect A: PIP      COM\n"
      "send ^C\n"
      "send DIR SUBMIT.COM\\r\n"
      "expect A: SUBMIT   COM\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_EQ(Count(r.Out, "A: PIP      COM"), 1u) << r.Out;
  EXPECT_EQ(Text(r).rfind("\nA: PIP      COM\nA>^C\nA>DIR SUBMIT.COM\n", 0), 0u) << r.Out;
}

// A drive with no image: the BDOS's select error, and the warm boot after it
// comes back on A: instead of failing on C: for ever.
TEST_F(CpmTest, AWarmBootFallsBackToAWhenTheLoggedDriveHasGone) {
  const TRunResult r = Run(
      "expect A>\n"
      "send C:\\r\n"
      "expect Bdos Err On C: Select\n"
      "send x\n"
      "send DIR SUBMIT.COM\\r\n"
      "expect A: SUBMIT   COM\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_EQ(Count(r.Out, "Bdos Err"), 1u) << r.Out;
  EXPECT_NE(Text(r).find("Select\nA>DIR SUBMIT.COM\n"), std::string::npos) << r.Out;
}

// The disc's own BYE.COM ends with DI; HALT: the runner ends there with its
// exit status for a dead HALT, keys piped in as a user might.
TEST_F(CpmTest, TheDiscsByeEndsTheRunAtItsHalt) {
  const TRunResult r = RunPz80({"--drive", "A=" + system.Path, PZ80_CPM_COM}, std::string("BYE\r"));
  EXPECT_EQ(r.ExitCode, 9) << r.Err;
  EXPECT_EQ(Text(r), "\nA>BYE\n");
  EXPECT_NE(r.Err.find("HALT at $010F with interrupts disabled"), std::string::npos) << r.Err;
}

// Our BYE.COM, put on the disc under another name, ends the session at the
// machine's warm boot: the run ends with status 0.
TEST_F(CpmTest, OurByeEndsTheSessionCleanly) {
  PutCpmFile(system.Path, PZ80_BYE_COM, "QUIT.COM");
  const TRunResult r = RunPz80({"--drive", "A=" + system.Path, PZ80_CPM_COM}, std::string("QUIT\r"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Text(r), "\nA>QUIT\nEnd of the CP/M session.\n");
  EXPECT_NE(r.Err.find("CP/M Warm re-boot detected"), std::string::npos) << r.Err;
}

// A warm boot keeps the logged drive when it can still be selected.
TEST_F(CpmTest, AWarmBootStaysOnTheLoggedDrive) {
  TTempFile blank("blank.dsk");
  blank.Write(std::vector<uint8_t>(DiscBytes, 0xE5));
  const TRunResult r = Run(
      "expect A>\n"
      "send B:\\r\n"
      "send ^C\n"
      "send DIR\\r\n"
      "expect NO FILE\n",
      {"--drive", "B=" + blank.Path});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(Text(r).find("\nA>B:\nB>^C\nB>DIR\nNO FILE\nB>"), std::string::npos) << r.Out;
}

// ---- the boot program's failure lines ---------------------------------------------------

struct TBadCpmDisc {
  const char* Name;
  // The image for drive A: (empty: no file at all); given the system disc.
  std::vector<uint8_t> (*Image)(std::vector<uint8_t> system);
  const char* Line;
};

class BadCpmDiscTest : public ::testing::TestWithParam<TBadCpmDisc> {};

TEST_P(BadCpmDiscTest, PrintsOneLineAndEndsTheRunAsAFailedBoot) {
  const TBadCpmDisc& c = GetParam();
  const std::vector<uint8_t> system = ReadBytes(SystemDisc);
  ASSERT_EQ(system.size(), DiscBytes);
  TTempFile image("bad.dsk");
  std::vector<std::string> args;
  const std::vector<uint8_t> bytes = c.Image(system);
  if (!bytes.empty()) {
    image.Write(bytes);
    args = {"--drive", "A=" + image.Path};
  }
  args.push_back("--max-tstates");
  args.push_back("10000000");
  args.push_back(PZ80_CPM_COM);
  const TRunResult r = RunPz80(args);
  // Its own exit status, not a warm boot's 0; the line on stdout (the
  // console) and on stderr (the message).
  EXPECT_EQ(r.ExitCode, 11) << r.Err;
  EXPECT_EQ(r.Out, std::string(c.Line) + "\r\n");
  const std::string message = std::string(c.Line) + "\n";
  EXPECT_TRUE(r.Err.size() >= message.size() && r.Err.compare(r.Err.size() - message.size(), message.size(),
                                                                message) == 0)
      << r.Err;
  EXPECT_EQ(r.Err.find("Warm re-boot"), std::string::npos) << r.Err;

  // Under a script the step that waited for the prompt fails, and the status
  // is still the failed boot's.
  TTempFile script("boot.txt");
  script.WriteText("expect A>\n");
  args.insert(args.begin(), {"--script", script.Path});
  const TRunResult scripted = RunPz80(args);
  EXPECT_EQ(scripted.ExitCode, 11) << scripted.Err;
  EXPECT_NE(scripted.Err.find(c.Line), std::string::npos) << scripted.Err;
}

std::vector<uint8_t> WithCcpJump(std::vector<uint8_t> bytes, uint8_t high) {
  bytes[128 + 2] = high;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    CpmCom, BadCpmDiscTest,
    ::testing::Values(
        TBadCpmDisc{"NoImage", [](std::vector<uint8_t>) { return std::vector<uint8_t>(); },
                    "CPM: no disc image in drive #4 (A:)"},
        TBadCpmDisc{"Formatted", [](std::vector<uint8_t>) { return std::vector<uint8_t>(DiscBytes, 0xE5); },
                    "CPM: no CP/M system on the disc in drive #4 (A:)"},
        TBadCpmDisc{"PsystemDisc",
                    [](std::vector<uint8_t>) {
                      std::vector<uint8_t> bytes =
                          ReadBytes(std::string(PZ80_TESTDATA_DIR) + "/psystem/ucsd-i5-1.dsk");
                      return bytes.empty() ? std::vector<uint8_t>(DiscBytes, 0) : bytes;
                    },
                    "CPM: no CP/M system on the disc in drive #4 (A:)"},
        // The system tracks end half way through the BDOS.
        TBadCpmDisc{"Short",
                    [](std::vector<uint8_t> bytes) {
                      bytes.resize(30 * 128);
                      return bytes;
                    },
                    "CPM: read error on the disc in drive #4 (A:)"},
        // A base so high that the BIOS would reach the machine's pages, and
        // one so low that the system would land on the boot program.
        TBadCpmDisc{"TooHigh", [](std::vector<uint8_t> bytes) { return WithCcpJump(std::move(bytes), 0xEB); },
                    "CPM: the CP/M system on the disc in drive #4 (A:) does not fit in memory"},
        TBadCpmDisc{"TooLow", [](std::vector<uint8_t> bytes) { return WithCcpJump(std::move(bytes), 0x06); },
                    "CPM: the CP/M system on the disc in drive #4 (A:) does not fit in memory"}),
    [](const ::testing::TestParamInfo<TBadCpmDisc>& info) { return std::string(info.param.Name); });

// The base comes from the disc: with the command processor's first jump
// saying 54K (JP BF5Ch, base BC00h) the system tracks go to BC00h, the BIOS
// to D200h, and page zero leads there, as it does for 64K at E400h.
class CpmBaseTest : public MachineTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(CpmBaseTest, TheSystemLandsWhereItsFirstJumpSays) {
  const uint8_t page = GetParam();  // the base's page
  std::vector<uint8_t> bytes = ReadBytes(SystemDisc);
  ASSERT_EQ(bytes.size(), DiscBytes);
  bytes[128 + 2] = static_cast<uint8_t>(page + 3);
  TTempFile image("base.dsk");
  image.Write(bytes);
  m.DiscDrives[0].ImagePath = image.Path;
  reset_Z80(m.State);
  WriteCpmVectors(m);
  ASSERT_EQ(LoadMachineCode(m, PZ80_CPM_COM, 0x0100, 0x0100), "");
  const uint16_t base = static_cast<uint16_t>(page << 8), bios = static_cast<uint16_t>(base + 0x1600);
  const TZ80State at = RunTo(base);
  EXPECT_EQ(at.C, 0) << "drive A:, user 0";
  for (int i = 0; i < 44 * 128; ++i)
    ASSERT_EQ(m.Z80Memory[base + i], bytes[128 + i]) << "system byte " << i;
  EXPECT_EQ(m.Z80Memory[0x0000], 0xC3);
  EXPECT_EQ(m.Z80Memory[0x0001] | m.Z80Memory[0x0002] << 8, bios + 3);
  EXPECT_EQ(m.Z80Memory[0x0003], 0) << "IOBYTE";
  EXPECT_EQ(m.Z80Memory[0x0004], 0) << "drive and user";
  EXPECT_EQ(m.Z80Memory[0x0005], 0xC3);
  EXPECT_EQ(m.Z80Memory[0x0006] | m.Z80Memory[0x0007] << 8, base + 0x0806);
  EXPECT_FALSE(BdosTrapped(m.Z80Memory));
  // 17 jumps, each into the BIOS itself, below the machine's pages.
  for (int k = 0; k < 17; ++k) {
    const uint16_t entry = static_cast<uint16_t>(bios + 3 * k);
    EXPECT_EQ(m.Z80Memory[entry], 0xC3) << k;
    const uint16_t target = static_cast<uint16_t>(m.Z80Memory[entry + 1] | m.Z80Memory[entry + 2] << 8);
    EXPECT_GE(target, bios + 51) << k;
    EXPECT_LT(target, 0xFE00) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(CpmCom, CpmBaseTest, ::testing::Values(uint8_t(0xBC), uint8_t(0xDC), uint8_t(0xE4)));

// A warm boot that cannot read the system again (the image has been cut
// short since the cold boot) says so on the console and ends the run as a
// failed boot, not as the machine's warm boot.
class CpmWarmBootTest : public MachineTest {};

TEST_F(CpmWarmBootTest, ARereadThatFailsEndsTheRunAsAFailedBoot) {
  TTempFile image("cut.dsk");
  image.Write(ReadBytes(SystemDisc));
  m.DiscDrives[0].ImagePath = image.Path;
  reset_Z80(m.State);
  WriteCpmVectors(m);
  ASSERT_EQ(LoadMachineCode(m, PZ80_CPM_COM, 0x0100, 0x0100), "");
  RunTo(0xE400);  // the command processor of the 64K system
  ASSERT_EQ(truncate(image.Path.c_str(), 1000), 0);
  m.State.PC = 0x0000;  // JP to the BIOS's warm boot
  platform.Messages.clear();
  RunZ80(m);
  const std::string line = "CPM: read error on the disc in drive #4 (A:)";
  EXPECT_EQ(m.StopReason, TStopReason::BootFailed);
  EXPECT_EQ(platform.Messages, std::vector<std::string>{line});
  EXPECT_EQ(m.Output.Status, "Status: " + line);
  std::string screen;
  for (int row = 1; row <= m.CRT.ScreenSizeY; ++row) screen += m.CRT.RowText(row) + "\n";
  EXPECT_NE(screen.find(line), std::string::npos) << screen;
}

}  // namespace
