// The p-machine over the debugger: its view, stepping and breaking in
// p-code, a p-code trace, and the monitor's commands for them. Works on
// the debugger's machine; finds the interpreter when first asked (the
// p-System loads it after the boot program has run), and again when the
// interpreter found is no longer in memory.
//
// Monitor commands (TPDebugger::Execute):
//   p, pm             the p-machine: registers, p-code at IPC, call chain, stack top
//   pd [N]            N p-code instructions from IPC (default 10)
//   pt, pbt           the call chain
//   pstack [N]        the top N words of the evaluation stack (default 8)
//   ps                one p-code instruction
//   pn                one p-code instruction, over a call
//   po                out of the current procedure
//   pb SEG:PROC       break at the procedure's entry (SEG a segment number,
//                     PROC its procedure number)
// With the compiler's listing (LoadListing, --plist):
//   pb LINE           break at the first instruction of a Pascal line
//   pb error          break at a run-time error (I.5)
//   pl                to the next Pascal line, over calls
//   pi                to the next Pascal line, into calls
//   pv                the current procedure's variables by their names
// With history (--history N):
//   pback             back one p-code instruction
//   plback            back to the start of the previous Pascal line
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debugger.h"
#include "pdebug/pascal_source.h"
#include "pdebug/pmachine.h"

// "SEG:PROC", two numbers 0..255: the error text, empty when they were good.
std::string ParseProcedureNumbers(std::string_view text, int& segment, int& procedure);

class TPDebugger {
 public:
  explicit TPDebugger(TDebugger& debugger) : Debugger(debugger) {}
  ~TPDebugger();
  TPDebugger(const TPDebugger&) = delete;
  TPDebugger& operator=(const TPDebugger&) = delete;

  TDebugger& Debugger;
  TPMachine PMachine;

  // Finds the interpreter in the machine's memory, unless the one found is
  // still there. False, with error "not a p-System interpreter pz80 knows"
  // when there is none.
  bool Ready(std::string& error);
  // Whether the processor is at a p-code instruction's fetch (the p-machine's
  // registers are then whole).
  bool AtInstruction() const;

  // The p-machine view: registers, p-code around IPC, call chain, stack top.
  // Away from a fetch it says so (the last fetch's registers are not kept).
  std::string View();
  std::string CallChainText();
  // At a stop: the registers' line and the instruction at IPC.
  std::string WhereText();
  std::string StackText(size_t words);

  // The compiler's listing of the program: lines and variables.
  TPascalSource Source;
  bool LoadListing(const std::string& fileName, std::string& error) { return Source.Load(fileName, error); }
  // The Pascal line of the current instruction (I.5, with a listing); nullptr when none.
  const pascal::TListingLine* CurrentLine() const;
  // The current procedure's variables and their values, a line each.
  std::string VariablesText();
  std::vector<std::pair<TPascalVariable, std::string>> Variables();
  // To the next Pascal line: over calls (into false) or into them.
  std::string StepLine(bool into);
  // A breakpoint at every run-time error (I.5): the stop names the error's
  // number and where it happened, with its Pascal line when the listing has it.
  std::string BreakAtErrors(int& id);
  // The error's place: the procedure's registers, with IPC and offset as the
  // system's message names them (just past the failing instruction's opcode).
  TPRegisters ErrorPlace() const;

  // Back through the debugger's history (--history) to the previous p-code
  // instruction's fetch, or (byLine) to the start of the previous Pascal
  // line. The error text, empty when it moved there.
  std::string StepBack(bool byLine);
  // A breakpoint at a Pascal line's first instruction.
  std::string BreakAtLine(int line, int& id);

  // Stepping: each ends the pause (or starts a run) as the debugger's steps
  // do. Return an error text, empty when the step is under way.
  std::string StepInstruction();
  std::string StepOver();
  std::string StepOut();
  // A breakpoint at a procedure's first instruction; returns the error text,
  // id receives the breakpoint's number.
  std::string BreakAtProcedure(int segment, int procedure, int& id);
  // "SEG:PROC"
  std::string BreakAtProcedureText(std::string_view text, int& id);

  // Runs action now when the interpreter is in memory, else at the first
  // BIOS call made once it is (the boot program loads it after the run
  // starts).
  void WhenReady(std::function<void()> action);

  // The p-code trace: a line per p-code instruction executed, to file (from
  // the first BIOS call once the interpreter is in memory, when it is not yet):
  //   "S# 1, P# 2, I# 21  IPC=1234 SP=F000 MP=F020  LDL 3"
  bool OpenTrace(const std::string& fileName, std::string& error);
  void CloseTrace();
  static std::string TraceLine(const std::array<uint8_t, 65536>& memory, const TPRegisters& r);

  // One monitor command. handled: it was one of the p-machine's; the text
  // is what it prints. resumed: it ended the pause.
  std::string Execute(std::string_view line, bool& handled, bool& resumed);
  static const char HelpText[];

 private:
  std::string StopText() const;
  void ArmTrace();
  FILE* Trace_ = nullptr;
  int TraceId_ = 0;
  std::vector<int> WaitIds_;  // the BIOS entries' breakpoints waiting for the interpreter
  std::vector<std::function<void()>> WhenReady_;
};
