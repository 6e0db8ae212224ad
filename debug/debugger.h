// TDebugger: the debugger around the machine's processor, beside the
// breakpoint table and single stepping of the run controls. The window and
// the terminal runner each own one for their machine and are thin over it.
//
//  - breakpoints on addresses with a condition, a hit count, or a line to log
//    instead of a pause (logpoints); any number of them
//  - watchpoints on memory reads, writes or both, and on port input, output
//    or both, over an address or a range, with the same condition, hit count
//    and logging
//  - run to an address, step out of the current routine, step one whole
//    instruction, step over a call
//  - execution history of the last N instructions with step back and run
//    back, memory included
//  - a trace file with one line per instruction
//
// The machine's hooks reach the debugger through TMachine::Debugger (an
// IMachineObserver, host/machine_observer.h), which points at it only while
// it has something armed; with nothing armed the machine runs as if there
// were no debugger. It marks the pages whose fetches, reads and writes it
// needs in the machine's page maps.
//
// Pauses: a debugger pause looks like any pause of the machine: the status
// line says why, the stop displays are drawn, and the run waits until Step
// (StepCounter) or Stop (Running). A watchpoint pauses before the instruction
// after the one that made the access; LastStop tells which instruction that
// was, the address, and the old and new byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/z80.h"
#include "debug/expression.h"
#include "debug/symbols.h"
#include "host/machine_observer.h"

struct TMachine;

// Which accesses a watchpoint sees. Memory and port kinds do not mix.
enum class TWatchKind : uint8_t {
  Read = 1,        // data reads of memory (not the instruction's own bytes)
  Write = 2,       // writes of memory
  Access = 3,      // both
  PortIn = 4,      // IN from a port (the low byte of the port address)
  PortOut = 8,     // OUT to a port
  PortAccess = 12, // both
};

// The shared part of breakpoints and watchpoints.
struct TDebugCondition {
  TExpression Condition;  // empty: always
  // Pauses (or logs) from the HitCount-th time the condition holds on; 0 and
  // 1 both mean every time. Hits counts the times it held.
  uint32_t HitCount = 0;
  uint32_t Hits = 0;
  // A logpoint writes LogFormat, with each {expression} replaced by its
  // value in hexadecimal ({expression:d}: decimal), and goes on.
  bool Log = false;
  std::string LogFormat;
  bool Enabled = true;
};

struct TCodeBreakpoint : TDebugCondition {
  int Id = 0;
  uint16_t Address = 0;
  // A breakpoint of a room above the debugger (the p-machine's): asked
  // after the condition, it says whether to stop here; Label is the stop's
  // status line then and names it in lists. Unset for the user's own.
  std::shared_ptr<const std::function<bool()>> Predicate;
  std::string Label;
  // Kept by a room for itself (a trace's, say): not listed to the user.
  bool Internal = false;
};

struct TWatchpoint : TDebugCondition {
  int Id = 0;
  TWatchKind Kind = TWatchKind::Write;
  uint16_t First = 0, Last = 0;  // inclusive range of addresses or ports
};

enum class TDebugStopKind : uint8_t {
  None,
  Breakpoint,  // a conditional breakpoint of the debugger
  Watchpoint,
  Reached,     // RunTo's address
  SteppedOut,
  Stepped,     // StepInstruction / StepOver
  SteppedBack, // StepBack / RunBack (no run needed: the machine was rewound)
  BrokeIn,     // BreakIn: the user stopped the run where it was
};

// Why the debugger last paused.
struct TDebugStop {
  TDebugStopKind Kind = TDebugStopKind::None;
  int Id = 0;                   // breakpoint or watchpoint
  uint16_t PC = 0;              // where the processor is paused
  uint16_t InstructionPC = 0;   // the instruction that made the watched access
  uint16_t Address = 0;         // the watched address or port
  TWatchKind Access = TWatchKind::Write;  // the access that was seen
  uint8_t OldValue = 0;         // memory before a write (or the byte read)
  uint8_t NewValue = 0;         // the byte written, read, or moved through the port
  std::string Text;             // the status line
};

