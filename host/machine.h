// TMachine: the whole emulated CP/M machine around the processor, owned by
// one object for the life of the process. The desktop window, the terminal
// runner and tests each build one. The core's hooks reach it through the
// callbacks' Context pointer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/z80.h"
#include "host/bdos_files.h"
#include "host/breakpoints.h"
#include "host/disc_drives.h"
#include "host/machine_observer.h"
#include "host/pacing.h"
#include "listing/labels.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "terminal/crt_console.h"
#include "terminal/terminal_emulation.h"
#include "host/registers.h"
#include "output/output.h"

// The BDOS the machine services itself is reached through the loader's JP
// F406h at 0005h. An opcode fetch at 0005h is serviced natively unless a
// program has put a jump somewhere else there (a real CP/M installs JP to
// its own BDOS): then the fetch is an ordinary one. A JP into page F4h, or
// no jump at all (code poked into a fresh machine), keeps the machine's.
constexpr uint8_t MachineBdosPage = 0xF4;
inline bool BdosTrapped(const std::array<uint8_t, 65536>& memory) {
  return memory[0x0005] != 0xC3 || memory[0x0007] == MachineBdosPage;
}
// A program run as a command finds JP 0005h at F406h, where 0006h points
// (StartCpmCommand). A program that takes 0005h over and passes the calls
// it does not want on to that address (DDT, SID) reaches the machine's
// BDOS there: while those bytes are at F406h and a folder drive is
// attached, an opcode fetch at F406h is a BDOS call too. As in CP/M 2.2,
// the BDOS starts on the page boundary below its entry with its six bytes
// of serial number (MachineBdosBase), and the command processor's 2 KB lie
// under it (MachineCcpBase).
constexpr uint16_t MachineBdosBase = 0xF400;
constexpr uint16_t MachineBdosEntry = 0xF406;
constexpr uint16_t MachineCcpBase = MachineBdosBase - 0x0800;
inline bool BdosPageEntry(const std::array<uint8_t, 65536>& memory) {
  return memory[MachineBdosEntry] == 0xC3 && memory[MachineBdosEntry + 1] == 0x05 && memory[MachineBdosEntry + 2] == 0x00;
}

// The BIOS page holds CP/M 2.2's jump vector: at FF00h + 3e a JP to
// BiosTargets + e for each of the 17 entries e (BOOT, WBOOT, CONST, ...,
// LISTST, SECTRAN). A fetch at an entry that still holds its JP, or at a
// target, is that entry's function, so a program that takes an address out
// of the vector (MBASIC: the words at (0001h) + 4, + 7, + 10) or calls
// FF0Ch directly reaches it; an entry a program has patched with a JP of
// its own runs that JP.
constexpr uint16_t BiosVector = 0xFF00;
constexpr int BiosEntryCount = 17;
constexpr uint16_t BiosTargets = 0xFF40;
// The entry (0-16) an address of the vector or its targets stands for, or -1.
inline int BiosEntryOf(uint16_t address) {
  if (address >= BiosTargets && address < BiosTargets + BiosEntryCount) return address - BiosTargets;
  const unsigned offset = unsigned(address) - BiosVector;
  if (offset < 3u * BiosEntryCount && offset % 3 == 0) return static_cast<int>(offset / 3);
  return -1;
}
// Whether the entry's three bytes hold a JP somewhere other than its target
// (a program put its own there): the fetch then runs that JP.
inline bool BiosEntryPatched(const std::array<uint8_t, 65536>& memory, uint16_t address) {
  if (address >= BiosTargets) return false;
  const uint16_t target = static_cast<uint16_t>(BiosTargets + (address - BiosVector) / 3);
  return memory[address] == 0xC3 &&
         (memory[uint16_t(address + 1)] | memory[uint16_t(address + 2)] << 8) != target;
}
// Writes the vector (JP target at each entry, RET at each target).
void WriteBiosVector(std::array<uint8_t, 65536>& memory);

// Where the machine's command processor runs (host/ccp.h): a fetch here,
// while one is attached (OnCommandProcessor), is its turn.
constexpr uint16_t CcpEntry = 0xFFE0;

