// The Z80 processor: state record, host callbacks, run loop and the opcode pages.
//
// The core is a library of plain procedures over one TZ80State passed by
// reference. It owns no memory and no ports: every byte goes through the
// TZ80Callbacks record handed to run_Z80, either straight into a page the
// host mapped or through a hook. It includes nothing but the standard library.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the register pairs below overlay their bytes little-endian");

// Flag indices into TZ80State::Flags / AltFlags (bit k of F).
enum TZ80Flag : int {
  FlagC = 0,   // carry
  FlagN = 1,   // subtract
  FlagPV = 2,  // parity / overflow
  FlagX = 3,   // copy of result bit 3
  FlagH = 4,   // half carry
  FlagY = 5,   // copy of result bit 5
  FlagZ = 6,   // zero
  FlagS = 7,   // sign
};

// The processor's registers and internal state, fields in their declared
// order. The register pairs overlay their two bytes (low byte first), so host
// code reads and writes C, B, L, H, E, D directly.
struct TZ80State {
  uint16_t OpcodePC;  // the first PC of the step in progress; between steps (a slice's end, a run's end) the next one's
  uint16_t SP;
  uint16_t PC;
  union {
    uint16_t BC;
    struct {
      uint8_t C, B;
    };
  };
  union {
    uint16_t DE;
    struct {
      uint8_t E, D;
    };
  };
  union {
    uint16_t HL;
    struct {
      uint8_t L, H;
    };
  };
  uint16_t AltBC, AltDE, AltHL;
  union {
    uint16_t IX;
    struct {
      uint8_t IXL, IXH;
    };
  };
  union {
    uint16_t IY;
    struct {
      uint8_t IYL, IYH;
    };
  };
  uint8_t IFF1, IFF2;
  uint8_t Halted;
  uint8_t IntRequest;  // maskable interrupt line (level)
  uint8_t NmiRequest;
  uint8_t A;
  uint8_t AltA;
  uint8_t I;
  uint8_t R;
  uint8_t Flags[8];     // entry k = bit k of F, 0 or 1
  uint8_t AltFlags[8];  // F'
  int32_t Cycles;
  uint8_t IM;
  uint8_t IM2Vector;
  uint8_t IM0Opcode;
  uint8_t DaisyChain;
  uint8_t FetchingOpcode;
  uint8_t AfterEI;
  uint8_t Running;
};

// Which pages the core may read and write by itself. Entry p of a map points
// at the 256 bytes of page p (addresses p*256 .. p*256+255), which the core
// then reads or writes without a call; a null entry sends that page's
// accesses to the hooks (FetchHook with FetchingOpcode set for opcode
// fetches, FetchHook for data reads, MemoryWriteHook for writes). The core
// reads the entries afresh on every access (but see Flat), so a hook may
// change them during a run. One record for the three maps: the run loop keeps one pointer.
//
// Flat, optional: when the Read and the Write maps both map every page to
// one block of 64 KB (page p at Flat + p*256), the host says so here and the
// run loop reads and writes that block with no look at the maps. The core
// looks at it after every call into the host: a host that takes a page off
// the Read or the Write map sets Flat to null in the same call.
//
// Traps, optional: single addresses of mapped pages whose accesses still
// reach the hooks, one byte an address (65536 of them): TrapFetch sends the
// opcode fetch at the address to FetchHook, TrapRead a data read of it,
// TrapWrite a write. TrapPages[p] holds the bits set anywhere in page p;
// the core looks at Traps only where the page has the bit. Flat may be set
// with traps: they do not take the block apart. The core reads a trap's
// byte afresh at each access, but the bits of TrapPages only as the loop
// starts and when Version moves (below).
//
// Version: while Flat is set, the run loop keeps its own tables of which
// pages' opcode fetches reach the hook or have traps, and of whether any
// data access is trapped, made from the Fetch map and TrapPages as it
// enters the loop. A host that changes an entry of the Fetch map or of
// TrapPages (or sets a trap's bit in a page whose TrapPages lacks it) adds
// one to Version in the same call; the loop then makes its tables again
// before the next opcode fetch.
enum TZ80Trap : uint8_t { TrapFetch = 1, TrapRead = 2, TrapWrite = 4 };
struct TZ80PageMaps {
  uint8_t* Fetch[256];
  uint8_t* Read[256];
  uint8_t* Write[256];
  uint8_t* Flat = nullptr;
  const uint8_t* Traps = nullptr;
  uint8_t TrapPages[256] = {};
  uint32_t Version = 0;
};

