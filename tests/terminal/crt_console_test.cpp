/*
 * Drives a TCrtConsole through a fake platform and a recording view, then checks the cell store,
 * cursor, window, colours, key queue and caret that result. Each fixture test builds a fresh
 * console wired to its own TFakePlatform and TRecordingView. Beeps, messages, clipboard text and
 * message waits can then be counted, and invalidated cells, rectangles and caret calls can be read
 * back. Helpers snapshot the whole 128 x 1024 store, compare snapshots, read row text and fill the
 * default screen, so a test can show that an operation left every cell as it was. Parameterised
 * suites cover tab stops, cursor positions outside the store, the palette and the size bounds.
 */
#include "terminal/crt_console.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "tests/terminal/recording_view.h"

namespace {

// Foreground of every blank cell on a fresh console, as StartsAsAn80By25BlankScreen checks; kRed
// and kBlue are used as text colours that differ from it.
constexpr uint32_t kSilver = CrtRGB(192, 192, 192);
constexpr uint32_t kRed = CrtRGB(255, 0, 0);
constexpr uint32_t kBlue = CrtRGB(0, 0, 255);

// Members are built in declaration order, so platform exists before crt takes it. view is declared
// after crt but is fully built before the constructor body runs, so hooking it there records every
// drawing call from the first write on.
class CrtConsoleTest : public ::testing::Test {
 protected:
  CrtConsoleTest() { crt.View = &view; }

  // Every cell of the store, to show that an operation touched nothing.
  std::vector<TCrtCell> Snapshot() const {
    std::vector<TCrtCell> cells;
    // Cells are pushed row by row with the column inner, so the entry for (column, row) sits at
    // index (row - 1) * MaxColumns + (column - 1) in every snapshot, and two snapshots line up
    // cell for cell.
    cells.reserve(TCrtConsole::MaxColumns * TCrtConsole::MaxRows);
    for (int row = 1; row <= TCrtConsole::MaxRows; ++row)
      for (int column = 1; column <= TCrtConsole::MaxColumns; ++column) cells.push_back(crt.Cell(column, row));
    return cells;
  }
  // Only Character, Foreground and Background are compared, and snapshots of different length
  // count as different.
  static bool Same(const std::vector<TCrtCell>& a, const std::vector<TCrtCell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].Character != b[i].Character || a[i].Foreground != b[i].Foreground ||
          a[i].Background != b[i].Background)
        return false;
    }
    return true;
  }
  // Characters of absolute columns first..last of a row.
  std::string Text(int row, int first, int last) const {
    std::string s;
    // Each character is narrowed to char, and cells that were never written come back as '\0'.
    // That is why a Text result can hold zero bytes, as the clearing test near the store's last
    // row expects.
    for (int column = first; column <= last; ++column) s.push_back(static_cast<char>(crt.Cell(column, row).Character));
    return s;
  }
  // Columns 1..80 of rows 1..25 hold c; the window is then the whole store.
  void FillScreen(char c) {
    // With a 128-column window, a run of 80 characters leaves the cursor at column 81 rather than
    // wrapping. No row beyond 25 is written and nothing scrolls.
    crt.SetWindow(1, 1, 128, 1024);
    for (int row = 1; row <= 25; ++row) {
      crt.PlaceCursor(1, row);
      crt.WriteString(std::string(80, c));
    }
  }
  // Compares the absolute CursorX and CursorY; CursorColumn and CursorRow report the same position
  // relative to the window, as CursorPositionsAreWindowRelativeAndUnchecked shows.
  void ExpectCursor(int column, int row) const {
    EXPECT_EQ(crt.CursorX, column);
    EXPECT_EQ(crt.CursorY, row);
  }
  void ExpectWindow(int left, int top, int right, int bottom) const {
    EXPECT_EQ(crt.WindowLeft, left);
    EXPECT_EQ(crt.WindowTop, top);
    EXPECT_EQ(crt.WindowRight, right);
    EXPECT_EQ(crt.WindowBottom, bottom);
  }
  // The size the console starts with: 80 x 25 cells, 640 x 375 pixels.
  void ExpectStartSize() const {
    EXPECT_EQ(crt.ScreenSizeX, 80);
    EXPECT_EQ(crt.ScreenSizeY, 25);
    EXPECT_EQ(crt.Width, 640);
    EXPECT_EQ(crt.Height, 375);
  }

  TFakePlatform platform;
  TCrtConsole crt{platform};
  TRecordingView view;
};

TEST_F(CrtConsoleTest, StartsAsAn80By25BlankScreen) {
  ExpectStartSize();
  ExpectWindow(1, 1, 80, 25);
  ExpectCursor(1, 1);
  EXPECT_EQ(crt.Volume, 1.0);
  EXPECT_EQ(crt.CrtTextVideoMode, crtNormVideo);
  EXPECT_TRUE(crt.CheckBreak);
  EXPECT_FALSE(crt.CheckEOF);
  EXPECT_FALSE(crt.Focused);
  EXPECT_FALSE(crt.Waiting);
  EXPECT_EQ(crt.KeyCount, 0);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const TCrtCell& cell = crt.Cell(column, row);
      ASSERT_EQ(cell.Character, ' ') << column << "," << row;
      ASSERT_EQ(cell.Foreground, kSilver);
      ASSERT_EQ(cell.Background, 0u);
    }
  }
  // Beyond the default screen nothing was ever written: code 0 on black.
  for (auto [column, row] : {std::pair{81, 1}, std::pair{1, 26}, std::pair{128, 1024}}) {
    EXPECT_EQ(crt.Cell(column, row).Character, 0);
    EXPECT_EQ(crt.Cell(column, row).Foreground, 0u);
  }
}