// The disc parameter header SELDSK gives for a folder drive (XLT 0, the
// directory buffer, the folder disc's parameters at FolderDpbAddress, no
// check vector, the allocation vector at FolderAlvAddress).
constexpr uint16_t FolderDphAddress = 0xF420;
constexpr uint16_t FolderDirBufAddress = 0xF480;

// Why the last run ended (or is about to end: the services set it together
// with clearing Running).
enum class TStopReason : uint8_t {
  None = 0,           // no run yet, or a run is in progress
  WarmBoot,           // BIOS WBOOT
  SystemReset,        // BDOS function 0
  UnimplementedBios,  // BIOS function outside 0..13
  UnimplementedBdos,  // BDOS function other than 0, 1, 2, 9, with no folder drive
  TStateLimit,        // TStateLimit reached
  HaltedForEver,      // HALT with interrupts disabled: nothing can end it
  JumpedToItself,     // a jump to itself with interrupts disabled: likewise
  BootFailed,         // a boot program could not start its system (BootFailedEntry)
  BdosError,          // a write to a read-only drive or file ("Bdos Err On A: R/O")
  Stopped,            // "Stop Z80 CPU", or anything else that cleared Running
};

// pz80's own BIOS entry, no CP/M function: PASCAL.COM and CPM.COM end here
// when they cannot start their system, with DE at the line that says why
// (ended by '$', as for BDOS 9, or by a zero byte). The run ends (StopReason
// BootFailed) with that line as its message.
constexpr uint16_t BootFailedEntry = 0xFFF0;

struct TMachine {
  explicit TMachine(IPlatform& platform);
  ~TMachine();  // closes open images
  TMachine(const TMachine&) = delete;
  TMachine& operator=(const TMachine&) = delete;

  IPlatform& Platform;

  // Processor, memory, and the hooks handed to run_Z80 (Context = this).
  alignas(64) TZ80State State{};
  alignas(64) std::array<uint8_t, 65536> Z80Memory{};
  TZ80Callbacks Callbacks;

  // Run control.
  TBreakpoints Breakpoints;
  int32_t StepCounter = 0;
  bool SingleStepEnabled = false;
  uint16_t PcodeBreakpoint = 0;
  bool RunInProgress = false;  // inside RunZ80's call of run_Z80
  bool Paused = false;         // inside the pause of a breakpoint or single step
  TStopReason StopReason = TStopReason::None;

  // "Do call" in progress: the processor runs the called routine and pauses
  // when it comes back to DoCallReturn. DoCallAddedBreakpoint tells whether
  // it added the breakpoint there (false when one was there already);
  // DoCallSingleStep is the single-step setting to restore at that pause.
  bool DoCallActive = false;
  uint16_t DoCallReturn = 0;
  bool DoCallAddedBreakpoint = false;
  bool DoCallSingleStep = false;

  // Counting over all runs: T-states (the core's own Cycles is 32 bits and
  // is overwritten when run_Z80 returns) and loop steps. The core hands them
  // over by slices (SliceHook), and at the end of each run; they count only
  // in a run that starts with CountInstructions set or a TStateLimit.
  bool CountInstructions = false;
  bool CountingRun = false;  // this run counts (set by RunZ80)
  uint64_t TStates = 0;
  uint64_t Instructions = 0;
  // Clears Running (StopReason TStateLimit) at the end of the instruction
  // that brings TStates to it or beyond; 0 means no limit.
  uint64_t TStateLimit = 0;

  // Discs.
  TDiscDrive DiscDrives[DiscDriveCount];
  int CurrentDrive = 0;
  uint16_t CurrentTrack = 0;
  uint16_t CurrentSector = 0;
  uint16_t DmaAddress = 0;
  // Disc write errors of this run: the first of a kind (drive and reason)
  // is shown in a box; the same error again goes to the Debug page and the
  // status line only, with a count. RunZ80 starts each run afresh.
  int DiscErrorDrive = -1;
  int DiscError = 0;
  uint32_t DiscErrorRepeats = 0;
  // The drive-selection indicator: called with the drive SELDSK selected
  // (0..3) whether or not its image opened.
  std::function<void(int drive)> OnDriveIndicator;
  // Drives A: to P: on host folders, and the BDOS file functions on them
  // (host/bdos_files.h). While a drive has a folder the machine's BDOS
  // serves every CP/M 2.2 function; the BIOS sees such a drive as absent.
  TBdosFiles BdosFiles;

