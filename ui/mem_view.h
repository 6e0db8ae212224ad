// The memory view, patcher and hex-to-decimal converter of the "MEM" page,
// as text: the page only shows what these functions return.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

using TZ80MemoryImage = std::array<uint8_t, 65536>;

struct TMemView {
  uint16_t MemViewStart = 0;  // first byte shown; moves wrap at 64 KiB
  bool MemViewHex = true;     // false shows characters
  // Lines of sixteen bytes shown: OwnLines on the page at its own size, more
  // on a taller one.
  static constexpr int OwnLines = 16;
  int Lines = OwnLines;

  // "<", ">", "<<", ">>" move by these steps.
  static constexpr int PageStep = 256;
  static constexpr int FastStep = 4096;
  void Move(int delta) { MemViewStart = static_cast<uint16_t>(MemViewStart + delta); }
};

// One byte as a three-character cell: " " + two hex digits, or two blanks
// and the character itself when it is printable ASCII, else ".".
std::string ByteCell(uint8_t value, bool hex);

// "AAAA:" and the cells of sixteen bytes of store from offset first on,
// wrapping at the store's end; AAAA is first in hex. The memory view and the
// disc snoop both show their bytes in these lines.
std::string ByteLine(std::span<const uint8_t> store, uint16_t first, bool hex);

// "Start = " + four hex digits.
std::string MemViewStartText(uint16_t start);

// view.Lines (sixteen unless the page is taller) lines of 53 characters, each
// "AAAA:" and sixteen cells; addresses wrap from FFFFh to 0000h.
std::vector<std::string> MemViewLines(const TZ80MemoryImage& memory, const TMemView& view);

// Following a register: the view starts at the line of sixteen that holds
// the address the register points at.
inline uint16_t FollowStart(uint16_t address) { return static_cast<uint16_t>(address & 0xFFF0); }

// Where address's cell is in MemViewLines from start: line 0..lines-1 and the
// column of the cell's first character (cells are three characters wide,
// after "AAAA:"). False when the 16 x lines bytes shown do not hold it.
struct TMemCell {
  int Line = 0;
  int Column = 0;
};
bool MemViewCellAt(uint16_t start, uint16_t address, TMemCell& cell, int lines = TMemView::OwnLines);
constexpr int MemCellWidth = 3;

// "Patch it NOW": address, expected value and new value as the user typed
// them (hexadecimal, see ParseHexField; the address may also be a name the
// lookup knows). The byte changes only when every field is read and the byte
// holds the expected value; otherwise Message says why nothing changed.
struct TPatchResult {
  bool Changed = false;
  std::string Message;
};
TPatchResult PatchMemory(TZ80MemoryImage& memory, std::string_view addressText,
                         std::string_view currentText, std::string_view newText,
                         const TFieldNameLookup& lookup = {});

// "HEX   to   Decimal": the value in decimal, and beside it the value read
// as a signed 16-bit number when it is above 7FFFh (empty otherwise). A text
// that is no hexadecimal number from 0 to FFFFFFFFh gives only Message.
struct THexToDecimal {
  std::string Decimal;
  std::string Signed;
  std::string Message;
};
THexToDecimal HexToDecimal(std::string_view hexText);
