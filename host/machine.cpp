// The machine around the core: construction, the core's hooks and the fetch
// trap, which services CP/M calls, pauses at breakpoints and single steps.
#include "host/machine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "host/host_texts.h"
#include "listing/listing.h"
#include "host/registers.h"
#include "text/text.h"

namespace {

// The debugger panes' sizes in the window; the machine draws into them
// whether or not a window shows them.
// The code pane has a row above its twenty lines, the stack pane one above
// and one below its nineteen bytes.
constexpr uint16_t RegisterColumns = 20, RegisterRows = 12;
constexpr uint16_t AssemblerColumns = 53, AssemblerRows = ListingLineCount + 1;
constexpr uint16_t StackColumns = 12, StackRows = StackByteCount + 2;

constexpr uint16_t BiosPage = 0xFF00;
constexpr uint16_t BdosEntry = 0x0005;
constexpr uint16_t StrayEntry = 0xFE03;
constexpr uint8_t OpRet = 0xC9;
constexpr uint8_t OpNop = 0x00;

void ShowCoreMessage(void* context, const char* text) {
  static_cast<TMachine*>(context)->Platform.ShowMessage(text);
}

}  // namespace

TMachine::TMachine(IPlatform& platform)
    : Platform(platform), CRT(platform), RegisterCRT(platform), AssemblerCRT(platform), StackCRT(platform) {
  Callbacks.FetchHook = FetchHook;
  Callbacks.MemoryWriteHook = MemoryWriteHook;
  Callbacks.PortOutHook = PortOutHook;
  Callbacks.PortInHook = PortInHook;
  // Counting and the T-state limit go by slices (SliceHook); a call per
  // instruction is left to whatever needs to see every one.
  Callbacks.InstructionDoneHook = nullptr;
  Callbacks.IntAckHook = nullptr;
  Callbacks.MessageHook = ShowCoreMessage;
  Callbacks.Context = this;
  Callbacks.Pages = &PageMaps;
  Callbacks.SliceHook = SliceHook;
  UpdatePageMaps();

  BdosFiles.BeforeMemoryWrite = [this] { BeforeHostWrite(); };
  BdosFiles.DebugLine = [this](const std::string& line) { Output.DebugOutAlways(line); };
  BdosFiles.CallLine = [this](const std::string& line) { FileCallLine(line); };

  RegisterCRT.SetScreenSizeX(RegisterColumns);
  RegisterCRT.SetScreenSizeY(RegisterRows);
  AssemblerCRT.SetScreenSizeX(AssemblerColumns);
  AssemblerCRT.SetScreenSizeY(AssemblerRows);
  StackCRT.SetScreenSizeX(StackColumns);
  StackCRT.SetScreenSizeY(StackRows);
}

TMachine::~TMachine() {
  for (TDiscDrive& drive : DiscDrives) CloseDriveImage(drive);
}

// ---- the hooks ---------------------------------------------------------------------

// One compare for the three pages that hold a service address: FEh (the
// stray entry), FFh (the BIOS) and 00h (the BDOS entry).
inline bool ServicePage(uint16_t address) {
  const uint8_t page = static_cast<uint8_t>(address >> 8);
  return static_cast<uint8_t>(page + 2) <= 2;
}

// The opcode fetches that reach the hook: pages the core must not read by
// itself (service pages, breakpoints, single stepping, the PC read-out, a
// debugger's marks; see UpdatePageMaps). The common case of those pages, an
// address with no service and nothing else to do, is a handful of compares
// and calls nothing; everything else leaves for a function of its own, so
// that the common path needs no stack frame.
inline uint8_t TMachine::PlainOpcodeFetch(uint16_t address) {
  if (ServicePage(address) || Breakpoints.Count != 0 || SingleStepEnabled || Debugger || DebugFetch(address) ||
      address == MachineBdosEntry) [[unlikely]]
    return OpcodeFetch(address);
  if (TurnDue || (WindowAttached && Platform.MessagesDue())) [[unlikely]]
    return MessagesFetch(address);
  Output.ShowFetchPC(address);
  return Z80Memory[address];
}

// The window's turn, for an address that is no service.
[[gnu::noinline]] uint8_t TMachine::MessagesFetch(uint16_t address) {
  TakeTurn();
  // A handler that ran just now may have turned single stepping on.
  if (SingleStepEnabled) return SingleStepFetch(address);
  Output.ShowFetchPC(address);
  return Z80Memory[address];
}

