// The compiler's errors read from its console, as the real I.5 and IV
// compilers showed them for fixtures/three.pas (one error in each of three
// procedures), placed in the source and written as GCC writes them; the
// messages read from the discs' own SYSTEM.SYNTAX.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "disc/disc_image.h"
#include "disc/psystem_volume.h"
#include "pascal/pascal_errors.h"
#include "pascal/pascal_messages.h"

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(PZ80_SOURCE_DIR) + "/tests/pascal/fixtures/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

std::map<int, std::string> DiscMessages(const std::string& image) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(psys::ReadImageFile(std::string(PZ80_TESTDATA_DIR) + "/" + image, bytes), "");
  std::string error;
  const std::optional<psys::TVolume> v = psys::TVolume::Open(bytes, std::nullopt, error);
  EXPECT_TRUE(v) << error;
  const psys::TEntry* e = v ? v->Find("SYSTEM.SYNTAX") : nullptr;
  EXPECT_NE(e, nullptr);
  return e ? pascal::ParseSyntaxMessages(v->ReadFile(*e)) : std::map<int, std::string>{};
}

// The directive pz80-pascal puts before the first line: "(*$L PZWORK:LIST.TEXT*)".
constexpr int Shift = 23;

TEST(PascalErrorsTest, ReadsTheI5CompilersErrors) {
  const std::vector<pascal::TCompilerReport> reports = pascal::ParseCompilerOutput(Fixture("three_i5.console"));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].PrintedLine, 5);  // I.5 counts from 0
  EXPECT_EQ(reports[0].Number, 58);
  EXPECT_EQ(reports[0].Context, "  i := 1 + ;");
  EXPECT_EQ(reports[1].PrintedLine, 11);
  EXPECT_EQ(reports[1].Number, 104);
  EXPECT_EQ(reports[2].PrintedLine, 16);
  EXPECT_EQ(reports[2].Number, 129);
  EXPECT_EQ(reports[2].Context, "        i := 'abc';") << "the tab as the compiler read it";
}

TEST(PascalErrorsTest, ReadsTheIVCompilersErrors) {
  const std::vector<pascal::TCompilerReport> reports = pascal::ParseCompilerOutput(Fixture("three_iv.console"));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].PrintedLine, 6);  // IV counts from 1
  EXPECT_EQ(reports[0].Number, -1) << "IV shows the message, not the number";
  EXPECT_EQ(reports[0].Message, "Error in <factor> (bad expression)");
  EXPECT_EQ(reports[1].Message, "Undeclared identifier");
  EXPECT_EQ(reports[2].PrintedLine, 17);
  EXPECT_EQ(reports[2].Message, "Type conflict of operands");
}

TEST(PascalErrorsTest, BothCompilersPlaceTheErrorsAtTheSameLinesAndColumns) {
  const std::vector<std::string> source = Lines(Fixture("three.pas"));
  for (const char* version : {"i5", "iv"}) {
    SCOPED_TRACE(version);
    const std::map<int, std::string> messages =
        DiscMessages(std::string(version) == "i5" ? "psystem/ucsd-i5-1.dsk" : "psystem-iv/ucsd-iv-1.dsk");
    const std::vector<pascal::TCompileError> errors = pascal::PlaceErrors(
        pascal::ParseCompilerOutput(Fixture(std::string("three_") + version + ".console")), source, Shift, messages,
        "three.pas");
    ASSERT_EQ(errors.size(), 3u);
    struct TWanted {
      int Line, Column, Display, Number;
    };
    // "  i := 1 + ;" at the ";", "  s := nosuchname;" at the name, and
    // "\ti := 'abc';" at the ";" the compiler read last (column 12 of the
    // host's line, where the tab is one character; 19 on the screen).
    const TWanted wanted[] = {{6, 12, 12, 58}, {12, 8, 8, 104}, {17, 12, 19, 129}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(errors[i].Line, wanted[i].Line);
      EXPECT_EQ(errors[i].Column, wanted[i].Column);
      EXPECT_EQ(errors[i].DisplayColumn, wanted[i].Display);
      EXPECT_EQ(errors[i].Number, wanted[i].Number);
      EXPECT_FALSE(errors[i].Message.empty());
    }
    EXPECT_EQ(pascal::FormatError(errors[1]),
              "three.pas:12:8: error 104: Undeclared identifier\n"
              "   s := nosuchname;\n"
              "        ^\n");
  }
}

TEST(PascalErrorsTest, AnErrorOnTheFirstLineLeavesTheDirectiveOut) {
  // "(*$L PZWORK:LIST.TEXT*)progrm x;" as the compiler read it.
  const std::string console =
      "(*$L PZWORK:LIST.TEXT*)progrm <<<<\r\nLine 0, error 3: <sp>(continue), <esc>(terminate), E(dit\r\n";
  const std::vector<pascal::TCompileError> errors = pascal::PlaceErrors(
      pascal::ParseCompilerOutput(console), {"progrm x;", "begin end."}, Shift, {{3, "'PROGRAM' expected"}}, "x.pas");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 1);
  EXPECT_EQ(errors[0].Column, 1);
  EXPECT_EQ(errors[0].Message, "'PROGRAM' expected");
}

TEST(PascalErrorsTest, OutputWithoutErrorsOrGarbledGivesNone) {
  for (const std::string& console : {std::string(), std::string("Compiling...\r\n14 lines\r\n"),
                                    std::string("x <<<<\r\n"), std::string("<<<<\nLine \nLine 99999999999\n"),
                                    std::string("\x1b\x1b", 2)}) {
    const std::vector<pascal::TCompilerReport> reports = pascal::ParseCompilerOutput(console);
    for (const pascal::TCompilerReport& r : reports) EXPECT_GE(r.PrintedLine, -1);
    // Placed in an empty source they still land on a line.
    for (const pascal::TCompileError& e : pascal::PlaceErrors(reports, {}, Shift, {}, "e.pas")) EXPECT_EQ(e.Line, 1);
  }
}

TEST(PascalErrorsTest, SyntaxMessagesOfBothDiscs) {
  const std::map<int, std::string> i5 = DiscMessages("psystem/ucsd-i5-1.dsk");
  const std::map<int, std::string> iv = DiscMessages("psystem-iv/ucsd-iv-1.dsk");
  EXPECT_EQ(i5.at(2), "Identifier expected");
  EXPECT_EQ(iv.at(14), "Semicolon expected") << "IV's file is marked as code but holds text";
  EXPECT_EQ(i5.at(104), iv.at(104));
  EXPECT_GT(i5.size(), 100u);
  EXPECT_GT(iv.size(), 100u);
  // Plain text from the host reads the same way; rows that are no message are skipped.
  const std::string plain = "  1: Error in simple type\nnonsense\n 2:Identifier expected  \n3:\n";
  const std::map<int, std::string> m = pascal::ParseSyntaxMessages(std::vector<uint8_t>(plain.begin(), plain.end()));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(2), "Identifier expected");
}

}  // namespace
