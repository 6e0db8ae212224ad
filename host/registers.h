// The register, flag and stack panes: snapshots of the processor drawn into
// character-cell consoles (RegisterCRT, 20 x 12; StackCRT, 12 x 21). They are
// redrawn on request and at pauses, never while the processor runs freely.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/z80.h"

class TCrtConsole;

// The fixed captions of the register pane: 3 "A  =  ", 4..11 "BC =" .. "IR =",
// 12..15 "AF~=" .. "HL~=", 16 empty, 17 "SZ-H-PNC", 18 "00 0 000"; any other
// number gives the empty text.
std::string RegisterCaption(int n);

// Writes captions 3..11 at column 2, rows 1..9, and 12..18 at column 12,
// rows 1..7 (done once when the window is set up).
void ShowRegisterCaptions(TCrtConsole& pane);

// Writes the register values and flags over the captions' free columns.
void ShowRegisters(const TZ80State& state, TCrtConsole& pane);

// The stack pane shows nineteen bytes unless a taller pane shows more.
constexpr int StackByteCount = 19;

// Rows 2..byteCount + 1: one byte per row, from the top down to SP - 2, the
// byte at SP framed ">>" .. "<<" third from the bottom. Nineteen bytes are
// SP + 16 down to SP - 2, with SP on row 18.
void ShowStack(const TZ80State& state, const std::array<uint8_t, 65536>& memory, TCrtConsole& pane,
               int byteCount = StackByteCount);