// The window's messages run; a handler may have changed breakpoints or
// single stepping directly, so the pages are mapped again.
void TMachine::TakeTurn() {
  // At a chosen clock the window sleeps at the turn a slice's end gave it,
  // its messages running.
  if (TurnDue) KeepClock();
  TurnDue = false;
  Platform.LetMessagesRun();
  UpdatePageMaps();
}

void TMachine::KeepClock() {
  if (Pacing.ClockHz == 0 || !Pacing.RealTime || !State.Running) return;
  Pacing.Count(static_cast<uint32_t>(State.Cycles));
  const int64_t lead = Pacing.Lead(Platform.ClockNs());
  if (lead < TPacing::LeastSleepNs) return;
  Platform.PaceFor(static_cast<int>(lead / 1'000'000));
  // The sleep let the messages in, keys too.
  Pacing.Looked();
}

// The debugger's part of a data read or a write (a marked page, a watched
// address), out of line so that the plain paths need no stack frame.
[[gnu::noinline]] static uint8_t DebuggerRead(TMachine& m, uint16_t address) {
  if (m.Debugger) m.Debugger->OnRead(address);
  return m.Z80Memory[address];
}

[[gnu::noinline]] static void DebuggerWrite(TMachine& m, uint8_t value, uint16_t address) {
  if (m.Debugger) m.Debugger->OnWrite(address, value);
  m.Z80Memory[address] = value;
}

// Opcode fetches, data reads of unmapped pages and trapped addresses, and
// (on the reference path, HookEveryPage) every read; a data read goes on to
// the debugger while one is attached.
uint8_t FetchHook(void* context, uint16_t address) {
  TMachine& m = *static_cast<TMachine*>(context);
  // Data and operand reads are never trapped.
  if (!m.State.FetchingOpcode) [[likely]] {
    if (m.Debugger) [[unlikely]] return DebuggerRead(m, address);
    return m.Z80Memory[address];
  }
  return m.PlainOpcodeFetch(address);
}

uint8_t FetchHookWithoutWindow(void* context, uint16_t address) {
  TMachine& m = *static_cast<TMachine*>(context);
  // The address first: most reads, opcode or not, are outside the service
  // pages, and the compare needs no load.
  if ((!ServicePage(address) && address != MachineBdosEntry) || !m.State.FetchingOpcode) [[likely]]
    return m.Z80Memory[address];
  return m.OpcodeFetch(address);
}

// Writes of unmapped pages and trapped addresses (a debugger's marks,
// HookEveryPage): a look at a write belongs here.
void MemoryWriteHook(void* context, uint8_t value, uint16_t address) {
  TMachine& m = *static_cast<TMachine*>(context);
  if (m.Debugger) [[unlikely]] return DebuggerWrite(m, value, address);
  m.Z80Memory[address] = value;
}

// There are no I/O devices.
void PortOutHook(void* context, uint16_t port, uint8_t value) {
  TMachine& m = *static_cast<TMachine*>(context);
  if (m.Debugger) [[unlikely]] m.Debugger->OnPortOut(port, value);
}

uint8_t PortInHook(void* context, uint16_t port) {
  TMachine& m = *static_cast<TMachine*>(context);
  const uint8_t value = static_cast<uint8_t>(port);
  if (m.Debugger) [[unlikely]] m.Debugger->OnPortIn(port, value);
  return value;
}

// The clock may have been set back since the last count: the difference is
// signed.
inline void TMachine::CountClockTo(uint32_t cycles) {
  TStates += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(cycles - CountedCycles)));
  CountedCycles = cycles;
}

inline void TMachine::CountSteps(uint32_t cycles, uint32_t steps) {
  CountClockTo(cycles);
  Instructions += steps;
  // A run that something else ended in this instruction (a warm boot in the
  // RET's fetch, say) keeps the reason it ended for.
  if (TStateLimit != 0 && TStates >= TStateLimit && State.Running) [[unlikely]] {
    StopReason = TStopReason::TStateLimit;
    State.Running = 0;
  }
}

void TMachine::CountToNow() {
  if (CountingRun && RunInProgress) CountClockTo(static_cast<uint32_t>(State.Cycles));
}

void TMachine::BeforeHandsOn() {
  CountToNow();
  if (Debugger) Debugger->NoteRegistersChange();
}

