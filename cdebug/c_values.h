// C values of a program paused in the machine, by the debug file's types
// (cdebug/cdb.h): the C functions on the stack, the locals in force at each,
// the globals, each variable read and written by its C type, and C
// expressions (p.x, buf[2], *a, q->next->v[1]) for watches and conditions.
//
// Frames come from the IX chain SDCC's framed functions keep (push ix;
// ld ix,#0; add ix,sp: the caller's IX at (IX), the return address at
// IX+2) and, for functions without a frame, from the first return address
// on the stack above SP. Register-held locals are read from the registers
// of the innermost frame only; SDCC does not record where a register local
// lives, so its value may be stale (a register reused) anywhere in the
// function: such values are marked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/z80.h"
#include "cdebug/cdb.h"

struct TCFrame {
  const TCFunction* Function = nullptr;  // null: code of no C function
  uint16_t PC = 0;     // where the frame is: PC, or the call it made
  uint16_t SP = 0;     // the stack pointer in the frame
  uint16_t IX = 0;     // its frame pointer (framed functions past the prologue)
  bool HasIX = false;
  bool Innermost = false;
};

// The C frames from PC outwards (at most most); the first is PC's own,
// with Function null when PC is in no C function (crt0, library code).
std::vector<TCFrame> CFrames(const TCdb& cdb, const TZ80State& state, const std::array<uint8_t, 65536>& memory,
                             size_t most = 64);

// A place a value lives.
struct TCPlace {
  enum class TKind : uint8_t { Memory, Registers, Constant } Kind = TKind::Memory;
  uint16_t Address = 0;
  std::vector<std::string> Registers;  // low byte first
  uint64_t Constant = 0;               // a value with no place (&x, a number)
};

struct TCValue {
  std::string Name;        // as shown ("total", "[2]", "x", "*p")
  std::string Expression;  // a C expression that names it ("p->x"), for watches
  TCType Type;
  std::string Module;      // whose structs its type names
  TCPlace Place;
  bool MaybeStale = false; // held in registers: possibly not this variable's any more
  bool Settable = true;
  // Why its value cannot be had in this frame (on the stack of a frame not
  // set up yet, in registers an outer frame does not keep); empty when it can.
  std::string Unavailable;
};

// The locals in force at the frame: its function's arguments and locals of
// the blocks that hold the frame's line (SDCC's block numbers by level),
// static locals included; compiler temporaries are left out.
std::vector<TCValue> CLocals(const TCdb& cdb, const TCFrame& frame);
// Globals and file statics with an address, functions and string literals left out.
std::vector<TCValue> CGlobals(const TCdb& cdb);

// What the views need of the machine.
struct TCMachineView {
  const TZ80State& State;
  const std::array<uint8_t, 65536>& Memory;
};

// The value's text by its type: "5", "113 'q'", "1.5", "0x01D3 \"hi\"",
// "{x=5, y=7, tag=113 'q'}", "{1, 2, 3, 4}"; a register-held value names
// its registers and, when MaybeStale, says so.
std::string CValueText(const TCdb& cdb, const TCValue& value, const TCFrame& frame, const TCMachineView& machine);
// The parts an expandable value opens into: members, elements (at most
// most), the pointee; empty for a scalar or a null pointer.
std::vector<TCValue> CChildren(const TCdb& cdb, const TCValue& value, const TCFrame& frame,
                               const TCMachineView& machine, size_t most = 1000);
bool CHasChildren(const TCdb& cdb, const TCValue& value, const TCFrame& frame, const TCMachineView& machine);

// A C expression in the frame: names of locals in force and globals,
// .member ->member [index] * & and integer constants; the index may be any
// such expression. False with why when it is not one (the caller then
// tries the debugger's own expressions).
bool CEvaluate(const TCdb& cdb, const TCFrame& frame, const TCMachineView& machine, const std::string& text,
               TCValue& value, std::string& why);

// The value as an integer (scalars, pointers, bit fields), for conditions
// and indexes; empty for a struct or array.
std::optional<int64_t> CIntegerOf(const TCdb& cdb, const TCValue& value, const TCMachineView& machine);

// Sets a scalar or pointer from text (a number, a character 'c', or a C
// expression), within the value's range. The bytes to write and the
// registers to change are handed to the caller through the machine passed
// in (memory written in place). False with why when the storage or text
// does not allow it.
bool CSetValue(const TCdb& cdb, const TCValue& value, const TCFrame& frame, TZ80State& state,
               std::array<uint8_t, 65536>& memory, const std::string& text, std::string& why);

// A condition written in C ("i == 2 && p->x > 0") turned into one of the
// debugger's expressions that reads the same values when the processor is
// at address (w(IX-6), BC, b(01F0h+2) ...), so that a breakpoint checks it
// as fast as any other. Only what the debugger's expressions can do: no
// * / % << >>, no long or float values. False with why.
bool TranslateCCondition(const TCdb& cdb, uint16_t address, const std::string& text, std::string& out,
                         std::string& why);

// A logpoint's format with each {expression} (or {expression:d}) that is C
// turned into the debugger's expression as TranslateCCondition does; the
// others are left as they are (registers, the debugger's own).
std::string TranslateCLogFormat(const TCdb& cdb, uint16_t address, const std::string& format);
