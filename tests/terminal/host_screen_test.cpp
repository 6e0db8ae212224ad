#include "terminal/host_screen.h"

#include <gtest/gtest.h>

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

}  // namespace
