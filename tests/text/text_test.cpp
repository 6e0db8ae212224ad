/*
 * Tests the text helpers. Hex formatting comes first, then two lenient parsers that return 0 for
 * any text they cannot read, a one-based character search and width-capped padding. The
 * typed-number fields come next: ParseHexField tells empty, not-a-number and out-of-range input
 * apart, can look up names, and ReadHexField turns its errors into messages. The file ends with
 * line splitting over DOS, CP/M and Unix line ends.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

TEST(HexText, BytesWordsAndWidths) {
  EXPECT_EQ(HexByte(10), "0A");
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(255), "FF");
  EXPECT_EQ(HexWord(43981), "ABCD");
  EXPECT_EQ(HexWord(0), "0000");
  EXPECT_EQ(HexWord(0x00F0), "00F0");
  // HexStr keeps only the low digits asked for: 0x1234ABCD with 2 gives "CD", with 4 "ABCD".
  EXPECT_EQ(HexStr(0x1234ABCD, 2), "CD");
  EXPECT_EQ(HexStr(0x1234ABCD, 4), "ABCD");
}

// Shared by both parsers: a text and the value expected from it.
struct ParseCase {
  const char* text;
  int32_t value;
};

class ParseHexTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexTest, LenientHexadecimal) {
  EXPECT_EQ(ParseHex(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// ParseHex takes hex digits only, in either case, with no blank, prefix, suffix or sign: any other
// character anywhere gives 0. Eight F's wrap to -1 as a signed 32-bit value, and 80000000 to
// INT32_MIN.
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

// ParseDecimal allows leading spaces but no tab or trailing blank, one sign, and leading zeros. A
// value outside the signed 32-bit range gives 0, not a clamped or wrapped number.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDecimalTest,
    ::testing::Values(ParseCase{"  24", 24}, ParseCase{"24 ", 0}, ParseCase{"", 0}, ParseCase{"   ", 0},
                      ParseCase{"-5", -5}, ParseCase{"+7", 7}, ParseCase{"x", 0}, ParseCase{"-", 0},
                      ParseCase{"1 2", 0}, ParseCase{"\t5", 0}, ParseCase{"0x10", 0}, ParseCase{"007", 7},
                      ParseCase{"2147483647", INT32_MAX}, ParseCase{"-2147483648", INT32_MIN},
                      ParseCase{"2147483648", 0}, ParseCase{"-2147483649", 0},
                      ParseCase{"99999999999999999999999", 0}));

TEST(CharPosition, FirstOccurrenceCountedFromOne) {
  // The count starts at 1: '$' is the sixth character of "LD A,$12".
  EXPECT_EQ(CharPosition('$', "LD A,$12"), 6);
  EXPECT_EQ(CharPosition('l', "hello"), 3);
  // 0 means not found, including in an empty text.
  EXPECT_EQ(CharPosition('x', "abc"), 0);
  EXPECT_EQ(CharPosition('a', ""), 0);
}

TEST(PadText, PadsBehindOrInFrontUpToAtMost76) {
  EXPECT_EQ(PadText("MOV", 6, true), "MOV   ");
  EXPECT_EQ(PadText("MOV", 6, false), "   MOV");
  // The width is capped at 76: asking for 100 gives 3 letters plus 73 blanks.
  EXPECT_EQ(PadText("MOV", 100, true), "MOV" + std::string(73, ' '));
  EXPECT_EQ(PadText("MOV", 100, false), std::string(73, ' ') + "MOV");
  EXPECT_EQ(PadText("LONGTEXT", 4, true), "LONGTEXT");
  EXPECT_EQ(PadText("MOV", 3, false), "MOV");
  // A width at or below the text's length, even negative, returns the text unchanged.
  EXPECT_EQ(PadText("MOV", -5, true), "MOV");
  EXPECT_EQ(PadText("", 2, true), "  ");
  const std::string longer(80, 'x');
  // An 80-character text is already past the cap, so nothing is added.
  EXPECT_EQ(PadText(longer, 100, true), longer);
}

// ---- fields the user types numbers into --------------------------------------------

struct FieldCase {
  const char* text;
  uint32_t maxValue;
  THexFieldError error;
  // Only compared when no error is expected.
  uint32_t value;  // when read
};

class HexFieldTest : public ::testing::TestWithParam<FieldCase> {};

// A name the lookup knows; everything else it does not.
std::optional<uint32_t> Symbols(std::string_view name) {
  if (name == "START") return 0x0100;
  if (name == "TOP") return 0x12345;
  return std::nullopt;
}

TEST_P(HexFieldTest, ReadsHexadecimalAsTheProgramAndAssemblersWriteIt) {
  const FieldCase& c = GetParam();
  // The field's largest allowed value is passed with each text, so the same text can be fine in
  // one field and out of range in another.
  const THexField field = ParseHexField(c.text, c.maxValue, Symbols);
  EXPECT_EQ(field.Error, c.error) << '"' << c.text << '"';
  if (c.error == THexFieldError::None) {
    EXPECT_EQ(field.Value, c.value) << '"' << c.text << '"';
  }
}

// Short names so the case table fits on its lines.
constexpr auto Ok = THexFieldError::None;
constexpr auto Empty = THexFieldError::Empty;
constexpr auto NotHex = THexFieldError::NotHex;
constexpr auto Range = THexFieldError::OutOfRange;

// Blanks around the text are dropped, and one notation is allowed at a time: $, 0x or a trailing
// h. Decimal needs a leading #. A blank field is Empty, not zero. A value above the maximum is
// OutOfRange rather than cut down. A name goes to the lookup only when it is not hexadecimal, and
// a value found there is range-checked as well: "start" is neither hex nor known, so NotHex.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexFieldTest,
    ::testing::Values(
        // Plain, and the three notations, either case.
        FieldCase{"0100", 0xFFFF, Ok, 0x100}, FieldCase{"ff", 0xFFFF, Ok, 0xFF},
        FieldCase{"$100", 0xFFFF, Ok, 0x100}, FieldCase{"0x100", 0xFFFF, Ok, 0x100},
        FieldCase{"0XbeEF", 0xFFFF, Ok, 0xBEEF}, FieldCase{"100h", 0xFFFF, Ok, 0x100},
        FieldCase{"0FFH", 0xFF, Ok, 0xFF}, FieldCase{"0", 0xFFFF, Ok, 0},
        FieldCase{"  $FFFF  ", 0xFFFF, Ok, 0xFFFF}, FieldCase{"0000000100", 0xFFFF, Ok, 0x100},
        FieldCase{"FFFFFFFF", 0xFFFFFFFF, Ok, 0xFFFFFFFF},
        // Decimal only with # in front.
        FieldCase{"#256", 0xFFFF, Ok, 0x100}, FieldCase{"#65535", 0xFFFF, Ok, 0xFFFF},
        FieldCase{"#65536", 0xFFFF, Range, 0}, FieldCase{"#256", 0xFF, Range, 0},
        FieldCase{"#", 0xFFFF, NotHex, 0}, FieldCase{"#12A", 0xFFFF, NotHex, 0},
        FieldCase{"#4294967296", 0xFFFFFFFF, Range, 0},
        // Nothing typed.
        FieldCase{"", 0xFFFF, Empty, 0}, FieldCase{"   ", 0xFFFF, Empty, 0},
        // Typing errors: never 0000h.
        FieldCase{"xyz", 0xFFFF, NotHex, 0}, FieldCase{"01G0", 0xFFFF, NotHex, 0},
        FieldCase{"$", 0xFFFF, NotHex, 0}, FieldCase{"0x", 0xFFFF, NotHex, 0},
        FieldCase{"h", 0xFFFF, NotHex, 0}, FieldCase{"$0x10", 0xFFFF, NotHex, 0},
        FieldCase{"$10h", 0xFFFF, NotHex, 0}, FieldCase{"0x10h", 0xFFFF, NotHex, 0},
        FieldCase{"1 00", 0xFFFF, NotHex, 0}, FieldCase{"-1", 0xFFFF, NotHex, 0},
        FieldCase{"+100", 0xFFFF, NotHex, 0}, FieldCase{"100hh", 0xFFFF, NotHex, 0},
        // Too big for the field: not cut down to what fits.
        FieldCase{"123456", 0xFFFF, Range, 0}, FieldCase{"10000", 0xFFFF, Range, 0},
        FieldCase{"100", 0xFF, Range, 0}, FieldCase{"$1FF", 0xFF, Range, 0},
        FieldCase{"100000000", 0xFFFFFFFF, Range, 0},
        FieldCase{"FFFFFFFFFFFFFFFFFFFF1", 0xFFFF, Range, 0},
        // Names go to the lookup; a hexadecimal text is a number first.
        FieldCase{"START", 0xFFFF, Ok, 0x100}, FieldCase{" START ", 0xFFFF, Ok, 0x100},
        FieldCase{"TOP", 0xFFFF, Range, 0}, FieldCase{"start", 0xFFFF, NotHex, 0}));

TEST(HexField, WithoutALookupANameIsNoNumber) {
  // Without a lookup, a name is simply not a number.
  EXPECT_EQ(ParseHexField("START", 0xFFFF).Error, THexFieldError::NotHex);
  // "ADD" is valid hex, 0xADD, so the lookup is never asked.
  EXPECT_EQ(ParseHexField("ADD", 0xFFFF, Symbols).Value, 0xADDu) << "hexadecimal first";
}

TEST(HexField, MessagesNameTheFieldAndTheText) {
  std::string message;
  // On any error the result is empty and the message names the field, the text and that nothing
  // changed.
  EXPECT_EQ(ReadHexField("Breakpoint address", "xyz", 0xFFFF, message), std::nullopt);
  EXPECT_EQ(message,
            "Breakpoint address: \"xyz\" is not a hexadecimal number (such as 0010, $0010, 0x0010 or 0010h) nor a decimal one (#16); "
            "nothing was changed.");
  EXPECT_EQ(ReadHexField("New Value", "1FF", 0xFF, message), std::nullopt);
  // The range is written with as many hex digits as the maximum has: FFh gives "00 and FF".
  EXPECT_EQ(message, "New Value: \"1FF\" is out of range: the value must lie between 00 and FF; nothing was changed.");
  EXPECT_EQ(ReadHexField("Program counter", "", 0xFFFF, message), std::nullopt);
  EXPECT_EQ(message,
            "Program counter: nothing was typed; a hexadecimal number from 0000 to FFFF is needed; nothing was "
            "changed.");
  EXPECT_EQ(ReadHexField("Program counter", "$0200", 0xFFFF, message), 0x0200u);
  // A good read clears the message.
  EXPECT_EQ(message, "");
}

}  // namespace

// Files come from DOS, CP/M and Unix: every line end is one, and only a last
// line without an end adds a line of its own.
TEST(SplitLines, AtEveryKindOfLineEnd) {
  using Lines = std::vector<std::string>;
  // No input gives no lines.
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\n\nb\n"), (Lines{"a", "", "b"}));
  // CR followed by CR LF is two line ends: "a" and then an empty line.
  EXPECT_EQ(SplitLines("a\r\r\n"), (Lines{"a", ""}));
  // A lone line end gives one empty line; a final line end adds no extra line after it.
  EXPECT_EQ(SplitLines("\n"), Lines{""});
}
