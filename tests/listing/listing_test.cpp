#include "listing/listing.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/breakpoints.h"
#include "platform/fake_platform.h"
#include "terminal/crt_console.h"
#include "text/text.h"

namespace {

using TMemory = std::array<uint8_t, 65536>;

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Put(TMemory& memory, uint16_t at, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) memory[at++] = b;
}

struct DecodeCase {
  std::vector<uint8_t> Bytes;  // placed at 0100h
  const char* BytesColumn;
  const char* Text;  // without trailing blanks
  uint16_t Next;
};

// Instructions at 0100h: the bytes column before it is padded, the text with
// its operand filled in, and where the next line starts.
const DecodeCase DecodeCases[] = {
    // The worked results.
    {{0x01, 0x34, 0x12}, "$0100 :   01 34 12", "LD   BC,$1234", 0x0103},
    {{0x18, 0xFE}, "$0100 :   18 FE ", "JR   $0100", 0x0102},
    {{0xDD, 0x36, 0x05, 0x20}, "$0100 :   DD 36 05 20 ", "LD  (IX+$05),$20", 0x0104},
    {{0xDD, 0xCB, 0x05, 0x06}, "$0100 :   DD CB 05 06 ", "RLC  (IX+$05)", 0x0104},
    {{0xDD, 0xCB, 0x05, 0x00}, "$0100 :   DD CB 00 ", "????", 0x0104},
    // No operand, one byte, two bytes, relative jumps both ways.
    {{0x00}, "$0100 :   00 ", "NOP", 0x0101},
    {{0x3E, 0xFE}, "$0100 :   3E FE ", "LD   A,$FE", 0x0102},
    {{0xC3, 0x03, 0x01}, "$0100 :   C3 03 01", "JP   $0103", 0x0103},
    {{0x2A, 0xCD, 0xAB}, "$0100 :   2A CD AB", "LD   HL,($ABCD)", 0x0103},
    {{0xD3, 0x10}, "$0100 :   D3 10 ", "OUT  ($10),A", 0x0102},
    {{0xDB, 0x20}, "$0100 :   DB 20 ", "IN   A,$20", 0x0102},
    {{0x10, 0x05}, "$0100 :   10 05 ", "DJNZ $0107", 0x0102},
    {{0x20, 0x80}, "$0100 :   20 80 ", "JR   NZ,$0082", 0x0102},
    {{0x38, 0x7F}, "$0100 :   38 7F ", "JR   C,$0181", 0x0102},
    {{0xFF}, "$0100 :   FF ", "RST 38H", 0x0101},
    // CB and ED pages.
    {{0xCB, 0x46}, "$0100 :   CB 46 ", "BIT  0,(HL)", 0x0102},
    {{0xCB, 0x36}, "$0100 :   CB 36 ", "????", 0x0102},
    {{0xED, 0x70}, "$0100 :   ED 70 ", "????", 0x0102},
    {{0xED, 0x43, 0x34, 0x12}, "$0100 :   ED 43 34 12", "LD   ($1234),BC", 0x0104},
    {{0xED, 0xB0}, "$0100 :   ED B0 ", "LDIR", 0x0102},
    {{0xED, 0xCB, 0x00}, "$0100 :   ED CB ", "????", 0x0102},
    // Index pages: unassigned rows take two bytes, displacements unsigned.
    {{0xDD, 0x00}, "$0100 :   DD 00 ", "????", 0x0102},
    {{0xDD, 0xDD, 0x21}, "$0100 :   DD DD ", "????", 0x0102},
    {{0xDD, 0x21, 0x34, 0x12}, "$0100 :   DD 21 34 12", "LD   IX,$1234", 0x0104},
    {{0xDD, 0x7E, 0xFE}, "$0100 :   DD 7E FE ", "LD  A,(IX+$FE)", 0x0103},
    {{0xDD, 0xE9}, "$0100 :   DD E9 ", "JP   (IX)", 0x0102},
    {{0xFD, 0x9E, 0x03}, "$0100 :   FD 9E 03 ", "SBC A,(IY+$03)", 0x0103},
    {{0xFD, 0xE1}, "$0100 :   FD E1 ", "POP IY", 0x0102},
    {{0xFD, 0x36, 0xFF, 0x00}, "$0100 :   FD 36 FF 00 ", "LD  (IY+$FF),$00", 0x0104},
    {{0xFD, 0xCB, 0xFE, 0x7E}, "$0100 :   FD CB FE 7E ", "BIT 7,(IY+$FE)", 0x0104},
    {{0xFD, 0xCB, 0x05, 0x00}, "$0100 :   FD CB 00 ", "????", 0x0104},
    {{0xFD, 0xCB, 0x05, 0x36}, "$0100 :   FD CB 36 ", "????", 0x0104},
};

