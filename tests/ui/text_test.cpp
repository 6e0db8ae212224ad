#include "ui/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(HexText, BytesWordsAndWidths) {
  EXPECT_EQ(HexByte(10), "0A");
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(255), "FF");
  EXPECT_EQ(HexWord(43981), "ABCD");
  EXPECT_EQ(HexWord(0), "0000");
  EXPECT_EQ(HexWord(0x00F0), "00F0");
  EXPECT_EQ(HexStr(0x1234ABCD, 2), "CD");
  EXPECT_EQ(HexStr(0x1234ABCD, 4), "ABCD");
}

struct ParseCase {
  const char* text;
  int32_t value;
};

class ParseHexTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexTest, LenientHexadecimal) {
  EXPECT_EQ(ParseHex(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHexTest,
    ::testing::Values(ParseCase{"0100", 256}, ParseCase{"ff", 255}, ParseCase{"FFFF", 65535},
                      ParseCase{"aBcD", 0xABCD}, ParseCase{"", 0}, ParseCase{" 100", 0},
                      ParseCase{"100 ", 0}, ParseCase{"$100", 0}, ParseCase{"100h", 0},
                      ParseCase{"-1", 0}, ParseCase{"G", 0}, ParseCase{"FFFFFFFF", -1},
                      ParseCase{"7FFFFFFF", INT32_MAX}, ParseCase{"80000000", INT32_MIN},
                      // Nine or more digits: the last eight count, always the same way.
                      ParseCase{"123456789", 0x23456789}, ParseCase{"1000000000000FF", 0xFF},
                      ParseCase{"12345678x", 0}));

class ParseDecimalTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDecimalTest, LeadingBlanksThenAnInteger) {
  EXPECT_EQ(ParseDecimal(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDecimalTest,
    ::testing::Values(ParseCase{"  24", 24}, ParseCase{"24 ", 0}, ParseCase{"", 0}, ParseCase{"   ", 0},
                      ParseCase{"-5", -5}, ParseCase{"+7", 7}, ParseCase{"x", 0}, ParseCase{"-", 0},
                      ParseCase{"1 2", 0}, ParseCase{"\t5", 0}, ParseCase{"0x10", 0}, ParseCase{"007", 7},
                      ParseCase{"2147483647", INT32_MAX}, ParseCase{"-2147483648", INT32_MIN},
                      ParseCase{"2147483648", 0}, ParseCase{"-2147483649", 0},
                      ParseCase{"99999999999999999999999", 0}));

TEST(CharPosition, FirstOccurrenceCountedFromOne) {
  EXPECT_EQ(CharPosition('$', "LD A,$12"), 6);
  EXPECT_EQ(CharPosition('l', "hello"), 3);
  EXPECT_EQ(CharPosition('x', "abc"), 0);
  EXPECT_EQ(CharPosition('a', ""), 0);
}

TEST(PadText, PadsBehindOrInFrontUpToAtMost76) {
  EXPECT_EQ(PadText("MOV", 6, true), "MOV   ");
  EXPECT_EQ(PadText("MOV", 6, false), "   MOV");
  EXPECT_EQ(PadText("MOV", 100, true), "MOV" + std::string(73, ' '));
  EXPECT_EQ(PadText("MOV", 100, false), std::string(73, ' ') + "MOV");
  EXPECT_EQ(PadText("LONGTEXT", 4, true), "LONGTEXT");
  EXPECT_EQ(PadText("MOV", 3, false), "MOV");
  EXPECT_EQ(PadText("MOV", -5, true), "MOV");
  EXPECT_EQ(PadText("", 2, true), "  ");
  const std::string longer(80, 'x');
  EXPECT_EQ(PadText(longer, 100, true), longer);
}

}  // namespace
