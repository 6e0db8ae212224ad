/*
 * Tests the free functions behind a filtered text edit. DeftKeyPress capitalises a key when asked
 * and at a word start, and then keeps or drops it according to the mode. DeftAtWordStart decides
 * the word start from the character before the caret. DeftCurrencyFormat puts decimal and
 * thousands separators into a bare digit string, and DeftJoinLines removes line breaks. Cp1254Char
 * and Cp1254Byte convert between code page bytes and characters, so expectations can be written as
 * bytes.
 */
#include "terminal/deft_edit.h"

#include <gtest/gtest.h>

namespace {

// Cp1254Char as a one-character text, for readable expectations.
std::u32string Cp(uint8_t byte) { return std::u32string(1, Cp1254Char(byte)); }

// One DeftKeyPress call: the mode, the typed key, the two capitalisation flags and the result,
// which is 0 when the key is dropped.
struct KeyCase {
  TDeftMode Mode;
  char32_t Key;
  bool UpCaseFirst;
  bool AtWordStart;
  char32_t Expected;  // 0: dropped
};

class DeftKeyPressTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DeftKeyPressTest, FiltersAndCapitalises) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(DeftKeyPress(c.Key, c.Mode, c.UpCaseFirst, c.AtWordStart), c.Expected)
      << "mode " << static_cast<int>(c.Mode) << " key U+" << std::hex
      << static_cast<uint32_t>(c.Key);
}

using M = TDeftMode;
// Capitalising runs before the mode filter, so it cannot rescue a key the mode drops. It changes a
// key only when UpCaseFirst and AtWordStart are both set, and then it gives plain 'I' for 'i'.
INSTANTIATE_TEST_SUITE_P(
    Modes, DeftKeyPressTest,
    ::testing::Values(
        // All: anything, also characters outside the code page.
        KeyCase{M::All, U'x', false, false, U'x'}, KeyCase{M::All, U'-', false, false, U'-'},
        KeyCase{M::All, U'\u20AC', false, true, U'\u20AC'},
        KeyCase{M::All, U'\u00E9', true, true, U'\u00E9'},
        // IntegerOnly: digits and the three editing keys, no sign.
        KeyCase{M::IntegerOnly, U'2', false, false, U'2'},
        KeyCase{M::IntegerOnly, U'x', false, false, 0},
        KeyCase{M::IntegerOnly, U'-', false, false, 0},
        KeyCase{M::IntegerOnly, U',', false, false, 0},
        KeyCase{M::IntegerOnly, U' ', false, false, 0},
        KeyCase{M::IntegerOnly, 8, false, false, 8}, KeyCase{M::IntegerOnly, 9, false, false, 9},
        KeyCase{M::IntegerOnly, 13, false, false, 13},
        KeyCase{M::IntegerOnly, U'a', true, true, 0},  // capitalised first, then still dropped
        // LettersOnly: ASCII letters and the Turkish letters.
        KeyCase{M::LettersOnly, U'q', false, false, U'q'},
        KeyCase{M::LettersOnly, U'Q', false, false, U'Q'},
        KeyCase{M::LettersOnly, U'5', false, false, 0},
        KeyCase{M::LettersOnly, U' ', false, false, 0},
        KeyCase{M::LettersOnly, U'\u00E9', false, false, 0},  // not in the code page's set
        KeyCase{M::LettersOnly, U'\u0130', false, false, U'\u0130'},  // 0xDD
        KeyCase{M::LettersOnly, U'\u015F', false, false, U'\u015F'},  // 0xFE
        KeyCase{M::LettersOnly, U'\u015F', true, true, U'\u015E'},    // 0xFE -> 0xDE
        // RealNumbers and CurrencyOnly: digits, comma, full stop.
        KeyCase{M::RealNumbers, U'7', false, false, U'7'},
        KeyCase{M::RealNumbers, U',', false, false, U','},
        KeyCase{M::RealNumbers, U'.', false, false, U'.'},
        KeyCase{M::RealNumbers, U'-', false, false, 0},
        KeyCase{M::RealNumbers, U'e', false, false, 0},
        KeyCase{M::CurrencyOnly, U'.', false, false, U'.'},
        KeyCase{M::CurrencyOnly, U'0', false, false, U'0'},
        KeyCase{M::CurrencyOnly, U'+', false, false, 0},
        // Capitalising applies only at a word start.
        KeyCase{M::All, U'a', true, true, U'A'}, KeyCase{M::All, U'a', true, false, U'a'},
        KeyCase{M::All, U'a', false, true, U'a'},
        KeyCase{M::All, U'i', true, true, U'I'},  // plain I, not the dotted capital
        KeyCase{M::All, U'A', true, true, U'A'}, KeyCase{M::All, U'1', true, true, U'1'}));

