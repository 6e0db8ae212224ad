#include "terminal/terminal_emulation.h"

#include <string>
#include <string_view>

#include "terminal/crt_console.h"
#include "output/output.h"
#include "text/text.h"

namespace {

// The emulations' own words on the "Debug out" page.
const char kConoutTrace[] = "CPM CONOUT ";
const char kCtrlCharTrace[] = "ctrl-char = ";
const char kWaitforYTrace[] = "mode=WaitforY";
const char kRowTrace[] = "Y=";
const char kColumnTrace[] = "X=";

// A VT-100 cursor address collects whatever arrives until ";" and "H". Any
// real row or column fits in a few digits, so beyond this many characters the
// rest is swallowed without being kept: a program that never sends the
// terminator cannot make the collected text grow without bound.
constexpr size_t kMaxAddressDigits = 32;

constexpr uint8_t ESC = 27;

void Trace(TOutputPages& output, uint8_t c) {
  // The lines only appear while "Show Debug Out" is ticked; not building them
  // otherwise keeps console output cheap.
  if (!output.ShowDebugOut) return;
  output.DebugOut(kConoutTrace + std::string(1, static_cast<char>(c)));
  if (c < 32) output.DebugOut(kCtrlCharTrace + std::to_string(c));
}

void PassThrough(TCrtConsole& crt, TOutputPages& output, uint8_t c) {
  Trace(output, c);
  crt.WriteChar(c);
}

void CarriageReturn(TCrtConsole& crt) { crt.PlaceCursor(1, crt.CursorRow()); }

void Home(TCrtConsole& crt) { crt.PlaceCursor(1, 1); }

// BS on a VT-52 or VT-100 moves the cursor left and leaves the cell as it
// is (the console's own BS blanks it): programs step left over text with it.
void BackSpace(TCrtConsole& crt) {
  if (crt.CursorX > crt.WindowLeft) crt.PlaceCursor(crt.CursorColumn() - 1, crt.CursorRow());
}

// Relative cursor motion of the VT-52 and VT-100 escapes; unchecked, as every
// cursor address is.
void MoveCursor(TCrtConsole& crt, int dx, int dy) {
  crt.PlaceCursor(CrtWrap(int64_t{crt.CursorColumn()} + dx), CrtWrap(int64_t{crt.CursorRow()} + dy));
}

// The VT-52 and VT-100 alike: ESC makes the next character an escape letter;
// a letter the terminal knows (one of letters) is done at once. Returns
// whether c was taken; any other character is the caller's to write.
bool Escape(TTerminalState& t, TCrtConsole& crt, uint8_t c, std::string_view letters) {
  if (c == ESC) {
    t.EscapePending = true;
    t.ParserState = Normal;
    return true;
  }
  if (!t.EscapePending || letters.find(static_cast<char>(c)) == std::string_view::npos) return false;
  switch (c) {
    case 'A': MoveCursor(crt, 0, -1); break;
    case 'B': MoveCursor(crt, 0, 1); break;
    case 'C': MoveCursor(crt, 1, 0); break;
    case 'D': MoveCursor(crt, -1, 0); break;
    case 'H': Home(crt); break;
    case 'J': crt.ClearToEndOfScreen(); break;
    case 'K': crt.ClearToEndOfLine(); break;
    default: break;
  }
  t.EscapePending = false;
  return true;
}

void Collect(std::string& digits, uint8_t c) {
  if (digits.size() < kMaxAddressDigits) digits.push_back(static_cast<char>(c));
}

// termNone, and Terak: no control sequences of its own, so a Terak choice
// shows the program's output as it comes instead of losing it.
void WritePlain(TCrtConsole& crt, TOutputPages& output, uint8_t c) {
  crt.WriteChar(c);
  Trace(output, c);
}

// Cursor address: RS, column + 31, row + 31.
void WriteSorocIQ120(TTerminalState& t, TCrtConsole& crt, TOutputPages& output, uint8_t c) {
  if (t.ParserState == WaitforY) {
    t.PendingRow = c - 31;
    t.ParserState = Normal;
    crt.PlaceCursor(t.PendingColumn, t.PendingRow);
    return;
  }
  if (t.ParserState == WaitforX) {
    t.PendingColumn = c - 31;
    t.ParserState = WaitforY;
    return;
  }
  switch (c) {
    case 11: crt.ClearToEndOfScreen(); break;
    case 13: CarriageReturn(crt); break;
    case 25: Home(crt); break;
    case 29: crt.ClearToEndOfLine(); break;
    case 30: t.ParserState = WaitforX; break;
    default: PassThrough(crt, output, c); break;
  }
}

// Cursor address: ESC "=", row + 32, column + 32.
void WriteADM3A(TTerminalState& t, TCrtConsole& crt, TOutputPages& output, uint8_t c) {
  if (t.ParserState == WaitforY) {
    t.PendingRow = c - 32;
    t.ParserState = WaitforX;
    return;
  }
  if (t.ParserState == WaitforX) {
    t.PendingColumn = c - 32;
    t.ParserState = Normal;
    crt.PlaceCursor(t.PendingColumn + 1, t.PendingRow + 1);
    return;
  }
  if (t.ParserState == EscapeSeen) {
    switch (c) {
      case '=': t.ParserState = WaitforY; return;
      case 'T': crt.ClearToEndOfLine(); t.ParserState = Normal; return;
      case 'Y': crt.ClearToEndOfScreen(); t.ParserState = Normal; return;
      default: break;  // the character stands for itself
    }
  }
  if (c == ESC) {
    t.ParserState = EscapeSeen;
    return;
  }
  t.ParserState = Normal;
  switch (c) {
    case 30: Home(crt); break;
    case 13: CarriageReturn(crt); break;
    case 26: crt.ClearScreen(); break;
    default: PassThrough(crt, output, c); break;
  }
}

// Cursor address: ESC "Y", row + 32, column + 32.
void WriteVT52(TTerminalState& t, TCrtConsole& crt, TOutputPages& output, uint8_t c) {
  if (t.ParserState == WaitforX) {
    t.PendingColumn = c - 32;
    crt.PlaceCursor(t.PendingColumn + 1, t.PendingRow + 1);
    t.ParserState = Normal;
    return;
  }
  if (t.ParserState == WaitforY) {
    t.PendingRow = c - 32;
    t.ParserState = WaitforX;
    return;
  }
  if (t.EscapePending && c == 'Y') {
    t.ParserState = WaitforY;
    t.EscapePending = false;
    return;
  }
  if (Escape(t, crt, c, "ABCDHJK")) return;
  Trace(output, c);
  if (c == 13)
    CarriageReturn(crt);
  else if (c == 8)
    BackSpace(crt);
  else
    crt.WriteChar(c);
  t.EscapePending = false;
}

// Cursor address: ESC ESC, row in decimal, ";", column in decimal, "H".
void WriteVT100(TTerminalState& t, TCrtConsole& crt, TOutputPages& output, uint8_t c) {
  if (t.ParserState == WaitforX) {
    if (c == 'H') {
      t.ParserState = Normal;
      output.DebugOut(kColumnTrace + t.ColumnDigits);
      t.PendingColumn = ParseDecimal(t.ColumnDigits);
      t.PendingRow = ParseDecimal(t.RowDigits);
      crt.PlaceCursor(t.PendingColumn, t.PendingRow);
    } else {
      Collect(t.ColumnDigits, c);
    }
    return;
  }
  if (t.ParserState == WaitforY) {
    if (c == ';') {
      t.ParserState = WaitforX;
      output.DebugOut(kRowTrace + t.RowDigits);
    } else {
      Collect(t.RowDigits, c);
    }
    return;
  }
  if (t.EscapePending && c == ESC) {
    t.ColumnDigits.clear();
    t.RowDigits.clear();
    t.ParserState = WaitforY;
    output.DebugOut(kWaitforYTrace);
    t.EscapePending = false;
    return;
  }
  if (Escape(t, crt, c, "ACHJK")) return;
  switch (c) {
    case 11: crt.ClearToEndOfScreen(); break;
    case 13: CarriageReturn(crt); break;
    case 25: Home(crt); break;
    case 29: crt.ClearToEndOfLine(); break;
    case 8: Trace(output, c); BackSpace(crt); break;
    // RS is an ordinary control character here, as on a real VT-100: it shows
    // nothing and starts no cursor address (an address begun by RS would
    // swallow all output up to the next "H").
    default: PassThrough(crt, output, c); break;
  }
  t.EscapePending = false;
}

}  // namespace

const char* TerminalStatusName(TTerminalType type) {
  switch (type) {
    case termNone: return "NONE";
    case termSorocIQ120: return "SOROC IQ 120";
    case termADM3A: return "ADM-3A";
    case termVT52: return "VT-52";
    case termVT100: return "VT-100";
    case termTerak: return "Terak";
  }
  return "NONE";  // not a type the selector offers; written as None writes
}

void TerminalWrite(TTerminalState& terminal, TCrtConsole& crt, TOutputPages& output, uint8_t c) {
  if (terminal.SevenBit) c &= 0x7F;
  switch (terminal.TerminalType) {
    case termSorocIQ120: WriteSorocIQ120(terminal, crt, output, c); break;
    case termADM3A: WriteADM3A(terminal, crt, output, c); break;
    case termVT52: WriteVT52(terminal, crt, output, c); break;
    case termVT100: WriteVT100(terminal, crt, output, c); break;
    case termNone:
    case termTerak:
    default: WritePlain(crt, output, c); break;
  }
}