  // Consoles: the emulated machine's terminal and the three debugger panes.
  TTerminalState Terminal;
  TCrtConsole CRT;
  TCrtConsole RegisterCRT;
  TCrtConsole AssemblerCRT;
  TCrtConsole StackCRT;
  // Told of every piece of console output the program writes (BDOS 2 and 9,
  // BIOS CONOUT), raw, before the console draws it: one call per service, a
  // long BDOS 9 string in pieces of 256 characters.
  std::function<void(std::string_view text)> OnConsoleOutput;

  // ---- waiting for keys (host/bios.cpp, host/bdos.cpp) ----
  // Called when the program waits for a key: CONIN or BDOS 1 with no key
  // queued (blocking = true, a key is wanted now), or CONST polled in a
  // tight loop with no key queued (false). A session script hands over its
  // next key here. Unset, the console waits for the platform's messages.
  std::function<void(bool blocking)> OnKeyWanted;
  // Set by CONIN or BDOS 1 when OnKeyWanted ended the run instead of handing
  // over a key: the call is undone (registers untouched, PC back at the
  // service's address), so the next run waits for the key again.
  bool KeyWaitAbandoned = false;
  // Empty CONST polls in a row, each within TightConstGap T-states of the
  // one before and with no other service between them: from TightConstPolls
  // on, the program is polling in a loop, and a session script hands over
  // its next key there (OnKeyWanted(false)).
  uint32_t EmptyConstPolls = 0;
  uint32_t LastConstCycles = 0;
  static constexpr uint32_t TightConstPolls = 100;
  static constexpr uint32_t TightConstGap = 4000;
  // Whether this empty CONST poll belongs to a tight loop of polls (counts it).
  bool TightConstPoll();
  // How long an idle program's poll waits for a key (see TPacing).
  static constexpr int IdleWaitMs = 10;
  // A poll of the console status (BIOS CONST, BDOS 11 and 6 of the whole
  // BDOS), tight as TightConstPoll says: whether a key is queued, after a
  // session script's key handed over or the wait an empty poll makes.
  bool PollConsole(bool tight);
  // An empty poll in real time: a program waiting at "max" keeps a real
  // Z80's pace, an idle one waits up to IdleWaitMs for a key.
  void EmptyConstPoll();

  // ---- real time (host/pacing.h) ----
  TPacing Pacing;
  // At a chosen clock, emulated time kept to real time: the processor's
  // clock counted, and a sleep while it is ahead. Called at the end of a
  // slice, or with a window at its turn (inside an opcode fetch, where its
  // messages run).
  void KeepClock();
  // CONIN and BDOS 1 with no key queued: asks OnKeyWanted for one, or
  // without it waits (WaitForKey). True when the run was ended instead
  // (KeyWaitAbandoned is then set).
  bool KeyWaitEnded();
  // The window's wait for a key: Stop ends it (the call is undone and made
  // again when the run goes on), and single stepping switched on during it
  // pauses at the waiting call at once.
  void WaitForKey();

  // Status line, trace and debug pages, PC read-out.
  TOutputPages Output;

  // Code listing and labels.
  uint16_t ListAddress = 0;
  // How much the code and stack panes show: instructions listed from row 2
  // of AssemblerCRT, and stack bytes from row 2 of StackCRT. A window whose
  // panes grow taller raises them (and the panes' rows with them).
  int ListingLines = ListingLineCount;
  int StackBytes = StackByteCount;
  // The address the code pane's listing starts at, to draw it again when
  // the pane changes size.
  uint16_t ListingStart = 0;
  TLabelList Labels;
  std::string LabelFileName;

  std::string ProgramDir;

  // The desktop window runs its handlers inside a run: its messages are let
  // run on every opcode fetch, and a handler may add a breakpoint or turn
  // single stepping on at any moment, so every fetch looks. The terminal
  // runner has no window and clears this: a run that starts with no
  // breakpoint, no single stepping and no PC read-out then uses
  // FetchHookWithoutWindow, which looks only for the service addresses.
  bool WindowAttached = true;