// One instruction of the execution history, for listing.
struct THistoryLine {
  uint16_t Address = 0;
  std::string Bytes;    // "DD 21 34 12"
  std::string Text;     // mnemonic, symbols applied ("CALL sub1")
  std::string Changes;  // registers it changed with their new values ("HL=1234 F=44"), "" when none
  bool CpmCall = false; // a BIOS or BDOS entry: its effects on discs and console are not kept
};

class TDebugger : public IMachineObserver {
 public:
  explicit TDebugger(TMachine& machine);
  ~TDebugger();  // lets go of the machine
  TDebugger(const TDebugger&) = delete;
  TDebugger& operator=(const TDebugger&) = delete;

  TMachine& Machine;

  // Names for addresses: expressions, addresses typed, the history listing.
  // The machine's label list is searched too. (The trace shows plain
  // addresses, to compare with other emulators' traces.)
  TSymbolTable Symbols;
  TSymbolLookup SymbolLookup() const;

  // A logpoint's line. Unset: the line goes to the Trace page, a line break after it.
  std::function<void(const std::string& line)> OnLogLine;
  // Called in place of the platform's WaitMessage while the debugger pauses
  // (the terminal runner's monitor reads a command here). Unset: the
  // platform waits for the window's next message.
  std::function<void()> OnPause;
  // Told of each pause of the debugger before it waits, and of each step
  // back or run back once the machine is restored (the window redraws its
  // views here).
  std::function<void(const TDebugStop&)> OnStop;

  // A step, a step over or a step out is under way: the run is to pause
  // again within a few instructions.
  bool Stepping() const { return StepActive_ || StepOutActive_ || (RunToActive_ && RunToNeedsSP_); }

  TDebugStop LastStop;
  uint64_t PauseCount = 0;  // pauses so far, of the debugger only

  // ---- expressions and addresses ----
  bool ParseCondition(std::string_view text, TExpression& expression, TExprError& error) const;
  // An address as typed (hexadecimal digits, or an expression with symbols
  // and registers evaluated now).
  bool ParseAddress(std::string_view text, uint16_t& address, TExprError& error) const;
  // A logpoint line for the machine as it is now (value/address: VALUE and
  // ADDRESS). A fault in a {...} part is written in its place.
  std::string FormatLog(const std::string& format, int32_t value = 0, int32_t address = 0) const;

  // ---- breakpoints and watchpoints ----
  // Return the new entry's id (from 1, never reused), or 0 with error set
  // when the condition or log format does not parse. An empty condition is
  // no condition.
  int AddBreakpoint(uint16_t address, std::string_view condition, TExprError& error, uint32_t hitCount = 0);
  int AddLogpoint(uint16_t address, std::string_view format, std::string_view condition, TExprError& error);
  // A breakpoint that stops where predicate says so (see TCodeBreakpoint).
  // The predicate may add breakpoints and enable or disable them, never
  // remove one.
  int AddPredicateBreakpoint(uint16_t address, std::function<bool()> predicate, std::string label);
  int AddWatchpoint(TWatchKind kind, uint16_t first, uint16_t last, std::string_view condition, TExprError& error,
                    uint32_t hitCount = 0);
  int AddLogWatchpoint(TWatchKind kind, uint16_t first, uint16_t last, std::string_view format,
                       std::string_view condition, TExprError& error);
  // False when no entry has the id.
  bool Remove(int id);
  bool SetEnabled(int id, bool enabled);
  void RemoveAll();
  const std::vector<TCodeBreakpoint>& Breakpoints() const { return Breakpoints_; }
  const std::vector<TWatchpoint>& Watchpoints() const { return Watchpoints_; }
  // What the user is told when a breakpoint (not a logpoint) is at address
  // already: one is enough, and a second is refused. Empty when none is.
  std::string BreakpointThereAlready(uint16_t address) const;
  // Id of the first enabled debugger breakpoint at address, 0 if none.
  int BreakpointAt(uint16_t address) const;
  // The entry with the id, to change its hit count, log format or hits;
  // null if none. (Enabled and addresses change through SetEnabled, Remove
  // and Add, which keep the page maps right.)
  TCodeBreakpoint* FindBreakpoint(int id);
  TWatchpoint* FindWatchpoint(int id);

