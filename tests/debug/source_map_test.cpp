// Source maps from the list files z80asm (--list) and pasmo (-d) wrote for
// dap_hello.asm at build time, and from files that are not what they should be.
#include "debug/source_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/machine_fixture.h"

namespace {

const std::string Sources = std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/";
const std::string Built = std::string(PZ80_FIXTURE_DIR) + "/";

std::array<uint8_t, 65536> ProgramInMemory() {
  std::array<uint8_t, 65536> memory{};
  std::ifstream in(Built + "dap_hello.com", std::ios::binary);
  in.read(reinterpret_cast<char*>(memory.data() + 0x100), 0xFF00);
  return memory;
}

struct TListKind {
  const char* ListFile;
  const char* MainSource;  // handed to ReadFile (pasmo names none)
};

class SourceMapTest : public ::testing::TestWithParam<TListKind> {
 protected:
  TSourceMap Map;
  void SetUp() override {
    const TListKind& kind = GetParam();
    ASSERT_EQ(Map.ReadFile(Built + kind.ListFile, kind.MainSource[0] ? Sources + kind.MainSource : ""), "");
    EXPECT_EQ(Map.Warning, "");
  }
};

// address -> file:line, both ways, across the included file.
TEST_P(SourceMapTest, AddressesAndLinesBothWays) {
  struct TRow {
    uint16_t Address;
    const char* File;
    int Line;
    bool LineStart;
  };
  const TRow rows[] = {
      {0x0100, "dap_hello.asm", 5, true},   // start: ld sp,stack
      {0x0102, "dap_hello.asm", 5, false},  // its last byte
      {0x0106, "dap_hello.asm", 7, true},   // call print
      {0x0113, "dap_hello.asm", 12, true},  // loop: djnz loop
      {0x011E, "dap_hello.asm", 18, true},  // print: ld c,9
      {0x0123, "dap_hello.asm", 20, true},  // ret
      {0x0124, "dap_sub.inc", 2, true},     // double: ld hl,counter
      {0x0128, "dap_sub.inc", 4, true},     // add a,a
      {0x012A, "dap_sub.inc", 6, true},     // ret
      {0x0130, "dap_hello.asm", 24, false}, // inside the greeting's bytes
      {0x0143, "dap_hello.asm", 26, true},  // counter: db 0
      {0x0150, "dap_hello.asm", 27, false}, // ds 32
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Address);
    const TSourceSpan* span = Map.SpanAt(row.Address);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(std::filesystem::path(Map.Files()[size_t(span->File)].Name).filename(), row.File);
    EXPECT_EQ(span->Line, row.Line);
    EXPECT_EQ(Map.IsLineStart(row.Address), row.LineStart);
    const int file = Map.FileIndex(Sources + row.File);
    ASSERT_GE(file, 0);
    EXPECT_EQ(span->File, file);
    if (row.LineStart) {
      EXPECT_EQ(Map.AddressesOf(file, row.Line), std::vector<uint16_t>{row.Address});
    }
  }
  EXPECT_EQ(Map.SpanAt(0x0000), nullptr);
  EXPECT_EQ(Map.SpanAt(0x0164), nullptr) << "past the program";
  EXPECT_EQ(Map.PlaceText(0x0127), "dap_sub.inc:3");
}

// A line with no code (comment, blank, label alone) moves to the next with code.
TEST_P(SourceMapTest, LinesWithoutCodeMoveToTheNextLineWithCode) {
  const int main = Map.FileIndex(Sources + "dap_hello.asm");
  const int sub = Map.FileIndex("dap_sub.inc");  // by file name alone
  ASSERT_GE(main, 0);
  ASSERT_GE(sub, 0);
  struct TRow {
    int File, Line, CodeLine;
    uint16_t Address;
  };
  const TRow rows[] = {
      {main, 1, 5, 0x0100},   // the heading comment
      {main, 4, 5, 0x0100},   // org
      {main, 16, 18, 0x011E}, // blank, then a comment
      {sub, 1, 2, 0x0124},    // the include's comment
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Line);
    const TSourceSpan* span = Map.FirstCodeFrom(row.File, row.Line);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->Line, row.CodeLine);
    EXPECT_EQ(span->Address, row.Address);
    EXPECT_TRUE(Map.AddressesOf(row.File, row.Line).empty() || row.Line == row.CodeLine);
  }
  EXPECT_EQ(Map.FirstCodeFrom(main, 29), nullptr) << "after the last line";
  EXPECT_EQ(Map.FileIndex("/nowhere/other.asm"), -1);
}

TEST_P(SourceMapTest, TheLabelsOfTheSourceWithTheirAddresses) {
  std::vector<std::pair<std::string, uint16_t>> labels;
  for (const TSourceMap::TLabel& label : Map.Labels) labels.emplace_back(label.Name, label.Address);
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, uint16_t>>{{"start", 0x0100},
                                                                   {"loop", 0x0113},
                                                                   {"print", 0x011E},
                                                                   {"double", 0x0124},
                                                                   {"greeting", 0x012B},
                                                                   {"bye", 0x013D},
                                                                   {"counter", 0x0143},
                                                                   {"stack", 0x0164}}));
}