TEST_F(CrtConsoleTest, PrintableCharacterTakesTextColoursAndIsReportedAtOnce) {
  crt.TextForeground = kRed;
  crt.TextBackground = kBlue;
  crt.PlaceCursor(10, 3);
  crt.WriteChar('A');
  const TCrtCell& cell = crt.Cell(10, 3);
  EXPECT_EQ(cell.Character, 'A');
  EXPECT_EQ(cell.Foreground, kRed);
  EXPECT_EQ(cell.Background, kBlue);
  ExpectCursor(11, 3);
  // Exactly one cell is reported to the view and no full repaint is asked for, so writing a single
  // character redraws only that cell.
  EXPECT_EQ(view.Cells, (std::set<std::pair<int, int>>{{10, 3}}));
  EXPECT_EQ(view.InvalidateAllCount, 0);

  crt.WriteChar(0xFF);  // bytes above 127 are printable too
  EXPECT_EQ(crt.Cell(11, 3).Character, 0xFF);
}

// The 80th character moves the cursor straight to column 1 of row 2. The CR LF that follows
// therefore advances again, and row 2 stays blank instead of the pair being absorbed by the wrap.
TEST_F(CrtConsoleTest, FullLineWrapsAndCrLfThenLeavesAnEmptyLine) {
  crt.WriteString(std::string(80, 'x'));
  ExpectCursor(1, 2);
  crt.WriteString("\r\n");
  ExpectCursor(1, 3);
  crt.WriteString("y");
  EXPECT_EQ(Text(1, 1, 80), std::string(80, 'x'));
  EXPECT_EQ(Text(2, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Text(3, 1, 1), "y");
}

TEST_F(CrtConsoleTest, CharacterInLastColumnOfBottomRowScrolls) {
  crt.WriteString("top");
  crt.PlaceCursor(80, 25);
  crt.WriteChar('z');
  // Wrapping past the bottom row scrolls the window up one row. The 'z' ends on row 24, and the
  // cursor stays on row 25 at column 1.
  ExpectCursor(1, 25);
  EXPECT_EQ(crt.Cell(80, 24).Character, 'z');
  EXPECT_EQ(Text(1, 1, 3), "   ");  // the first row scrolled away
  EXPECT_GE(view.InvalidateAllCount, 1);
}

TEST_F(CrtConsoleTest, IgnoredControlCodesChangeNothing) {
  crt.WriteString("abc");
  crt.PlaceCursor(2, 1);
  const auto before = Snapshot();
  view.Clear();
  // Codes 7, 8, 9, 10 and 13 are left out because they bell, backspace, tab, feed a line and
  // return the carriage; the other codes below 32 listed here must neither move the cursor nor
  // write.
  std::vector<uint8_t> ignored = {0, 1, 2, 3, 4, 5, 6, 11, 12};
  for (uint8_t c = 14; c <= 31; ++c) ignored.push_back(c);
  for (uint8_t c : ignored) {
    crt.WriteChar(c);
    ExpectCursor(2, 1);
  }
  EXPECT_TRUE(Same(before, Snapshot()));
  EXPECT_TRUE(view.Cells.empty());
  EXPECT_EQ(platform.BeepCount, 0);
}

TEST_F(CrtConsoleTest, BellBeepsAndMovesNothing) {
  crt.PlaceCursor(5, 5);
  const auto before = Snapshot();
  crt.WriteChar(7);
  EXPECT_EQ(platform.BeepCount, 1);
  ExpectCursor(5, 5);
  EXPECT_TRUE(Same(before, Snapshot()));
}

struct TabCase {
  int windowLeft, windowRight;  // window columns (rows 1..25)
  int startColumn;              // window-relative
  int firstBlank, lastBlank;    // window-relative columns blanked
  int endColumn, endRow;        // window-relative cursor afterwards
};

class CrtTabTest : public CrtConsoleTest, public ::testing::WithParamInterface<TabCase> {};

// Fills the window's part of row 3 with blue '#', then writes a tab in red from the case's column.
// It checks which cells turned blank, that every cell kept blue, where the cursor ended and that
// exactly one view cell was reported per blanked cell.
TEST_P(CrtTabTest, BlanksToTheNextStop) {
  const TabCase& t = GetParam();
  crt.SetWindow(static_cast<uint16_t>(t.windowLeft), 1, static_cast<uint16_t>(t.windowRight), 25);
  crt.TextForeground = kBlue;
  crt.PlaceCursor(1, 3);
  // Exactly one window width of '#' fills relative columns 1..width of row 3. The wrap this causes
  // only moves the cursor, which the next PlaceCursor replaces.
  crt.WriteString(std::string(static_cast<size_t>(t.windowRight - t.windowLeft + 1), '#'));
  crt.TextForeground = kRed;  // a tab keeps the cells' colours
  crt.PlaceCursor(t.startColumn, 3);
  view.Clear();
  crt.WriteChar(9);
  for (int x = 1; x <= t.windowRight - t.windowLeft + 1; ++x) {
    const TCrtCell& cell = crt.Cell(t.windowLeft + x - 1, 3);
    const bool blank = x >= t.firstBlank && x <= t.lastBlank;
    EXPECT_EQ(cell.Character, blank ? ' ' : '#') << "relative column " << x;
    EXPECT_EQ(cell.Foreground, kBlue);
  }
  EXPECT_EQ(crt.CursorColumn(), t.endColumn);
  EXPECT_EQ(crt.CursorRow(), t.endRow);
  EXPECT_EQ(static_cast<int>(view.Cells.size()), t.lastBlank - t.firstBlank + 1);
}

// Stops lie every 8 columns from the window's left: relative 9, 17 and so on. From 9 the next stop
// is 17, so 9..16 are blanked. From 75 in an 80-wide window the next stop, 81, is past the right
// edge, so 75..80 are blanked and a new line leaves the cursor at column 1 of row 4. The 36-wide
// window from column 5 behaves the same way: from 35, stop 41 lies past 36.
INSTANTIATE_TEST_SUITE_P(Stops, CrtTabTest,
                         ::testing::Values(TabCase{1, 80, 1, 1, 8, 9, 3},    // from column 1
                                           TabCase{1, 80, 8, 8, 8, 9, 3},    // one cell before a stop
                                           TabCase{1, 80, 9, 9, 16, 17, 3},  // on a stop: a full 8
                                           TabCase{1, 80, 75, 75, 80, 1, 4},  // runs off the right: NewLine
                                           TabCase{5, 40, 1, 1, 8, 9, 3},    // stops count from the window's left
                                           TabCase{5, 40, 35, 35, 36, 1, 4}));

// With the window starting at column 3, "ab" lands in columns 3 and 4. The first backspace moves
// to column 4 and blanks it but keeps the red written there, not the blue now current. The second
// only moves to column 3, and the third is refused at the window's left edge.
TEST_F(CrtConsoleTest, BackspaceErasesTheCellToTheLeftKeepingItsColours) {
  crt.SetWindow(3, 1, 80, 25);
  crt.TextForeground = kRed;
  crt.WriteString("ab");
  crt.TextForeground = kBlue;
  view.Clear();
  crt.WriteChar(8);
  EXPECT_EQ(crt.Cell(4, 1).Character, ' ');
  EXPECT_EQ(crt.Cell(4, 1).Foreground, kRed);
  EXPECT_EQ(crt.Cell(3, 1).Character, 'a');
  ExpectCursor(4, 1);
  EXPECT_EQ(view.Cells, (std::set<std::pair<int, int>>{{4, 1}}));

  crt.WriteChar(8);
  ExpectCursor(3, 1);
  const auto before = Snapshot();
  crt.WriteChar(8);  // at the window's left column: nothing
  ExpectCursor(3, 1);
  EXPECT_TRUE(Same(before, Snapshot()));
}

TEST_F(CrtConsoleTest, LineFeedAndCarriageReturn) {
  crt.SetWindow(5, 2, 60, 20);
  crt.PlaceCursor(30, 4);
  // A line feed also returns the carriage: the cursor moves to relative column 1 of the next row.
  crt.WriteChar(10);
  EXPECT_EQ(crt.CursorColumn(), 1);
  EXPECT_EQ(crt.CursorRow(), 5);
  crt.PlaceCursor(30, 4);
  crt.WriteChar(13);
  EXPECT_EQ(crt.CursorColumn(), 1);
  EXPECT_EQ(crt.CursorRow(), 4);
  // Relative (1, 4) in a window whose top-left is (5, 2) is absolute (5 + 1 - 1, 2 + 4 - 1) = (5,
  // 5).
  ExpectCursor(5, 5);
}

TEST_F(CrtConsoleTest, ScrollingMovesOnlyTheWindow) {
  // Fill rows 1..8 with a letter per row, everywhere.
  for (int row = 1; row <= 8; ++row) {
    crt.SetWindow(1, 1, 128, 1024);
    crt.PlaceCursor(1, row);
    crt.WriteString(std::string(20, static_cast<char>('a' + row - 1)));
  }
  // The window spans columns 5..10 and rows 3..6, so relative row 4 is absolute row 6, its bottom
  // row, and the line feed there must scroll.
  crt.SetWindow(5, 3, 10, 6);
  crt.TextForeground = kRed;
  crt.TextBackground = kBlue;
  crt.PlaceCursor(3, 4);  // bottom row of the window
  view.Clear();
  crt.WriteChar(10);
  EXPECT_EQ(crt.CursorColumn(), 1);
  EXPECT_EQ(crt.CursorRow(), 4);
  // A scroll is reported to the view as one full repaint rather than cell by cell.
  EXPECT_EQ(view.InvalidateAllCount, 1);
  // Outside the window: untouched.
  for (int row = 1; row <= 8; ++row) {
    const char letter = static_cast<char>('a' + row - 1);
    EXPECT_EQ(Text(row, 1, 4), std::string(4, letter)) << row;
    EXPECT_EQ(Text(row, 11, 20), std::string(10, letter)) << row;
  }
  EXPECT_EQ(Text(1, 5, 10), "aaaaaa");
  EXPECT_EQ(Text(2, 5, 10), "bbbbbb");
  EXPECT_EQ(Text(7, 5, 10), "gggggg");
  // Inside: rows 4..6 moved up to 3..5, row 6 blank in the text colours.
  EXPECT_EQ(Text(3, 5, 10), "dddddd");
  EXPECT_EQ(Text(4, 5, 10), "eeeeee");
  EXPECT_EQ(Text(5, 5, 10), "ffffff");
  EXPECT_EQ(Text(6, 5, 10), "      ");
  EXPECT_EQ(crt.Cell(5, 6).Foreground, kRed);
  EXPECT_EQ(crt.Cell(10, 6).Background, kBlue);
}

// Rows 11 onward lie below a window that ends at row 10. A line feed from row 12 only counts the
// row up, to 15 after three feeds, because scrolling happens only when the cursor is on the
// window's bottom row.
TEST_F(CrtConsoleTest, CursorBelowTheWindowKeepsMovingDownWithoutScrolling) {
  crt.SetWindow(1, 1, 80, 10);
  crt.WriteString("keep");
  crt.PlaceCursor(1, 12);
  const auto before = Snapshot();
  for (int i = 0; i < 3; ++i) crt.WriteChar(10);
  EXPECT_EQ(crt.CursorRow(), 15);
  EXPECT_TRUE(Same(before, Snapshot()));
  EXPECT_EQ(view.InvalidateAllCount, 0);
}

// Positions outside the 128 x 1024 store: the cursor goes there, but no cell
// is touched (a sanitizer build also checks no memory outside the store is).
struct OutsideCase {
  const char* name;
  uint16_t x1, y1, x2, y2;  // window
  int32_t x, y;             // cursor, window-relative
};

class CrtOutsideTest : public CrtConsoleTest, public ::testing::WithParamInterface<OutsideCase> {};

// The text exercises the printable, tab and backspace paths from the same unreachable position,
// and none of them may touch a cell or report one to the view.
TEST_P(CrtOutsideTest, WritingThereTouchesNoCell) {
  const OutsideCase& t = GetParam();
  crt.SetWindow(t.x1, t.y1, t.x2, t.y2);
  crt.PlaceCursor(t.x, t.y);
  const auto before = Snapshot();
  view.Clear();
  crt.WriteString("Hello\tworld\b\b");
  EXPECT_TRUE(Same(before, Snapshot()));
  EXPECT_TRUE(view.Cells.empty());
}

// The extreme cases put the cursor at the int32 limits, and the last one also moves the window
// origin to (3, 3). The lambda names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Positions, CrtOutsideTest,
    ::testing::Values(OutsideCase{"RightOfStore", 1, 1, 200, 25, 140, 3},
                      OutsideCase{"BelowStore", 1, 1, 80, 25, 1, 1100},
                      OutsideCase{"LeftOfStore", 1, 1, 80, 25, -20, 3},
                      OutsideCase{"AboveStore", 1, 1, 80, 25, 3, -5},
                      OutsideCase{"NearIntMax", 1, 1, 80, 25, std::numeric_limits<int32_t>::max(),
                                  std::numeric_limits<int32_t>::max()},
                      OutsideCase{"NearIntMin", 3, 3, 80, 25, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::min()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrtConsoleTest, ClearingFromACursorOutsideTheStoreKeepsToTheStore) {
  // A window 200 wide and 65535 tall lets the cursor stand below or right of the 128 x 1024 store
  // while still inside the window.
  crt.SetWindow(1, 1, 200, 65535);
  crt.PlaceCursor(1, 1100);  // below the store
  auto before = Snapshot();
  crt.ClearToEndOfLine();
  crt.ClearToEndOfScreen();
  EXPECT_TRUE(Same(before, Snapshot()));

  crt.PlaceCursor(140, 1024);  // right of the store, on its last row
  crt.ClearToEndOfScreen();
  EXPECT_TRUE(Same(before, Snapshot()));

  // Relative (126, 1023) is absolute here because the window starts at (1, 1). The clear takes
  // columns 126..128 of row 1023 and all of row 1024, while column 125 keeps the zero it never
  // lost.
  crt.PlaceCursor(126, 1023);  // in the store: the rest of its row and the next
  crt.ClearToEndOfScreen();
  EXPECT_EQ(Text(1023, 125, 128), std::string(1, '\0') + "   ");
  EXPECT_EQ(Text(1024, 1, 128), std::string(128, ' '));
  // Whatever cells were reported, none of them lies outside the store.
  for (auto [column, row] : view.Cells) {
    EXPECT_TRUE(column >= 1 && column <= 128 && row >= 1 && row <= 1024) << column << "," << row;
  }
}

TEST_F(CrtConsoleTest, WindowReachingPastTheStoreClearsAndScrollsOnlyWhatIsInside) {
  // The window starts at column 120, row 1020 and reaches 65535 both ways, so only columns
  // 120..128 of rows 1020..1024 of it exist in the store.
  crt.SetWindow(120, 1020, 65535, 65535);
  crt.ClearScreen();
  EXPECT_EQ(crt.Cell(120, 1020).Character, ' ');
  EXPECT_EQ(crt.Cell(128, 1024).Character, ' ');
  // Column 119 is just left of the window and was never written, so it keeps code 0.
  EXPECT_EQ(crt.Cell(119, 1020).Character, 0);
  crt.PlaceCursor(1, 2);
  crt.WriteString("AB");
  // Relative (1, 2) is absolute (120, 1021).
  EXPECT_EQ(Text(1021, 120, 121), "AB");
  // A cursor on the window's bottom row (far outside the store) scrolls the
  // part of the window that lies in the store.
  crt.PlaceCursor(1, 65535 - 1020 + 1);
  crt.WriteChar(10);
  EXPECT_EQ(Text(1020, 120, 121), "AB");
  EXPECT_EQ(Text(1021, 120, 121), "  ");
  EXPECT_EQ(crt.Cell(120, 1024).Character, 0);  // came from beyond the store
  EXPECT_EQ(crt.Cell(120, 1019).Character, 0);  // above the window: untouched
  // The cursor stays on the bottom row after the scroll, far outside the store.
  EXPECT_EQ(crt.CursorY, 65535);
}

TEST_F(CrtConsoleTest, ClearScreenBlanksTheWindowAndInvalidatesItsPixels) {
  // With 8-pixel cells and 16-pixel lines, the invalidated rectangle for window columns 3..10 and
  // rows 4..6 is left (3 - 1) * 8 = 16, top (4 - 1) * 16 = 48, right 10 * 8 = 80 and bottom 6 * 16
  // = 96, as checked at the end.
  crt.CellWidth = 8;
  crt.LineHeight = 16;
  FillScreen('q');
  crt.SetWindow(3, 4, 10, 6);
  crt.TextForeground = kRed;
  crt.TextBackground = kBlue;
  crt.PlaceCursor(5, 2);
  view.Clear();
  crt.ClearScreen();
  // Clearing sends the cursor to the window's top-left, whatever position it had before.
  ExpectCursor(3, 4);
  // Clearing also makes the text foreground the FontColor.
  EXPECT_EQ(crt.FontColor, kRed);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inside = column >= 3 && column <= 10 && row >= 4 && row <= 6;
      const TCrtCell& cell = crt.Cell(column, row);
      ASSERT_EQ(cell.Character, inside ? ' ' : 'q') << column << "," << row;
      if (inside) {
        ASSERT_EQ(cell.Foreground, kRed);
        ASSERT_EQ(cell.Background, kBlue);
      }
    }
  }
  ASSERT_EQ(view.Rects.size(), 1u);
  EXPECT_EQ(view.Rects[0], (std::array<int, 4>{16, 48, 80, 96}));
}