uint32_t SliceHook(void* context, uint32_t tstates, uint32_t steps) {
  return static_cast<TMachine*>(context)->SliceEnded(tstates, steps);
}

uint32_t TMachine::SliceEnded(uint32_t /*tstates: the clock tells*/, uint32_t steps) {
  // The slice's steps and the clock counted; the slice ends with the
  // instruction that reaches the limit.
  if (CountingRun) CountSteps(static_cast<uint32_t>(State.Cycles), steps);
  // Most programs here run with interrupts disabled (the machine raises
  // none): the look for a dead jump is one read and a compare or two.
  if (Uninterruptible() && State.Running) [[unlikely]] {
    if (State.Halted) StopAtDeadHalt();
    else if (AtDeadJump()) StopAtDeadJump();
  }
  // The window's turn comes at the next opcode fetch (see TurnDue).
  if (WindowAttached && State.Running && !TurnDue) {
    TurnDue = true;
    std::fill(std::begin(PageMaps.Fetch), std::end(PageMaps.Fetch), nullptr);
    ++PageMaps.Version;
  }
  if (OnLook && State.Running) OnLook();
  Pacing.Count(static_cast<uint32_t>(State.Cycles));
  // With a window the clock is kept at its turn, in the next fetch.
  if (!WindowAttached) KeepClock();
  return NextSliceLength();
}

void TMachine::StopWithMessage(TStopReason reason, const std::string& text) {
  StopReason = reason;
  State.Running = 0;
  Output.ShowStatus(host_text::StatusPrefix + text);
  Platform.ShowMessage(text);
}

void TMachine::StopAndTell(TStopReason reason, const std::string& text) {
  StopReason = reason;
  State.Running = 0;
  Output.ShowStatus(host_text::StatusCpuStopped);
  Platform.ShowMessage(text);
}

void TMachine::StopAtDeadHalt() {
  StopWithMessage(TStopReason::HaltedForEver, host_text::MsgDeadHalt + HexWord(State.PC) + host_text::MsgDeadHalt2);
}

void TMachine::StopAtDeadJump() {
  StopWithMessage(TStopReason::JumpedToItself, host_text::MsgDeadJump + HexWord(State.PC) + host_text::MsgDeadHalt2);
}

namespace {

// Condition y (NZ Z NC C PO PE P M) of JP cc and JR cc, on the flags now.
bool ConditionHolds(const TZ80State& s, unsigned y) {
  static constexpr int Flag[4] = {FlagZ, FlagC, FlagPV, FlagS};
  return (s.Flags[Flag[y >> 1]] != 0) == ((y & 1) != 0);
}

}  // namespace

bool TMachine::AtDeadJump() const {
  const uint16_t pc = State.PC;
  const uint8_t op = Z80Memory[pc];
  // Most slices end elsewhere: one compare of the opcode against the jumps'
  // patterns (C3 and C2+8y, 18 and 20+8y, E9, DD/FD) rules them out.
  const bool jump = op == 0xC3 || (op & 0xC7) == 0xC2 || op == 0x18 || (op & 0xE7) == 0x20 || op == 0xE9 ||
                    op == 0xDD || op == 0xFD;
  if (!jump) [[likely]] return false;
  const uint8_t b1 = Z80Memory[static_cast<uint16_t>(pc + 1)];
  const uint8_t b2 = Z80Memory[static_cast<uint16_t>(pc + 2)];
  const uint16_t word = static_cast<uint16_t>(b1 | b2 << 8);
  bool toItself = false;
  if (op == 0xC3) toItself = word == pc;
  else if ((op & 0xC7) == 0xC2) toItself = word == pc && ConditionHolds(State, (op >> 3) & 7);
  else if (op == 0x18) toItself = b1 == 0xFE;
  else if ((op & 0xE7) == 0x20) toItself = b1 == 0xFE && ConditionHolds(State, (op >> 3) & 3);
  else if (op == 0xE9) toItself = State.HL == pc;
  else toItself = b1 == 0xE9 && (op == 0xDD ? State.IX : State.IY) == pc;
  if (!toItself) return false;
  // What the fetch trap does at the address instead of running the jump.
  if (pc >= BiosPage || pc == StrayEntry || (pc == BdosEntry && BdosTrapped(Z80Memory))) return false;
  // Something that watches the fetch may still pause there: a breakpoint,
  // single stepping with a step to count down (at or below zero the count
  // only runs further away from a pause).
  if ((SingleStepEnabled && StepCounter > 0) || (Breakpoints.Count != 0 && Breakpoints.BreakpointLookup(pc) > 0))
    return false;
  if (Debugger && Debugger->WatchesFetchAt(pc)) return false;
  return true;
}

