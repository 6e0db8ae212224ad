/*
 * Each test feeds bytes one at a time through TerminalWrite under a chosen terminal type, then
 * checks the emulated console's cursor and row text, the parser fields of the terminal state, and
 * the trace lines gathered in the output pages. The fixture owns a fake platform, a console built
 * on it, output pages with debug output on, and one TTerminalState that keeps parser progress
 * between Send calls, even when the type changes. The parameterized sequence cases start from the
 * screen PrepareScreen lays out and compare the cursor and rows 5 and 6 afterwards. The trace
 * cases compare the whole list of debug lines, and the single tests cover state that carries
 * across types, oversized or out-of-range addresses, seven-bit input and the status names.
 */
#include "terminal/terminal_emulation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/fake_platform.h"
#include "terminal/crt_console.h"
#include "output/output.h"

namespace {

// Kept as a string so sequences can be built with +, as in ESC + "Y  ".
const std::string ESC = "\x1b";

class TerminalTest : public ::testing::Test {
 protected:
  // Trace lines are only recorded while ShowDebugOut is on, so the trace cases depend on this;
  // NoTraceLinesWhileShowDebugOutIsOff turns it off again.
  TerminalTest() { output.ShowDebugOut = true; }

  // The type is stored in the shared state before each call, so a later Send with another type
  // goes on from whatever escape or address the earlier one left pending.
  void Send(TTerminalType type, const std::string& bytes) {
    term.TerminalType = type;
    // The cast to uint8_t keeps high bytes such as E9h at 233 rather than a negative char.
    for (char c : bytes) TerminalWrite(term, crt, output, static_cast<uint8_t>(c));
  }
  // Row 5 holds "0123456789", row 6 "abcdefghij", the cursor sits on the "4".
  void PrepareScreen() {
    // The console is written directly here, not through the emulation, so the layout is the same
    // for every terminal type.
    crt.PlaceCursor(1, 5);
    crt.WriteString("0123456789\r\nabcdefghij");
    // Column 5 of row 5 is the "4", so one step in each direction gives an easy target: up is
    // (5,4) and right is (6,5).
    crt.PlaceCursor(5, 5);
    // Clearing here leaves only the lines produced by the sequence under test.
    output.DebugLines.clear();
  }
  std::string Row(int row, int columns = 10) const { return crt.RowText(row).substr(0, columns); }