// The window spans columns 3..10 and rows 4..8. Clearing to the end of the line from absolute (6,
// 5) blanks columns 6..10 of row 5, which is 5 cells. Clearing to the end of the screen blanks
// those 5 again plus rows 6..8 at 8 cells each, 29 cells in all, and leaves row 9 and everything
// outside the columns alone.
TEST_F(CrtConsoleTest, ClearToEndOfLineAndScreenStayInTheWindowAndKeepTheCursor) {
  FillScreen('q');
  crt.SetWindow(3, 4, 10, 8);
  crt.TextForeground = kRed;
  crt.PlaceCursor(4, 2);  // absolute (6, 5)
  view.Clear();
  crt.ClearToEndOfLine();
  ExpectCursor(6, 5);
  EXPECT_EQ(Text(5, 1, 12), "qqqqq     qq");
  EXPECT_EQ(crt.Cell(6, 5).Foreground, kRed);
  EXPECT_EQ(view.Cells.size(), 5u);
  EXPECT_EQ(Text(6, 1, 12), "qqqqqqqqqqqq");

  view.Clear();
  crt.ClearToEndOfScreen();
  ExpectCursor(6, 5);
  EXPECT_EQ(Text(4, 1, 12), "qqqqqqqqqqqq");
  EXPECT_EQ(Text(5, 1, 12), "qqqqq     qq");
  for (int row = 6; row <= 8; ++row) EXPECT_EQ(Text(row, 1, 12), "qq        qq") << row;
  EXPECT_EQ(Text(9, 1, 12), "qqqqqqqqqqqq");
  EXPECT_EQ(view.Cells.size(), 5u + 3u * 8u);
}