  // ---- run control ----
  // Each of these, called in a pause, ends the pause; called between runs,
  // starts a run (RunZ80) and returns when it ends. Single stepping is off
  // until the debugger pauses again, then as it was.
  // Runs until an instruction at address is about to execute (not the one
  // the processor is paused at: run to cursor over a loop comes round once).
  void RunTo(uint16_t address);
  // RunTo that stops only where until() holds; status() makes the stop's
  // status line (a step of the p-machine's, say).
  void RunToWhen(uint16_t address, std::function<bool()> until, std::function<std::string()> status);
  // Runs until a RET, RETI or RETN (or a CP/M call's return) lifts SP above
  // its value now: the routine the processor is in has returned to its caller.
  void StepOut();
  // One whole instruction.
  void StepInstruction();
  // A CALL, CALL cc or RST runs to the instruction after it (the same depth
  // of stack or above); anything else is StepInstruction.
  void StepOver();
  // Drops run-to, step out and step modes that have not yet paused.
  void CancelRunModes();
  // The machine's run has ended (the run controls call this): modes that
  // never paused are dropped, the trace is flushed.
  void OnRunEnded() override;
  // A BDOS file call on a folder drive: its line goes to the trace after
  // the call's own, with ';' in front (grep -v '^;' leaves the
  // instructions alone).
  void OnFileCall(const std::string& line) override;
  // The user broke in: the run pauses before the next instruction it starts,
  // as a stop of its own. Called between runs (the terminal runner's break
  // key ends the run first), the pause is before the next run's first
  // instruction. A watchpoint stop already waiting is the one shown.
  void BreakIn();

  // ---- history ----
  // Keeps the last capacity instructions (0: history off, all kept ones
  // dropped). Room is allocated here, once. The processor notes them itself
  // (TZ80Callbacks::History); turned on in a pause, the history starts with
  // the instruction paused at. Runs with history count T-states.
  // False, with the history as it was, for more than MostHistory or when
  // the memory cannot be had.
  bool SetHistory(size_t capacity);
  size_t HistoryCapacity() const { return Capacity_; }
  static constexpr size_t DefaultHistory = 100000;
  static constexpr size_t MostHistory = 10'000'000;
  // Instructions that can be stepped back over now.
  size_t HistoryCount() const;
  // The last count instructions kept, oldest first.
  std::vector<THistoryLine> HistoryListing(size_t count) const;
  // Restores the machine to the moment before the last instruction: registers,
  // memory the instructions wrote, T-state and instruction counts. In a pause
  // the pause goes on at the restored PC; between runs the next run starts
  // there. Disc and console effects of a CP/M call are not undone; the status
  // line then says so. False when there is no history to step back into.
  bool StepBack();
  // Steps back until the machine is where a forward run would stop (a
  // breakpoint of the table, or one of the debugger whose condition holds;
  // not a logpoint; or just after an instruction whose write a write or
  // read/write watchpoint would have stopped at) or the history is used up.
  // Hits are not counted going back: an entry with a hit count stops it
  // wherever its condition holds once Hits has reached the count, and
  // nowhere before. Reads and port accesses are not kept in the history:
  // read and port watchpoints do not stop it.
  bool RunBack();
  // Whether the processor is paused at a stop of the debugger now.
  bool Pausing() const override { return Pausing_; }
  // A breakpoint (not a logpoint: it never pauses) at address, a stop
  // pending, a step or a run to address under way.
  bool WatchesFetchAt(uint16_t address) const override;
  // Whether a run that fetched at PC now would stop there.
  bool ForwardRunStopsHere() const;
  // Whether the last instruction kept made a write that a watchpoint would
  // have paused a forward run for, here, just after it.
  bool WatchedWriteLedHere() const;
  // Called before the registers may change by hand during a run (a pause,
  // where the user may edit them; a reset): the history keeps those the
  // processor notes only where they may change as they were before.
  void NoteRegistersChange() override;

