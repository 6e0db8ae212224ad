// The terminal control-code emulations that console output passes through on
// its way to the CRT pane: None, Soroc IQ120, ADM-3A, VT-52, VT-100, Terak.
#pragma once

#include <cstdint>
#include <string>

class TCrtConsole;
struct TOutputPages;

enum TTerminalType : uint8_t {
  termNone = 0,
  termSorocIQ120 = 1,
  termADM3A = 2,
  termVT52 = 3,
  termVT100 = 4,
  termTerak = 5,
};

enum TParserState : uint8_t { Normal = 0, EscapeSeen = 1, WaitforX = 2, WaitforY = 3 };

// The selected emulation and the parser state shared by all emulations.
// Nothing resets the parser state: not a change of terminal type, not a reset.
struct TTerminalState {
  TTerminalType TerminalType = termVT52;
  // A 7-bit terminal, as CP/M's were: bit 7 of every character is cleared
  // before the emulation sees it (C1h shows as "A", 8Dh is a carriage
  // return), and before the machine's BDOS console output reaches the
  // screen. Off, 80h-FFh show as the Latin-1 characters they are.
  bool SevenBit = false;
  TParserState ParserState = Normal;
  bool EscapePending = false;
  int32_t PendingColumn = 0;
  int32_t PendingRow = 0;
  std::string ColumnDigits;
  std::string RowDigits;
};

// Name shown after "Terminal = " for a terminal type ("NONE", "SOROC IQ 120",
// "ADM-3A", "VT-52", "VT-100", "Terak").
const char* TerminalStatusName(TTerminalType type);

// One character of console output, interpreted by the selected emulation and
// drawn on crt; trace lines go to output.DebugOut. Terak has no sequences of
// its own and writes every character as None does. A VT-100 cursor address
// keeps at most 32 characters of each of its two numbers.
void TerminalWrite(TTerminalState& terminal, TCrtConsole& crt, TOutputPages& output, uint8_t c);
