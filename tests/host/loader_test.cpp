// Loading a program file: the page-zero jumps, the bytes, PC and the listing,
// the label file, and the files that are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/host/machine_fixture.h"

namespace {

class LoaderTest : public MachineTest {
 protected:
  LoaderTest() : program("prog.com") {}
  TTempFile program;
};

TEST_F(LoaderTest, VectorsLeave0003And0004Alone) {
  std::fill(m.Z80Memory.begin(), m.Z80Memory.begin() + 16, 0xAA);
  WriteCpmVectors(m);
  EXPECT_EQ(std::vector<uint8_t>(m.Z80Memory.begin(), m.Z80Memory.begin() + 9),
            (std::vector<uint8_t>{0xC3, 0x03, 0xFF, 0xAA, 0xAA, 0xC3, 0x06, 0xF4, 0xAA}));
}

TEST_F(LoaderTest, LoadCopiesTheFileSetsPCAndReadsTheLabels) {
  program.Write({0x01, 0x34, 0x12, 0xC3, 0x00, 0x00});  // LD BC,1234h; JP 0000h
  TTempFile labels("prog.com.LAB");
  labels.Path = program.Path + ".LAB";
  labels.WriteText("1\r\n0100\r\nSTART\r\n");
  WriteCpmVectors(m);
  m.Z80Memory[0x0106] = 0x77;
  EXPECT_EQ(LoadMachineCode(m, program.Path, 0x0100, 0x0100), "");
  EXPECT_EQ(std::vector<uint8_t>(m.Z80Memory.begin() + 0x100, m.Z80Memory.begin() + 0x107),
            (std::vector<uint8_t>{0x01, 0x34, 0x12, 0xC3, 0x00, 0x00, 0x77}));
  EXPECT_EQ(m.Z80Memory[0x0000], 0xC3) << "the jumps stay below a program at 0100h";
  EXPECT_EQ(m.State.PC, 0x0100);
  EXPECT_EQ(m.LabelFileName, program.Path + ".LAB");
  EXPECT_EQ(m.Labels.Rows[0].Address, "0100");
  EXPECT_EQ(m.Labels.Rows[0].Label, "START");
  // Twenty listing lines from PC, drawn after the labels were read: the
  // new program's label shows at once.
  const std::string first = m.AssemblerCRT.RowText(2);
  EXPECT_EQ(first.substr(0, 12), "  START     ") << first;
  EXPECT_NE(first.find("LD   BC,$1234"), std::string::npos) << first;
  EXPECT_NE(m.AssemblerCRT.RowText(3).find("JP   $0000"), std::string::npos);
}

// PC always comes from its own field, not from the load address.
TEST_F(LoaderTest, LoadAtZeroOverwritesTheJumpsAndKeepsTheGivenPC) {
  program.Write({0x76, 0x76, 0x76, 0x76});
  WriteCpmVectors(m);
  EXPECT_EQ(LoadMachineCode(m, program.Path, 0x0000, 0x0100), "");
  EXPECT_EQ(m.Z80Memory[0x0000], 0x76);
  EXPECT_EQ(m.Z80Memory[0x0005], 0xC3);
  EXPECT_EQ(m.State.PC, 0x0100);
}

TEST_F(LoaderTest, AFileThatFillsMemoryToTheLastByteLoads) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = uint8_t(i);
  program.Write(bytes);
  EXPECT_EQ(LoadProgramFile(m, program.Path, 0xFF00), "");
  EXPECT_EQ(m.Z80Memory[0xFFFF], 0xFF);
  EXPECT_EQ(m.Z80Memory[0x0000], 0x00) << "nothing wrapped";
}