// Execution history, optional (TZ80Callbacks::History). While a host hands
// one in, the core notes before every loop step the registers nearly every
// instruction may change, the four bytes at PC and the T-state clock; the
// registers steps seldom change only where they may change; and before
// every write of memory the byte it replaces. Each goes into a ring the host
// allocated; nothing goes through a hook for it, so the pages stay plain
// memory. (With marks, see TZ80History::Marks, the steps and records are
// worked out afterwards rather than noted as the run goes.) A host steps
// back by taking the newest steps, records and writes off the rings
// (between calls of the core, or inside a hook), restoring the state and
// memory from them.
struct TZ80HistoryStep {
  // One plain store a field: the loop keeps these registers in host
  // registers, and storing each where it belongs costs less than packing
  // them into wider words first. z80_restore_step puts them back.
  uint16_t Pc;
  uint16_t BC, DE, HL, SP;
  uint8_t A;
  uint8_t R;
  uint32_t ClockBefore;  // the history's T-state clock before the step
  uint32_t Code;         // the four bytes at PC, the first in bits 0-7
  uint16_t WriteStart;   // WriteCount's low 16 bits before the step
  uint8_t F;             // the flags as the F byte
  uint8_t Unused;

  uint16_t PC() const { return Pc; }
  // The history's T-state clock before the step.
  uint32_t Clock() const { return ClockBefore; }
  // WriteCount (its low 16 bits) before the step.
  uint16_t FirstWrite() const { return WriteStart; }
  // Byte k (0-3) at PC before the step.
  uint8_t Byte(int k) const { return uint8_t(Code >> (8 * k)); }
};
static_assert(sizeof(TZ80HistoryStep) == 24);
// The registers steps seldom change (IX, IY, the alternate set, I, the
// interrupt state), as they were before step Step. With no record for a
// step or a later one, they are as they are now. Records go in step order;
// the core notes one before each instruction that may change them (EX
// AF,AF', EXX, DI, EI, HALT and the DD, FD and ED pages), before it takes an
// interrupt, and as a run starts and ends. A host that changes them in a
// hook or between runs notes one first (z80_note_cold).
struct TZ80HistoryCold {
  uint64_t Step;
  uint64_t Alt;       // AltBC, AltDE, AltHL, IX
  uint64_t Rest;      // IY, IFF1, IFF2, AltA, I, Halted, IM | AfterEI << 2
  uint64_t AltFlags;  // the eight flag bytes of F'
};
struct TZ80HistoryWrite {
  uint16_t Address;
  uint8_t Old;  // the byte before the write
  uint8_t New;  // the byte written (with marks, worked out by z80_history_fill)
};
// A point of a run the history can start again from (see Marks below): the
// whole state before step Step, with the counts and the clock there.
struct TZ80HistoryMark {
  TZ80State State;
  uint32_t InputCount;  // the history's InputCount there, its low 32 bits
  uint64_t Step;
  uint64_t WriteCount;
  uint32_t Clock;
  // T-states of an interrupt taken just before the step, which count when
  // the step ends.
  uint8_t AcceptT;
  // The step before was the program's alone (no call into the host, no
  // interrupt): a replay runs it too and must arrive at this very state.
  uint8_t Plain;
};
struct TZ80History {
  // Each ring holds a power of two of entries (its mask = entries - 1):
  // step n is Steps[n & StepMask], and StepCount counts every step noted;
  // the same for the records and the writes. A step writes at most four
  // bytes (two of its own, two of an interrupt's push): a write ring of four
  // times the steps' entries keeps every write of the steps kept.
  TZ80HistoryStep* Steps = nullptr;
  uint64_t StepMask = 0;
  uint64_t StepCount = 0;
  TZ80HistoryCold* Colds = nullptr;
  uint64_t ColdMask = 0;
  uint64_t ColdCount = 0;
  TZ80HistoryWrite* Writes = nullptr;
  uint64_t WriteMask = 0;
  uint64_t WriteCount = 0;
  // The 64 KB the writes go to, read for the byte each write replaces and
  // for the step's bytes.
  uint8_t* Memory = nullptr;
  // Marks, optional. With a ring of them, a run on flat memory (Memory the
  // maps' Flat) with no InstructionDoneHook notes no steps as it goes: only the writes, and a
  // mark (the whole state before a step) wherever what comes next does not
  // follow from the program and memory alone: as the run starts and ends,
  // after a step whose call into the host changed the state or the history
  // (or fetched a byte other than memory's, or read a port with no ring of
  // Inputs), after an interrupt, and at least every eighth of the step ring. z80_history_fill
  // then works the steps out by running the program again from the marks.
  // StepCount is kept up to date at every call into the host; the steps
  // before FilledTo are in the ring. Steps before FillFloor could not be
  // worked out (their marks or writes were let go, or memory was changed
  // behind the history's back) and are not to be restored. A host that
  // notes records itself (z80_note_cold) fills first.
  TZ80HistoryMark* Marks = nullptr;
  uint64_t MarkMask = 0;
  uint64_t MarkCount = 0;
  // Bytes ports gave to IN, optional (with marks): an IN whose call changed
  // nothing else is then noted here rather than with a mark, and a replay
  // reads it back from here. At most one a step.
  uint8_t* Inputs = nullptr;
  uint64_t InputMask = 0;
  uint64_t InputCount = 0;
  uint64_t FilledTo = 0;
  uint64_t FillFloor = 0;
  // The clock of the steps: during a run it is ClockBias + the state's
  // Cycles (a hook may set Cycles back to rewind it); a run sets ClockBias
  // as it starts, so that the clock goes on from Clock, and leaves the clock
  // in Clock as it returns.
  uint32_t Clock = 0;
  uint32_t ClockBias = 0;
};