uint32_t TMachine::NextSliceLength() const {
  // Slices of some milliseconds at most, so that a dead HALT (see
  // StopAtDeadHalt) ends the run at once; the call at a slice's end costs
  // nothing at this length.
  constexpr uint32_t Longest = uint32_t(1) << 24;
  // The window's clock is looked at once a slice: for the desktop's stride
  // of 2048 that is every 65536 T-states, some tens of microseconds of
  // emulation, far below the 10 ms between two turns of Qt, and seldom
  // enough that the turn's own cost (emptying and refilling the fetch map)
  // stays small.
  constexpr uint32_t TStatesPerStride = 32;
  uint32_t length = Longest;
  if (WindowAttached) {
    const int stride = Platform.MessageStride < 1 ? 1 : Platform.MessageStride;
    length = static_cast<uint32_t>(stride) * TStatesPerStride;
  }
  if (OnLook && LookSlice != 0 && LookSlice < length) length = LookSlice;
  if (Pacing.ClockHz != 0 && Pacing.RealTime) {
    const uint64_t slice = uint64_t{Pacing.ClockHz} * TPacing::SliceNs / 1'000'000'000;
    if (slice < length) length = slice < 1 ? 1 : static_cast<uint32_t>(slice);
  }
  if (CountingRun && TStateLimit != 0) {
    const uint64_t left = TStateLimit > TStates ? TStateLimit - TStates : 1;
    if (left < length) length = static_cast<uint32_t>(left);
  }
  return length;
}

// Every page is plain memory except where a hook must see the access.
void TMachine::UpdatePageMaps() {
  const bool fetchEveryPage = HookEveryPage || SingleStepEnabled || Output.ShowPC || TurnDue;
  uint8_t* oldFetch[256];
  std::copy(std::begin(PageMaps.Fetch), std::end(PageMaps.Fetch), oldFetch);
  for (unsigned p = 0; p < 256; ++p) {
    uint8_t* const page = Z80Memory.data() + p * 256;
    // FFh holds the BIOS: whatever the program calls there is serviced.
    PageMaps.Fetch[p] = fetchEveryPage || p == 0xFF || DebugFetchPages[p] ? nullptr : page;
    PageMaps.Read[p] = HookEveryPage || DebugReadPages[p] ? nullptr : page;
    PageMaps.Write[p] = HookEveryPage || DebugWritePages[p] ? nullptr : page;
  }
  // Single addresses: the BDOS entry and the stray entry (with a folder
  // drive, the BDOS page's own entry too), the breakpoints, the debugger's.
  // Made again only when they change (a window's turn comes here every
  // slice).
  std::vector<TTrapRange> traps = {{BdosEntry, BdosEntry, TrapFetch}, {StrayEntry, StrayEntry, TrapFetch}};
  if (BdosFiles.Attached()) traps.push_back({MachineBdosEntry, MachineBdosEntry, TrapFetch});
  for (int k = 0; k < TBreakpoints::SlotCount; ++k)
    if (Breakpoints.Used[k]) traps.push_back({Breakpoints.Slots[k], Breakpoints.Slots[k], TrapFetch});
  traps.insert(traps.end(), DebugTraps.begin(), DebugTraps.end());
  if (traps != TrapsBuilt || PageMaps.Traps != AddressTraps.data()) {
    for (const TTrapRange& r : TrapsBuilt)
      std::fill(AddressTraps.begin() + r.First, AddressTraps.begin() + r.Last + 1, 0);
    std::fill(std::begin(PageMaps.TrapPages), std::end(PageMaps.TrapPages), 0);
    for (const TTrapRange& r : traps) {
      if (r.First > r.Last) continue;
      for (unsigned a = r.First; a <= r.Last; ++a) AddressTraps[a] |= r.Kinds;
      for (unsigned p = r.First >> 8; p <= unsigned(r.Last >> 8); ++p) PageMaps.TrapPages[p] |= r.Kinds;
    }
    TrapsBuilt = std::move(traps);
    PageMaps.Traps = AddressTraps.data();
    ++PageMaps.Version;
  }
  // The core keeps its own copy of which fetches reach the hook while it
  // runs on flat memory: a change must be told.
  if (!std::equal(std::begin(PageMaps.Fetch), std::end(PageMaps.Fetch), oldFetch)) ++PageMaps.Version;
  // No page off the Read and Write maps: the core may take memory as one block.
  bool allMapped = true;
  for (unsigned p = 0; p < 256; ++p)
    if (PageMaps.Read[p] == nullptr || PageMaps.Write[p] == nullptr) allMapped = false;
  PageMaps.Flat = allMapped ? Z80Memory.data() : nullptr;
}

