// The code listing: one line per instruction, read straight from the Z80's
// memory (never through the fetch hook, so listing has no side effects),
// decoded through the mnemonic table, with label names in place of the
// addresses the label list knows and breakpoint lines marked.
//
//   $0100 :   01 34 12      LD   BC,$1234
//   address column, bytes    the instruction, from the line's 25th character
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "listing/labels.h"

class TCrtConsole;

// Whether the line of an address is marked (a breakpoint is set there). The
// listing asks; the breakpoint table is the machine's.
using TListingMarked = std::function<bool(uint16_t address)>;

// A listing shows twenty instructions, from row 2 of its pane down.
constexpr int ListingLineCount = 20;

// One decoded instruction.
struct TListingText {
  // "$" + address + " :   " and each byte of the instruction in hexadecimal,
  // a blank after each (but after the high byte of a 16-bit operand).
  std::string Bytes;
  // The mnemonic with its operands filled in.
  std::string Text;
  // Bytes padded to 24 characters, Text after it, padded to 48, labels applied.
  std::string Line;
  // Address of the instruction after this one (wraps past FFFFh).
  uint16_t Next = 0;
};

// Decodes the instruction at address without drawing anything.
TListingText ListingText(const std::array<uint8_t, 65536>& memory, uint16_t address, const TLabelList& labels);

// Draws the instruction at listAddress on the cursor's row of pane: "**" in
// red in columns 1-2 when marked says a breakpoint is set there (else two blanks in
// black), the line from column 3 in the same colour; then puts the cursor on
// column 3 of the next row and moves listAddress past the instruction.
void ListingLine(const std::array<uint8_t, 65536>& memory, uint16_t& listAddress, const TListingMarked& marked,
                 const TLabelList& labels, TCrtConsole& pane);

// The code pane's refresh: clears the pane if asked, sets listAddress to
// from and draws lineCount lines (twenty unless a taller pane shows more)
// from column 3 of row 2. listAddress ends past the last instruction drawn.
void ListTwentyLines(const std::array<uint8_t, 65536>& memory, uint16_t& listAddress, uint16_t from,
                     const TListingMarked& marked, const TLabelList& labels, TCrtConsole& pane, bool clearFirst,
                     int lineCount = ListingLineCount);