// Setting a window sends the cursor to its top-left. PlaceCursor is not clamped: (0, -3) in a
// window at (11, 6) is absolute (11 + 0 - 1, 6 - 3 - 1) = (10, 2).
TEST_F(CrtConsoleTest, CursorPositionsAreWindowRelativeAndUnchecked) {
  crt.SetWindow(11, 6, 30, 15);
  ExpectCursor(11, 6);
  crt.PlaceCursor(1, 1);
  ExpectCursor(11, 6);
  crt.PlaceCursor(0, -3);
  ExpectCursor(10, 2);
  EXPECT_EQ(crt.CursorColumn(), 0);
  EXPECT_EQ(crt.CursorRow(), -3);
  crt.PlaceCursor(500, 2000);
  EXPECT_EQ(crt.CursorColumn(), 500);
  EXPECT_EQ(crt.CursorRow(), 2000);
}

struct ColorCase {
  int32_t n;
  uint32_t expected;
};

class CrtColorTest : public CrtConsoleTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(CrtColorTest, SetTextColorMapsThePalette) {
  crt.SetTextColor(GetParam().n);
  EXPECT_EQ(crt.TextForeground, GetParam().expected);
  crt.WriteChar('A');
  EXPECT_EQ(crt.Cell(1, 1).Foreground, GetParam().expected);
}