// ---- the fetch trap ----------------------------------------------------------------

// Every step of the trap, in order: the debugger (while armed), BIOS page,
// breakpoint, messages, BDOS, the stray entry, single stepping, the plain
// opcode.
[[gnu::noinline]] uint8_t TMachine::OpcodeFetch(uint16_t address) {
  // The debugger's breakpoints, watchpoint stops, run modes, history, trace.
  if (Debugger)
    if (const int byte = Debugger->OnOpcodeFetch(address); byte >= 0) return static_cast<uint8_t>(byte);

  // The BIOS: whatever the program called in this page, it returns to it.
  if (address >= BiosPage) {
    // A boot program that gave up: the run ends there, at that entry.
    if (address == BootFailedEntry) [[unlikely]] {
      BootFailed();
      return StopBeforeInstruction(address);
    }
    // The command processor's turn: it leaves the processor where it goes
    // on (its own entry again, or a program it started).
    if (address == CcpEntry && OnCommandProcessor) [[unlikely]] {
      OnCommandProcessor();
      if (KeyWaitAbandoned) {
        KeyWaitAbandoned = false;
        Redirected = false;
        return StopBeforeInstruction(address);
      }
      if (Redirected) return LandAt(RedirectTo);
      return StopBeforeInstruction(address);
    }
    // An entry of the vector a program has patched runs its own JP.
    if (BiosEntryPatched(Z80Memory, address) && BiosEntryOf(address) >= 0) [[unlikely]] {
      if (SingleStepEnabled) return SingleStepFetch(address);
      return Z80Memory[address];
    }
    uint8_t result = BiosDispatch(address);
    if (KeyWaitAbandoned) [[unlikely]] {
      KeyWaitAbandoned = false;
      return StopBeforeInstruction(address);
    }
    if (Redirected) [[unlikely]] return LandAt(RedirectTo);
    State.A = result;
    State.C = result;
    return OpRet;
  }

  if (Breakpoints.Count != 0 && Breakpoints.BreakpointLookup(address) > 0) {
    PauseAtBreakpoint(address);
    if (Debugger)
      if (const int byte = Debugger->AfterMachinePause(); byte >= 0) return static_cast<uint8_t>(byte);
    if (!State.Running) {
      // Stopped during the pause: the paused instruction is not executed,
      // unless the pause came in the middle of one (after a prefix).
      if (address == State.OpcodePC) return StopBeforeInstruction(address);
      return Z80Memory[address];
    }
  }

  if (TurnDue || (WindowAttached && Platform.MessagesDue())) TakeTurn();

  if ((address == BdosEntry && BdosTrapped(Z80Memory)) ||
      (address == MachineBdosEntry && BdosFiles.Attached() && BdosPageEntry(Z80Memory))) {
    BdosDispatch();
    if (KeyWaitAbandoned) [[unlikely]] {
      KeyWaitAbandoned = false;
      return StopBeforeInstruction(address);
    }
    if (Redirected) [[unlikely]] return LandAt(RedirectTo);
    return OpRet;
  }
  if (address == StrayEntry) Platform.ShowMessage(host_text::MsgUnexpectedFE03);

  if (SingleStepEnabled) return SingleStepFetch(address);
  Output.ShowFetchPC(address);
  return Z80Memory[address];
}

