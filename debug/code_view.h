// The code view's model: which instructions a scrollable disassembly shows,
// where each starts, what marks it carries (the current instruction, the
// breakpoint table's entries, the debugger's breakpoints), how it scrolls a
// line at a time in either direction, and when it moves to keep PC in sight.
// The window only draws these lines and turns clicks into the calls below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug/symbols.h"
#include "host/breakpoints.h"

class TDebugger;

using TCodeMemory = std::array<uint8_t, 65536>;

// How a debugger breakpoint at a line looks.
enum class TCodeMark : uint8_t {
  None,
  Breakpoint,   // pauses every time
  Conditional,  // has a condition or a hit count
  Logpoint,     // logs and goes on
  Disabled,     // only disabled ones are there
};

struct TCodeLine {
  uint16_t Address = 0;
  std::string Label;   // the name of the address, "" when it has none
  std::string Bytes;   // "DD 21 34 12"
  std::string Text;    // "LD   IX,start" (names in place of known addresses)
  bool Current = false;          // PC is here
  bool TableBreakpoint = false;  // in the ten-entry breakpoint table
  TCodeMark Mark = TCodeMark::None;
  int BreakpointId = 0;          // the debugger breakpoint marked, 0 none
  // What a profile counted here (the window fills them in while it has).
  uint64_t Executions = 0;
  uint64_t TStates = 0;
};

// The start of the instruction before address. Code cannot be decoded
// backwards with certainty; the start that most decodings from up to 24
// bytes earlier agree on is taken (address - 1 when none lands on address).
uint16_t PreviousInstruction(const TCodeMemory& memory, uint16_t address);

// Where the instruction at address goes when it jumps: JP, JR, DJNZ, CALL and
// RST, with or without a condition. None for the jumps through a register
// (JP (HL), (IX), (IY)) and the returns, whose target is not in the code.
std::optional<uint16_t> BranchTarget(const TCodeMemory& memory, uint16_t address);

class TCodeView {
 public:
  uint16_t Top = 0;     // first instruction shown
  int LineCount = 20;   // lines the view has room for
  // Lines kept above PC when the view moves to it, so that the way into
  // the current instruction stays in sight.
  static constexpr int ContextLines = 2;

  // Addresses of the LineCount instructions from Top.
  std::vector<uint16_t> Addresses(const TCodeMemory& memory) const;

  // Moves the view when PC is not on one of its lines (or is on the last
  // one, where the next instruction would be out of sight): PC then shows
  // ContextLines below the top. Returns whether the view moved.
  bool FollowPC(const TCodeMemory& memory, uint16_t pc);
  // Scrolls by whole instructions: positive down, negative up.
  void Scroll(const TCodeMemory& memory, int lines);

  // The lines from Top with their marks and names. names gives the label of
  // each line and replaces known addresses in the operands.
  std::vector<TCodeLine> Lines(const TCodeMemory& memory, uint16_t pc, const TBreakpoints& table,
                               const TDebugger* debugger, const TSymbolTable& names) const;
};

// What a click in the margin does: removes the debugger's breakpoints at
// address when there are any (logpoints and conditional ones included),
// otherwise adds a plain breakpoint there. Returns whether one was added.
// The ten-entry table has its own controls and is left alone.
bool ToggleCodeBreakpoint(TDebugger& debugger, uint16_t address);