  TFakePlatform platform;
  TCrtConsole crt{platform};
  TOutputPages output;
  TTerminalState term;
};

struct SequenceCase {
  std::string name;
  TTerminalType type;
  std::string input;
  // Expected window-relative cursor after the input, and the first ten cells of rows 5 and 6.
  int column, row;  // window-relative cursor afterwards
  std::string row5, row6;
};

class TerminalSequenceTest : public TerminalTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(TerminalSequenceTest, MovesTheCursorAndDrawsAsTheTerminalDoes) {
  const SequenceCase& t = GetParam();
  PrepareScreen();
  Send(t.type, t.input);
  EXPECT_EQ(crt.CursorColumn(), t.column);
  EXPECT_EQ(crt.CursorRow(), t.row);
  EXPECT_EQ(Row(5), t.row5);
  EXPECT_EQ(Row(6), t.row6);
  // Each input must be a complete sequence: the parser must be back in Normal with no escape left
  // pending.
  EXPECT_EQ(term.ParserState, Normal);
  EXPECT_FALSE(term.EscapePending);
}

const std::string kRow5 = "0123456789";
const std::string kRow6 = "abcdefghij";
const std::string kBlank = "          ";

// Address bytes are the coordinate plus 32, counted from 1: in VT52 ESC Y 7 (, the row is '7'
// (55), giving 55 - 32 + 1 = 24, and the column is '(' (40), giving 9. Soroc sends the column
// first, so the same bytes swapped give the same target. VT100 digit texts are read as decimal,
// leading blanks allowed. Text that is no number gives row and column 0. A character after ESC
// that the type does not know is written at the cursor and moves it right.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalSequenceTest,
    ::testing::Values(
        // Cursor addresses: the same target, each terminal's way.
        SequenceCase{"VT52_AddressHome", termVT52, ESC + "Y  ", 1, 1, kRow5, kRow6},
        SequenceCase{"VT52_Address", termVT52, ESC + "Y7(", 9, 24, kRow5, kRow6},
        SequenceCase{"ADM3A_Address", termADM3A, ESC + "=7(", 9, 24, kRow5, kRow6},
        SequenceCase{"ADM3A_EscEscAddress", termADM3A, ESC + ESC + "=7(", 9, 24, kRow5, kRow6},
        SequenceCase{"Soroc_AddressColumnFirst", termSorocIQ120, "\x1e(7", 9, 24, kRow5, kRow6},
        SequenceCase{"VT100_Address", termVT100, ESC + ESC + "12;40H", 40, 12, kRow5, kRow6},
        SequenceCase{"VT100_AddressNotANumber", termVT100, ESC + ESC + "x;1yH", 0, 0, kRow5, kRow6},
        SequenceCase{"VT100_AddressLeadingBlanks", termVT100, ESC + ESC + "  3; 7H", 7, 3, kRow5, kRow6},
        // Relative motions and homing.
        SequenceCase{"VT52_Up", termVT52, ESC + "A", 5, 4, kRow5, kRow6},
        SequenceCase{"VT52_Down", termVT52, ESC + "B", 5, 6, kRow5, kRow6},
        SequenceCase{"VT52_Right", termVT52, ESC + "C", 6, 5, kRow5, kRow6},
        SequenceCase{"VT52_Left", termVT52, ESC + "D", 4, 5, kRow5, kRow6},
        SequenceCase{"VT52_Home", termVT52, ESC + "H", 1, 1, kRow5, kRow6},
        SequenceCase{"VT52_EscEscHome", termVT52, ESC + ESC + "H", 1, 1, kRow5, kRow6},
        SequenceCase{"VT100_Up", termVT100, ESC + "A", 5, 4, kRow5, kRow6},
        SequenceCase{"VT100_Right", termVT100, ESC + "C", 6, 5, kRow5, kRow6},
        SequenceCase{"VT100_Home", termVT100, ESC + "H", 1, 1, kRow5, kRow6},
        SequenceCase{"VT100_EmHome", termVT100, "\x19", 1, 1, kRow5, kRow6},
        SequenceCase{"Soroc_EmHome", termSorocIQ120, "\x19", 1, 1, kRow5, kRow6},
        SequenceCase{"ADM3A_RsHome", termADM3A, "\x1e", 1, 1, kRow5, kRow6},
        // Letters after ESC that a terminal does not know are written.
        SequenceCase{"VT100_EscBWritesB", termVT100, ESC + "B", 6, 5, "0123B56789", kRow6},
        SequenceCase{"VT100_EscDWritesD", termVT100, ESC + "D", 6, 5, "0123D56789", kRow6},
        SequenceCase{"VT52_EscQWritesQ", termVT52, ESC + "Q", 6, 5, "0123Q56789", kRow6},
        SequenceCase{"ADM3A_EscQWritesQ", termADM3A, ESC + "Q", 6, 5, "0123Q56789", kRow6},
        SequenceCase{"Soroc_EscShowsNothing", termSorocIQ120, ESC + "Q", 6, 5, "0123Q56789", kRow6},
        // Clears: to the end of the line, or of the screen.
        SequenceCase{"VT52_ClearLine", termVT52, ESC + "K", 5, 5, "0123      ", kRow6},
        SequenceCase{"VT52_ClearScreen", termVT52, ESC + "J", 5, 5, "0123      ", kBlank},
        SequenceCase{"VT100_ClearLine", termVT100, ESC + "K", 5, 5, "0123      ", kRow6},
        SequenceCase{"VT100_ClearScreen", termVT100, ESC + "J", 5, 5, "0123      ", kBlank},
        SequenceCase{"VT100_GsClearLine", termVT100, "\x1d", 5, 5, "0123      ", kRow6},
        SequenceCase{"VT100_VtClearScreen", termVT100, "\x0b", 5, 5, "0123      ", kBlank},
        SequenceCase{"Soroc_GsClearLine", termSorocIQ120, "\x1d", 5, 5, "0123      ", kRow6},
        SequenceCase{"Soroc_VtClearScreen", termSorocIQ120, "\x0b", 5, 5, "0123      ", kBlank},
        SequenceCase{"ADM3A_ClearLine", termADM3A, ESC + "T", 5, 5, "0123      ", kRow6},
        SequenceCase{"ADM3A_ClearScreen", termADM3A, ESC + "Y", 5, 5, "0123      ", kBlank},
        SequenceCase{"ADM3A_SubClearsAll", termADM3A, "\x1a", 1, 1, kBlank, kBlank},
        // Plain characters and the console's own control codes pass through.
        SequenceCase{"None_Text", termNone, "xy\b", 6, 5, "0123x 6789", kRow6},
        SequenceCase{"Terak_Text", termTerak, "xy\b", 6, 5, "0123x 6789", kRow6},
        // A VT-52's and a VT-100's BS step left over the text.
        SequenceCase{"VT52_BackspaceKeepsTheText", termVT52, "xy\b\b", 5, 5, "0123xy6789", kRow6},
        SequenceCase{"VT100_BackspaceKeepsTheText", termVT100, "xy\b", 6, 5, "0123xy6789", kRow6},
        SequenceCase{"VT100_BackspaceStopsAtTheLeft", termVT100, "\r\b\b", 1, 5, kRow5, kRow6},
        SequenceCase{"VT52_Tab", termVT52, "\t", 9, 5, "0123    89", kRow6},
        SequenceCase{"VT100_RsIsNoAddress", termVT100, "\x1ezH", 7, 5, "0123zH6789", kRow6}),
    [](const auto& info) { return info.param.name; });

