// The p-machine of a running UCSD p-System, found in the Z80 interpreter
// that emulates it and read from the Z80's registers and memory.
//
// How it is found: the interpreter's inner loop is one short run of code
// that fetches the next p-code through BC and jumps through a table of
// handlers, one word per opcode. That run is looked for in memory (it
// carries the table's page), and the handlers of a few opcodes, reached
// through the table, show where the interpreter keeps the other registers:
// the return (RNP) restores MP and SEG from the activation record, the
// unconditional jump (UJP) reads JTAB for its jump table, the global call
// (CGP) pushes BASE as the static link. Nothing depends on where one build
// put its code or variables; an interpreter where any of this is missing is
// "not a p-System interpreter pz80 knows".
//
// The registers are those of the moment the interpreter is at that fetch
// (TPMachine::AtInstruction): IPC is then BC and the top of the evaluation
// stack is the Z80's SP.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/z80.h"

enum class TPSystemKind : uint8_t { None, I5, IV };

// Where one interpreter's p-machine is.
struct TPMachineLayout {
  TPSystemKind Kind = TPSystemKind::None;
  uint16_t Dispatch = 0;  // the fetch of the next p-code (LD A,(BC))
  uint16_t Table = 0;     // the handler of opcode 128
  // The words holding the registers.
  uint16_t MPVar = 0, JTABVar = 0, SEGVar = 0, BASEVar = 0;
  // I.5's run-time errors: the interpreter keeps the error's number and the
  // IPC it happened at, and goes on at a p-code of its own (ErrorIPC) that
  // calls the system's error procedure. 0 when not found.
  uint16_t ErrorIPC = 0, ErrorNumberVar = 0, ErrorAtVar = 0;
  // I.5 keeps the activation record (mark stack) at MP: static link,
  // dynamic link, the caller's JTAB, SEG, IPC and SP, then the locals.
  static constexpr uint16_t MarkStackWords = 6;
};

// What the user is told where none is found.
extern const char NotAPSystemText[];  // "not a p-System interpreter pz80 knows"

// Looks for an interpreter in memory. False, with why set, when none is
// found.
bool FindPMachine(const std::array<uint8_t, 65536>& memory, TPMachineLayout& layout, std::string& why);

// The p-machine's registers as they are at the fetch.
struct TPRegisters {
  uint16_t IPC = 0, SP = 0, MP = 0, JTAB = 0, SEG = 0, BASE = 0;
  int Segment = 0;    // the segment's number (from its procedure dictionary)
  int Procedure = 0;  // the procedure's number (from its attribute table)
  int Level = 0;      // its lexical level
  uint16_t Entry = 0; // the procedure's first instruction (ENTERIC)
  int Offset = 0;     // IPC - Entry: the "I#" of the system's messages
  uint16_t DataSize = 0, ParamSize = 0;  // bytes of locals and of parameters
};

// One activation of the call chain, innermost first.
struct TPFrame {
  int Segment = 0, Procedure = 0, Level = 0;
  uint16_t IPC = 0;   // where it runs (the innermost) or returns to
  uint16_t MP = 0;    // its activation record
  uint16_t JTAB = 0;
  uint16_t Entry = 0;
  int Offset = 0;
};

class TPMachine {
 public:
  TPMachineLayout Layout;

  // Finds the interpreter in memory; false (Why set) when there is none.
  bool Find(const std::array<uint8_t, 65536>& memory);
  bool Found() const { return Layout.Kind != TPSystemKind::None; }
  std::string Why;

  // Whether the Z80 is at the fetch of a p-code instruction, where the
  // registers below are the p-machine's.
  bool AtInstruction(const TZ80State& state) const { return Found() && state.PC == Layout.Dispatch; }

  TPRegisters Registers(const std::array<uint8_t, 65536>& memory, const TZ80State& state) const;
  // The chain of activations from the current one out (at most maxFrames).
  std::vector<TPFrame> CallChain(const std::array<uint8_t, 65536>& memory, const TZ80State& state,
                                 size_t maxFrames = 64) const;
  // The top count words of the evaluation stack, the top first.
  std::vector<uint16_t> StackTop(const std::array<uint8_t, 65536>& memory, const TZ80State& state,
                                 size_t count) const;
};

// The texts of the views.
std::string PRegistersText(const TPRegisters& r);       // "S# 1 P# 2 L1 I# 21  IPC=... SP=... MP=..."
std::string PFrameText(const TPFrame& f);               // "S# 1 P# 2 I# 21 (IPC $1234)"
// count p-code instructions from IPC (a mark before the one at IPC).
std::string PCodeListing(const std::array<uint8_t, 65536>& memory, const TPRegisters& r, int count);