TEST(ListingText, DecodesInstructions) {
  const TLabelList noLabels;
  for (const DecodeCase& c : DecodeCases) {
    SCOPED_TRACE(c.BytesColumn);
    auto memory = std::make_unique<TMemory>();
    Put(*memory, 0x0100, c.Bytes);
    const TListingText listed = ListingText(*memory, 0x0100, noLabels);
    EXPECT_EQ(listed.Bytes, c.BytesColumn);
    EXPECT_EQ(TrimRight(listed.Text), c.Text);
    EXPECT_EQ(listed.Next, c.Next);
  }
}

TEST(ListingText, LineIsTheBytesColumnPaddedTo24ThenTheTextPaddedTo48) {
  auto memory = std::make_unique<TMemory>();
  Put(*memory, 0x0100, {0x01, 0x34, 0x12, 0xDD, 0x36, 0x05, 0x20});
  const TLabelList noLabels;
  EXPECT_EQ(ListingText(*memory, 0x0100, noLabels).Line, "$0100 :   01 34 12      LD   BC,$1234           ");
  EXPECT_EQ(ListingText(*memory, 0x0103, noLabels).Line, "$0103 :   DD 36 05 20   LD  (IX+$05),$20        ");
  EXPECT_EQ(ListingText(*memory, 0x0100, noLabels).Line.size(), 48u);
}

// Operands and the next line's address wrap past FFFFh, as the processor's
// own fetches do.
TEST(ListingText, AddressesWrapAtFFFF) {
  const struct {
    uint16_t At;
    std::vector<uint8_t> Bytes;
    const char* BytesColumn;
    const char* Text;
    uint16_t Next;
  } cases[] = {
      {0xFFFF, {0x01, 0x34, 0x12}, "$FFFF :   01 34 12", "LD   BC,$1234", 0x0002},
      {0xFFFF, {0x18, 0x00}, "$FFFF :   18 00 ", "JR   $0001", 0x0001},
      {0x0000, {0x18, 0xFC}, "$0000 :   18 FC ", "JR   $FFFE", 0x0002},
      {0xFFFE, {0xDD, 0xCB, 0x05, 0x06}, "$FFFE :   DD CB 05 06 ", "RLC  (IX+$05)", 0x0002},
      {0xFFFD, {0xFD, 0xCB, 0x05, 0x00}, "$FFFD :   FD CB 00 ", "????", 0x0001},
      {0xFFFF, {0xED, 0x4B, 0x00, 0x80}, "$FFFF :   ED 4B 00 80", "LD   BC,($8000)", 0x0003},
      {0xFFFF, {0x00}, "$FFFF :   00 ", "NOP", 0x0000},
  };
  const TLabelList noLabels;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BytesColumn);
    auto memory = std::make_unique<TMemory>();
    Put(*memory, c.At, c.Bytes);
    const TListingText listed = ListingText(*memory, c.At, noLabels);
    EXPECT_EQ(listed.Bytes, c.BytesColumn);
    EXPECT_EQ(TrimRight(listed.Text), c.Text);
    EXPECT_EQ(listed.Next, c.Next);
  }
}

// The label file example: 0100 START and 0103 LOOP.
TEST(ListingText, LabelsReplaceTheAddressColumnAndAddressOperands) {
  auto memory = std::make_unique<TMemory>();
  Put(*memory, 0x0100, {0xC3, 0x03, 0x01, 0x10, 0xFB, 0x2A, 0x03, 0x01});
  TLabelList labels;
  labels.Rows[0] = {"0100", "START"};
  labels.Rows[1] = {"0103", "LOOP"};
  EXPECT_EQ(ListingText(*memory, 0x0100, labels).Line, "START     C3 03 01      JP   LOOP                    ");
  EXPECT_EQ(ListingText(*memory, 0x0103, labels).Line, "LOOP      10 FB         DJNZ START                   ");
  EXPECT_EQ(ListingText(*memory, 0x0105, labels).Line, "$0105 :   2A 03 01      LD   HL,(LOOP      )         ");
}