TEST_F(LoaderTest, RefusedFilesChangeNothing) {
  TTempFile empty("empty.com"), large("large.com"), folder("folder.com"), pipe("pipe.com");
  empty.Write({});
  // A named pipe nobody writes to: read as empty at once, not waited on.
  ASSERT_EQ(mkfifo(pipe.Path.c_str(), 0600), 0);
  large.Write(std::vector<uint8_t>(257, 0x11));
  ASSERT_EQ(mkdir(folder.Path.c_str(), 0755), 0);
  struct {
    const char* Name;
    std::string Path;
    uint16_t Address;
    std::string Reason;
  } const cases[] = {
      {"missing", program.Path + ".none", 0x0100, "No such file or directory"},
      {"empty", empty.Path, 0x0100, "the file is empty"},
      {"folder", folder.Path, 0x0100, "it is a folder, not a file"},
      {"named pipe with no writer", pipe.Path, 0x0100, "the file is empty"},
      {"one byte too many", large.Path, 0xFF00, "it is larger than the 256 bytes from $FF00 to $FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::fill(m.Z80Memory.begin(), m.Z80Memory.end(), 0xEE);
    m.State.PC = 0x1234;
    m.LabelFileName = "before";
    EXPECT_EQ(LoadMachineCode(m, c.Path, c.Address, 0x0100), "Cannot load " + c.Path + ": " + c.Reason);
    EXPECT_TRUE(std::all_of(m.Z80Memory.begin(), m.Z80Memory.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(m.State.PC, 0x1234);
    EXPECT_EQ(m.LabelFileName, "before");
  }
  rmdir(folder.Path.c_str());
}

// Set PC draws over the code pane without clearing it; the stop displays
// clear it first.
TEST_F(LoaderTest, SetPCListsWithoutClearing) {
  m.AssemblerCRT.PlaceCursor(1, 1);
  m.AssemblerCRT.WriteString("old line");
  SetPC(m, 0x0200);
  EXPECT_EQ(m.State.PC, 0x0200);
  EXPECT_EQ(m.AssemblerCRT.RowText(2).substr(0, 12), "  $0200 :   ");
  EXPECT_EQ(m.AssemblerCRT.RowText(1).substr(0, 8), "old line");
  ShowState(m);
  EXPECT_EQ(m.AssemblerCRT.RowText(1).substr(0, 8), "        ");
}

// ---- a fresh stack for every loaded program ----------------------------------------

// After a run that ended by warm boot SP is 0002h. The next program loaded
// must not push its return addresses over the jumps of page zero: Load gives
// it a stack below the BDOS page with the return address 0000h on it, so a
// program ending with RET ends by warm boot, run after run.
TEST_F(LoaderTest, EachLoadGivesAFreshStackWhoseReturnIsTheWarmBoot) {
  // 0100 CALL 0104h; 0103 RET; 0104 RET
  program.Write({0xCD, 0x04, 0x01, 0xC9, 0xC9});
  const std::vector<uint8_t> pageZero = {0xC3, 0x03, 0xFF, 0x00, 0x00, 0xC3, 0x06, 0xF4};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    WriteCpmVectors(m);
    m.State.SP = 0x0002;  // where the warm boot of the run before left it
    m.Z80Memory[0xF3FE] = 0x55;
    m.Z80Memory[0xF3FF] = 0x66;
    ASSERT_EQ(LoadMachineCode(m, program.Path, 0x0100, 0x0100), "");
    EXPECT_EQ(m.State.SP, 0xF3FE) << "just below the BDOS entry page F4xxh";
    EXPECT_EQ(m.Z80Memory[0xF3FE], 0x00);
    EXPECT_EQ(m.Z80Memory[0xF3FF], 0x00);
    // The stack pane shows the new stack at once.
    EXPECT_EQ(m.StackCRT.RowText(18).substr(0, 12), ">>F3FE: 00<<") << m.StackCRT.RowText(18);
    EXPECT_EQ(m.RegisterCRT.RowText(7).substr(5, 4), "F3FE");
    RunToEnd();
    EXPECT_EQ(m.StopReason, TStopReason::WarmBoot) << "the final RET reached 0000h";
    EXPECT_EQ(std::vector<uint8_t>(m.Z80Memory.begin(), m.Z80Memory.begin() + 8), pageZero);
  }
}

// A taller stack pane shows all its bytes after a load, as after a pause:
// SP's row moves down with the pane's size.
TEST_F(LoaderTest, TheLoadDrawsEveryByteOfATallerStackPane) {
  program.Write({0xC9});
  m.StackBytes = 24;
  m.StackCRT.SetScreenSizeY(static_cast<uint16_t>(m.StackBytes + 2));
  ASSERT_EQ(LoadMachineCode(m, program.Path, 0x0100, 0x0100), "");
  const int rowAtSP = m.StackBytes - 1;
  EXPECT_EQ(m.StackCRT.RowText(rowAtSP).substr(0, 12), ">>F3FE: 00<<") << m.StackCRT.RowText(rowAtSP);
  EXPECT_EQ(m.StackCRT.RowText(m.StackBytes + 1).substr(0, 8), "  F3FC: ") << m.StackCRT.RowText(m.StackBytes + 1);
}

// A program that covers F3FEh keeps its own bytes there; SP is set all the
// same. Set PC changes PC and nothing else.
TEST_F(LoaderTest, TheReturnAddressNeverOverwritesTheProgram) {
  program.Write(std::vector<uint8_t>(0x0200, 0xAB));  // F300h..F4FFh
  ASSERT_EQ(LoadMachineCode(m, program.Path, 0xF300, 0xF300), "");
  EXPECT_EQ(m.State.SP, 0xF3FE);
  EXPECT_EQ(m.Z80Memory[0xF3FE], 0xAB);
  EXPECT_EQ(m.Z80Memory[0xF3FF], 0xAB);
  program.Write({0xAB, 0xCD});  // F3FFh..F400h: only the high byte lies under it
  m.Z80Memory[0xF3FE] = 0x11;
  ASSERT_EQ(LoadMachineCode(m, program.Path, 0xF3FF, 0xF3FF), "");
  EXPECT_EQ(m.Z80Memory[0xF3FE], 0x11);
  EXPECT_EQ(m.Z80Memory[0xF3FF], 0xAB);

  m.State.SP = 0x1234;
  m.Z80Memory[0xF3FE] = 0x77;
  SetPC(m, 0x0200);
  EXPECT_EQ(m.State.PC, 0x0200);
  EXPECT_EQ(m.State.SP, 0x1234);
  EXPECT_EQ(m.Z80Memory[0xF3FE], 0x77);

  // A refused file leaves SP alone too.
  program.Write({});
  EXPECT_NE(LoadMachineCode(m, program.Path, 0x0100, 0x0100), "");
  EXPECT_EQ(m.State.SP, 0x1234);
}

}  // namespace

namespace {

// The boot program beside the program wins over the installed one; an
// installed tree (<prefix>/bin, <prefix>/share/pz80) is found from bin; with
// neither, the window still proposes the place beside the program.
TEST(SharedFileTest, ThePSystemsBootProgramByItsName) {
  for (const char* yes : {"PASCAL.COM", "pascal.com", "/usr/share/pz80/PASCAL.COM", "build/Pascal.Com"})
    EXPECT_TRUE(IsPSystemBootProgram(yes)) << yes;
  for (const char* no : {"CPM.COM", "PASCAL.COM.bak", "MYPASCAL.COM", "PASCAL.COM/x", "", "/"})
    EXPECT_FALSE(IsPSystemBootProgram(no)) << no;
}

TEST(SharedFileTest, BesideTheProgramThenTheInstalledShareFolder) {
  const std::string root = ::testing::TempDir() + "pz80_share_" + std::to_string(getpid());
  const std::string bin = root + "/bin", share = root + "/share/pz80";
  for (const std::string& dir : {root, bin, root + "/share", share}) ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
  auto touch = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fputc(0xC9, f);
    std::fclose(f);
  };

  EXPECT_EQ(FindSharedFile(bin, "PASCAL.COM"), "");
  EXPECT_EQ(ProposedBootProgram(bin), bin + "/PASCAL.COM");

  touch(share + "/PASCAL.COM");
  EXPECT_EQ(FindSharedFile(bin, "PASCAL.COM"), bin + "/../share/pz80/PASCAL.COM");
  EXPECT_EQ(ProposedBootProgram(bin), bin + "/../share/pz80/PASCAL.COM");

  // A folder of that name is no program.
  ASSERT_EQ(mkdir((bin + "/PASCAL.COM").c_str(), 0755), 0);
  EXPECT_EQ(FindSharedFile(bin, "PASCAL.COM"), bin + "/../share/pz80/PASCAL.COM");
  ASSERT_EQ(rmdir((bin + "/PASCAL.COM").c_str()), 0);

  touch(bin + "/PASCAL.COM");
  EXPECT_EQ(FindSharedFile(bin, "PASCAL.COM"), bin + "/PASCAL.COM");
  EXPECT_EQ(ProposedBootProgram(bin), bin + "/PASCAL.COM");

  // A CP/M system disc in drive A: CPM.COM, found the same way; any other
  // image (or none) keeps PASCAL.COM.
  const std::string cpmDisc = std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";
  const std::string psystemDisc = std::string(PZ80_TESTDATA_DIR) + "/psystem/ucsd-i5-1.dsk";
  EXPECT_TRUE(HoldsCpmSystem(cpmDisc));
  EXPECT_FALSE(HoldsCpmSystem(psystemDisc));
  EXPECT_FALSE(HoldsCpmSystem(root + "/missing.dsk"));
  EXPECT_EQ(ProposedBootProgram(bin, cpmDisc), bin + "/CPM.COM");
  touch(share + "/CPM.COM");
  EXPECT_EQ(ProposedBootProgram(bin, cpmDisc), bin + "/../share/pz80/CPM.COM");
  EXPECT_EQ(ProposedBootProgram(bin, psystemDisc), bin + "/PASCAL.COM");

  for (const std::string& path : {bin + "/PASCAL.COM", share + "/PASCAL.COM", share + "/CPM.COM"})
    std::remove(path.c_str());
  for (const std::string& dir : {share, root + "/share", bin, root}) rmdir(dir.c_str());
}

}  // namespace