// Each small byte must map to its paired capital byte when capitalised at a word start, and must
// stay unchanged when not at a word start. One pair has the plain ASCII 'I' as its capital.
TEST(DeftKeyPress, CapitalisesTheCodePageLettersByTheirBytes) {
  const struct {
    uint8_t Small, Capital;
  } pairs[] = {{0xE7, 0xC7}, {0xFD, 'I'}, {0xF6, 0xD6}, {0xFE, 0xDE}, {0xFC, 0xDC}};
  for (const auto& pair : pairs) {
    EXPECT_EQ(DeftKeyPress(Cp1254Char(pair.Small), TDeftMode::All, true, true),
              Cp1254Char(pair.Capital))
        << std::hex << int{pair.Small};
    EXPECT_EQ(DeftKeyPress(Cp1254Char(pair.Small), TDeftMode::All, true, false),
              Cp1254Char(pair.Small));
  }
}

TEST(DeftKeyPress, LettersOnlyAcceptsExactlyTheTenCodePageLetters) {
  // For every byte from 0x80 to 0xFF, LettersOnly must accept that byte's character exactly when
  // the character converts back to the same byte. The bytes that round-trip and the accepted upper
  // letters are therefore the same set.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char32_t ch = Cp1254Char(static_cast<uint8_t>(byte));
    const bool known = Cp1254Byte(ch) == byte;
    EXPECT_EQ(DeftKeyPress(ch, TDeftMode::LettersOnly, false, false) != 0, known)
        << std::hex << byte;
  }
  for (uint8_t byte : {0xC7, 0xD6, 0xDC, 0xDD, 0xDE, 0xE7, 0xF6, 0xFC, 0xFD, 0xFE}) {
    // Each listed byte must map to a real character, not the Unicode replacement character, and
    // convert back to itself.
    EXPECT_NE(Cp1254Char(byte), U'\uFFFD') << std::hex << int{byte};
    EXPECT_EQ(Cp1254Byte(Cp1254Char(byte)), byte);
  }
  EXPECT_EQ(Cp1254Byte(U'A'), 'A');
  // Characters outside the code page convert to -1, while ASCII keeps its own code.
  EXPECT_EQ(Cp1254Byte(U'\u00E9'), -1);
}

TEST(DeftAtWordStart, StartOfTextBlankAndFullStopStartAWord) {
  // A word starts at position 0, even in empty text, and right after a blank or a full stop; a
  // comma does not start one.
  EXPECT_TRUE(DeftAtWordStart(U"", 0));
  EXPECT_TRUE(DeftAtWordStart(U"abc", 0));
  EXPECT_FALSE(DeftAtWordStart(U"abc", 3));
  EXPECT_TRUE(DeftAtWordStart(U"ab ", 3));
  EXPECT_TRUE(DeftAtWordStart(U"ab.", 3));
  EXPECT_FALSE(DeftAtWordStart(U"ab,", 3));
  EXPECT_TRUE(DeftAtWordStart(U"ab cd", 3));   // caret in the middle
  EXPECT_FALSE(DeftAtWordStart(U"ab cd", 4));
  EXPECT_FALSE(DeftAtWordStart(U"ab", 99));    // a caret past the end reads the last character
}

// The last two digits become decimals after a comma, a single digit giving ",5", and the rest is
// grouped in threes from the right with full stops. For example, "1234567" splits into "12345" and
// "67", which becomes "12.345,67". Text that already holds a comma or full stop, and empty text,
// come back unchanged.
TEST(DeftCurrencyFormat, SplitsDecimalsAndThousands) {
  const struct {
    const char32_t* In;
    const char32_t* Out;
  } cases[] = {
      {U"5", U",5"},           {U"12", U",12"},           {U"123", U"1,23"},
      {U"1234", U"12,34"},     {U"12345", U"123,45"},     {U"123456", U"1.234,56"},
      {U"1234567", U"12.345,67"}, {U"123456789", U"1.234.567,89"},
      {U"1234567890", U"12.345.678,90"},
      // Already holding a separator, or empty: left as typed.
      {U"12,5", U"12,5"},      {U"3.5", U"3.5"},          {U"", U""},
      {U"1.234,56", U"1.234,56"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeftCurrencyFormat(c.In), std::u32string(c.Out));
}

TEST(DeftJoinLines, TakesOutLineBreaksOnly) {
  // Both characters of a CR LF pair go, and so does a lone CR or LF, while every other character,
  // code page letters included, is kept in order.
  EXPECT_EQ(DeftJoinLines(U"ab\r\ncd"), U"abcd");
  // A lone CR or LF goes alone; the character after it stays.
  EXPECT_EQ(DeftJoinLines(U"ab\rcd"), U"abcd");
  EXPECT_EQ(DeftJoinLines(U"ab\ncd"), U"abcd");
  EXPECT_EQ(DeftJoinLines(U"a\r\n\r\nb\r\n"), U"ab");
  EXPECT_EQ(DeftJoinLines(U"plain"), U"plain");
  EXPECT_EQ(DeftJoinLines(Cp(0xDE) + U"\r\n" + Cp(0xFE)), Cp(0xDE) + Cp(0xFE));
}

}  // namespace
