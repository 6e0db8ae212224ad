// The Source tab's model and stepping by source lines, on dap_hello.com and
// the list file z80asm wrote for it at build time.
#include "session/source_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "debug/source_step.h"
#include "host/run_control.h"
#include "tests/host/machine_fixture.h"

namespace {

const std::string Built = std::string(PZ80_FIXTURE_DIR) + "/";

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SourceViewTest : public MachineTest {
 protected:
  TDebugger d{m};
  TSourceMap map;
  int main = -1, sub = -1;

  void SetUp() override {
    TZ80Program program(0x0100);
    program.Bytes = ReadBytes(Built + "dap_hello.com");
    ASSERT_FALSE(program.Bytes.empty());
    Load(program);
    ASSERT_EQ(map.ReadFile(Built + "dap_hello.lst"), "");
    main = map.FileIndex("dap_hello.asm");
    sub = map.FileIndex("dap_sub.inc");
  }

  int LineOfPC() const {
    const TSourceSpan* span = map.SpanAt(m.State.PC);
    return span ? span->Line : 0;
  }

  // Steps by lines count times from where the processor is, in one run:
  // the line reached after each step.
  std::vector<int> StepLines(TLineStep::TMode mode, int count) {
    std::vector<int> lines;
    TLineStep step;
    int left = count;
    d.OnPause = [&] {
      if (step.GoesOn(map, d)) {
        step.StepAgain(d);
        return;
      }
      lines.push_back(LineOfPC());
      if (--left == 0) {
        StopZ80(m);
        return;
      }
      EXPECT_TRUE(step.Start(map, m.State.PC, mode));
      step.StepAgain(d);
    };
    EXPECT_TRUE(step.Start(map, m.State.PC, mode));
    step.StepAgain(d);
    d.OnPause = nullptr;
    return lines;
  }
};

TEST_F(SourceViewTest, AMarginClickSetsOrClearsTheBreakpointOfTheLineWithCode) {
  struct TRow {
    int Line;       // clicked
    int CodeLine;   // where the breakpoint goes, 0 none
    uint16_t Address;
  } rows[] = {{10, 10, 0x010E}, {16, 18, 0x011E}, {1, 5, 0x0100}, {28, 0, 0}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Line);
    EXPECT_EQ(ToggleLineBreakpoint(d, map, main, row.Line), row.CodeLine);
    if (row.CodeLine == 0) {
      EXPECT_TRUE(d.Breakpoints().empty());
      continue;
    }
    EXPECT_NE(d.BreakpointAt(row.Address), 0);
    const std::vector<TSourceViewLine> lines = SourceViewLines(map, main, d);
    EXPECT_EQ(lines[size_t(row.CodeLine - 1)].Mark, TCodeMark::Breakpoint);
    EXPECT_EQ(ToggleLineBreakpoint(d, map, main, row.Line), row.CodeLine);
    EXPECT_EQ(d.BreakpointAt(row.Address), 0);
    EXPECT_TRUE(d.Breakpoints().empty());
  }
}

TEST_F(SourceViewTest, LinesCarryTheirTextCodeCurrentLineAndMarks) {
  TExprError error;
  d.AddBreakpoint(0x0106, "A==3", error);
  d.AddLogpoint(0x0109, "A={A}", "", error);
  const int disabled = d.AddBreakpoint(0x0113, "", error);
  d.SetEnabled(disabled, false);
  d.AddBreakpoint(0x0128, "", error);  // in the other file
  const std::vector<TSourceViewLine> lines = SourceViewLines(map, main, d);
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[11].Text, "loop:\tdjnz loop");
  struct TRow {
    int Line;
    bool HasCode, Current;
    TCodeMark Mark;
  } rows[] = {
      {1, false, false, TCodeMark::None},       {5, true, true, TCodeMark::None},
      {7, true, false, TCodeMark::Conditional}, {8, true, false, TCodeMark::Logpoint},
      {12, true, false, TCodeMark::Disabled},   {22, false, false, TCodeMark::None},
      {24, true, false, TCodeMark::None},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Line);
    const TSourceViewLine& line = lines[size_t(row.Line - 1)];
    EXPECT_EQ(line.Line, row.Line);
    EXPECT_EQ(line.HasCode, row.HasCode);
    EXPECT_EQ(line.Current, row.Current);
    EXPECT_EQ(line.Mark, row.Mark);
  }
  EXPECT_EQ(SourceViewLines(map, sub, d)[3].Mark, TCodeMark::Breakpoint);
  EXPECT_EQ(SourceFileOfPC(map, d), main);
  m.State.PC = 0x0127;
  EXPECT_EQ(SourceFileOfPC(map, d), sub);
  EXPECT_TRUE(SourceViewLines(map, sub, d)[2].Current);
  m.State.PC = 0x0005;
  EXPECT_EQ(SourceFileOfPC(map, d), -1);
  EXPECT_TRUE(SourceViewLines(map, 7, d).empty()) << "no such file";
}