  // ---- which accesses need the hooks ----
  // Plain memory can be read and written without a call into the host. A
  // debugger marks the pages whose opcode fetches, data reads or writes it
  // must see in full (non-zero: through the hooks), and single addresses
  // (DebugTraps: breakpoints, watched ranges), and then calls
  // UpdatePageMaps. HookEveryPage sends every byte through the hooks (the
  // reference path).
  std::array<uint8_t, 256> DebugFetchPages{};
  std::array<uint8_t, 256> DebugReadPages{};
  std::array<uint8_t, 256> DebugWritePages{};
  bool HookEveryPage = false;
  // Ranges of addresses whose accesses of the kinds named (TZ80Trap bits)
  // reach the hooks, though their pages are plain memory.
  struct TTrapRange {
    uint16_t First = 0, Last = 0;  // inclusive
    uint8_t Kinds = 0;             // TrapFetch | TrapRead | TrapWrite
    bool operator==(const TTrapRange&) const = default;
  };
  std::vector<TTrapRange> DebugTraps;
  // Recomputes the core's maps from the above, the service addresses (the
  // BDOS entry 0005h, the stray entry FE03h, the BIOS page FFh), the
  // breakpoints, single stepping and the PC read-out. Called at the start of
  // a run and wherever breakpoints or single stepping change; a run also
  // calls it after every turn of the window and every pause, so a handler
  // that changes them directly is seen at the next instruction.
  void UpdatePageMaps();
  // The single addresses handed to the core (PageMaps.Traps), made from the
  // ranges in TrapsBuilt, which UpdatePageMaps keeps up to date.
  std::array<uint8_t, 65536> AddressTraps{};
  std::vector<TTrapRange> TrapsBuilt;
  // The debugger (an IMachineObserver), while it has anything armed: the
  // hooks tell it of the fetches, reads, writes and port accesses it asked
  // for. Null otherwise, and the hooks then never look further.
  IMachineObserver* Debugger = nullptr;
  // Whether an opcode fetch at address must reach the debugger. The
  // debugger marks every page while it needs every byte.
  bool DebugFetch(uint16_t address) const { return DebugFetchPages[address >> 8] != 0; }
  // The maps handed to the core (Callbacks.Pages): a page of Z80Memory, or
  // null where the hooks must see the access.
  TZ80PageMaps PageMaps{};

  // ---- T-state slices (host/machine.cpp) ----
  // The T-states count by the processor's own clock (State.Cycles, which the
  // core stores before every call into a hook): counting adds what it moved
  // since the last count, CountedCycles. So the count is exact wherever it
  // is brought up to date, and a hook that sets Cycles back (a step back)
  // takes the T-states back with it.
  uint32_t CountedCycles = 0;
  // Counts up to cycles (the clock at the end of the steps counted) and the
  // steps, and ends the run (StopReason TStateLimit) once TStateLimit is
  // reached.
  void CountSteps(uint32_t cycles, uint32_t steps);
  void CountClockTo(uint32_t cycles);
  // In a hook of a counting run: TStates brought up to the clock now (a
  // pause shows the exact count). The steps follow at the slice's end.
  void CountToNow();
  // Before the user may look at or change the machine during a run (a
  // pause, a reset): the count brought up to now, and a debugger's history
  // told that registers may change by hand.
  void BeforeHandsOn();
  // The end of a slice: counting, the T-state limit, and with a window the
  // call for its turn. Returns the length of the next slice.
  uint32_t SliceEnded(uint32_t tstates, uint32_t steps);
  // A HALT with interrupts disabled, where the machine has nothing that
  // could ever raise one (an NMI included): the run ends there, with the
  // status and a message saying where (StopReason HaltedForEver). Seen at
  // the end of the slice the processor halted in.
  void StopAtDeadHalt();
  // The same for a jump to itself (JP, JR, a conditional one whose condition
  // holds, JP (HL), (IX), (IY)) with interrupts disabled: a jump changes
  // nothing that could let the processor leave it. At the end of any slice
  // after the loop began the processor is at that jump, so the look costs
  // one compare a slice. A jump whose fetch something watches (a breakpoint
  // of the table or the debugger, single stepping, a step under way) and a
  // service address of the fetch trap are no dead end: the run goes on.
  // StopReason JumpedToItself.
  bool AtDeadJump() const;
  void StopAtDeadJump();
  // Whether nothing can interrupt the processor: interrupts disabled, and no
  // NMI pending (the machine raises none itself).
  bool Uninterruptible() const { return !State.IFF1 && !State.NmiRequest; }
  // Ends the run for reason, with text on the status line and in a message
  // (a dead HALT or jump, a failed boot).
  void StopWithMessage(TStopReason reason, const std::string& text);
  // Ends the run for reason and says so in a message (a warm boot, a BDOS or
  // BIOS call the machine cannot serve): the status line says the processor
  // has stopped before the message shows, not that it runs.
  void StopAndTell(TStopReason reason, const std::string& text);
  // The slice a run starts with, and every one after: as long as the window
  // allows (32 T-states for each fetch of Platform.MessageStride), at a
  // chosen clock no longer than TPacing::SliceNs at that clock, and no
  // longer than what is left to TStateLimit.
  uint32_t NextSliceLength() const;
  // The window's messages run inside an opcode fetch, as they always have
  // (a handler may stop, step or reset the processor there). At the end of a
  // slice the fetch map is emptied and TurnDue set: the next opcode fetch
  // reaches FetchHook, which lets the messages run and maps the pages again.
  bool TurnDue = false;
  // The window's turn: its messages run, then the pages are mapped again.
  void TakeTurn();
  // A look outside the machine now and then, for a host with no window (the
  // terminal runner watching its keyboard for the break key): called at the
  // end of every slice while the run goes on, between two instructions, and
  // the slices are then no longer than LookSlice T-states.
  std::function<void()> OnLook;
  uint32_t LookSlice = 0;

