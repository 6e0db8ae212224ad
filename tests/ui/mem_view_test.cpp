#include "ui/mem_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ByteCell, HexAndCharacterCells) {
  const struct {
    uint8_t Value;
    const char* Hex;
    const char* Char;
  } cases[] = {
      {0x41, " 41", "  A"}, {0x20, " 20", "   "}, {0x7E, " 7E", "  ~"}, {0x00, " 00", "  ."},
      {0x1F, " 1F", "  ."}, {0x7F, " 7F", "  ."}, {0x80, " 80", "  ."}, {0xFF, " FF", "  ."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ByteCell(c.Value, true), c.Hex);
    EXPECT_EQ(ByteCell(c.Value, false), c.Char);
  }
}

class MemViewTest : public ::testing::Test {
 protected:
  std::unique_ptr<TZ80MemoryImage> Memory = std::make_unique<TZ80MemoryImage>();
  TMemView View;
};

TEST_F(MemViewTest, StartsAtZeroWithSixteenLinesOf53Characters) {
  (*Memory)[0x0000] = 0xC3;
  (*Memory)[0x0001] = 0x03;
  (*Memory)[0x0002] = 0xFF;
  EXPECT_EQ(MemViewStartText(View.MemViewStart), "Start = 0000");
  const auto lines = MemViewLines(*Memory, View);
  ASSERT_EQ(lines.size(), 16u);
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 53u) << line;
  EXPECT_EQ(lines[0], "0000: C3 03 FF 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(lines[15].substr(0, 5), "00F0:");
}

// A taller page shows more lines, wrapping at 64 KiB as ever.
TEST_F(MemViewTest, MoreLinesWhenTheViewHoldsThem) {
  View.MemViewStart = 0xFF00;
  View.Lines = 20;
  const auto lines = MemViewLines(*Memory, View);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[15].substr(0, 5), "FFF0:");
  EXPECT_EQ(lines[16].substr(0, 5), "0000:");
  EXPECT_EQ(lines[19].substr(0, 5), "0030:");
}

TEST_F(MemViewTest, CharacterViewShowsPrintableBytesOnly) {
  const char text[] = "Hi!\x7f\x80 ~";
  for (int i = 0; i < 8; ++i) (*Memory)[0x1230 + i] = static_cast<uint8_t>(text[i]);
  View.MemViewStart = 0x1230;
  View.MemViewHex = false;
  EXPECT_EQ(MemViewLines(*Memory, View)[0],
            "1230:  H  i  !  .  .     ~  .  .  .  .  .  .  .  .  .");
}

TEST_F(MemViewTest, LinesWrapFromFFFFToZero) {
  for (int a = 0; a < 65536; ++a) (*Memory)[a] = static_cast<uint8_t>(a ^ (a >> 8));
  View.MemViewStart = 0xFF80;
  const auto lines = MemViewLines(*Memory, View);
  EXPECT_EQ(lines[7].substr(0, 5), "FFF0:");
  EXPECT_EQ(lines[8].substr(0, 5), "0000:");
  EXPECT_EQ(lines[9].substr(0, 5), "0010:");
  // Each line shows the bytes at the address it names.
  EXPECT_EQ(lines[7], "FFF0: 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00");
  EXPECT_EQ(lines[8], "0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");

  // A start that is not a multiple of 16 wraps inside a line.
  View.MemViewStart = 0xFFF8;
  EXPECT_EQ(MemViewLines(*Memory, View)[0],
            "FFF8: 07 06 05 04 03 02 01 00 00 01 02 03 04 05 06 07");
}

TEST_F(MemViewTest, StepsWrapAt64K) {
  View.MemViewStart = 0xF000;
  for (int i = 0; i < 4; ++i) View.Move(TMemView::FastStep);
  EXPECT_EQ(View.MemViewStart, 0x3000);
  View.MemViewStart = 0x0000;
  View.Move(-TMemView::PageStep);
  EXPECT_EQ(View.MemViewStart, 0xFF00);
  View.Move(-TMemView::FastStep);
  EXPECT_EQ(View.MemViewStart, 0xEF00);
  View.MemViewStart = 0xFF00;
  View.Move(TMemView::PageStep);
  EXPECT_EQ(View.MemViewStart, 0x0000);
}