// Indices 0..15 pick palette entries. Any other value, including 16, 255 and -1, is stored as a
// colour value bit for bit, so -1 becomes 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(Palette, CrtColorTest,
                         ::testing::Values(ColorCase{0, 0}, ColorCase{1, CrtRGB(0, 0, 128)},
                                           ColorCase{7, kSilver}, ColorCase{8, CrtRGB(128, 128, 128)},
                                           ColorCase{12, kRed}, ColorCase{14, CrtRGB(255, 255, 0)},
                                           ColorCase{15, CrtRGB(255, 255, 255)},
                                           ColorCase{16, 16u},      // beyond the palette: a colour value
                                           ColorCase{255, kRed},    // red is the low byte
                                           ColorCase{-1, 0xFFFFFFFFu}));

// The cases pin the mapping. High video adds 128 to each component and caps at 255: 0 -> 128, 127
// -> 255, 192 -> 255. Low video here takes 128 off only the components of 192 or more (192 -> 64,
// 255 -> 127) and leaves 0, 128 and 191 unchanged. Normal video returns the colour as it is.
TEST(CrtVideoMode, AdjustsEachComponentOnlyWhenDrawn) {
  const uint32_t color = CrtRGB(0, 128, 192);
  EXPECT_EQ(TCrtConsole::VideoModeColor(color, crtNormVideo), color);
  EXPECT_EQ(TCrtConsole::VideoModeColor(color, crtHighVideo), CrtRGB(128, 255, 255));
  EXPECT_EQ(TCrtConsole::VideoModeColor(color, crtLowVideo), CrtRGB(0, 128, 64));
  EXPECT_EQ(TCrtConsole::VideoModeColor(CrtRGB(127, 191, 255), crtLowVideo), CrtRGB(127, 191, 127));
  EXPECT_EQ(TCrtConsole::VideoModeColor(CrtRGB(127, 191, 255), crtHighVideo), CrtRGB(255, 255, 255));
}

TEST_F(CrtConsoleTest, VideoModeChangeRepaintsButKeepsStoredColours) {
  crt.SetTextColor(12);
  crt.WriteChar('A');
  // The mode is applied when drawing. Changing it repaints the whole view once, while the cell
  // keeps the red it was written with.
  crt.SetCrtTextVideoMode(crtLowVideo);
  EXPECT_EQ(crt.CrtTextVideoMode, crtLowVideo);
  EXPECT_EQ(view.InvalidateAllCount, 1);
  EXPECT_EQ(crt.Cell(1, 1).Foreground, kRed);
}

struct SizeCase {
  // A pointer to the setter lets one test cover all four size setters and both of their bounds.
  void (TCrtConsole::*set)(uint16_t);
  uint16_t value;
  const char* message;
};

class CrtSizeRangeTest : public CrtConsoleTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CrtSizeRangeTest, OutOfRangeShowsTheMessageAndChangesNothing) {
  const SizeCase& t = GetParam();
  crt.SetWindow(2, 2, 40, 20);
  // Relative (5, 5) in a window at (2, 2) is absolute (6, 6), the position the rejected value must
  // leave as it was.
  crt.PlaceCursor(5, 5);
  (crt.*t.set)(t.value);
  // A rejected value gives exactly one message, and the size, pixel size, window and cursor all
  // stay as they were.
  EXPECT_EQ(platform.Messages, std::vector<std::string>{t.message});
  ExpectStartSize();
  EXPECT_EQ(crt.WindowLeft, 2);
  EXPECT_EQ(crt.WindowBottom, 20);
  ExpectCursor(6, 6);
}

INSTANTIATE_TEST_SUITE_P(Bounds, CrtSizeRangeTest,
                         ::testing::Values(SizeCase{&TCrtConsole::SetScreenSizeX, 0, "Value must be in [1..128]"},
                                           SizeCase{&TCrtConsole::SetScreenSizeX, 129, "Value must be in [1..128]"},
                                           SizeCase{&TCrtConsole::SetScreenSizeY, 0, "Value must be in [1..1024]"},
                                           SizeCase{&TCrtConsole::SetScreenSizeY, 1025, "Value must be in [1..1024]"},
                                           SizeCase{&TCrtConsole::SetColumns, 129, "Value must be in [1..128]"},
                                           SizeCase{&TCrtConsole::SetRows, 0, "Value must be in [1..1024]"}));