// Listing never reads outside memory, whatever the bytes: every address of a
// memory full of random bytes decodes to one to four bytes, and the bytes
// column shows exactly the instruction's bytes (without the displacement of
// an unnamed DD CB / FD CB row).
TEST(ListingText, EveryAddressOfRandomMemory) {
  auto memory = std::make_unique<TMemory>();
  std::mt19937 random(1);
  for (uint8_t& b : *memory) b = static_cast<uint8_t>(random());
  const TLabelList noLabels;
  for (uint32_t at = 0; at < 0x10000; ++at) {
    const auto address = static_cast<uint16_t>(at);
    const TListingText listed = ListingText(*memory, address, noLabels);
    const int length = static_cast<uint16_t>(listed.Next - address);
    ASSERT_GE(length, 1) << at;
    ASSERT_LE(length, 4) << at;
    ASSERT_GE(listed.Line.size(), 48u) << at;

    std::vector<uint8_t> expected;
    for (int k = 0; k < length; ++k) expected.push_back((*memory)[static_cast<uint16_t>(address + k)]);
    const bool unnamedIndexBit = length == 4 && (expected[0] == 0xDD || expected[0] == 0xFD) &&
                                 expected[1] == 0xCB && TrimRight(listed.Text) == "????";
    if (unnamedIndexBit) expected.erase(expected.begin() + 2);

    ASSERT_EQ(listed.Bytes.substr(0, 10), "$" + HexWord(address) + " :   ") << at;
    std::istringstream bytes(listed.Bytes.substr(10));
    std::vector<uint8_t> shown;
    for (std::string token; bytes >> token;) shown.push_back(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
    ASSERT_EQ(shown, expected) << at;
  }
}

class ListingPane : public testing::Test {
 protected:
  void SetUp() override {
    pane.SetScreenSizeX(53);
    pane.SetScreenSizeY(18);
    memory = std::make_unique<TMemory>();
  }

  TFakePlatform platform;
  TCrtConsole pane{platform};
  std::unique_ptr<TMemory> memory;
  TBreakpoints breakpoints;
  TLabelList labels;
  uint16_t listAddress = 0;
};

constexpr uint32_t Red = CrtRGB(255, 0, 0);
constexpr uint32_t Black = CrtRGB(0, 0, 0);

TEST_F(ListingPane, ABreakpointLineIsRedWithStarsAndTheNextLineBlackAgain) {
  Put(*memory, 0x0100, {0x00, 0x01, 0x34, 0x12, 0x00});
  breakpoints.BreakpointAdd(0x0101);
  listAddress = 0x0100;
  pane.PlaceCursor(3, 2);
  for (int k = 0; k < 3; ++k) ListingLine(*memory, listAddress, breakpoints.Marked(), labels, pane);

  EXPECT_EQ(TrimRight(pane.RowText(2)), "  $0100 :   00            NOP");
  EXPECT_EQ(TrimRight(pane.RowText(3)), "**$0101 :   01 34 12      LD   BC,$1234");
  EXPECT_EQ(TrimRight(pane.RowText(4)), "  $0104 :   00            NOP");
  for (int column = 1; column <= 50; ++column) {
    EXPECT_EQ(pane.Cell(column, 2).Foreground, Black) << column;
    EXPECT_EQ(pane.Cell(column, 3).Foreground, Red) << column;
    EXPECT_EQ(pane.Cell(column, 4).Foreground, Black) << column;
  }
  EXPECT_EQ(pane.CursorColumn(), 3);
  EXPECT_EQ(pane.CursorRow(), 5);
  EXPECT_EQ(listAddress, 0x0105);
}

// An empty breakpoint slot holds no address: 0000h is not marked.
TEST_F(ListingPane, AnEmptyBreakpointTableMarksNothingAt0000) {
  listAddress = 0x0000;
  pane.PlaceCursor(3, 2);
  ListingLine(*memory, listAddress, breakpoints.Marked(), labels, pane);
  EXPECT_EQ(pane.RowText(2).substr(0, 2), "  ");
  EXPECT_EQ(pane.Cell(3, 2).Foreground, Black);

  breakpoints.BreakpointAdd(0x0000);
  listAddress = 0x0000;
  pane.PlaceCursor(3, 2);
  ListingLine(*memory, listAddress, breakpoints.Marked(), labels, pane);
  EXPECT_EQ(pane.RowText(2).substr(0, 2), "**");
}

TEST_F(ListingPane, ALabelledLineStartsWithTheLabel) {
  Put(*memory, 0x0100, {0xC3, 0x03, 0x01});
  labels.Rows[0] = {"0100", "START"};
  labels.Rows[1] = {"0103", "LOOP"};
  listAddress = 0x0100;
  pane.PlaceCursor(3, 2);
  ListingLine(*memory, listAddress, breakpoints.Marked(), labels, pane);
  EXPECT_EQ(TrimRight(pane.RowText(2)), "  START     C3 03 01      JP   LOOP");
}

// Control characters in a label show as "?": no beep, no line break, no
// cursor jump.
TEST_F(ListingPane, ControlCharactersOfALabelAreDrawnAsQuestionMarks) {
  labels.Rows[0] = {"0000", std::string("A\a\b\t\n\rB\0C", 9)};
  listAddress = 0x0000;
  pane.PlaceCursor(3, 2);
  ListingLine(*memory, listAddress, breakpoints.Marked(), labels, pane);
  EXPECT_EQ(TrimRight(pane.RowText(2)), "  A?????B?C 00            NOP");
  EXPECT_EQ(TrimRight(pane.RowText(3)), "");
  EXPECT_EQ(platform.BeepCount, 0);
  EXPECT_EQ(pane.CursorColumn(), 3);
  EXPECT_EQ(pane.CursorRow(), 3);
}

// A label in place of an operand lengthens the line. The blanks that pad it
// stop short of the pane's last column, where a character would wrap at once
// and leave an empty row before the next instruction; text that really runs
// past the pane's width is drawn whole and wraps.
TEST_F(ListingPane, ALabelledOperandKeepsTheLineOnItsRowUnlessItsTextIsTooLong) {
  struct Case {
    std::string Label;
    int NextRow;  // where the instruction after the CALL is drawn
    const char* Row2;
    const char* Row3;
  };
  const Case cases[] = {
      {"BIOS", 3, "  $0100 :   CD 6B 01      CALL BIOS", "  $0103 :   00            NOP"},
      {"CALLBIOS", 3, "  $0100 :   CD 6B 01      CALL CALLBIOS", "  $0103 :   00            NOP"},
      {"ABCDEFGHIJKLMNOPQRSTU", 3, "  $0100 :   CD 6B 01      CALL ABCDEFGHIJKLMNOPQRSTU",
       "  $0103 :   00            NOP"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4, "  $0100 :   CD 6B 01      CALL ABCDEFGHIJKLMNOPQRSTUV", "WXYZ"},
  };
  Put(*memory, 0x0100, {0xCD, 0x6B, 0x01, 0x00});
  for (const Case& c : cases) {
    labels.Rows[0] = {"016B", c.Label};
    ListTwentyLines(*memory, listAddress, 0x0100, breakpoints.Marked(), labels, pane, true);
    EXPECT_EQ(TrimRight(pane.RowText(2)), c.Row2) << c.Label;
    EXPECT_EQ(TrimRight(pane.RowText(3)), c.Row3) << c.Label;
    EXPECT_EQ(pane.RowText(c.NextRow).substr(0, 7), "  $0103") << c.Label;
  }
}

TEST_F(ListingPane, TwentyLinesFromRow2WithOrWithoutClearing) {
  for (uint16_t a = 0x0100; a < 0x0200; ++a) (*memory)[a] = 0x00;
  pane.PlaceCursor(1, 1);
  pane.WriteString("OLD TEXT");

  ListTwentyLines(*memory, listAddress, 0x0100, breakpoints.Marked(), labels, pane, false);
  EXPECT_EQ(TrimRight(pane.RowText(1)), "OLD TEXT");
  EXPECT_EQ(listAddress, 0x0114);
  for (int k = 0; k < ListingLineCount; ++k) {
    const int row = 2 + k;  // the last three rows lie below the 18 shown
    EXPECT_EQ(pane.RowText(row).substr(0, 15), "  $" + HexWord(static_cast<uint16_t>(0x0100 + k)) + " :   00 ")
        << row;
  }
  EXPECT_EQ(TrimRight(pane.RowText(22)), "");

  ListTwentyLines(*memory, listAddress, 0x0180, breakpoints.Marked(), labels, pane, true);
  EXPECT_EQ(TrimRight(pane.RowText(1)), "");
  EXPECT_EQ(pane.RowText(2).substr(0, 7), "  $0180");
  EXPECT_EQ(pane.RowText(21).substr(0, 7), "  $0193");
  EXPECT_EQ(listAddress, 0x0194);
}

// A taller pane lists as many lines as it is asked for, from row 2 on.
TEST_F(ListingPane, AsManyLinesAsThePaneShows) {
  pane.SetScreenSizeY(41);
  ListTwentyLines(*memory, listAddress, 0xFFF0, breakpoints.Marked(), labels, pane, true, 40);
  for (int k = 0; k < 40; ++k)
    EXPECT_EQ(pane.RowText(2 + k).substr(0, 7), "  $" + HexWord(static_cast<uint16_t>(0xFFF0 + k))) << k;
  EXPECT_EQ(listAddress, 0x0018);
  EXPECT_EQ(pane.RowText(42).find('$'), std::string::npos);
}

// Drawing every address of random memory, labels and breakpoints included.
TEST_F(ListingPane, EveryAddressOfRandomMemoryDraws) {
  std::mt19937 random(2);
  for (uint8_t& b : *memory) b = static_cast<uint8_t>(random());
  labels.Rows[0] = {"0000", std::string(200, 'Z')};
  labels.Rows[1] = {"1", "ONE"};
  breakpoints.BreakpointAdd(0xFFFF);
  for (uint32_t at = 0; at < 0x10000; ++at) {
    listAddress = static_cast<uint16_t>(at);
    pane.PlaceCursor(3, 2);
    ListingLine(*memory, listAddress, breakpoints.Marked(), labels, pane);
    ASSERT_NE(listAddress, static_cast<uint16_t>(at));
  }
  EXPECT_EQ(pane.RowText(2).substr(0, 2), "**");
}

}  // namespace