[[gnu::noinline]] uint8_t TMachine::SingleStepFetch(uint16_t address) {
  // Steps are whole instructions: the opcode byte after a DD, FD, CB or ED
  // prefix is fetched inside the instruction and is not counted.
  if (address != State.OpcodePC) {
    Output.ShowFetchPC(address);
    return Z80Memory[address];
  }
  // Below zero the counter only runs further away from a pause; it stops at
  // its lowest value rather than wrap round to a pause out of nowhere after
  // 2^32 fetches of a long run.
  if (StepCounter != INT32_MIN && --StepCounter == 0) {
    PauseSingleStep(address);
    if (Debugger)
      if (const int byte = Debugger->AfterMachinePause(); byte >= 0) return static_cast<uint8_t>(byte);
    if (!State.Running && address == State.OpcodePC) return StopBeforeInstruction(address);
  }
  Output.ShowFetchPC(address);
  return Z80Memory[address];
}

namespace {

// Marks the machine as paused for as long as a pause lasts, however it is
// left (a test's fake platform ends a wait by throwing).
struct TPauseScope {
  TMachine& Machine;
  explicit TPauseScope(TMachine& machine) : Machine(machine) { Machine.Paused = true; }
  ~TPauseScope() { Machine.Paused = false; }
  TPauseScope(const TPauseScope&) = delete;
  TPauseScope& operator=(const TPauseScope&) = delete;
};

}  // namespace

void TMachine::PauseAtBreakpoint(uint16_t address) {
  TPauseScope pause(*this);
  BeforeHandsOn();
  StepCounter = 0;
  if (DoCallActive && address == DoCallReturn) FinishDoCall();
  Output.ShowStatus(host_text::StatusAtBreakpoint + HexWord(address));
  ShowStopDisplays();
  // Step (or Quit) ends the pause by making StepCounter non-zero; Stop ends
  // it by clearing Running.
  while (StepCounter == 0 && State.Running) Platform.WaitMessage();
  UpdatePageMaps();
  if (State.Running) Output.ShowStatus(host_text::StatusRunning);
}

void TMachine::PauseSingleStep(uint16_t address) {
  TPauseScope pause(*this);
  BeforeHandsOn();
  Output.ShowStatus(host_text::StatusSingleStepAt + HexWord(address));
  ShowStopDisplays();
  while (StepCounter == 0 && State.Running) Platform.WaitMessage();
  UpdatePageMaps();
  if (State.Running && SingleStepEnabled)
    Output.ShowStatus(host_text::StatusSingleStepLeaving + HexWord(address));
}

uint8_t TMachine::LandAt(uint16_t address) {
  Redirected = false;
  // The NOP handed to the core moves PC on by one, onto address.
  State.PC = static_cast<uint16_t>(address - 1);
  State.R = static_cast<uint8_t>((State.R & 0x80) | ((State.R - 1) & 0x7F));
  return OpNop;
}

void WriteBiosVector(std::array<uint8_t, 65536>& memory) {
  for (int e = 0; e < BiosEntryCount; ++e) {
    const uint16_t entry = static_cast<uint16_t>(BiosVector + 3 * e);
    const uint16_t target = static_cast<uint16_t>(BiosTargets + e);
    memory[entry] = 0xC3;
    memory[entry + 1] = static_cast<uint8_t>(target);
    memory[entry + 2] = static_cast<uint8_t>(target >> 8);
    memory[target] = OpRet;
  }
}

uint8_t TMachine::StopBeforeInstruction(uint16_t address) {
  State.Running = 0;
  State.PC = static_cast<uint16_t>(address - 1);
  // The NOP counts as a fetch in R: take it off first, so that R is what it
  // was before the instruction that was not executed.
  State.R = static_cast<uint8_t>((State.R & 0x80) | ((State.R - 1) & 0x7F));
  return OpNop;
}

void TMachine::ShowStopDisplays() {
  ShowStack(State, Z80Memory, StackCRT, StackBytes);
  ShowRegisters(State, RegisterCRT);
  ListingStart = State.PC;
  ListTwentyLines(Z80Memory, ListAddress, State.PC, Breakpoints.Marked(), Labels, AssemblerCRT, /*clearFirst=*/true,
                  ListingLines);
  if (OnStopDisplays) OnStopDisplays();
}

void TMachine::FinishDoCall() {
  if (!DoCallActive) return;
  DoCallActive = false;
  if (DoCallAddedBreakpoint) {
    Breakpoints.BreakpointRemove(Breakpoints.BreakpointLookup(DoCallReturn));
    DoCallAddedBreakpoint = false;
  }
  SingleStepEnabled = DoCallSingleStep;
  UpdatePageMaps();
}