TEST_F(MemViewTest, PatchChangesTheByteOnlyWhenItHoldsTheExpectedValue) {
  const struct {
    uint16_t Address;
    uint8_t Before;
    const char *AddressText, *Current, *New;
    bool Changed;
    uint8_t After;
    const char* Message;  // what the user is told when nothing changed
  } cases[] = {
      {0x0100, 0xC3, "0100", "C3", "00", true, 0x00, ""},
      {0x0100, 0x3E, "0100", "C3", "00", false, 0x3E,
       "Memory Patcher: the byte at $0100 is 3E, not C3 as \"Current value\" says; nothing was patched."},
      {0x0100, 0xC3, "100", "c3", "7f", true, 0x7F, ""},     // lower case hex, short address
      {0x0100, 0xC3, "$100", "0xC3", "7fh", true, 0x7F, ""},  // the notations of the program and assemblers
      // Typing errors and values too large for the field are refused: no
      // address 0000h, no value 00h, nothing cut down to what fits.
      {0x0100, 0xC3, "10100", "C3", "01", false, 0xC3,
       "Patch address: \"10100\" is out of range: the value must lie between 0000 and FFFF; nothing was "
       "changed."},
      {0x0000, 0x00, "01G0", "00", "11", false, 0x00,
       "Patch address: \"01G0\" is not a hexadecimal number (such as 0010, $0010, 0x0010 or 0010h) nor a decimal one (#16); nothing "
       "was changed."},
      {0x0000, 0x00, "0000", "ZZ", "11", false, 0x00,
       "Current value: \"ZZ\" is not a hexadecimal number (such as 10, $10, 0x10 or 10h) nor a decimal one (#16); nothing was changed."},
      {0x0200, 0x12, "0200", "12", "", false, 0x12,
       "New Value: nothing was typed; a hexadecimal number from 00 to FF is needed; nothing was changed."},
      {0xFFFF, 0x12, "FFFF", "112", "FF", false, 0x12,
       "Current value: \"112\" is out of range: the value must lie between 00 and FF; nothing was changed."},
  };
  for (const auto& c : cases) {
    Memory->fill(0);
    (*Memory)[c.Address] = c.Before;
    const TPatchResult result = PatchMemory(*Memory, c.AddressText, c.Current, c.New);
    EXPECT_EQ(result.Changed, c.Changed) << c.AddressText << " " << c.Current << " " << c.New;
    EXPECT_EQ(result.Message, c.Message);
    EXPECT_EQ((*Memory)[c.Address], c.After) << c.AddressText;
  }
  // A name the lookup knows stands for its address.
  Memory->fill(0);
  (*Memory)[0x0234] = 0x01;
  const TFieldNameLookup labels = [](std::string_view name) -> std::optional<uint32_t> {
    if (name == "COUNT") return 0x0234;
    return std::nullopt;
  };
  EXPECT_TRUE(PatchMemory(*Memory, "COUNT", "01", "02", labels).Changed);
  EXPECT_EQ((*Memory)[0x0234], 0x02);
}

TEST(HexToDecimal, DecimalAndSigned16BitReading) {
  const struct {
    const char *Hex, *Decimal, *Signed;
    bool Refused;
  } cases[] = {
      {"FFFF", "65535", "-1", false},  {"7FFF", "32767", "", false},       {"8000", "32768", "-32768", false},
      {"10000", "65536", "0", false},  {"ff", "255", "", false},           {"$ff", "255", "", false},
      {"7FFFFFFF", "2147483647", "2147418111", false},
      {"FFFFFFFF", "4294967295", "4294901759", false},  // its value, not -1
      // Not a number: refused with a message, no "0" shown for it.
      {"xyz", "", "", true}, {"", "", "", true}, {"100000000", "", "", true},
  };
  for (const auto& c : cases) {
    const THexToDecimal result = HexToDecimal(c.Hex);
    EXPECT_EQ(result.Decimal, c.Decimal) << c.Hex;
    EXPECT_EQ(result.Signed, c.Signed) << c.Hex;
    EXPECT_EQ(!result.Message.empty(), c.Refused) << c.Hex;
    if (c.Refused) {
      EXPECT_EQ(result.Message.rfind("HEX to Decimal: ", 0), 0u) << result.Message;
    }
  }
}

}  // namespace

TEST(MemViewFollow, TheRegistersLineStartsTheViewAndItsCellIsFound) {
  EXPECT_EQ(FollowStart(0x1234), 0x1230);
  EXPECT_EQ(FollowStart(0x0000), 0x0000);
  EXPECT_EQ(FollowStart(0xFFFF), 0xFFF0);
  struct TCase {
    uint16_t Start, Address;
    bool Shown;
    int Line, Column;
  };
  const TCase cases[] = {
      {0x1230, 0x1234, true, 0, 17},  {0x1200, 0x12FF, true, 15, 50}, {0x1200, 0x1300, false, 0, 0},
      {0x1200, 0x11FF, false, 0, 0},  {0xFFF0, 0x0005, true, 1, 20},  // the view wraps at FFFFh
  };
  for (const TCase& c : cases) {
    TMemCell cell;
    EXPECT_EQ(MemViewCellAt(c.Start, c.Address, cell), c.Shown) << std::hex << c.Address;
    if (!c.Shown) continue;
    EXPECT_EQ(cell.Line, c.Line);
    EXPECT_EQ(cell.Column, c.Column);
  }
  // The column is where ByteLine puts the byte's cell.
  TZ80MemoryImage memory{};
  memory[0x1234] = 0xAB;
  const std::string line = ByteLine(memory, 0x1230, true);
  EXPECT_EQ(line.substr(17, MemCellWidth), " AB");
}