// CR goes to column 1 of the same row in every emulation; LF to the next.
std::vector<SequenceCase> LineEndCases() {
  // All six types, each given a CR case and an LF case.
  const std::pair<const char*, TTerminalType> emulations[] = {
      {"None", termNone}, {"Soroc", termSorocIQ120}, {"ADM3A", termADM3A},
      {"VT52", termVT52}, {"VT100", termVT100},      {"Terak", termTerak}};
  std::vector<SequenceCase> cases;
  for (const auto& [name, type] : emulations) {
    // From (5,5), CR gives (1,5).
    cases.push_back({std::string(name) + "_CR", type, "\r", 1, 5, kRow5, kRow6});
    // LF gives (1,6): it also returns to column 1 here, and both leave the text unchanged.
    cases.push_back({std::string(name) + "_LF", type, "\n", 1, 6, kRow5, kRow6});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(LineEnds, TerminalSequenceTest, ::testing::ValuesIn(LineEndCases()),
                         [](const auto& info) { return info.param.name; });

struct TraceCase {
  const char* name;
  TTerminalType type;
  std::string input;
  // The exact debug lines expected, in order.
  std::vector<std::string> lines;
};

class TerminalTraceTest : public TerminalTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TerminalTraceTest, WritesTheTraceLines) {
  Send(GetParam().type, GetParam().input);
  // The whole list is compared, so a missing or extra line fails too.
  EXPECT_EQ(output.DebugLines, GetParam().lines);
}

// A printed byte traces as "CPM CONOUT" plus the byte. A control code adds "ctrl-char = " with its
// decimal code, 13 for CR. A VT100 address traces its mode and both digit texts. A sequence the
// type handles, such as a VT52 address or a VT100 CR, traces nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, TerminalTraceTest,
    ::testing::Values(
        TraceCase{"None_Printable", termNone, "A", {"CPM CONOUT A"}},
        TraceCase{"None_Control", termNone, "\n", {"CPM CONOUT \n", "ctrl-char = 10"}},
        TraceCase{"Terak_LikeNone", termTerak, "A\a", {"CPM CONOUT A", "CPM CONOUT \a", "ctrl-char = 7"}},
        TraceCase{"None_HighByte", termNone, "\xe9", {"CPM CONOUT \xe9"}},
        TraceCase{"VT52_CRIsTraced", termVT52, "\r", {"CPM CONOUT \r", "ctrl-char = 13"}},
        TraceCase{"VT52_AddressIsNot", termVT52, ESC + "Y  " + ESC + "K", {}},
        TraceCase{"VT52_UnknownEscape", termVT52, ESC + "Z", {"CPM CONOUT Z"}},
        TraceCase{"VT100_Address", termVT100, ESC + ESC + "12;40H", {"mode=WaitforY", "Y=12", "X=40"}},
        TraceCase{"VT100_CRIsNot", termVT100, "\r", {}},
        TraceCase{"VT100_Rs", termVT100, "\x1e", {"CPM CONOUT \x1e", "ctrl-char = 30"}},
        TraceCase{"ADM3A_EscQ", termADM3A, ESC + "Q", {"CPM CONOUT Q"}},
        TraceCase{"ADM3A_CRIsNot", termADM3A, "\r", {}},
        TraceCase{"Soroc_Esc", termSorocIQ120, ESC, {"CPM CONOUT \x1b", "ctrl-char = 27"}},
        TraceCase{"Soroc_AddressIsNot", termSorocIQ120, "\x1e  \r", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, NoTraceLinesWhileShowDebugOutIsOff) {
  output.ShowDebugOut = false;
  // The VT100 address ends the input, so 'A' must still be in cell (1,1) with nothing traced.
  Send(termVT100, "A\r" + ESC + ESC + "1;1H");
  Send(termNone, "\n");
  EXPECT_TRUE(output.DebugLines.empty());
  EXPECT_EQ(crt.Cell(1, 1).Character, 'A');
}

TEST_F(TerminalTest, TerakShowsWhatItIsSent) {
  Send(termTerak, "Hi");
  EXPECT_EQ(Row(1, 3), "Hi ");
  // Two characters written from column 1 leave CursorX at 3.
  EXPECT_EQ(crt.CursorX, 3);
}

TEST_F(TerminalTest, SwitchingTypeKeepsTheEscapeForLater) {
  PrepareScreen();
  // Under VT52, ESC alone only sets EscapePending.
  Send(termVT52, ESC);
  // The ADM-3A writes the 'A' over the "4" and moves the cursor to column 6, yet leaves the
  // pending flag set.
  Send(termADM3A, "A");  // the ADM-3A ignores the pending escape
  EXPECT_EQ(Row(5), "0123A56789");
  EXPECT_TRUE(term.EscapePending);
  // The VT52 then reads 'A' as ESC A, so the cursor goes up from (6,5) to (6,4) and the text stays
  // as it is.
  Send(termVT52, "A");  // and the VT-52 takes it up again: cursor up
  EXPECT_FALSE(term.EscapePending);
  EXPECT_EQ(crt.CursorColumn(), 6);
  EXPECT_EQ(crt.CursorRow(), 4);
  EXPECT_EQ(Row(5), "0123A56789");
}

TEST_F(TerminalTest, ParserStateCarriesAcrossTypes) {
  // A Soroc address begun, then finished under the ADM-3A: its WaitforY takes
  // the row and then waits for the column.
  Send(termSorocIQ120, "\x1e(");
  EXPECT_EQ(term.ParserState, WaitforY);
  // 22h - 32 + 1 gives row 3 and 23h gives column 4, ending where ADM-3A addressing would.
  Send(termADM3A, "\x22\x23");  // row 2, column 3 (0-based)
  EXPECT_EQ(term.ParserState, Normal);
  EXPECT_EQ(crt.CursorColumn(), 4);
  EXPECT_EQ(crt.CursorRow(), 3);
}

TEST_F(TerminalTest, WhileAddressingEscapeIsACoordinate) {
  // No escape handling applies while a coordinate is awaited: ESC (27) is a row byte, 27 - 32 + 1
  // = -4, and 21h is column 2. The cursor can report a row above the window.
  Send(termVT52, ESC + "Y" + ESC + "\x21");  // row 27 - 32 + 1 = -4, column 2
  EXPECT_EQ(crt.CursorRow(), -4);
  EXPECT_EQ(crt.CursorColumn(), 2);
  // For VT100 the ESC after the two leading ones is stored as the row text, then ';' and another
  // ESC as the column text, and H ends the address.
  Send(termVT100, ESC + ESC + ESC + ";" + ESC + "H");
  EXPECT_EQ(term.RowDigits, ESC);
  EXPECT_EQ(term.ColumnDigits, ESC);
  EXPECT_EQ(crt.CursorRow(), 0);  // neither is a number
}

TEST_F(TerminalTest, LongVT100AddressIsSwallowedAndBounded) {
  PrepareScreen();
  const auto before = crt.RowText(5) + crt.RowText(6);
  // 100000 digits keep the parser waiting for the row, but the stored text stays at 64 characters
  // or fewer.
  Send(termVT100, ESC + ESC + std::string(100000, '7'));
  EXPECT_EQ(term.ParserState, WaitforY);
  EXPECT_LE(term.RowDigits.size(), 64u);
  // The column text is bounded the same way, and H returns the parser to Normal.
  Send(termVT100, ";" + std::string(100000, 'x') + "H");
  EXPECT_LE(term.ColumnDigits.size(), 64u);
  EXPECT_EQ(term.ParserState, Normal);
  // No digit of either text was written to the screen.
  EXPECT_EQ(crt.RowText(5) + crt.RowText(6), before);  // nothing was shown
  ASSERT_EQ(output.DebugLines.size(), 3u);
  EXPECT_EQ(output.DebugLines[0], "mode=WaitforY");
  // The trace shows the texts as kept after bounding, not as sent.
  EXPECT_EQ(output.DebugLines[1], "Y=" + term.RowDigits);
  EXPECT_EQ(output.DebugLines[2], "X=" + term.ColumnDigits);
  // A digit text too large for a number is read as 0.
  EXPECT_EQ(term.PendingRow, 0);  // far too large for a number
  EXPECT_EQ(term.PendingColumn, 0);

  // Short addresses work as before afterwards.
  Send(termVT100, ESC + ESC + "2;3H");
  EXPECT_EQ(crt.CursorRow(), 2);
  EXPECT_EQ(crt.CursorColumn(), 3);
}

TEST_F(TerminalTest, AddressesOutsideTheStoreTouchNoCell) {
  crt.ClearScreen();
  std::vector<std::string> before;
  for (int row = 1; row <= TCrtConsole::MaxRows; ++row) before.push_back(crt.RowText(row));
  // Rows 2000 and 2147483647, negative coordinates, and writes and a tab at those places must
  // change no stored cell.
  Send(termVT100, ESC + ESC + "2000;500HXY" + ESC + ESC + "-3;-9HXY" + ESC + ESC + "2147483647;2147483647HXY\t");
  // From home, two ESC A under VT52 put the cursor above the window before XY is written, and
  // three ESC D then move it left of column 1.
  Send(termVT52, ESC + "H" + ESC + "A" + ESC + "A" + "XY" + ESC + "D" + ESC + "D" + ESC + "D" + "Z");
  // FFh bytes address far past the last row and column, and the ADM-3A clears then run from there.
  Send(termADM3A, ESC + "=\xff\xff" + "XY" + ESC + "T" + ESC + "Y");
  // Every stored row, up to MaxRows, must read as before.
  for (int row = 1; row <= TCrtConsole::MaxRows; ++row) ASSERT_EQ(crt.RowText(row), before[row - 1]) << row;
}

// A 7-bit terminal clears bit 7 before the emulation sees a character: the
// upper half shows as ASCII, and 8Dh, 9Bh (ESC with bit 7) act as CR and
// ESC. An 8-bit one (the default) shows them as Latin-1 characters.
TEST_F(TerminalTest, SevenBitClearsBitSevenBeforeTheEmulation) {
  struct TCase {
    bool SevenBit;
    TTerminalType Type;
    std::string Sent;
    std::string Row1;
  };
  const TCase cases[] = {
      {false, termVT52, "\xC8\xC9 \xE9", "\xC8\xC9 \xE9"},
      {true, termVT52, "\xC8\xC9 \xE9", "HI i"},
      {true, termNone, "abc\x8D" "X", "Xbc"},          // 8Dh: CR
      {true, termVT52, "abc\x9BH" "Z", "Zbc"},         // 9Bh: ESC, then ESC H: home
      {false, termVT52, "abc\x9BH" "Z", "abc\x9BHZ"},  // 9Bh a character like any other
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sent);
    crt.ClearScreen();
    // A fresh state for each case, so no escape or address from the one before is left pending.
    term = TTerminalState{};
    term.SevenBit = c.SevenBit;
    Send(c.Type, c.Sent);
    EXPECT_EQ(Row(1, int(c.Row1.size())), c.Row1);
  }
}

TEST(TerminalStatus, NamesEachType) {
  // The exact text shown for each terminal type.
  EXPECT_STREQ(TerminalStatusName(termNone), "NONE");
  EXPECT_STREQ(TerminalStatusName(termSorocIQ120), "SOROC IQ 120");
  EXPECT_STREQ(TerminalStatusName(termADM3A), "ADM-3A");
  EXPECT_STREQ(TerminalStatusName(termVT52), "VT-52");
  EXPECT_STREQ(TerminalStatusName(termVT100), "VT-100");
  EXPECT_STREQ(TerminalStatusName(termTerak), "Terak");
}

TEST(TerminalState, StartsAsVT52WithAnIdleParser) {
  TTerminalState term;
  // A new state emulates a VT52 and has no escape, address or digit text in progress.
  EXPECT_EQ(term.TerminalType, termVT52);
  EXPECT_EQ(term.ParserState, Normal);
  EXPECT_FALSE(term.EscapePending);
  EXPECT_TRUE(term.RowDigits.empty());
  EXPECT_TRUE(term.ColumnDigits.empty());
}

}  // namespace
