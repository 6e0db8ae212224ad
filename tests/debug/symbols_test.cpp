// Symbol files as z80asm and pasmo really write them (the fixtures were made
// by those assemblers from nested.asm and local.asm), the program's label
// file, and files that are no symbol files.
#include "debug/symbols.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/host/machine_fixture.h"

namespace {

const std::string Fixtures = std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/";

const std::map<std::string, uint16_t> NestedSymbols = {
    {"counter", 0x012E}, {"inner", 0x011E}, {"loop", 0x010B},  {"message", 0x0127},
    {"outer", 0x0119},   {"stack", 0x014F}, {"start", 0x0100}, {"table", 0x012A},
};

TEST(SymbolsTest, AssemblerSymbolFilesOfBothAssemblers) {
  for (const char* file : {"nested.z80asm.lbl", "nested.z80asm-L.lbl", "nested.pasmo.sym"}) {
    TSymbolTable symbols;
    size_t count = 0;
    EXPECT_EQ(symbols.ReadFile(Fixtures + file, &count), "") << file;
    EXPECT_EQ(count, NestedSymbols.size()) << file;
    EXPECT_EQ(symbols.ByName(), NestedSymbols) << file;
  }
}

TEST(SymbolsTest, PasmoNumberedLocalLabelsAreSkipped) {
  for (const char* file : {"local.pasmo.sym", "local.pasmo-alocal.sym"}) {
    TSymbolTable symbols;
    EXPECT_EQ(symbols.ReadFile(Fixtures + file), "") << file;
    EXPECT_EQ(symbols.ByName(), (std::map<std::string, uint16_t>{{"data", 0x010B}, {"start", 0x0100}, {"work", 0x0106}}))
        << file;
  }
}

TEST(SymbolsTest, LookupIgnoresCaseAndNamesApplyToListingText) {
  TSymbolTable symbols;
  ASSERT_EQ(symbols.ReadFile(Fixtures + "nested.z80asm.lbl"), "");
  EXPECT_EQ(symbols.Lookup("outer"), 0x0119);
  EXPECT_EQ(symbols.Lookup("OUTER"), 0x0119);
  EXPECT_EQ(symbols.Lookup("nowhere"), std::nullopt);
  ASSERT_NE(symbols.NameAt(0x011E), nullptr);
  EXPECT_EQ(*symbols.NameAt(0x011E), "inner");
  EXPECT_EQ(symbols.NameAt(0x011F), nullptr);
  std::string text = "CALL $0119";
  symbols.ApplyTo(text);
  EXPECT_EQ(text, "CALL outer");
  text = "LD   HL,$012A ; $12345 $01";
  symbols.ApplyTo(text);
  EXPECT_EQ(text, "LD   HL,table ; $12345 $01") << "only whole four-digit addresses";
}

TEST(SymbolsTest, TheProgramsOwnLabelFile) {
  TTempFile file("labels.LAB");
  file.WriteText("150\r\n0100\r\nSTART\r\n0200\r\nPRINT\r\n\r\n\r\n");
  TSymbolTable symbols;
  size_t count = 0;
  EXPECT_EQ(symbols.ReadFile(file.Path, &count), "");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(symbols.Lookup("PRINT"), 0x0200);
}

TEST(SymbolsTest, BadFilesAreToldAndAddNothing) {
  TSymbolTable symbols;
  symbols.Add("kept", 0x1234);
  TTempFile garbage("garbage.sym");
  TTempFile badValue("badvalue.sym");
  TTempFile empty("empty.sym");
  TTempFile binary("binary.sym");
  garbage.WriteText("start:\tequ $0100\nthis is no symbol line\n");
  badValue.WriteText("start\t\tEQU 123456H\n");
  empty.WriteText("");
  binary.Write({0x31, 0x4F, 0x01, 0x21, 0x00, 0xCD, 0xFF, 0x0A});
  EXPECT_EQ(symbols.ReadFile(garbage.Path), garbage.Path + ":2: not a symbol line: this is no symbol line");
  EXPECT_EQ(symbols.ReadFile(badValue.Path), badValue.Path + ":1: not a value from 0 to FFFFh: 123456H");
  EXPECT_EQ(symbols.ReadFile(empty.Path), "no symbols in " + empty.Path);
  EXPECT_NE(symbols.ReadFile(binary.Path), "");
  EXPECT_EQ(symbols.ReadFile(Fixtures + "missing.sym").rfind("cannot open symbol file ", 0), 0u);
  const std::string folder = Fixtures.substr(0, Fixtures.size() - 1);
  EXPECT_EQ(symbols.ReadFile(folder), "cannot open symbol file " + folder + ": Is a directory");
  EXPECT_EQ(symbols.ReadFile(Fixtures), "cannot open symbol file " + Fixtures + ": Is a directory");
  EXPECT_EQ(symbols.ByName(), (std::map<std::string, uint16_t>{{"kept", 0x1234}}));
}

TEST(SymbolsTest, LabelListRowsBecomeSymbols) {
  TLabelList labels;
  labels.Rows[0] = {"0100", "BEGIN"};
  labels.Rows[1] = {"zz", "BAD"};
  labels.Rows[2] = {"0200", ""};
  TSymbolTable symbols;
  symbols.AddLabels(labels);
  EXPECT_EQ(symbols.ByName(), (std::map<std::string, uint16_t>{{"BEGIN", 0x0100}}));
}

}  // namespace