// Works out the steps noted only as marks, up to StepCount, into the step
// and record rings (see Marks). A host calls it before it reads the rings,
// and before it changes memory itself, during a run or between runs (a
// disc read into the DMA buffer, a patch in a pause, a program loaded): the
// steps are worked out from the memory as the program left it. The core
// itself calls it only when a run leaves the kind of loop that notes marks
// for another. memory is History.Memory; it is changed during the call and
// left as it was. Returns false when steps could not be worked out
// (FillFloor then says which are lost).
bool z80_history_fill(TZ80History& history);

// Puts the registers of a step back into a state (the loop's bookkeeping,
// interrupt lines and Running are left alone), the seldom changed ones from
// their record.
void z80_restore_step(TZ80State& state, const TZ80HistoryStep& step);
void z80_restore_cold(TZ80State& state, const TZ80HistoryCold& record);
// Notes the seldom changed registers as they are now as those before step
// (unless a record for that step or a later one is already there).
void z80_note_cold(TZ80History& history, const TZ80State& state, uint64_t step);

// Profile, optional (TZ80Callbacks::Profile). While a host hands one in, the
// core counts every instruction it runs by the address of its first byte,
// and with Calls set its T-states too, and tells Event of the steps a call
// graph is made of. Nothing goes through the page maps or the other hooks
// for it; a run without a profile pays nothing for it.
struct TZ80ProfileCount {
  uint64_t Executions;
  uint64_t TStates;
};
// With Calls, a step adds to one word of Packed (one add a step): the
// executions in its low ProfileCountBits bits, the T-states above them,
// and two flags of the host's in the top bits (Look sends every step there
// to Event; First, with Look, says the host has not yet seen a step
// there). The core moves the counts into Counts (z80_profile_fold) before
// they could overflow: at the latest when ProfileFoldSteps and a budget
// (2^20 + 1 steps) were added (the fold walks every word, so not more
// often than it must); an address's counts are Counts plus what its
// Packed word holds.
constexpr int ProfileCountBits = 23;
// The loop folds once this many steps were added since the last fold.
constexpr uint32_t ProfileFoldSteps = uint32_t(1) << 22;
static_assert(uint64_t(ProfileFoldSteps) + (uint64_t(1) << 20) + 1 < (uint64_t(1) << ProfileCountBits));
constexpr uint64_t ProfileLook = uint64_t(1) << 63;
constexpr uint64_t ProfileFirst = uint64_t(1) << 62;
constexpr uint64_t ProfileFlags = ProfileLook | ProfileFirst;
inline uint64_t ProfilePackedExecutions(uint64_t w) { return w & ((uint64_t(1) << ProfileCountBits) - 1); }
inline uint64_t ProfilePackedTStates(uint64_t w) { return (w & ~ProfileFlags) >> ProfileCountBits; }