  // ---- the hooks' work (host/machine.cpp) ----
  // An opcode fetch (FetchingOpcode set): FetchHook's way in, and its part
  // for an address with no service.
  uint8_t PlainOpcodeFetch(uint16_t address);
  uint8_t MessagesFetch(uint16_t address);
  // The full trap of an opcode fetch: services, breakpoints, messages, single
  // stepping. FetchHook comes here for anything but a plain opcode.
  uint8_t OpcodeFetch(uint16_t address);
  // Single stepping's part of a fetch, and the plain opcode after it.
  uint8_t SingleStepFetch(uint16_t address);
  // Stack, registers and twenty listing lines from PC: the refresh of a pause.
  void ShowStopDisplays();
  // Told after the registers and the listing are drawn for where the
  // processor is (every pause, "Show CPU state", a reset, a load, "Set Z80
  // Program counter"): the window's other views of the machine follow.
  std::function<void()> OnStopDisplays;

  // ---- CP/M services (host/bios.cpp, host/bdos.cpp) ----
  uint8_t BiosDispatch(uint16_t address);
  // BootFailedEntry: the run ends with the boot program's line at DE.
  void BootFailed();
  void BdosDispatch();
  // Functions 3-8 and 10-40 (and past 40), while a folder drive is attached.
  void WholeBdos(uint8_t function);
  // BDOS 10's line as far as it was typed when a wait for a key was given up
  // (the call is made again when the run goes on), and its buffer.
  std::string LineTyped;
  uint16_t LineTypedAt = 0;
  bool LineTypedKept = false;
  uint8_t LineStartColumn = 0;
  // Functions past 40 a program called: each said once on the Debug page.
  std::set<int> UnknownBdosSaid;
  // Keys come from a pipe or a file rather than a person (the runner): BDOS
  // 11 and 6 see them only in a loop of polls, a program waiting for a key,
  // and not in a poll between other work (a listing that a key typed ahead
  // would break off), so they are typed as the program waits for them.
  bool KeysTypedWhenAwaited = false;
  // ^P in BDOS 10 echoes the console to the printer until the next ^P.
  bool PrinterEcho = false;
  // The trace page has console output on a line not yet ended (a file
  // call's line then starts a line of its own).
  bool TraceLineOpen = false;
  // A character to the list device (BDOS 5, BIOS LIST, ^P's echo): to
  // OnListOutput (the runner's --printer file), else nowhere.
  void ListOutput(uint8_t c);
  std::function<void(uint8_t c)> OnListOutput;
  // The console's column as CP/M's BDOS counts it (functions 1, 2, 9 and
  // 10's echo): a graphic character moves it on, backspace back, LF to 0.
  // Function 10's line editing goes back to where its line began by it.
  uint8_t ConsoleColumn = 0;
  // BDOS 2's output of one character: TAB expanded to the next multiple of
  // 8 columns, the column counted (CP/M's tabout).
  void BdosCharOut(uint8_t c);
  // CP/M's ctlout: a control character other than CR, LF, TAB and BS as ^X.
  void BdosCtlOut(uint8_t c);
  // BDOS 10: a line into the buffer at buffer with CP/M 2.2's editing.
  // False when the wait for a key was given up (the call is made again).
  bool ReadConsoleBuffer(uint16_t buffer);
  // CP/M 3's program return code (BDOS 108): 0 at each program's start,
  // set by a program that passes one.
  uint16_t ReturnCode = 0;
  bool ReturnCodeSet = false;
  // A warm boot (BIOS WBOOT or BOOT, BDOS 0, ^C at the start of a BDOS 10
  // line): with a command processor attached (OnWarmBoot), it takes the
  // machine back to its prompt; otherwise the run ends with reason.
  void WarmBoot(TStopReason reason, bool throughVector = true);
  std::function<void(TStopReason reason)> OnWarmBoot;
  // The BIOS's warm boot entry.
  static constexpr uint16_t WarmBootEntry = 0xFF03;
  // Text as BDOS 2 writes it, character by character (TAB expanded, the
  // column counted), in one piece to the console.
  void BdosTextOut(std::string_view text);
  // The command processor's turn (a fetch at CcpEntry).
  std::function<void()> OnCommandProcessor;
  // Set by a service that sends the processor elsewhere than back to its
  // caller (a warm boot to the command processor, a program started by
  // it): the fetch lands there instead.
  bool Redirected = false;
  uint16_t RedirectTo = 0;
  void RedirectPC(uint16_t address) {
    Redirected = true;
    RedirectTo = address;
  }
  // SELDSK of a folder drive: the header and the parameters it leads to.
  void PutFolderDiscHeader();
  // A BDOS file call's line: on the trace page and to a debugger's trace.
  void FileCallLine(const std::string& line);
  // CP/M's own error ends the run: "Bdos Err On A: R/O" on the console.
  void BdosErrorStop(const TBdosResult& result);