TEST_F(SourceViewTest, StepsByLinesIntoAndOverCallsAndBack) {
  ASSERT_TRUE(d.SetHistory(10000));
  // Into: the routine print's lines, through BDOS (no source) back to print.
  EXPECT_EQ(StepLines(TLineStep::TMode::Into, 6), (std::vector<int>{6, 7, 18, 19, 20, 8}));
  // Over, from line 8: the call double whole, the loop's three passes whole.
  EXPECT_EQ(StepLines(TLineStep::TMode::Over, 5), (std::vector<int>{9, 10, 11, 12, 13}));
  EXPECT_EQ(m.Z80Memory[0x0143], 6);
  EXPECT_EQ(m.State.B, 0);
  // Back: line by line, the call double stepped back over whole.
  std::vector<int> back;
  std::vector<uint8_t> counter;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(StepBackLine(d, map));
    back.push_back(LineOfPC());
    counter.push_back(m.Z80Memory[0x0143]);
    EXPECT_EQ(m.State.SP, 0x0164);
  }
  EXPECT_EQ(back, (std::vector<int>{12, 11, 10, 9}));
  // Doubled by the call, set to 3 by line 9, 0 before it.
  EXPECT_EQ(counter, (std::vector<uint8_t>{6, 6, 3, 0}));
}

TEST(SourceViewFilesTest, TheListFileBesideALoadedProgram) {
  const std::vector<uint8_t> program = ReadBytes(Built + "dap_hello.com");
  std::array<uint8_t, 65536> memory{};
  std::copy(program.begin(), program.end(), memory.begin() + 0x100);
  TTempFile com("hello.com");
  const std::filesystem::path listPath = std::filesystem::path(com.Path).replace_extension(".lst");
  TSourceMap map;
  TCdb cdb;
  std::string status = LoadSourceBeside(map, cdb, com.Path, memory);
  EXPECT_EQ(status, "No list file beside the program (" + listPath.filename().string() +
                        "): no source lines (z80asm --list or sdcc --debug makes them)");
  EXPECT_TRUE(map.Empty());
  // pz80's own boot programs have no source: no word of list files for them.
  for (const char* shipped : {"CPM.COM", "PASCAL.COM", "bye.com"})
    EXPECT_EQ(LoadSourceBeside(map, cdb, ::testing::TempDir() + shipped, memory), "") << shipped;

  std::filesystem::copy_file(Built + "dap_hello.lst", listPath);
  status = LoadSourceBeside(map, cdb, com.Path, memory);
  EXPECT_EQ(status, "Source lines from " + listPath.filename().string() + " (23 lines with code in 2 files)");
  EXPECT_FALSE(map.Empty());

  memory[0x0100] = 0;  // another program
  status = LoadSourceBeside(map, cdb, com.Path, memory);
  EXPECT_NE(status.find("List file not used: "), std::string::npos) << status;
  EXPECT_NE(status.find("does not match the program in memory: at $0100"), std::string::npos) << status;
  EXPECT_TRUE(map.Empty());
  std::filesystem::remove(listPath);
}

}  // namespace

namespace {

// A C program's folder as SDCC leaves it: the program, its .cdb and .ihx,
// and sdas's and sdld's .sym, .lst and .map of the same base name.
TEST(SourceViewFilesTest, TheCDebugFileBesideALoadedProgramAndSdccsOtherFiles) {
  const std::string built = PZ80_C_FIXTURE_DIR;
  if (built.empty()) GTEST_SKIP() << "sdcc was not found when the build was configured";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pz80_cprogram_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* ext : {".com", ".cdb", ".ihx", ".sym", ".lst", ".map"})
    fs::copy_file(built + "/cfix" + ext, dir / (std::string("cfix") + ext));
  for (const char* source : {"cfix.c", "cfix_two.c"})
    fs::copy_file(std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/c/" + source, dir / source);
  const std::string program = (dir / "cfix.com").string();
  const std::vector<uint8_t> bytes = ReadBytes(program);
  std::array<uint8_t, 65536> memory{};
  std::copy(bytes.begin(), bytes.end(), memory.begin() + 0x100);
  const uint16_t last = uint16_t(0x100 + bytes.size() - 1);
  TSourceMap map;
  TCdb cdb;
  std::string status = LoadSourceBeside(map, cdb, program, memory, 0x0100, last);
  EXPECT_EQ(status.rfind("C lines from cfix.cdb (", 0), 0u) << status;
  EXPECT_NE(status.find("no C debug records for crt0"), std::string::npos) << status;
  EXPECT_EQ(map.FileIndex((dir / "cfix.c").string()) >= 0, true);
  EXPECT_FALSE(cdb.Empty());

  // Another build of the program in memory: refused, nothing kept.
  memory[cdb.FindFunction("main")->Start + 4] ^= 0x55;
  status = LoadSourceBeside(map, cdb, program, memory, 0x0100, last);
  EXPECT_EQ(status.rfind("C debug file not used: ", 0), 0u) << status;
  EXPECT_NE(status.find("is not the one the debug file describes"), std::string::npos) << status;
  EXPECT_TRUE(map.Empty());
  EXPECT_TRUE(cdb.Empty());

  // Without the .cdb, sdas's list file is not taken for an assembler's list.
  fs::remove(dir / "cfix.cdb");
  status = LoadSourceBeside(map, cdb, program, memory, 0x0100, last);
  EXPECT_NE(status.find("No list file beside the program (cfix.lst)"), std::string::npos) << status;
  EXPECT_NE(status.find("cfix.lst: SDCC's assembler's or linker's file, not read"), std::string::npos) << status;
  EXPECT_TRUE(map.Empty());
  // Nor its symbol listing for a symbol file.
  TSymbolTable symbols;
  const std::string error = symbols.ReadFile((dir / "cfix.sym").string());
  EXPECT_NE(error.find("the symbol listing of SDCC's assembler (sdas)"), std::string::npos) << error;
  fs::remove_all(dir);
}

}  // namespace
