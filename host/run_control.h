// Running, stopping, stepping and resetting the processor, and the breakpoint
// list: what the run buttons of the window and the terminal runner call. The
// processor runs inside RunZ80; every other operation may be called from inside
// that run (a window handler runs nested in the fetch trap) or between runs.
#pragma once

#include <cstdint>

#include "host/machine.h"

// Runs the processor from PC until something clears Running, then reports the
// stop. Returns false, doing nothing, when a run is already in progress.
bool RunZ80(TMachine& machine);
// Asks a run to stop after the current instruction; also ends a pause.
void StopZ80(TMachine& machine);
// Resets the processor and shows its state. Memory, breakpoints and single
// stepping are kept; a run in progress goes on with the reset registers.
void ResetZ80(TMachine& machine);
// Stack, registers and twenty listing lines from PC.
void ShowState(TMachine& machine);
// Returns the new setting. Turned on during a run, the processor pauses at
// the next opcode fetch; turned on between runs, only after a breakpoint.
bool ToggleSingleStep(TMachine& machine);
// Lets a pause go on: one opcode fetch when single stepping, else until the
// next breakpoint.
void Step(TMachine& machine);
// "Run Z80" and the debugger's Continue: in a pause, single stepping goes off
// and the run goes on to the next breakpoint or stop; between runs, RunZ80.
// False when neither (a run that is not paused goes on as it is).
bool ContinueZ80(TMachine& machine);
// During a run, at CALL nn, CALL cc,nn or RST p: runs the called routine with
// single stepping off and pauses at the return address. Anything else (no
// call, no run, a full breakpoint table) is a Step.
void DoCall(TMachine& machine);

enum class TBreakpointAdd { Added, AlreadyPresent, TableFull };
TBreakpointAdd AddBreakpoint(TMachine& machine, uint16_t address);
// False when no breakpoint is at the address.
bool RemoveBreakpoint(TMachine& machine, uint16_t address);