enum class TZ80ProfileEventKind : uint8_t {
  // A step at an address flagged Look (the host says which: a routine's
  // entry, a first run). Clock and Steps are before the step.
  Look,
  // A CALL nn, a CALL cc,nn whose condition held, an RST p: Target is
  // where it went. Clock and Steps are after it.
  Call,
  // A step of those that may raise SP (RET, RET cc, POP, INC SP, LD SP,
  // the prefixed pages with RETI, RETN, POP IX, LD SP,IX) that left SP - 1
  // (taken modulo 64 KB, so that a stack that starts at 0000h compares
  // right) above the profile's Watermark. Clock and Steps are after it.
  Rise,
  // An interrupt or NMI acknowledged before the step at Target: Pc is the
  // address it came from, SP is after the push. Clock and Steps are before
  // the acknowledge; its T-states are in TZ80Profile::Interrupts or Nmis.
  Interrupt,
  Nmi,
};
struct TZ80ProfileEvent {
  TZ80ProfileEventKind Kind = TZ80ProfileEventKind::Look;
  uint16_t Pc = 0;      // the step's first address
  uint16_t Target = 0;  // where the step went on to
  uint16_t SP = 0;      // after the step
  uint16_t BC = 0;
  uint16_t HL = 0;      // Look, Interrupt, Nmi
  uint16_t TStates = 0; // Interrupt, Nmi: the acknowledge's
  uint64_t Clock = 0;   // the profile's T-states (Clock)
  uint64_t Steps = 0;   // the profile's instructions
};
struct TZ80Profile;
// What a profile's Call and Rise do unless the host sets its own: build
// the event and tell Event.
void z80_profile_call_event(TZ80Profile& profile, uint16_t pc, uint16_t target, uint16_t sp, uint16_t bc,
                            uint64_t clock, uint64_t steps);
void z80_profile_rise_event(TZ80Profile& profile, uint16_t pc, uint16_t target, uint16_t sp, uint64_t clock,
                            uint64_t steps);
struct TZ80Profile {
  // 65536 entries each, by address. The host allocates them and may read
  // and change them between runs and in any hook.
  TZ80ProfileCount* Counts = nullptr;
  uint64_t* Packed = nullptr;
  // Count T-states and tell Event (a profile); without it, executions only
  // (what code coverage needs, at a lower cost), straight into Counts.
  bool Calls = false;
  // Interrupt and NMI acknowledges: their T-states count here, not at an
  // address.
  TZ80ProfileCount Interrupts{};
  TZ80ProfileCount Nmis{};
  // The T-states and instructions counted so far (with Calls), brought up
  // to date at every call into the host and as a run leaves.
  uint64_t Clock = 0;
  uint64_t Steps = 0;
  // Rise's watermark (0x10000: none); a step at Quiet flagged Look but not
  // First goes to Event only when it is not (the routine running now
  // coming back to its own start). Event may change both.
  uint32_t Watermark = 0x10000;
  uint32_t Quiet = 0x10000;
  // Told of the events above. It must not change the processor's state or
  // memory: the core calls it without handing the registers over.
  void (*Event)(void* context, const TZ80ProfileEvent& event) = nullptr;
  void* Context = nullptr;
  // The events of almost every call and return, with Calls: the event's
  // values handed straight to these (a call graph hears of one every few
  // steps, and an event built for each costs as much as what it does with
  // it). Under the same rule as Event.
  void (*Call)(TZ80Profile& profile, uint16_t pc, uint16_t target, uint16_t sp, uint16_t bc, uint64_t clock,
               uint64_t steps) = z80_profile_call_event;
  void (*Rise)(TZ80Profile& profile, uint16_t pc, uint16_t target, uint16_t sp, uint64_t clock,
               uint64_t steps) = z80_profile_rise_event;
};

