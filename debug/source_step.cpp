#include "debug/source_step.h"

#include "host/machine.h"

bool TLineStep::Start(const TSourceMap& map, uint16_t pc, TMode mode) {
  const TSourceSpan* span = map.SpanAt(pc);
  Active_ = span != nullptr;
  if (!span) return false;
  Mode_ = mode;
  File_ = span->File;
  Line_ = span->Line;
  Steps_ = 0;
  return true;
}

bool TLineStep::GoesOn(const TSourceMap& map, const TDebugger& debugger) {
  if (!Active_) return false;
  if (debugger.LastStop.Kind != TDebugStopKind::Stepped || ++Steps_ >= MostSteps) {
    Active_ = false;
    return false;
  }
  const uint16_t pc = debugger.Machine.State.PC;
  const TSourceSpan* span = map.SpanAt(pc);
  if (span && span->Address == pc && (span->File != File_ || span->Line != Line_)) {
    Active_ = false;
    return false;
  }
  return true;
}

void TLineStep::StepAgain(TDebugger& debugger) const {
  if (Mode_ == TMode::Over) debugger.StepOver();
  else debugger.StepInstruction();
}

bool StepBackLine(TDebugger& debugger, const TSourceMap& map) {
  const TZ80State& state = debugger.Machine.State;
  const TSourceSpan* start = map.SpanAt(state.PC);
  // Back over a line as Over goes forward over it: the routines it called
  // (a lower stack) are passed through.
  const uint16_t sp = state.SP;
  if (!debugger.StepBack()) return false;
  if (!start) return true;
  const int file = start->File, line = start->Line;
  for (uint64_t n = 0; n < TLineStep::MostSteps; ++n) {
    const uint16_t pc = state.PC;
    const TSourceSpan* span = map.SpanAt(pc);
    if (span && span->Address == pc && (span->File != file || span->Line != line) && state.SP >= sp) break;
    if (!debugger.StepBack()) break;
  }
  return true;
}
