/*
 * Draws the register and stack panes into character-cell consoles by placing the cursor and
 * writing text. ShowRegisterCaptions lays out the fixed captions once, and ShowRegisters then
 * writes values into the columns just right of them. The two calls share only these column and row
 * positions. ShowStack writes its rows by itself.
 */
#include "host/registers.h"

#include <algorithm>

#include "terminal/crt_console.h"
#include "text/text.h"

namespace {

// Captions 3..18; the "~" marks the alternate register set.
const char* const kCaptions[] = {
    "A  =  ", "BC =", "DE =", "HL =", "IX =", "IY =", "SP =", "PC =", "IR =",  // 3..11
    "AF~=",   "BC~=", "DE~=", "HL~=", "",     "SZ-H-PNC", "00 0 000",           // 12..18
};
constexpr int kFirstCaption = 3;
constexpr int kLastCaption = 18;
// Captions up to this number form the left column; the rest go in the right column, starting again
// at row 1.
constexpr int kLastLeftCaption = 11;

const char kZeroLabel[] = "Zero =";
const char kCarryLabel[] = "Carry=";

char FlagChar(uint8_t flag) { return flag ? '1' : '0'; }

void WriteAt(TCrtConsole& pane, int column, int row, const std::string& text) {
  pane.PlaceCursor(column, row);
  pane.WriteString(text);
}

}  // namespace

std::string RegisterCaption(int n) {
  if (n < kFirstCaption || n > kLastCaption) return {};
  return kCaptions[n - kFirstCaption];
}

void ShowRegisterCaptions(TCrtConsole& pane) {
  for (int n = kFirstCaption; n <= kLastCaption; ++n) {
    // Caption 11 lands on row 9 at the left; caption 12 lands on row 1 at the right.
    if (n <= kLastLeftCaption)
      WriteAt(pane, 2, n - kFirstCaption + 1, RegisterCaption(n));
    else
      WriteAt(pane, 12, n - kLastLeftCaption, RegisterCaption(n));
  }
}

void ShowRegisters(const TZ80State& state, TCrtConsole& pane) {
  // The caption "A  =  " fills columns 2..7, so the byte starts at column 8; the four-character
  // pair captions end at column 5.
  WriteAt(pane, 8, 1, HexByte(state.A));
  const uint16_t pairs[] = {state.BC, state.DE, state.HL, state.IX, state.IY, state.SP, state.PC};
  for (int i = 0; i < 7; ++i) WriteAt(pane, 6, 2 + i, HexWord(pairs[i]));
  WriteAt(pane, 6, 9, HexWord(static_cast<uint16_t>(state.I << 8 | state.R)));

  WriteAt(pane, 16, 1, HexByte(state.AltA));
  const uint16_t alternates[] = {state.AltBC, state.AltDE, state.AltHL};
  for (int i = 0; i < 3; ++i) WriteAt(pane, 16, 2 + i, HexWord(alternates[i]));

  // Bits 5 and 3 of F are not shown: their places always read "-".
  const uint8_t* f = state.Flags;
  // These values overwrite caption 18's row 7; caption 17 on row 6 stays as the legend above them.
  const std::string flags{FlagChar(f[FlagS]), FlagChar(f[FlagZ]), '-', FlagChar(f[FlagH]),
                          '-',                FlagChar(f[FlagPV]), FlagChar(f[FlagN]), FlagChar(f[FlagC])};
  WriteAt(pane, 12, 7, flags);
  WriteAt(pane, 12, 8, kZeroLabel + std::string(1, FlagChar(f[FlagZ])));
  WriteAt(pane, 12, 9, kCarryLabel + std::string(1, FlagChar(f[FlagC])));
}

void ShowStack(const TZ80State& state, const std::array<uint8_t, 65536>& memory, TCrtConsole& pane,
               int byteCount) {
  // Two bytes below SP; every further row shows one more byte above it.
  const int aboveSP = std::max(byteCount, 3) - 3;
  // With 19 bytes, aboveSP is 16, so SP sits at index 16 on row 18. With fewer than 3 bytes, the
  // first row is SP.
  const int kAtSP = aboveSP;
  for (int i = 0; i < byteCount; ++i) {
    const int row = i + 2;
    if (i == kAtSP) WriteAt(pane, 1, row, ">>");
    // The cast wraps the address, so with SP 0001 the bottom row reads FFFF.
    const uint16_t address = static_cast<uint16_t>(state.SP + aboveSP - i);
    WriteAt(pane, 3, row, HexWord(address) + ": " + HexByte(memory[address]));
    if (i == kAtSP) pane.WriteString("<<");
  }
}