  // ---- trace ----
  // One line per instruction to the file (see TraceLine). Counting of
  // T-states is turned on in the machine for the runs that follow (a line
  // takes the count up to its instruction from the processor's clock).
  // The lines are made without printf and go to the file in blocks of
  // TraceBlock bytes: a block that cannot be written (a full disc) stops
  // the run, and no more are written: TraceError then holds the reason (an
  // errno), as does a failed write at the end of a run or at the close.
  static constexpr size_t TraceBlock = 16384;
  bool OpenTrace(const std::string& fileName, std::string& error);
  void CloseTrace();
  bool TraceOpen() const { return Trace_ != nullptr; }
  int TraceError() const { return TraceError_; }
  // The trace line of the instruction at state.PC, before it executes:
  //   "      1234 0100  21 34 12     LD   HL,$1234       AF=0040 BC=0000 DE=0000 HL=0000 IX=FFFF IY=FFFF SP=F000"
  // T-states so far (10 columns), PC, the instruction's bytes (12 columns),
  // the mnemonic (18 columns), the registers before it.
  static std::string TraceLine(uint64_t tstates, const TZ80State& state, const std::array<uint8_t, 65536>& memory);

  // ---- called by the machine's hooks (host/machine.cpp) ----
  // An opcode fetch that reached the trap. Returns -1 to go on with the trap,
  // or the byte the fetch must hand the core (the machine was rewound or
  // stopped during the pause).
  int OnOpcodeFetch(uint16_t address) override;
  void OnRead(uint16_t address) override;
  void OnWrite(uint16_t address, uint8_t value) override;
  void OnPortIn(uint16_t port, uint8_t value) override;
  void OnPortOut(uint16_t port, uint8_t value) override;
  // Set when StepBack moved the machine during a pause of the machine's own
  // (breakpoint table, single step); the trap's AfterMachinePause then
  // calls ResumeAfterRewind.
  bool RewindPending = false;
  uint8_t ResumeAfterRewind();
  // ResumeAfterRewind when RewindPending, else -1 (the trap goes on).
  int AfterMachinePause() override { return RewindPending ? ResumeAfterRewind() : -1; }

  // Recomputes what the debugger needs from the machine: attaches or
  // detaches it, marks the page maps. Called by every change above.
  void Refresh();

 private:
  bool Pausing_ = false;
  int NextId_ = 1;
  std::vector<TCodeBreakpoint> Breakpoints_;
  std::vector<TWatchpoint> Watchpoints_;
  uint8_t WatchKinds_ = 0;  // union of the kinds of enabled watchpoints

  // Run modes.
  bool RunToActive_ = false;
  uint16_t RunToAddress_ = 0;
  bool RunToNeedsSP_ = false;  // StepOver: only with SP back at RunToSP_ or above
  uint16_t RunToSP_ = 0;
  std::function<bool()> RunToUntil_;
  std::function<std::string()> RunToStatus_;
  bool StepOutActive_ = false;
  uint16_t StepOutSP_ = 0;
  bool StepActive_ = false;
  bool SkipFirstFetch_ = false;  // armed between runs: the run's first fetch is where it starts
  bool Reentering_ = false;      // the next fetch is the restored PC after a step back
  bool ModeSavedStepping_ = false;
  bool SavedSingleStep_ = false;
  // The instruction before this fetch, for step out.
  bool PrevWasReturn_ = false;
  uint16_t PrevSP_ = 0;
  bool PrevValid_ = false;

  // A watchpoint hit waiting for the end of its instruction.
  bool PendingStop_ = false;
  TDebugStop Pending_;

  // History: the rings the processor notes into (History_). With history
  // off they are one spare slot each, which a run still noting until its
  // next trapped fetch may write.
  mutable TZ80History History_;
  // Not filled when allocated: the memory is taken as the rings fill, and
  // only entries written are read.
  std::unique_ptr<TZ80HistoryStep[]> Steps_;
  std::unique_ptr<TZ80HistoryCold[]> Colds_;
  std::unique_ptr<TZ80HistoryWrite[]> Writes_;
  std::unique_ptr<TZ80HistoryMark[]> Marks_;
  std::unique_ptr<uint8_t[]> Inputs_;
  TZ80HistoryStep SpareStep_{};
  TZ80HistoryCold SpareCold_{};
  TZ80HistoryWrite SpareWrite_{};
  size_t Capacity_ = 0;
  // Runs on flat memory note marks rather than steps (TZ80History::Marks),
  // one after every call into the host that changed something (a CP/M call
  // needs two steps at least: the CALL and the service) and a few more: half
  // the steps' entries is room for a call every second step. (At most
  // MostMarks: for the largest histories a mark is 88 bytes.)
  static constexpr uint32_t StepsPerMark = 2;
  static constexpr uint64_t FewestMarks = 64;
  static constexpr uint64_t MostMarks = uint64_t(1) << 20;
  // The steps run since the last look are worked out from the marks (before
  // anything reads or changes the rings). History_ is the processor's: it
  // is filled in here even when the debugger is only asked.
  void Fill() const;
  // A step writes at most four bytes (two of its own, two of an interrupt's
  // push); the write ring has room for that many a step.
  static constexpr uint32_t WritesPerStep = 4;
  // Records of the seldom changed registers go in strictly rising step
  // order, so the kept steps need at most one each (and one for the step
  // to come).
  static constexpr uint32_t ColdsPerStep = 1;
  // The oldest step a step back may restore, and the oldest record kept.
  // Both rise with the counts as the rings fill, and stay where they are
  // when a step back takes the counts down: the entries below them were
  // let go before, whatever the counts say now.
  uint64_t StepFloor_ = 0;
  uint64_t RecordFloor_ = 0;