// A new row count keeps every cell, resets the window to the whole new screen and the cursor to
// (1, 1), and sizes pixels from the cell size: 30 rows at 15 pixels give 450.
TEST_F(CrtConsoleTest, GrowingTheScreenResetsWindowAndCursorAndKeepsCells) {
  crt.LineHeight = 15;
  crt.CellWidth = 8;
  crt.PlaceCursor(1, 25);
  crt.WriteString("last");
  crt.SetWindow(3, 3, 9, 9);
  crt.SetScreenSizeY(30);
  EXPECT_EQ(crt.ScreenSizeY, 30);
  ExpectCursor(1, 1);
  ExpectWindow(1, 1, 80, 30);
  EXPECT_EQ(crt.Height, 30 * 15);
  EXPECT_EQ(Text(25, 1, 4), "last");
  EXPECT_EQ(crt.Cell(1, 26).Character, 0);  // newly shown, never written
  EXPECT_EQ(view.SizeChangedCount, 1);

  crt.SetScreenSizeX(20);
  // 20 columns at 8 pixels give 160, and the window's right edge follows the new width.
  EXPECT_EQ(crt.Width, 160);
  EXPECT_EQ(crt.WindowRight, 20);
  // RowText returns as many characters as the screen is wide, 20 here: the 4 letters and 16 blanks
  // from the default screen's row.
  EXPECT_EQ(crt.RowText(25), "last" + std::string(16, ' '));

  // The same value again does nothing at all, not even reset the cursor,
  // whichever of a property's two names gives it.
  crt.PlaceCursor(4, 4);
  crt.SetScreenSizeX(20);
  crt.SetScreenSizeY(30);
  crt.SetColumns(20);
  crt.SetRows(30);
  ExpectCursor(4, 4);
  EXPECT_TRUE(platform.Messages.empty());

  // Columns and Rows are ScreenSizeX and ScreenSizeY.
  crt.SetColumns(33);
  crt.SetRows(19);
  EXPECT_EQ(crt.ScreenSizeX, 33);
  EXPECT_EQ(crt.ScreenSizeY, 19);
  EXPECT_EQ(crt.WindowRight, 33);
  EXPECT_EQ(crt.WindowBottom, 19);
  ExpectCursor(1, 1);
}

TEST_F(CrtConsoleTest, VolumeMustLieBetweenZeroAndOne) {
  for (double ok : {0.0, 0.5, 1.0}) {
    crt.SetVolume(ok);
    EXPECT_EQ(crt.Volume, ok);
  }
  crt.SetVolume(0.25);
  // Values below 0, above 1 and NaN are each refused with the same message, and the last accepted
  // volume stays.
  for (double bad : {-0.01, 1.01, std::nan("")}) crt.SetVolume(bad);
  EXPECT_EQ(crt.Volume, 0.25);
  EXPECT_EQ(platform.Messages, std::vector<std::string>(3, "Volume must be in range: [0,0..1,0]"));
}

TEST_F(CrtConsoleTest, KeyQueueHolds128AndDropsTheRest) {
  // Index 3 carries 200 instead, so the queue holds a byte above 127 and no Ctrl-C code. The 129th
  // key, 128, finds the queue full and is dropped.
  for (int i = 0; i < 129; ++i) crt.KeyPressed(static_cast<uint8_t>(i == 3 ? 200 : i));
  EXPECT_EQ(crt.KeyCount, 128);
  // Keys come out first in, first out, and taking them from a non-empty queue never waits for a
  // message.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(crt.GetKey(), i == 3 ? 200 : i);
  EXPECT_EQ(crt.KeyCount, 0);
  EXPECT_EQ(platform.WaitMessageCount, 0);
}

TEST_F(CrtConsoleTest, CtrlCGoesToTheBreakHandlerOrIsQueuedWithoutOne) {
  // No handler: Ctrl-C is a key like any other, in its place in the queue.
  crt.KeyPressed('a');
  crt.KeyPressed(3);
  crt.KeyPressed('b');
  ASSERT_EQ(crt.KeyCount, 3);
  EXPECT_EQ(crt.GetKey(), 'a');
  EXPECT_EQ(crt.GetKey(), 3);
  EXPECT_EQ(crt.GetKey(), 'b');

  // With a handler and CheckBreak set, Ctrl-C calls the handler and is not queued. With CheckBreak
  // cleared, it is queued like any other key even though a handler is present.
  int breaks = 0;
  crt.OnCheckBreak = [&] { ++breaks; };
  crt.KeyPressed(3);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(crt.KeyCount, 0);

  crt.CheckBreak = false;
  crt.KeyPressed(3);
  EXPECT_EQ(breaks, 1);
  ASSERT_EQ(crt.KeyCount, 1);
  EXPECT_EQ(crt.KeyQueue[0], 3);
}

TEST_F(CrtConsoleTest, KeyAvailableLetsMessagesRunFirst) {
  EXPECT_FALSE(crt.KeyAvailable());
  // Each KeyAvailable call processes all pending messages once before looking at the queue, which
  // makes 2 after two calls. A key that arrives during that processing is already counted, and no
  // call waits.
  platform.OnProcessMessages = [&] { crt.KeyPressed('k'); };
  EXPECT_TRUE(crt.KeyAvailable());
  EXPECT_EQ(platform.ProcessAllMessagesCount, 2);
  EXPECT_EQ(platform.WaitMessageCount, 0);
}

// GetKey waits for a message until the third wait, whose handler supplies the key. During each
// wait Waiting is set and the caret is shown, and both are undone before the key is returned.
TEST_F(CrtConsoleTest, GetKeyBlocksOnTheMessageQueueUntilAKeyArrives) {
  crt.FocusGained();
  crt.CursorX = 3;
  crt.CursorY = 2;
  crt.CellWidth = 8;
  crt.LineHeight = 16;
  crt.CaretOffset = 12;
  bool sawWaiting = true;
  platform.OnWaitMessage = [&] {
    sawWaiting = sawWaiting && crt.Waiting && view.CaretShown;
    if (platform.WaitMessageCount == 3) crt.KeyPressed('Q');
  };
  EXPECT_EQ(crt.GetKey(), 'Q');
  EXPECT_EQ(platform.WaitMessageCount, 3);
  EXPECT_TRUE(sawWaiting);
  EXPECT_FALSE(crt.Waiting);
  EXPECT_FALSE(view.CaretShown);
  EXPECT_EQ(view.ShowCaretCount, 1);
  // Caret x = (3 - 1) * 8 = 16 and y = (2 - 1) * 16 + CaretOffset 12 = 28; its width is the cell
  // width, 8.
  EXPECT_EQ(view.Caret, (std::array<int, 4>{16, 28, 8, 2}));
}

