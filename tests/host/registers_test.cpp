#include "host/registers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/fake_platform.h"
#include "terminal/crt_console.h"

namespace {

// A pane set up as the window sets it up: sized, then cleared when created.
class PaneTest : public ::testing::Test {
 protected:
  void Size(uint16_t columns, uint16_t rows) {
    pane.SetScreenSizeX(columns);
    pane.SetScreenSizeY(rows);
    pane.HandleCreated(8, 12, 10);
  }
  std::string Row(int row) const { return pane.RowText(row); }

  TFakePlatform platform;
  TCrtConsole pane{platform};
  TZ80State state{};
};

// Text of a register-pane row: from column 2 and from column 12.
std::string RegisterRow(const std::string& left, const std::string& right) {
  std::string row = " " + left;
  row.resize(11, ' ');
  row += right;
  row.resize(20, ' ');
  return row;
}

TEST(RegisterCaption, NumbersAndTexts) {
  const std::pair<int, const char*> captions[] = {
      {3, "A  =  "}, {4, "BC ="},  {5, "DE ="},  {6, "HL ="},      {7, "IX ="},      {8, "IY ="},
      {9, "SP ="},   {10, "PC ="}, {11, "IR ="}, {12, "AF~="},     {13, "BC~="},     {14, "DE~="},
      {15, "HL~="},  {16, ""},     {17, "SZ-H-PNC"}, {18, "00 0 000"}, {2, ""},   {19, ""}};
  for (auto [n, text] : captions) EXPECT_EQ(RegisterCaption(n), text) << n;
}

TEST_F(PaneTest, RegisterPaneAfterReset) {
  Size(20, 12);
  ShowRegisterCaptions(pane);
  reset_Z80(state);
  ShowRegisters(state, pane);
  const std::string expected[] = {
      RegisterRow("A  =  00", "AF~=00"),   RegisterRow("BC =0000", "BC~=0000"),
      RegisterRow("DE =0000", "DE~=0000"), RegisterRow("HL =0000", "HL~=0000"),
      RegisterRow("IX =FFFF", ""),         RegisterRow("IY =FFFF", "SZ-H-PNC"),
      RegisterRow("SP =0000", "01-0-000"), RegisterRow("PC =0000", "Zero =1"),
      RegisterRow("IR =0000", "Carry=0"),  RegisterRow("", ""),
      RegisterRow("", ""),                 RegisterRow("", ""),
  };
  for (int row = 1; row <= 12; ++row) EXPECT_EQ(Row(row), expected[row - 1]) << "row " << row;
}

TEST_F(PaneTest, RegisterPaneShowsEveryValueInItsPlace) {
  Size(20, 12);
  ShowRegisterCaptions(pane);
  state.A = 0x3C;
  state.BC = 0x1234;
  state.DE = 0x5678;
  state.HL = 0x9ABC;
  state.IX = 0xDEF0;
  state.IY = 0x0F1E;
  state.SP = 0xFFF8;
  state.PC = 0x0100;
  state.I = 0xAB;
  state.R = 0x7F;
  state.AltA = 0xC3;
  state.AltBC = 0x1111;
  state.AltDE = 0x2222;
  state.AltHL = 0x3333;
  // S H N C set; bits 5 and 3 set too but never shown; Z and P/V clear.
  const uint8_t flags[8] = {1, 1, 0, 1, 1, 1, 0, 1};  // indexed by bit
  std::copy(flags, flags + 8, state.Flags);
  std::fill(state.AltFlags, state.AltFlags + 8, 1);  // the alternate flags are not shown
  ShowRegisters(state, pane);
  EXPECT_EQ(Row(1), RegisterRow("A  =  3C", "AF~=C3"));
  EXPECT_EQ(Row(2), RegisterRow("BC =1234", "BC~=1111"));
  EXPECT_EQ(Row(3), RegisterRow("DE =5678", "DE~=2222"));
  EXPECT_EQ(Row(4), RegisterRow("HL =9ABC", "HL~=3333"));
  EXPECT_EQ(Row(5), RegisterRow("IX =DEF0", ""));
  EXPECT_EQ(Row(6), RegisterRow("IY =0F1E", "SZ-H-PNC"));
  EXPECT_EQ(Row(7), RegisterRow("SP =FFF8", "10-1-011"));
  EXPECT_EQ(Row(8), RegisterRow("PC =0100", "Zero =0"));
  EXPECT_EQ(Row(9), RegisterRow("IR =AB7F", "Carry=1"));
}

// Rows 2..20 of the stack pane for the given SP, from the memory given.
class StackTest : public PaneTest {
 protected:
  StackTest() : memory(std::make_unique<std::array<uint8_t, 65536>>()) {
    for (int a = 0; a < 65536; ++a) (*memory)[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
  }
  std::string Expected(uint16_t address, bool atSP) const {
    const std::string text = HexWordOf(address) + ": " + HexByteOf((*memory)[address]);
    return atSP ? ">>" + text + "<<" : "  " + text + "  ";
  }
  static std::string HexWordOf(uint16_t v) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "%04X", v);
    return buffer;
  }
  static std::string HexByteOf(uint8_t v) {
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02X", v);
    return buffer;
  }
  void ExpectStack(uint16_t sp) {
    state.SP = sp;
    ShowStack(state, *memory, pane);
    EXPECT_EQ(Row(1), std::string(12, ' '));
    for (int i = 0; i <= 18; ++i) {
      const uint16_t address = static_cast<uint16_t>(sp + 16 - i);
      EXPECT_EQ(Row(i + 2), Expected(address, i == 16)) << "row " << i + 2;
    }
    EXPECT_EQ(Row(21), std::string(12, ' '));
  }

  std::unique_ptr<std::array<uint8_t, 65536>> memory;
};

TEST_F(StackTest, ShowsSixteenAboveAndTwoBelowSP) {
  Size(12, 21);
  ExpectStack(0x8000);
}

// A taller pane shows more bytes above SP; SP stays third from the bottom.
TEST_F(StackTest, MoreBytesShowMoreAboveSP) {
  Size(12, 40);
  state.SP = 0x0004;
  constexpr int bytes = 30;
  ShowStack(state, *memory, pane, bytes);
  EXPECT_EQ(Row(1), std::string(12, ' '));
  for (int i = 0; i < bytes; ++i) {
    const uint16_t address = static_cast<uint16_t>(0x0004 + bytes - 3 - i);
    EXPECT_EQ(Row(i + 2), Expected(address, i == bytes - 3)) << "row " << i + 2;
  }
  EXPECT_EQ(Row(bytes + 1).substr(2, 4), "0002");
  EXPECT_EQ(Row(bytes + 2), std::string(12, ' '));
}

TEST_F(StackTest, WrapsAtTheBottomOfMemory) {
  Size(12, 21);
  ExpectStack(0x0000);
  EXPECT_EQ(Row(19).substr(2, 4), "FFFF");
  EXPECT_EQ(Row(20).substr(2, 4), "FFFE");
}

TEST_F(StackTest, WrapsAtTheTopOfMemory) {
  Size(12, 21);
  ExpectStack(0xFFF8);
  EXPECT_EQ(Row(2).substr(2, 4), "0008");
  EXPECT_EQ(Row(10).substr(2, 4), "0000");
  EXPECT_EQ(Row(11).substr(2, 4), "FFFF");
}

TEST_F(StackTest, RedrawingOverwritesTheOldFrame) {
  Size(12, 21);
  ExpectStack(0x1234);
  (*memory)[0x4321] = 0xA5;
  ExpectStack(0x4321);
  EXPECT_EQ(Row(18), ">>4321: A5<<");
}

}  // namespace
