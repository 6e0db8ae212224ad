// Stepping by source lines: runs of the debugger's instruction steps that
// end where the code of another source line begins. The window's Source tab
// and the debug adapter both step this way.
#pragma once

#include <cstdint>

#include "debug/debugger.h"
#include "debug/source_map.h"

class TLineStep {
 public:
  enum class TMode : uint8_t { Into, Over };

  // Starts a step from the line PC is on; false, with nothing started, when
  // PC is on no line of the map (the caller then steps an instruction).
  bool Start(const TSourceMap& map, uint16_t pc, TMode mode);
  bool Active() const { return Active_; }
  void Cancel() { Active_ = false; }
  TMode Mode() const { return Mode_; }

  // At a pause of the debugger: true when the step goes on, and the next
  // instruction step is then to be started (StepAgain). It ends at the start
  // of another line, at a stop that was no step (breakpoint, watchpoint,
  // break-in), and after MostSteps instructions (a loop that never ends).
  // Into runs through code of no line until it reaches one; Over passes
  // whole the routines a line calls.
  bool GoesOn(const TSourceMap& map, const TDebugger& debugger);
  void StepAgain(TDebugger& debugger) const;
  uint64_t Steps() const { return Steps_; }
  static constexpr uint64_t MostSteps = 1'000'000;

 private:
  bool Active_ = false;
  TMode Mode_ = TMode::Into;
  int File_ = -1;
  int Line_ = 0;
  uint64_t Steps_ = 0;
};

// Steps back through the history to the start of the line run before this
// one, passing whole the routines it called (back as Over goes forward).
// Without a map, or with PC on no line, one instruction. False when not even
// one instruction could be stepped back.
bool StepBackLine(TDebugger& debugger, const TSourceMap& map);