TEST_F(CrtConsoleTest, NoCaretWithoutTheFocusAndFocusChangesWhileWaiting) {
  std::vector<bool> caret;
  // Records the caret state at the start of each wait, then gains focus on the first, loses it on
  // the second and delivers the key on the third. The recorded sequence is therefore false, true,
  // false: the caret follows focus only while GetKey is waiting.
  platform.OnWaitMessage = [&] {
    caret.push_back(view.CaretShown);
    switch (platform.WaitMessageCount) {
      case 1: crt.FocusGained(); break;
      case 2: crt.FocusLost(); break;
      default: crt.KeyPressed('x'); break;
    }
  };
  EXPECT_EQ(crt.GetKey(), 'x');
  EXPECT_EQ(caret, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(view.CaretShown);

  // Focus changes while nobody waits never show a caret.
  crt.FocusGained();
  crt.FocusLost();
  EXPECT_EQ(view.ShowCaretCount, 1);
}

TEST_F(CrtConsoleTest, QuitWhileWaitingHidesTheCaretAndEndsWithStatusZero) {
  crt.FocusGained();
  // A quit seen while waiting ends the process with exit code 0, which the fake platform turns
  // into a TFakeTerminated exception. The caret is hidden exactly once before that.
  platform.OnWaitMessage = [&] { platform.Quit = true; };
  try {
    crt.GetKey();
    FAIL() << "GetKey returned";
  } catch (const TFakeTerminated& t) {
    EXPECT_EQ(t.ExitCode, 0);
  }
  EXPECT_FALSE(view.CaretShown);
  EXPECT_EQ(view.HideCaretCount, 1);
}

TEST_F(CrtConsoleTest, QuitSeenByKeyAvailableEndsTheProcess) {
  // Quit is checked even though a key is already queued, so KeyAvailable ends the process instead
  // of reporting the key.
  platform.Quit = true;
  crt.KeyPressed('a');
  EXPECT_THROW(crt.KeyAvailable(), TFakeTerminated);
  EXPECT_EQ(view.HideCaretCount, 0);  // not waiting: no caret to remove
}

// After ClearScreen the text is 25 rows of 80 blanks, each followed by CR LF, and CopyToClipboard
// hands that same text to the platform.
TEST_F(CrtConsoleTest, ClipboardTextIsTheWindowsRowsWithCrLf) {
  crt.ClearScreen();
  std::string expected;
  for (int row = 0; row < 25; ++row) expected += std::string(80, ' ') + "\r\n";
  EXPECT_EQ(crt.ClipboardText(), expected);
  crt.CopyToClipboard();
  EXPECT_EQ(platform.ClipboardText, expected);

  // Rows 1..window bottom and columns 1..window right, trailing blanks kept,
  // never-written cells as blanks.
  crt.WriteString("Hi");
  // The window now ends at column 83 and row 3, so the text covers rows 1..3 and columns 1..83.
  // Columns 81..83 were never written and still come out as blanks, and relative (1, 1) of this
  // window is absolute (5, 2), where "yo" lands.
  crt.SetWindow(5, 2, 83, 3);
  crt.WriteString("yo");
  std::string lines[3] = {"Hi" + std::string(81, ' '), std::string(83, ' '), std::string(83, ' ')};
  lines[1].replace(4, 2, "yo");
  EXPECT_EQ(crt.ClipboardText(), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
}

TEST_F(CrtConsoleTest, HandleCreatedTakesFontColoursClearsAndSizes) {
  crt.SetScreenSizeX(20);
  crt.SetScreenSizeY(12);
  crt.WriteString("junk");
  crt.FontColor = CrtRGB(0, 0, 0);
  crt.Color = CrtRGB(255, 255, 255);
  view.Clear();
  // The three arguments act as cell width, line height and caret offset: 20 columns at 7 give
  // Width 140, 12 rows at 14 give Height 168. The text colours are taken from FontColor and Color,
  // and the screen is cleared in them.
  crt.HandleCreated(7, 14, 11);
  EXPECT_EQ(crt.TextForeground, CrtRGB(0, 0, 0));
  EXPECT_EQ(crt.TextBackground, CrtRGB(255, 255, 255));
  EXPECT_EQ(crt.Cell(1, 1).Character, ' ');
  EXPECT_EQ(crt.Cell(1, 1).Background, CrtRGB(255, 255, 255));
  ExpectCursor(1, 1);
  EXPECT_EQ(crt.Width, 140);
  EXPECT_EQ(crt.Height, 168);
  EXPECT_EQ(crt.CaretOffset, 11);
  EXPECT_GE(view.SizeChangedCount, 1);
}

// A console with its own settings, cells, cursor, window, colours and keys,
// all different from a fresh one's, to be assigned from.
class CrtAssignTest : public CrtConsoleTest {
 protected:
  // The source differs from a fresh console in every setting, has an '@' written far outside its
  // shown screen at absolute (100, 900), and has its own window, cursor, handlers and one queued
  // key. The target gets its own text colours, text, two keys and break handler.
  CrtAssignTest() {
    source.SetScreenSizeX(40);
    source.SetScreenSizeY(30);
    source.Width = 321;
    source.Height = 123;
    source.SetVolume(0.5);
    source.SetCrtTextVideoMode(crtHighVideo);
    source.CheckEOF = true;
    source.CheckBreak = false;
    source.Color = kBlue;
    source.FontColor = kRed;
    source.OnExecute = [this] { ++sourceExecutes; };
    source.OnCheckBreak = [this] { ++sourceBreaks; };
    source.TextForeground = kRed;
    source.TextBackground = kBlue;
    source.WriteString("source text");
    source.SetWindow(1, 1, 128, 1024);
    source.PlaceCursor(100, 900);  // far outside the shown screen
    source.WriteChar('@');
    source.SetWindow(5, 6, 20, 21);
    source.PlaceCursor(3, 4);
    source.KeyPressed('s');

    crt.TextForeground = CrtRGB(1, 2, 3);
    crt.TextBackground = CrtRGB(4, 5, 6);
    crt.WriteString("target text");
    crt.KeyPressed('t');
    crt.KeyPressed('u');
    crt.OnCheckBreak = [this] { ++targetBreaks; };
    view.Clear();
  }

  TCrtConsole source{platform};
  int sourceExecutes = 0, sourceBreaks = 0, targetBreaks = 0;
};

TEST_F(CrtAssignTest, CopiesTheSettingsAndEveryCellButKeepsItsOwnCursorColoursAndKeys) {
  crt.CellWidth = 7;
  crt.LineHeight = 13;
  // Assign must copy the settings, OnExecute and every cell, while the target keeps its text
  // colours, key queue and OnCheckBreak.
  crt.Assign(source);

  EXPECT_EQ(crt.ScreenSizeX, 40);
  EXPECT_EQ(crt.ScreenSizeY, 30);
  // The size changed, so its setters sized the pixels from this console's cells.
  EXPECT_EQ(crt.Width, 40 * 7);
  EXPECT_EQ(crt.Height, 30 * 13);
  EXPECT_EQ(crt.Volume, 0.5);
  EXPECT_EQ(crt.CrtTextVideoMode, crtHighVideo);
  EXPECT_TRUE(crt.CheckEOF);
  EXPECT_FALSE(crt.CheckBreak);
  EXPECT_EQ(crt.Color, kBlue);
  EXPECT_EQ(crt.FontColor, kRed);
  EXPECT_TRUE(platform.Messages.empty());

  // Every cell, shown or not.
  for (int row = 1; row <= TCrtConsole::MaxRows; ++row)
    for (int column = 1; column <= TCrtConsole::MaxColumns; ++column) {
      const TCrtCell& a = crt.Cell(column, row);
      const TCrtCell& b = source.Cell(column, row);
      ASSERT_TRUE(a.Character == b.Character && a.Foreground == b.Foreground && a.Background == b.Background)
          << column << "," << row;
    }
  EXPECT_EQ(crt.Cell(100, 900).Character, '@');
  EXPECT_EQ(Text(1, 1, 11), "source text");
  EXPECT_GE(view.InvalidateAllCount, 1);
  EXPECT_GE(view.SizeChangedCount, 1);

  // The new screen size reset the window and cursor; nothing of the source's came along.
  ExpectWindow(1, 1, 40, 30);
  ExpectCursor(1, 1);
  EXPECT_EQ(crt.TextForeground, CrtRGB(1, 2, 3));
  EXPECT_EQ(crt.TextBackground, CrtRGB(4, 5, 6));
  ASSERT_EQ(crt.KeyCount, 2);
  EXPECT_EQ(crt.KeyQueue[0], 't');
  EXPECT_EQ(crt.KeyQueue[1], 'u');

  // OnExecute is the source's; OnCheckBreak stays this console's own.
  crt.Execute();
  EXPECT_EQ(sourceExecutes, 1);
  crt.CheckBreak = true;
  crt.KeyPressed(3);
  EXPECT_EQ(targetBreaks, 1);
  EXPECT_EQ(sourceBreaks, 0);
}

// With an equal screen size no size setter resets anything, so the target keeps its window and
// cursor and takes the source's pixel size as it stands. Relative (7, 8) in a window at (3, 4) is
// absolute (9, 11).
TEST_F(CrtAssignTest, SameScreenSizeKeepsTheWindowAndCursorAndTakesThePixelSize) {
  source.SetScreenSizeX(80);
  source.SetScreenSizeY(25);
  source.Width = 321;
  source.Height = 123;
  crt.SetWindow(3, 4, 50, 20);
  crt.PlaceCursor(7, 8);
  crt.Assign(source);
  EXPECT_EQ(crt.Width, 321);
  EXPECT_EQ(crt.Height, 123);
  ExpectWindow(3, 4, 50, 20);
  ExpectCursor(9, 11);
  EXPECT_EQ(Text(1, 1, 11), "source text");
}

TEST_F(CrtAssignTest, FromItselfChangesNothing) {
  const auto before = Snapshot();
  // Assigning a console to itself leaves the cells, the queued keys and the size as they were.
  crt.Assign(crt);
  EXPECT_TRUE(Same(before, Snapshot()));
  EXPECT_EQ(crt.KeyCount, 2);
  ExpectStartSize();
}

TEST(CrtSoundFile, ANamedSoundFileGoesWithTheConsole) {
  // The process id in the name keeps runs in parallel processes from sharing the file. Its only
  // content is the four bytes written next, enough for it to exist.
  const std::string path = ::testing::TempDir() + "pz80_crt_sound_" + std::to_string(getpid()) + ".wav";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("RIFF", file);
  std::fclose(file);
  TFakePlatform platform;
  {
    TCrtConsole crt(platform);
    EXPECT_TRUE(crt.SoundFileName.empty());
    crt.SoundFileName = path;
  }
  // Once the console holding the name is destroyed, the file must be gone. If it remains, the test
  // fails and then removes the file so no temporary file is left behind.
  std::FILE* gone = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(gone, nullptr);
  if (gone) {
    std::fclose(gone);
    std::remove(path.c_str());
  }
}

TEST_F(CrtConsoleTest, ExecuteOnlyWithAHandler) {
  // Without an OnExecute handler, Execute neither sets Executing nor asks the view for focus. With
  // one it does both, once each, and calls the handler.
  crt.Execute();
  EXPECT_FALSE(crt.Executing);
  EXPECT_EQ(view.FocusRequests, 0);
  int calls = 0;
  crt.OnExecute = [&] { ++calls; };
  crt.Execute();
  EXPECT_TRUE(crt.Executing);
  EXPECT_EQ(view.FocusRequests, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