  // ---- disc services of the BIOS (host/disc_drives.cpp): 0 success, 1 failure ----
  uint8_t SelectDisk(uint8_t disk);
  uint8_t ReadSector();
  uint8_t WriteSector();
  bool DriveSelected() const;
  // Record number of CurrentTrack / CurrentSector (-1 for track 0, sector 0).
  int64_t CurrentRecord() const;

  // ---- pauses and counting (host/machine.cpp) ----
  void PauseAtBreakpoint(uint16_t address);
  void PauseSingleStep(uint16_t address);
  // Ends a run before the instruction at address executes: the core is handed
  // a NOP and PC is set back so that it lands on address again.
  uint8_t StopBeforeInstruction(uint16_t address);
  // The processor goes on at address (RedirectPC): the core is handed a NOP
  // that lands it there.
  uint8_t LandAt(uint16_t address);
  // Removes the breakpoint "Do call" added and restores single stepping.
  void FinishDoCall();
  void FillDma(uint8_t value);
  // Called before the host itself changes memory (a disc read into the DMA
  // buffer, a patch or a clear from a view, a debug adapter's write): a
  // history works out the steps so far from the memory the program left.
  void BeforeHostWrite();
  void ConsoleOutput(std::string_view text) {
    if (OnConsoleOutput) OnConsoleOutput(text);
  }
};

// The core's hooks; Context is the TMachine.
uint8_t FetchHook(void* context, uint16_t address);
uint8_t FetchHookWithoutWindow(void* context, uint16_t address);
void MemoryWriteHook(void* context, uint8_t value, uint16_t address);
void PortOutHook(void* context, uint16_t port, uint8_t value);
uint8_t PortInHook(void* context, uint16_t port);
uint32_t SliceHook(void* context, uint32_t tstates, uint32_t steps);