  FILE* Trace_ = nullptr;
  int TraceError_ = 0;
  void TraceFailed();
  // The lines not yet written, and the instructions' parts of the lines
  // made lately (bytes and mnemonic), by address and the four bytes there.
  std::unique_ptr<char[]> TraceText_;
  size_t TraceUsed_ = 0;
  struct TTraceCode {
    uint16_t Address = 0;
    uint32_t Code = 0;
    uint8_t Length = 0;  // 0: none made yet
    char Text[71] = {};  // TraceCodeMost characters at most
  };
  std::unique_ptr<TTraceCode[]> TraceCodes_;
  static constexpr unsigned TraceCodeCount = 1024;
  void WriteTraceText();

  std::array<uint8_t, 256> BreakPages_{};  // pages holding a breakpoint or the run-to address
  bool FetchChecks_ = false;  // a run mode or a stop waits for an instruction's start
  bool EveryFetch_ = false;   // every opcode fetch reaches the debugger (NeedsEveryFetch)
  bool AnythingArmed() const;
  [[gnu::noinline]] int CheckFetch(uint16_t address);
  void WriteTrace();
  bool NeedsEveryFetch() const;
  bool CheckCondition(TDebugCondition& c, int32_t value, int32_t address);
  void Log(const std::string& line);
  void Arm();  // the run-mode preamble: stepping off, pause ended or run started
  void RestoreStepping();
  int Pause(const TDebugStop& stop, uint16_t address);
  void Watch(TWatchKind access, uint16_t address, uint8_t oldValue, uint8_t newValue);
  bool PopEntry(std::string& notUndone);
  bool CanStepBack();
  void FinishRewind(const char* what, const std::string& notUndone);
  void DropNewest();
  uint64_t OldestKept() const;
  uint64_t KeptCount() const;
  bool NewestNotRun() const;
  const TZ80HistoryStep& StepAt(uint64_t number) const;
  uint64_t FirstRecord() const;
  uint64_t PutBackRecords(uint64_t record, uint64_t number, TZ80State& state) const;
  TZ80State StateOf(uint64_t number) const;
  void Restore(const TZ80HistoryStep& step);
  void ShowRewound(const char* what, const std::string& notUndone, bool atStart);
  THistoryLine LineOf(uint64_t number, const TZ80State& before, const TZ80State& after) const;
};

// Whether address is one the machine services natively: the BIOS page, and
// the BDOS entry while memory still leads it to the machine's BDOS.
bool IsCpmEntry(uint16_t address, const std::array<uint8_t, 65536>& memory);
// What the trace and the history show for such an entry: "BIOS call" in the
// BIOS page, "BDOS call" at the BDOS's entries.
const char* CpmCallText(uint16_t address);

// One instruction decoded without names, as the debugger's views show it.
struct TDecodedInstruction {
  uint16_t Length = 1;  // in bytes, 1..4
  std::string Bytes;    // "DD 21 34 12"
  std::string Text;     // "LD   IX,$1234", no blanks after it
};
TDecodedInstruction DecodeInstruction(const std::array<uint8_t, 65536>& memory, uint16_t address);
// DecodeInstruction's Length, without the texts.
uint16_t InstructionLength(const std::array<uint8_t, 65536>& memory, uint16_t address);
