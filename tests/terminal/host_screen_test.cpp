#include "terminal/host_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/fake_platform.h"
#include "terminal/crt_console.h"

namespace {

class HostScreenTest : public ::testing::Test {
 protected:
  TFakePlatform platform;
  TCrtConsole crt{platform};
  THostScreen screen;
};

TEST_F(HostScreenTest, FirstFrameClearsAndDrawsWithTheCursorPlaced) {
  crt.WriteString("Command:");
  crt.PlaceCursor(1, 3);
  const std::string bytes = screen.Frame(crt, 80, 25);
  const size_t clear = bytes.find("\x1b[H\x1b[2J");
  EXPECT_LT(clear, bytes.find("Command:")) << "the frame starts from a clear screen";
  // The cursor where the emulated one is, and shown.
  EXPECT_NE(bytes.find("Command:\x1b[3;1H\x1b[?25h"), std::string::npos);
}

TEST_F(HostScreenTest, SendsOnlyWhatChanged) {
  crt.WriteString("Command:");
  screen.Frame(crt, 80, 25);
  EXPECT_EQ(screen.Frame(crt, 80, 25), "") << "nothing changed, nothing sent";
  crt.PlaceCursor(1, 1);
  crt.WriteString("Command:");
  EXPECT_EQ(screen.Frame(crt, 80, 25), "") << "the same text written again changes nothing shown";
  crt.PlaceCursor(40, 12);
  crt.WriteChar('X');
  const std::string bytes = screen.Frame(crt, 80, 25);
  EXPECT_EQ(bytes, "\x1b[12;40HX") << "one cell, and the cursor already after it";
  crt.PlaceCursor(1, 1);
  EXPECT_EQ(screen.Frame(crt, 80, 25), "\x1b[1;1H") << "a cursor motion moves the cursor only";
}

TEST_F(HostScreenTest, InvalidateDrawsEverythingAgain) {
  crt.WriteString("abc");
  screen.Frame(crt, 80, 25);
  screen.Invalidate();
  const std::string bytes = screen.Frame(crt, 80, 25);
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(bytes.find("abc"), std::string::npos);
  // A new host size draws everything too.
  EXPECT_NE(screen.Frame(crt, 100, 30).find("abc"), std::string::npos);
}

TEST_F(HostScreenTest, MapsInverseAndBrightCells) {
  crt.TextForeground = CrtRGB(0, 0, 0);
  crt.TextBackground = CrtRGB(192, 192, 192);
  crt.WriteChar('I');
  crt.TextForeground = CrtRGB(255, 255, 255);
  crt.TextBackground = 0;
  crt.WriteChar('B');
  crt.TextForeground = CrtRGB(192, 192, 192);
  crt.WriteChar('n');
  EXPECT_EQ(THostScreen::AttributesOf(crt, 1, 1), THostScreen::Inverse);
  EXPECT_EQ(THostScreen::AttributesOf(crt, 2, 1), THostScreen::Bold);
  EXPECT_EQ(THostScreen::AttributesOf(crt, 3, 1), 0);
  const std::string bytes = screen.Frame(crt, 80, 25);
  EXPECT_NE(bytes.find("\x1b[0;7mI\x1b[0;1mB\x1b[0mn"), std::string::npos);
  // High video makes the normal grey bright.
  crt.SetCrtTextVideoMode(crtHighVideo);
  EXPECT_EQ(THostScreen::AttributesOf(crt, 3, 1), THostScreen::Bold);
}

TEST_F(HostScreenTest, SmallHostShowsANoteAndTheCursorsRow) {
  crt.PlaceCursor(1, 25);
  crt.WriteString("bottom row");
  crt.PlaceCursor(1, 1);
  crt.WriteString("top row");
  crt.PlaceCursor(3, 25);
  const std::string bytes = screen.Frame(crt, 60, 10);
  EXPECT_NE(bytes.find(THostScreen::SmallNote(60, 10, 80, 25)), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[9;1Hbottom"), std::string::npos);
  EXPECT_EQ(bytes.find("top row"), std::string::npos) << "rows 1..16 are off the view";
  // The cursor: emulated row 25 is the ninth of the nine on view.
  EXPECT_NE(bytes.find("\x1b[9;3H"), std::string::npos);
  EXPECT_LE(THostScreen::SmallNote(60, 10, 80, 25).size(), 60u);
  EXPECT_EQ(THostScreen::SmallNote(5, 10, 80, 25).size(), 5u);
}

TEST_F(HostScreenTest, CharactersAsTheHostShowsThem) {
  crt.WriteChar(0xE9);  // Latin-1 e acute
  const std::string bytes = screen.Frame(crt, 80, 25);
  EXPECT_NE(bytes.find("\xc3\xa9"), std::string::npos);
}

// The screen left on the terminal at the end of a run goes out as the
// frames drew it: every byte a cell can hold (20h-FFh) shown, none of them a
// control for the terminal, C1 codes (80h-9Fh) neither raw nor in UTF-8.
TEST_F(HostScreenTest, TheLastScreenShowsEveryByteAsTheFramesDo) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    const int index = b - 0x20;
    crt.PlaceCursor(static_cast<uint16_t>(1 + index % 80), static_cast<uint16_t>(1 + index / 80));
    crt.WriteChar(static_cast<uint8_t>(b));
  }
  const std::string frame = screen.Frame(crt, 80, 25);
  for (int row = 1; row <= 3; ++row) {
    SCOPED_TRACE(row);
    const std::string text = THostScreen::PlainRow(crt, row);
    // The frame draws the same characters (it skips the blank cells).
    for (size_t from = 0; from < text.size();) {
      const size_t to = std::min(text.find(' ', from), text.size());
      if (to > from) EXPECT_NE(frame.find(text.substr(from, to - from)), std::string::npos) << from;
      from = to + 1;
    }
    size_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "a control byte at " << i;
      if (c == 0xC2) {
        ASSERT_LT(i + 1, text.size());
        EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << "a C1 control in UTF-8 at " << i;
      }
      if ((c & 0xC0) != 0x80) ++points;
    }
    // Row 3 holds 64 bytes (E0h-FFh are its last 32): every cell is one
    // character, none left out.
    EXPECT_EQ(points, row < 3 ? 80u : 64u);
  }
  // Printable ASCII as it is, DEL and C1 as blanks, the upper half as Latin-1.
  EXPECT_EQ(THostScreen::PlainRow(crt, 1).substr(0, 10), " !\"#$%&'()");
  EXPECT_EQ(THostScreen::PlainRow(crt, 2).substr(0, 50),
            "pqrstuvwxyz{|}~" + std::string(33, ' ') + "\xC2\xA0");  // 70h-7Eh, 7Fh-9Fh, A0h
  EXPECT_EQ(THostScreen::PlainRow(crt, 3).substr(0, 4), "\xC3\x80\xC3\x81");      // C0h, C1h
}

// A program that leaves the UTF-8 of C1 controls on its screen (OSC, CSI)
// leaves two characters each, not the controls.
TEST_F(HostScreenTest, TheLastScreenLeavesNoControlOfTheProgramsForTheTerminal) {
  crt.WriteString("\xC2\x9D" "2;title\x07" "\xC2\x9B" "2J" "\x1B[2J");
  EXPECT_EQ(THostScreen::PlainRow(crt, 1), "\xC3\x82 2;title\xC3\x82 2J[2J");
}

}  // namespace