TEST_P(SourceMapTest, TheBytesListedAreCheckedAgainstMemory) {
  std::array<uint8_t, 65536> memory = ProgramInMemory();
  EXPECT_EQ(Map.CheckAgainst(memory), "");
  memory[0x0107] = 0x99;  // the low byte of call print's address
  const std::string text = Map.CheckAgainst(memory);
  EXPECT_NE(text.find("$0106"), std::string::npos) << text;
  EXPECT_NE(text.find("CD 1E 01"), std::string::npos) << text;
  EXPECT_NE(text.find("CD 99 01"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(BothAssemblers, SourceMapTest,
                         ::testing::Values(TListKind{"dap_hello.lst", ""},
                                           TListKind{"dap_hello.pasmo.lst", "dap_hello.asm"}),
                         [](const ::testing::TestParamInfo<TListKind>& info) {
                           return std::string(info.param.MainSource[0] ? "PasmoDebugOutput" : "Z80asmList");
                         });

TEST(SourceMapFilesTest, BadFilesGetAMessageAndLeaveTheMapEmpty) {
  TTempFile empty("empty.lst");
  empty.WriteText("\n\n");
  TTempFile garbage("garbage.lst");
  garbage.WriteText("This is a letter,\nnot a list file.\n");
  TTempFile broken("broken.lst");
  broken.WriteText("# File x.asm\n0100 3e 01\t\tld a,1\nthis is no list line\n");
  struct TRow {
    std::string File;
    std::string Expected;
  } rows[] = {
      {"/nonexistent/hello.lst", "cannot read /nonexistent/hello.lst"},
      {empty.Path, "the file is empty"},
      {garbage.Path, "neither a z80asm list file (--list) nor pasmo's debug output (-d)"},
      {broken.Path, "line 3 is not a list line: this is no list line"},
  };
  for (const TRow& row : rows) {
    TSourceMap map;
    const std::string error = map.ReadFile(row.File);
    EXPECT_NE(error.find(row.Expected), std::string::npos) << error;
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.SpanAt(0x0100), nullptr);
  }
}

TEST(SourceMapFilesTest, PasmoOutputNeedsItsSourceAndTheRightOne) {
  TSourceMap map;
  std::string error = map.ReadFile(Built + "dap_hello.pasmo.lst");
  EXPECT_NE(error.find("the source it was assembled from is needed"), std::string::npos) << error;
  EXPECT_TRUE(map.Empty());

  // The same program with a line added: the statements no longer match.
  std::ifstream in(Sources + "dap_hello.asm");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.replace(text.find("\tld a,3"), 0, "\tnop\n");
  TTempFile changed("dap_hello.asm");
  changed.WriteText(text);
  error = map.ReadFile(Built + "dap_hello.pasmo.lst", changed.Path);
  EXPECT_NE(error.find("does not match pasmo's output"), std::string::npos) << error;
  EXPECT_NE(error.find("line 8 (nop)"), std::string::npos) << error;
  EXPECT_TRUE(map.Empty());
}

TEST(SourceMapFilesTest, Z80asmListOfAChangedOrMissingSourceIsReadWithAWarning) {
  // The list names the source by its full path; a copy of the list whose
  // source was edited since.
  std::ifstream in(Sources + "dap_hello.asm");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.replace(text.find("ld a,3"), 6, "ld a,4");
  TTempFile source("edited.asm");
  source.WriteText(text);
  std::ifstream listIn(Built + "dap_hello.lst");
  std::string list((std::istreambuf_iterator<char>(listIn)), std::istreambuf_iterator<char>());
  const std::string original = Sources + "dap_hello.asm";
  for (size_t at; (at = list.find(original)) != std::string::npos;) list.replace(at, original.size(), source.Path);
  TTempFile listFile("edited.lst");
  listFile.WriteText(list);

  TSourceMap map;
  ASSERT_EQ(map.ReadFile(listFile.Path), "");
  EXPECT_NE(map.Warning.find("is not the source the list file was made from (changed since?): line 8"),
            std::string::npos)
      << map.Warning;
  ASSERT_NE(map.SpanAt(0x0109), nullptr);
  EXPECT_EQ(map.SpanAt(0x0109)->Line, 8);

  std::filesystem::remove(source.Path);
  ASSERT_EQ(map.ReadFile(listFile.Path), "");
  EXPECT_NE(map.Warning.find("source file not found: " + source.Path), std::string::npos) << map.Warning;
  EXPECT_EQ(map.PlaceText(0x0100), std::filesystem::path(source.Path).filename().string() + ":5")
      << "lines are known without the file";
}

}  // namespace