// Moves the counts of Packed into Counts, leaving the flags.
void z80_profile_fold(TZ80Profile& profile);


// Host functions through which the core reaches memory and ports. Context is
// handed back to every hook, so a hook can find its machine without a global.
// InstructionDoneHook and IntAckHook are optional (may be null).
// MessageHook shows one of the core's own reports (unknown opcodes, interrupt
// mode 0 trouble) and returns when the user has seen it; null prints nothing.
struct TZ80Callbacks {
  uint8_t (*FetchHook)(void* context, uint16_t address) = nullptr;
  void (*MemoryWriteHook)(void* context, uint8_t value, uint16_t address) = nullptr;
  void (*PortOutHook)(void* context, uint16_t port, uint8_t value) = nullptr;
  uint8_t (*PortInHook)(void* context, uint16_t port) = nullptr;
  void (*InstructionDoneHook)(void* context, uint16_t tstates) = nullptr;
  void (*IntAckHook)(void* context) = nullptr;
  void (*MessageHook)(void* context, const char* text) = nullptr;
  void* Context = nullptr;

  // Page maps, optional (see TZ80PageMaps); null sends every access to the
  // hooks.
  const TZ80PageMaps* Pages = nullptr;

  // T-state slices, optional: SliceHook is called at the end of the loop step
  // that uses up the current slice, and once more as run_Z80 returns, with the
  // T-states and loop steps since its last call. It returns the length of the
  // next slice in T-states (at least 1; larger values are cut to 2^30).
  // SliceLength is the first slice's. A host counts T-states, enforces a
  // limit or lets its window run here at a cost far below a call per step.
  uint32_t (*SliceHook)(void* context, uint32_t tstates, uint32_t steps) = nullptr;
  uint32_t SliceLength = 0;

  // Execution history, optional (see TZ80History). The core looks at this
  // field of the host's record (not a copy) around every opcode fetch that
  // reaches FetchHook, so a hook may turn history on or off during a run:
  // changed in that fetch (a pause), it takes effect with the instruction
  // fetched; changed elsewhere, at the next such fetch. A ring the core may
  // still be noting into must stay allocated until then.
  TZ80History* History = nullptr;

  // Profile, optional (see TZ80Profile). Looked at like History: set or
  // cleared during a run, it takes effect at the next opcode fetch that
  // reaches FetchHook (or with the instruction that fetch made).
  TZ80Profile* Profile = nullptr;
};

// Every page of the 64 KB at memory mapped for fetches, reads and writes,
// and Flat set to it: a machine with no hooked pages.
void z80_map_flat(TZ80PageMaps& maps, uint8_t* memory);
// The registers and the interrupt state of two states alike, as a program
// and its history see them (not the loop's bookkeeping, the request lines,
// nor AfterEI, which the loop's head clears).
bool z80_same_registers(const TZ80State& a, const TZ80State& b);

// Packs / unpacks the eight flag bytes into an F byte.
uint8_t z80_pack_flags(const uint8_t flags[8]);
void z80_unpack_flags(uint8_t flags[8], uint8_t f);

void reset_Z80(TZ80State& state);
void run_Z80(TZ80State& state, const TZ80Callbacks& callbacks, int32_t cycleArg);

// The prefixed pages take run_Z80's own copy of the callbacks, whose Pages
// is never null; accept_NMI and accept_INT take any record.
uint8_t exec_CB(TZ80State& state, const TZ80Callbacks& callbacks);
uint8_t exec_DD_FD(TZ80State& state, const TZ80Callbacks& callbacks, bool isDD);
uint8_t exec_DD_CB(TZ80State& state, const TZ80Callbacks& callbacks, bool isDD);
uint8_t exec_ED(TZ80State& state, const TZ80Callbacks& callbacks);
uint8_t accept_NMI(TZ80State& state, const TZ80Callbacks& callbacks);
uint8_t accept_INT(TZ80State& state, const TZ80Callbacks& callbacks);

extern const uint8_t CyclesMain[256];
extern const uint8_t CyclesCB[256];
extern const uint8_t CyclesDD[256];
extern const uint8_t CyclesDDCB[256];
extern const uint8_t CyclesED[256];
extern const uint8_t ParityTable[256];
