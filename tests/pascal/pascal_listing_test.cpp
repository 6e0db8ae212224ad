// The compiler's listing read back: real listings of I.5 and IV (made by
// their compilers from fixtures/divide.pas, with the $L directive put before
// its first line), and malformed ones.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "pascal/pascal_listing.h"

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(PZ80_SOURCE_DIR) + "/tests/pascal/fixtures/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TExpected {
  int Number, Segment, Procedure;
  bool Declaration;
  int Level, Offset;
  const char* Text;
};

void ExpectLines(const pascal::TListing& listing, const std::vector<TExpected>& expected) {
  ASSERT_EQ(listing.Lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const pascal::TListingLine& line = listing.Lines[i];
    const TExpected& e = expected[i];
    SCOPED_TRACE("line " + std::to_string(e.Number));
    EXPECT_EQ(line.Number, e.Number);
    EXPECT_EQ(line.Segment, e.Segment);
    EXPECT_EQ(line.Procedure, e.Procedure);
    EXPECT_EQ(line.Declaration, e.Declaration);
    EXPECT_EQ(line.Level, e.Level);
    EXPECT_EQ(line.Offset, e.Offset);
    EXPECT_EQ(line.Text, e.Text);
  }
}

TEST(PascalListingTest, ReadsTheI5Listing) {
  std::string error;
  const std::optional<pascal::TListing> listing = pascal::ParseListing(Fixture("divide_i5.lst"), error);
  ASSERT_TRUE(listing) << error;
  ExpectLines(*listing, {
                            {1, 1, 1, true, 0, 1, "(*$L PZWORK:LIST.TEXT*)program divide;"},
                            {2, 1, 1, true, 0, 3, "var line: string;"},
                            {3, 1, 1, true, 0, 44, "    f: text;"},
                            {4, 1, 1, true, 0, 345, "    n, d: integer;"},
                            {5, 1, 1, false, 0, 0, "begin"},
                            {6, 1, 1, false, 1, 0, "  rewrite(f, 'OUT.TEXT');"},
                            {7, 1, 1, false, 1, 32, "  readln(line);"},
                            {8, 1, 1, false, 1, 51, "  writeln(f, 'got ', line);"},
                            {9, 1, 1, false, 1, 82, "  close(f, lock);"},
                            {10, 1, 1, false, 1, 90, "  writeln('read ', line);"},
                            {11, 1, 1, false, 1, 125, "  readln(d);"},
                            {12, 1, 1, false, 1, 144, "  n := 100 div d;"},
                            {13, 1, 1, false, 1, 152, "  writeln('quotient ', n)"},
                            {14, 1, 1, false, 0, 192, "end."},
                        });
  EXPECT_TRUE(listing->Other.empty());
  // "IO error: bad input format / S# 1, P# 1, I# 136": the readln(d).
  ASSERT_NE(listing->LineAt(1, 1, 136), nullptr);
  EXPECT_EQ(listing->LineAt(1, 1, 136)->Number, 11);
  EXPECT_EQ(listing->LineAt(1, 1, 144)->Number, 12);
  EXPECT_EQ(listing->LineAt(1, 1, 0)->Number, 6) << "the last line starting at the offset";
  EXPECT_EQ(listing->LineAt(1, 2, 0), nullptr);
  EXPECT_EQ(listing->SegmentNamed("divide"), 1);
  EXPECT_EQ(listing->Declarations(1, 1).size(), 4u);
}

TEST(PascalListingTest, ReadsTheIVListing) {
  std::string error;
  const std::optional<pascal::TListing> listing = pascal::ParseListing(Fixture("divide_iv.lst"), error);
  ASSERT_TRUE(listing) << error;
  ExpectLines(*listing, {
                            {1, 2, 1, true, 0, 1, "(*$L PZWORK:LIST.TEXT*)program divide;"},
                            {2, 2, 1, true, 0, 1, "var line: string;"},
                            {3, 2, 1, true, 0, 42, "    f: text;"},
                            {4, 2, 1, true, 0, 343, "    n, d: integer;"},
                            {5, 2, 1, false, 0, 0, "begin"},
                            {6, 2, 1, false, 1, 9, "  rewrite(f, 'OUT.TEXT');"},
                            {7, 2, 1, false, 1, 22, "  readln(line);"},
                            {8, 2, 1, false, 1, 40, "  writeln(f, 'got ', line);"},
                            {9, 2, 1, false, 1, 68, "  close(f, lock);"},
                            {10, 2, 1, false, 1, 75, "  writeln('read ', line);"},
                            {11, 2, 1, false, 1, 106, "  readln(d);"},
                            {12, 2, 1, false, 1, 123, "  n := 100 div d;"},
                            {13, 2, 1, false, 1, 132, "  writeln('quotient ', n)"},
                            {14, 2, 0, false, 0, 0, "end."},
                        });
  // The page header and the closing words are no listing lines.
  ASSERT_FALSE(listing->Other.empty());
  bool header = false, end = false;
  for (const std::string& row : listing->Other) {
    header = header || row.find("Pascal Compiler IV.0") != std::string::npos;
    end = end || row == "End of Compilation.";
  }
  EXPECT_TRUE(header && end);
  // "Divide by zero / Segment DIVIDE Proc# 1 Offset# 131": n := 100 div d.
  const int segment = listing->SegmentNamed("DIVIDE");
  EXPECT_EQ(segment, 2);
  ASSERT_NE(listing->LineAt(segment, 1, 131), nullptr);
  EXPECT_EQ(listing->LineAt(segment, 1, 131)->Number, 12);
}

TEST(PascalListingTest, LineEndsAndSegmentProcedures) {
  const std::string text =
      "     1   1    1:D     1 program p;\r\n"
      "     2   2    1:D     1 segment procedure longername(x: integer);\r\n"
      "     3   2    1:0     0 begin\r"
      "     4   2    1:1     3   x := 1\n"
      "     5   2    1:0     9 end;\n";
  std::string error;
  const std::optional<pascal::TListing> listing = pascal::ParseListing(text, error);
  ASSERT_TRUE(listing) << error;
  ASSERT_EQ(listing->Lines.size(), 5u);
  EXPECT_EQ(listing->Lines[3].Text, "  x := 1");
  EXPECT_EQ(listing->SegmentNamed("LONGERNA"), 2) << "the system names 8 characters";
  EXPECT_EQ(listing->SegmentNamed("p"), 1);
  EXPECT_EQ(listing->SegmentNamed("NONE"), -1);
  EXPECT_EQ(listing->LineAt(2, 1, 8)->Number, 4);
}

TEST(PascalListingTest, MalformedListingsAreRefusedWithTheRow) {
  struct TCase {
    const char* Text;
    const char* Error;
  };
  const TCase cases[] = {
      {"", "no listing line"},
      {"just some text\nand more\n", "no listing line"},
      {"     1   1    1:D     1 program p;\n     2   1    1:X     3 var\n", "listing row 2: no level"},
      {"     1   1    1:0\n", "listing row 1: no offset after the level"},
      {"     1   1    1:0 99999999999 x\n", "listing row 1: a number out of range"},
      {"  99999999999999999999 1 1:0 0 x\n", "listing row 1: a number out of range"},
  };
  for (const TCase& c : cases) {
    std::string error;
    EXPECT_FALSE(pascal::ParseListing(c.Text, error)) << c.Text;
    EXPECT_NE(error.find(c.Error), std::string::npos) << c.Text << " -> " << error;
  }
}

}  // namespace
