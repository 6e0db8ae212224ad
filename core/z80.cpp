// The Z80 itself: reset, the run loop with the unprefixed page written in
// place, and interrupt acceptance.
//
// Host hooks may change any field of the state while they run (a CP/M trap
// sets registers, the debugger edits them, a stop clears Running), so every
// register is read from the state record after each call into the host; the
// ones the loop keeps in locals (the main registers and flags, PC, R, the
// step's first PC, the T-state count) are stored before each call and taken
// back after it.
#include <charconv>
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/z80.h"
#include "core/z80_ops.h"
#include "core/z80daisy.h"

using namespace z80;

// The run loop's few lines of x86-64 assembly, for GCC only; clang and the
// sanitizer build (whose tests then run it) take the portable code instead.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(PZ80_SANITIZE_BUILD)
#define PZ80_X86_GCC 1
#else
#define PZ80_X86_GCC 0
#endif

// T-states of each unprefixed opcode, condition not taken. The prefixes count
// 0 here: their pages return the time of the whole instruction.
const uint8_t CyclesMain[256] = {
    //x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     4, 10,  7,  6,  4,  4,  7,  4,  4, 11,  7,  6,  4,  4,  7,  4,  // 0x
     8, 10,  7,  6,  4,  4,  7,  4, 12, 11,  7,  6,  4,  4,  7,  4,  // 1x
     7, 10, 16,  6,  4,  4,  7,  4,  7, 11, 16,  6,  4,  4,  7,  4,  // 2x
     7, 10, 13,  6, 11, 11, 10,  4,  7, 11, 13,  6,  4,  4,  7,  4,  // 3x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 4x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 5x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 6x
     7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4,  // 7x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 8x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 9x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // Ax
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // Bx
     5, 10, 10, 10, 10, 11,  7, 11,  5, 10, 10,  0, 10, 17,  7, 11,  // Cx
     5, 10, 10, 11, 10, 11,  7, 11,  5,  4, 10, 11, 10,  0,  7, 11,  // Dx
     5, 10, 10, 19, 10, 11,  7, 11,  5,  4, 10,  4, 10,  0,  7, 11,  // Ex
     5, 10, 10,  4, 10, 11,  7, 11,  5,  6, 10,  4, 10,  0,  7, 11,  // Fx
};

// Entry v is 1 when v has an even number of set bits: P/V as parity.
const uint8_t ParityTable[256] = {
    //x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // 0x
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // 1x
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // 2x
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // 3x
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // 4x
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // 5x
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // 6x
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // 7x
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // 8x
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // 9x
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // Ax
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // Bx
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // Cx
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // Dx
     0,  1,  1,  0,  1,  0,  0,  1,  1,  0,  0,  1,  0,  1,  1,  0,  // Ex
     1,  0,  0,  1,  0,  1,  1,  0,  0,  1,  1,  0,  1,  0,  0,  1,  // Fx
};

// --- reports ---------------------------------------------------------------------

namespace z80 {

Report& Report::add(const char* piece) {
  while (*piece && length < int(sizeof text) - 1) text[length++] = *piece++;
  return *this;
}

Report& Report::add(unsigned number) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, number);
  *result.ptr = '\0';
  return add(digits);
}

void Report::show(const TZ80Callbacks& callbacks) {
  text[length] = '\0';
  if (callbacks.MessageHook) callbacks.MessageHook(callbacks.Context, text);
}

}  // namespace z80

// --- flags register ------------------------------------------------------------------

uint8_t z80_pack_flags(const uint8_t flags[8]) { return packFlags(flags); }

void z80_unpack_flags(uint8_t flags[8], uint8_t f) { unpackFlags(flags, f); }

// --- reset -----------------------------------------------------------------------------

void reset_Z80(TZ80State& s) {
  s.SP = 0;
  s.PC = 0;
  s.BC = s.DE = s.HL = 0;
  s.AltBC = s.AltDE = s.AltHL = 0;
  s.IX = s.IY = 0xFFFF;
  s.IFF1 = s.IFF2 = 0;
  s.Halted = 0;
  s.IntRequest = 0;
  s.NmiRequest = 0;
  s.A = s.AltA = 0;
  s.I = 0;
  s.R = 0;
  z80_unpack_flags(s.Flags, 0x40);
  z80_unpack_flags(s.AltFlags, 0x00);
  s.Cycles = 0;
  s.IM = 0;
  s.IM2Vector = 0xFF;
  s.IM0Opcode = 0xFF;
  s.FetchingOpcode = 0;
  s.AfterEI = 0;
  s.Running = 1;
  if (s.DaisyChain) daisy_reset();
}

// --- interrupts ----------------------------------------------------------------------

namespace {

// HALT left PC on itself: an accepted or refused request moves past it.
inline void leaveHalt(TZ80State& s) {
  if (s.Halted) {
    s.PC = uint16_t(s.PC + 1);
    s.Halted = 0;
  }
}

uint8_t acceptNmi(TZ80State& s, const TZ80Callbacks& cb) {
  s.NmiRequest = 0;
  leaveHalt(s);
  push16(s, cb, s.PC);
  s.IFF1 = 0;  // IFF2 keeps the enable state for RETN
  s.PC = 0x0066;
  return 11;
}

uint8_t acceptInt(TZ80State& s, const TZ80Callbacks& cb) {
  // A request ends a halt even when it is then refused.
  leaveHalt(s);
  if (s.IFF1 == 0 || s.AfterEI != 0) return 0;  // the line stays set: tried again next step
  if (cb.IntAckHook) cb.IntAckHook(cb.Context);
  s.IntRequest = 0;
  push16(s, cb, s.PC);
  s.IFF2 = 0;
  s.IFF1 = 0;
  switch (s.IM) {
    case 0: {
      if (s.DaisyChain) Report{}.add(MsgDaisyInIM0).show(cb);
      uint8_t op = s.IM0Opcode;
      if (op >= 0xCF && (op & 0xC7) == 0xC7) {
        s.PC = uint16_t(op & 0x38);
      } else {
        Report{}.add(MsgUnknownIM0).add(op).show(cb);
      }
      return 13;
    }
    case 1:
      s.PC = 0x0038;
      return 13;
    case 2: {
      uint8_t v = s.DaisyChain ? daisy_vector() : s.IM2Vector;
      unsigned table = unsigned(s.I) * 256 + v;
      s.PC = rd16(cb, table);
      return 19;
    }
    default:
      return 0;
  }
}

}  // namespace

// Empty maps stand in for those a host left out, so that every access of
// the core can look its page up without testing the map first.
const TZ80PageMaps NoPages{};

namespace {
TZ80Callbacks withMaps(const TZ80Callbacks& callbacks) {
  TZ80Callbacks cb = callbacks;
  if (!cb.Pages) cb.Pages = &NoPages;
  return cb;
}
}  // namespace

uint8_t accept_NMI(TZ80State& s, const TZ80Callbacks& cb) { return acceptNmi(s, withMaps(cb)); }
uint8_t accept_INT(TZ80State& s, const TZ80Callbacks& cb) { return acceptInt(s, withMaps(cb)); }

// --- the run loop --------------------------------------------------------------------

namespace {

// Stand-ins for hooks a host left out, so a half-filled record cannot crash a run.
uint8_t noRead(void*, uint16_t) { return 0xFF; }
void noWrite(void*, uint8_t, uint16_t) {}
void noOut(void*, uint16_t, uint8_t) {}
uint8_t noIn(void*, uint16_t) { return 0xFF; }

// IntRequest and NmiRequest lie side by side and are tested as one word.
static_assert(offsetof(TZ80State, NmiRequest) == offsetof(TZ80State, IntRequest) + 1);
inline unsigned requestLines(const TZ80State& s) {
  uint16_t both;
  std::memcpy(&both, &s.IntRequest, 2);
  return both;
}

// A step of the history: the registers nearly every instruction may change,
// the clock, the bytes at PC and where the step's writes begin, each stored
// as it is.
[[gnu::always_inline]] inline void noteStep(const TZ80History& h, uint64_t& count, TZ80HistoryStep* ring, uint64_t mask, const uint8_t* memory,
                                            unsigned refreshTop, const THotRegisters& s, unsigned pc, unsigned refresh, uint32_t clock) {
  TZ80HistoryStep& e = ring[count++ & mask];
  e.Pc = uint16_t(pc);
  e.BC = s.BC;
  e.DE = s.DE;
  e.HL = s.HL;
  e.SP = s.SP;
  e.A = s.A;
  e.R = uint8_t(refreshTop | (refresh & 0x7F));
  e.ClockBefore = clock;
  e.F = uint8_t(s.F);
  uint32_t code;
  if (pc <= 0xFFFC) [[likely]] {
    std::memcpy(&code, memory + pc, 4);
  } else {
    code = 0;
    for (unsigned k = 0; k < 4; ++k) code |= uint32_t(memory[(pc + k) & 0xFFFF]) << (8 * k);
  }
  e.Code = code;
  e.WriteStart = uint16_t(h.WriteCount);
}

// The seldom changed registers as they are now, as those before step.
[[gnu::always_inline]] inline void noteCold(TZ80History& h, const TZ80State& s, uint64_t step) {
  if (h.ColdCount != 0 && h.Colds[(h.ColdCount - 1) & h.ColdMask].Step >= step) return;
  TZ80HistoryCold& c = h.Colds[h.ColdCount++ & h.ColdMask];
  c.Step = step;
  std::memcpy(&c.Alt, &s.AltBC, 8);
  uint32_t iy;
  std::memcpy(&iy, &s.IY, 4);
  uint16_t altI;
  std::memcpy(&altI, &s.AltA, 2);
  c.Rest = iy | uint64_t(altI) << 32 | uint64_t(s.Halted) << 48 | uint64_t(s.IM | s.AfterEI << 2) << 56;
  std::memcpy(&c.AltFlags, s.AltFlags, 8);
}

// A slice's length as the loop uses it: at least 1, at most 2^30 T-states.
constexpr uint32_t LongestSlice = uint32_t(1) << 30;
inline int32_t SliceLength(uint32_t length) {
  return int32_t(length == 0 ? 1 : length > LongestSlice ? LongestSlice : length);
}

// The T-state budget and the step count share one word, so that the end of
// a step costs one subtraction and one test: tick = budget * StepUnit - steps.
// A budget never exceeds LongestBudget, so a budget's steps (4 T-states at
// least each) stay below StepUnit; tick > 0 exactly while budget > 0.
constexpr int StepBits = 21;
constexpr int64_t StepUnit = int64_t(1) << StepBits;
constexpr int32_t LongestBudget = int32_t(1) << 22;
static_assert(LongestBudget / 4 + 1 < StepUnit);
inline int32_t BudgetLength(int32_t length) { return length > LongestBudget ? LongestBudget : length; }

// What the run loop starts from, and hands on when it leaves for the other
// kind of loop (history turned on or off during the run): the slice in
// progress, the chain's last answer, an interrupt's T-states not yet counted.
struct TLoopCarry {
  const TZ80Callbacks* Live = nullptr;  // the host's record, looked at for History
  int32_t SliceTotal = 0;
  int32_t SliceUsed = 0;
  uint32_t SliceSteps = 0;
  unsigned DaisyPending = 0;
  unsigned AcceptT = 0;
  // An opcode fetched but not yet run, which the next loop runs first.
  bool HasOp = false;
  bool NoteOp = false;
  uint8_t Op = 0;
  // A run of z80_history_fill's: it notes no records for the interrupts,
  // the start and the end of a run, which do not happen in it.
  bool Replay = false;
  // The opcode handed over starts in the last four bytes of memory: the
  // kind through the page maps runs it, and hands the run back.
  bool Careful = false;
};

// The kinds of history a loop keeps: none, every step as it starts, or
// only marks (see TZ80History::Marks).
enum THistoryKind : int { NoHistory = 0, EveryStep = 1, MarksOnly = 2 };

// The kinds of profile a loop keeps (see TZ80Profile): none, executions by
// address, or executions, T-states and the events of a call graph. A loop
// with history keeps the whole profile or none (fewer kinds of loop to
// build); its Event is not called without Calls.
enum TProfileKind : int { NoProfile = 0, CountsOnly = 1, FullProfile = 2 };
constexpr int ProfileKindFor(int historyKind, const TZ80Profile* p) {
  return !p ? NoProfile : p->Calls || historyKind != 0 ? FullProfile : CountsOnly;
}

// A step about to begin at an address flagged Look (with First, or not the
// routine running now: the loop has tested that): the host's Event hears
// of it before the step runs.
[[gnu::noinline]] void profileLook(TZ80Profile& p, unsigned pc, unsigned sp, unsigned bc, unsigned hl,
                                              uint64_t clock, uint64_t steps) {
  if (!p.Calls || !p.Event) return;
  TZ80ProfileEvent e;
  e.Kind = TZ80ProfileEventKind::Look;
  e.Pc = e.Target = uint16_t(pc);
  e.SP = uint16_t(sp);
  e.BC = uint16_t(bc);
  e.HL = uint16_t(hl);
  e.Clock = clock;
  e.Steps = steps;
  p.Event(p.Context, e);
}

// Which steps of the main page a call graph needs to hear of, by opcode
// (for the loop's own steps, a constant): CALL nn, CALL cc,nn whose
// condition held (F as the step left it: a call changes no flag), RST p;
// and the steps that may raise SP (RET, RET cc, POP, INC SP, LD SP, and
// the prefixed pages, which hold RETI, RETN, POP IX, LD SP,IX).
constexpr bool profileCallTaken(unsigned op, unsigned f) {
  if (op == 0xCD || (op & 0xC7) == 0xC7) return true;
  if ((op & 0xC7) != 0xC4) return false;
  constexpr int flagOfCondition[4] = {FlagZ, FlagC, FlagPV, FlagS};
  const unsigned y = (op >> 3) & 7;
  return ((f >> flagOfCondition[y >> 1]) & 1) == (y & 1);
}
// What a step adds to its address's packed word as it begins: its opcode's
// T-states and one execution (see TZ80Profile::Packed).
struct TProfileAdds {
  uint64_t Add[256];
  TProfileAdds() {
    for (unsigned op = 0; op < 256; ++op) Add[op] = uint64_t(CyclesMain[op]) << ProfileCountBits | 1;
  }
};
const TProfileAdds ProfileAdds;
constexpr bool profileMayRise(unsigned op) {
  return op == 0xC9 || (op & 0xC7) == 0xC0 || (op & 0xCF) == 0xC1 || op == 0x33 || op == 0x31 || op == 0xF9 ||
         op == 0xDD || op == 0xFD || op == 0xED;
}
// The same for a prefixed step whose second opcode the loop knows: RETN,
// RETI (and their copies), LD SP,(nn); POP IX, LD SP,IX (and IY's).
constexpr bool profileMayRiseED(unsigned op2) { return (op2 & 0xC7) == 0x45 || op2 == 0x7B; }
constexpr bool profileMayRiseXY(unsigned op2) { return op2 == 0xE1 || op2 == 0xF9; }

// Call and Rise as events, for a host that hears of everything through
// Event.
void tellProfileEvent(TZ80Profile& p, TZ80ProfileEventKind kind, uint16_t pc, uint16_t target, uint16_t sp,
                      uint16_t bc, uint64_t clock, uint64_t steps) {
  if (!p.Event) return;
  TZ80ProfileEvent e;
  e.Kind = kind;
  e.Pc = pc;
  e.Target = target;
  e.SP = sp;
  e.BC = bc;
  e.Clock = clock;
  e.Steps = steps;
  p.Event(p.Context, e);
}

}  // namespace

void z80_profile_call_event(TZ80Profile& p, uint16_t pc, uint16_t target, uint16_t sp, uint16_t bc, uint64_t clock,
                            uint64_t steps) {
  tellProfileEvent(p, TZ80ProfileEventKind::Call, pc, target, sp, bc, clock, steps);
}

void z80_profile_rise_event(TZ80Profile& p, uint16_t pc, uint16_t target, uint16_t sp, uint64_t clock,
                            uint64_t steps) {
  tellProfileEvent(p, TZ80ProfileEventKind::Rise, pc, target, sp, 0, clock, steps);
}

namespace {

// The state before step, into the ring of marks. Marks of steps not before
// it came before a step back: that future is gone, and they go with it.
void takeMark(TZ80History& h, const TZ80State& s, uint64_t step, uint32_t clock, unsigned acceptT, bool plain) {
  if (!h.Marks) return;
  const uint64_t kept = h.MarkCount > h.MarkMask ? h.MarkCount - h.MarkMask - 1 : 0;
  while (h.MarkCount > kept && h.Marks[(h.MarkCount - 1) & h.MarkMask].Step >= step) --h.MarkCount;
  TZ80HistoryMark& m = h.Marks[h.MarkCount++ & h.MarkMask];
  m.State = s;
  m.Step = step;
  m.WriteCount = h.WriteCount;
  m.Clock = clock;
  m.AcceptT = uint8_t(acceptT);
  m.Plain = plain;
  m.InputCount = uint32_t(h.InputCount);
}

// A byte a port gave, into the history's ring of them.
inline void noteInput(TZ80History& h, uint8_t value) {
  if (h.Inputs) h.Inputs[h.InputCount++ & h.InputMask] = value;
}

// What a call into the host may change that a replay could not know of:
// the state, and the history's counts (a step back, a fill before the host
// wrote memory, a record of registers it changed). A call that changes
// none of them (a fetch that only looked for a breakpoint, an OUT to
// nowhere) needs no mark, so that a breakpoint's page, whose every fetch
// reaches the hook, does not fill the ring of marks.
struct THostLook {
  TZ80State State;
  uint64_t StepCount, FilledTo, WriteCount, ColdCount;
  void Take(const TZ80State& s, const TZ80History& h) {
    std::memcpy(&State, &s, sizeof s);
    StepCount = h.StepCount;
    FilledTo = h.FilledTo;
    WriteCount = h.WriteCount;
    ColdCount = h.ColdCount;
  }
  bool Same(const TZ80State& s, const TZ80History& h) const {
    return std::memcmp(&State, &s, sizeof s) == 0 && StepCount == h.StepCount && FilledTo == h.FilledTo &&
           WriteCount == h.WriteCount && ColdCount == h.ColdCount;
  }
};

// Hooks the prefixed pages of a marks-only loop call through, so that the
// loop knows a call into the host was made in the step that a replay could
// not repeat.
struct THookSpy {
  TZ80Callbacks Real;
  TZ80State* State = nullptr;
  TZ80History* History = nullptr;
  const uint8_t* Memory = nullptr;
  bool Called = false;
};
uint8_t spyFetch(void* c, uint16_t a) {
  THookSpy& y = *static_cast<THookSpy*>(c);
  THostLook look;
  look.Take(*y.State, *y.History);
  const uint8_t v = y.Real.FetchHook(y.Real.Context, a);
  if (!look.Same(*y.State, *y.History) || v != y.Memory[a]) y.Called = true;
  return v;
}
void spyWrite(void* c, uint8_t v, uint16_t a) {
  THookSpy& y = *static_cast<THookSpy*>(c);
  y.Called = true;
  y.Real.MemoryWriteHook(y.Real.Context, v, a);
}
void spyOut(void* c, uint16_t p, uint8_t v) {
  THookSpy& y = *static_cast<THookSpy*>(c);
  THostLook look;
  look.Take(*y.State, *y.History);
  y.Real.PortOutHook(y.Real.Context, p, v);
  if (!look.Same(*y.State, *y.History)) y.Called = true;
}
// An IN that changed nothing else is noted with its byte, which a replay
// reads back.
uint8_t spyIn(void* c, uint16_t p) {
  THookSpy& y = *static_cast<THookSpy*>(c);
  THostLook look;
  look.Take(*y.State, *y.History);
  const uint8_t v = y.Real.PortInHook(y.Real.Context, p);
  if (!look.Same(*y.State, *y.History) || !y.History->Inputs) y.Called = true;
  noteInput(*y.History, v);
  return v;
}
void spyMessage(void* c, const char* text) {
  THookSpy& y = *static_cast<THookSpy*>(c);
  y.Called = true;
  y.Real.MessageHook(y.Real.Context, text);
}
void spyIntAck(void* c) {
  THookSpy& y = *static_cast<THookSpy*>(c);
  y.Called = true;
  y.Real.IntAckHook(y.Real.Context);
}

// The kinds of data access the maps trap anywhere (TrapRead, TrapWrite).
unsigned dataTrapped(const TZ80PageMaps& maps) {
  if (!maps.Traps) return 0;
  unsigned any = 0;
  for (unsigned p = 0; p < 256; ++p) any |= maps.TrapPages[p];
  return any & (TrapRead | TrapWrite);
}

// The memory a loop runs on: through the page maps (PagedMemory), or the
// flat block with a look at the traps of the kinds of data access named (0
// for none, TrapRead, TrapWrite or both). With history or a profile
// (counted), traps on data take the run through the page maps.
constexpr int PagedMemory = -1;
int memoryKindFor(bool flat, unsigned dataTraps, bool counted) {
  return !flat || (dataTraps != 0 && counted) ? PagedMemory : int(dataTraps);
}

// The run loop, in several kinds: without history and with it (Recording),
// so that a run without history pays nothing for it; through the page maps
// and on one flat block of memory (Flat, while the maps say so), which
// looks at the traps of the data accesses named in DataTraps only in kinds
// of its own (Trapping). Each has its profiling kinds beside it (Prof:
// NoProfile, counting executions only, or everything a profile counts), so
// that a run without a profile pays nothing for it either. Returns true
// when it left for another kind, false when the run is over.
template <int Kind, bool Flat, int DataTraps = 0, int Prof = NoProfile>
bool runLoop(TZ80State& st, const TZ80Callbacks& prepared, TLoopCarry& carry) {
  constexpr bool Trapping = DataTraps != 0;
  static_assert(!Trapping || (Flat && Kind == NoHistory && Prof == NoProfile));
  // A loop that counts (history, a profile) runs with traps on data through
  // the page maps.
  constexpr bool Counted = Kind != NoHistory || Prof != NoProfile;
  constexpr bool ReadTraps = (DataTraps & TrapRead) != 0, WriteTraps = (DataTraps & TrapWrite) != 0;
  constexpr int ThisMemory = Flat ? DataTraps : PagedMemory;
  constexpr bool Recording = Kind != NoHistory;
  // Marks only: the steps are not noted as they run (NOTE_STEP, NOTE_COLD
  // do nothing), only the writes and the marks.
  constexpr bool Light = Kind == MarksOnly;
  static_assert(!Light || Flat);
  // The main registers and the flags live in a record of the loop's own,
  // whose address never leaves the loop, so that the compiler keeps them in
  // host registers rather than in memory that every write of Z80 memory
  // might change; the rest of the state stays in the host's record. Every
  // call into the host stores them into the host's record first and takes
  // them back afterwards (SYNC, RELOAD): a hook sees the record exact, and
  // what it changes counts.
  THotRegisters s{st.BC, st.DE, st.HL, st.SP, st.A, packFlags(st.Flags)};
  // The flag tables, copied into the loop's frame: a table there is one
  // load from the stack pointer, where a static one needs its address first.
  PackedFlagTables lt;
  std::memcpy(&lt, &PackedTables, sizeof lt);
  // The loop's own copy, as a local: its address needs no register.
  TZ80Callbacks cb = prepared;
  cb.History = Recording ? carry.Live->History : nullptr;

  // The hot hooks and maps in locals that never escape, so they stay in
  // registers.
  uint8_t (*const fetch)(void*, uint16_t) = cb.FetchHook;
  void (*const write)(void*, uint8_t, uint16_t) = cb.MemoryWriteHook;
  void (*const done)(void*, uint16_t) = cb.InstructionDoneHook;
  uint32_t (*const slice)(void*, uint32_t, uint32_t) = cb.SliceHook;
  void* const ctx = cb.Context;
  const TZ80PageMaps* const maps = cb.Pages;
  // The block the flat kind reads and writes; null in the other kind. A
  // change of the maps' Flat takes the loop to its head, which leaves for
  // the other kind.
  uint8_t* const flat = Flat ? maps->Flat : nullptr;
  TZ80History* const hist = Recording ? cb.History : nullptr;

  // PC, R, the step's first PC, the T-state count and the history's step
  // count live in locals during the loop, with the registers above (the
  // step's first PC in a slot of the frame rather than a host register,
  // which the registers need more). Every call into the host stores them
  // into the state record first (SYNC) and takes them back afterwards
  // (RELOAD): a hook sees the record as it would be with no locals, and what
  // it changes counts. R is not counted by itself: it is worked out from the
  // step count; only its bits 0-6 are stored, bit 7 stays the one in the
  // record (the program's, set by LD R,A).
  //
  // The T-states are counted down in a budget, which runs out at the end of
  // a slice (or of LongestBudget), after every step when the
  // InstructionDoneHook is present, and whenever the loop head has something
  // to look at; Cycles is worked out from it: cycleBase plus the T-states
  // spent of the budget so far. The budget and the steps since it was set
  // share the word tick (see StepUnit).
  uint64_t pc = st.PC;  // 64 bits wide: it indexes memory with no widening first
  // The step's first PC, stored as each step starts into a slot of the
  // loop's frame (volatile: one store, and no host register held for it);
  // the flat kind works it out only where it calls into the host
  // (STEP_BEGAN).
  volatile uint16_t opcodePC = st.OpcodePC;
  // R counts with the steps: bits 0-6 of refreshBase + steps (REFRESH()).
  unsigned refreshBase = st.R;
  // Bit 7 of R as in the record, for the history's notes.
  unsigned refreshTop = st.R & 0x80;
  // The step ring, its mask and the memory, taken again after every call into the host.
  TZ80HistoryStep* stepRing = Kind == EveryStep ? carry.Live->History->Steps : nullptr;
  uint64_t stepMask = Kind == EveryStep ? carry.Live->History->StepMask : 0;
  const uint8_t* stepMemory = Recording ? carry.Live->History->Memory : nullptr;
  // Marks only: the write ring and its count in locals too (a write of Z80
  // memory would make the compiler read them again from the record).
  // The next entry is at wp, and a write's note is its fields and no test:
  // a budget's writes (at most one a T-state, and three more) fit into the
  // ring before its end (wEnd). Near the end a short budget notes them into
  // a stage of the loop's own instead, which goes into the ring, round its
  // end, as the budget ends or the host is called. writeLap is the count of
  // the entry at the ring's start this time round.
  constexpr unsigned StageSize = 64;
  TZ80HistoryWrite* writeRing = nullptr;
  TZ80HistoryWrite* wp = nullptr;
  TZ80HistoryWrite* wEnd = nullptr;
  uint64_t writeLap = 0;
  TZ80HistoryWrite stage[Light ? StageSize : 1] = {};
  bool staged = false;
  uint64_t stageCount = 0;  // the count of stage[0]
  auto takeWriteRing = [&](const TZ80History& h) {
    const uint64_t count = h.WriteCount, at = count & h.WriteMask;
    writeRing = h.Writes;
    wp = writeRing + at;
    wEnd = writeRing + h.WriteMask + 1;
    writeLap = count - at;
    staged = false;
  };
  // The stage's notes into the ring; the stage is noted into again.
  auto flushStage = [&]() {
    const uint64_t n = uint64_t(wp - stage), mask = uint64_t(wEnd - writeRing) - 1;
    for (uint64_t k = 0; k < n; ++k) writeRing[(stageCount + k) & mask] = stage[k];
    stageCount += n;
    wp = stage;
  };
  // From here on the notes go to the stage.
  auto startStage = [&]() {
    stageCount = writeLap + uint64_t(wp - writeRing);
    wp = stage;
    staged = true;
  };
  // Back to the ring, where the stage has left it.
  auto endStage = [&]() {
    flushStage();
    const uint64_t mask = uint64_t(wEnd - writeRing) - 1, at = stageCount & mask;
    wp = writeRing + at;
    writeLap = stageCount - at;
    staged = false;
  };
  if constexpr (Light) takeWriteRing(*carry.Live->History);
#define WRITE_COUNT() (staged ? stageCount + uint64_t(wp - stage) : writeLap + uint64_t(wp - writeRing))
#define FLUSH_STAGE()                                \
  do {                                               \
    if constexpr (Light)                             \
      if (__builtin_expect(staged, 0)) flushStage(); \
  } while (0)
  // The history's StepCount, in a local during the loop like the registers.
  uint64_t stepCount = Kind == EveryStep ? carry.Live->History->StepCount : 0;
  // Marks only: the number of the step in progress (or about to start) is
  // stepBase + STEPS(); a mark is due at the next loop head after a call
  // into the host; the prefixed pages call the host through the spy.
  uint64_t stepBase = 0;
  bool markDue = false;
  // The mark due is one a replay can check: the step before it was the
  // program's alone.
  bool markPlain = false;
  THookSpy spy;
  TZ80Callbacks pageCb = cb;
  if constexpr (Light) {
    spy.Real = cb;
    spy.State = &st;
    spy.History = hist;
    spy.Memory = flat;
    pageCb.Context = &spy;
    pageCb.FetchHook = spyFetch;
    pageCb.MemoryWriteHook = spyWrite;
    pageCb.PortOutHook = spyOut;
    pageCb.PortInHook = spyIn;
    if (cb.MessageHook) pageCb.MessageHook = spyMessage;
    if (cb.IntAckHook) pageCb.IntAckHook = spyIntAck;
  }
  int64_t tick = 0;
  int32_t budgetStart = 0;
  uint32_t cycleBase = uint32_t(st.Cycles);
  // Profiling: the count tables; the first address of the step in
  // progress (where SPEND counts what the step spends beyond its opcode's
  // T-states); the profile's clock and instructions before the current
  // budget (its own are SPENT() and STEPS()).
  // (The record's address in a slot of the frame, loaded where it is
  // used: only the rare paths read it, and held in a host register it
  // would push the loop's own registers out of theirs. The table of
  // packed words, which every step adds to, is left to the compiler.)
  TZ80Profile* volatile const prof = Prof != NoProfile ? carry.Live->Profile : nullptr;
  TZ80ProfileCount* const profCounts = Prof == CountsOnly ? prof->Counts : nullptr;
  uint64_t* const profPacked = Prof == FullProfile ? prof->Packed : nullptr;
  // What a step adds to its address's word, by opcode, in the loop's
  // frame as the flag tables are (one load from the stack pointer).
  uint64_t profAdds[Prof == FullProfile ? 256 : 1];
  if constexpr (Prof == FullProfile) std::memcpy(profAdds, ProfileAdds.Add, sizeof profAdds);
  // Steps added to Packed since it was last folded into Counts.
  uint32_t profUnfolded = 0;
  // (The first address in a slot of the frame, as opcodePC: one store a
  // step, and no host register held for it.)
  volatile uint16_t profPC = 0;
  // (Both in slots of the frame too, when profiling: only the host's
  // calls and a budget's end use them.)
  using ProfileWord = std::conditional_t<Prof == FullProfile, volatile uint64_t, uint64_t>;
  ProfileWord profClock = Prof == FullProfile ? prof->Clock : 0;
  ProfileWord profSteps = Prof == FullProfile ? prof->Steps : 0;
  unsigned profAcknowledged = 0;
  // The history's clock is clockAt - BUDGET(): clockBias + cycleBase +
  // budgetStart worked out again whenever one of them changes, so that a
  // step's note reads one word for it.
  uint32_t clockBias = 0, clockAt = 0;
#define CLOCK_AT()                                                        \
  do {                                                                    \
    if constexpr (Recording) clockAt = clockBias + cycleBase + uint32_t(budgetStart); \
  } while (0)
  unsigned daisyPending = carry.DaisyPending;  // last answer of the chain, kept while it is switched off
  // Whatever the loop head must look at besides the next opcode: the end of
  // the run, interrupt requests, the chain, the step after EI. Only the host
  // (and EI) can change them, so it is worked out again after every call;
  // when set, the budget is made to run out at the end of the step, which
  // takes the loop to its full head.
  unsigned attention = 0;
  // The maps as this loop last looked at them: their Flat, the Version its
  // tables were made at, whether any data access is trapped. A change takes
  // the loop to its head, which makes the tables again or leaves for
  // another kind (as it does at once when it is not the kind the maps ask
  // for, having run the opcode handed over).
  uint8_t* flatSeen = maps->Flat;
  uint32_t mapVersion = maps->Version;
  unsigned dataTraps = dataTrapped(*maps);
  bool wrongKind = memoryKindFor(flatSeen != nullptr, dataTraps, Counted) != ThisMemory;
  // The traps of single addresses, on flat memory (taken again with the tables).
  const uint8_t* traps = maps->Traps;
  // The host handed in another profile, or took it away, or changed what
  // it counts: another kind of loop goes on.
  auto profileChanged = [&carry, &prof]() {
    return carry.Live->Profile != prof || ProfileKindFor(Kind, prof) != Prof;
  };
  auto needsAttention = [&]() -> unsigned {
    return unsigned(st.Running == 0) | requestLines(st) | st.DaisyChain | daisyPending | st.AfterEI |
           unsigned(maps->Flat != flatSeen) | unsigned(maps->Version != mapVersion) | unsigned(wrongKind);
  };
#define STEPS() (uint32_t(uint64_t(-tick)) & uint32_t(StepUnit - 1))
#define BUDGET() int32_t((tick + int64_t(STEPS())) >> StepBits)
// T-states a step spends beyond its opcode's: a profile counts them at
// the step's address at once (no count kept through the step). Those of
// no step (an acknowledge's, the loop's own) are TICK_SPEND's.
#define TICK_SPEND(t)                                \
  do {                                               \
    tick -= int64_t(t) * StepUnit;                   \
  } while (0)
#define SPEND(t)                                     \
  do {                                               \
    const int64_t spendT = int64_t(t);               \
    tick -= spendT * StepUnit;                       \
    if constexpr (Prof == FullProfile) profPacked[profPC] += uint64_t(spendT) << ProfileCountBits; \
  } while (0)
#define SPENT() uint32_t(budgetStart - BUDGET())
#define REFRESH() (refreshBase + STEPS())
#define CALL_ATTENTION()                             \
  do {                                               \
    attention = 1;                                   \
    budgetStart -= BUDGET();                         \
    tick = -int64_t(STEPS());                        \
    CLOCK_AT();                                      \
  } while (0)
#define SYNC() SYNC_N(1)
#define SYNC_N(inStep)                               \
  do {                                               \
    st.PC = uint16_t(pc);                            \
    st.OpcodePC = opcodePC;                          \
    st.R = uint8_t((st.R & 0x80) | (REFRESH() & 0x7F)); \
    st.Cycles = int32_t(cycleBase + SPENT());        \
    st.BC = s.BC;                                    \
    st.DE = s.DE;                                    \
    st.HL = s.HL;                                    \
    st.SP = s.SP;                                    \
    st.A = s.A;                                      \
    unpackFlags(st.Flags, uint8_t(s.F));             \
    if constexpr (Prof == FullProfile) {             \
      prof->Clock = profClock + SPENT();             \
      prof->Steps = profSteps + STEPS();             \
    }                                                \
    if constexpr (Light) {                           \
      FLUSH_STAGE();                                 \
      hist->StepCount = stepBase + STEPS() + (inStep); \
      hist->WriteCount = WRITE_COUNT();              \
    } else if constexpr (Recording) {                \
      hist->StepCount = stepCount;                   \
      hist->FilledTo = stepCount;                    \
    }                                                \
  } while (0)
#define RELOAD() RELOAD_N(1)
#define RELOAD_N(inStep)                             \
  do {                                               \
    pc = st.PC;                                      \
    refreshBase = st.R - STEPS();                    \
    refreshTop = st.R & 0x80;                        \
    if constexpr (Light) {                           \
      stepBase = hist->StepCount - STEPS() - (inStep); \
      takeWriteRing(*hist);                          \
      /* The host may have noted writes: the rest of  \
         the budget must still fit before the end. */ \
      if (uint64_t(wEnd - wp) < uint64_t(BUDGET()) + 8) { \
        CALL_ATTENTION();                            \
        if (wEnd - wp < 8) startStage();             \
      }                                              \
    } else if constexpr (Recording) {                \
      stepRing = hist->Steps;                        \
      stepMask = hist->StepMask;                     \
      stepMemory = hist->Memory;                     \
      stepCount = hist->StepCount;                   \
    }                                                \
    cycleBase = uint32_t(st.Cycles) - SPENT();       \
    if constexpr (Prof == FullProfile) {             \
      profClock = prof->Clock - SPENT();             \
      profSteps = prof->Steps - STEPS();             \
    }                                                \
    CLOCK_AT();                                      \
    s = THotRegisters{st.BC, st.DE, st.HL, st.SP, st.A, packFlags(st.Flags)}; \
    if (needsAttention()) CALL_ATTENTION();          \
  } while (0)

// The byte registers as halves of their pairs. The value is worked out
// first: it may call into the host, which may change the pair.
// Every value stays in its width (a pair 0000h-FFFFh, a byte 00h-FFh), so
// that none needs masking when it is read.
#define HI(pair) ((pair) >> 8)
#define LO(pair) ((pair) & 0xFF)
#define SET_HI(pair, value)                                \
  do {                                                     \
    const uint64_t setV = (value);                         \
    pair = ((pair) & 0x00FF) | setV << 8;                  \
  } while (0)
#define SET_LO(pair, value)                                \
  do {                                                     \
    const uint64_t setV = (value);                         \
    pair = ((pair) & 0xFF00) | setV;                       \
  } while (0)
#define SET_B(value) SET_HI(s.BC, value)
#define SET_C(value) SET_LO(s.BC, value)
#define SET_D(value) SET_HI(s.DE, value)
#define SET_E(value) SET_LO(s.DE, value)
#define SET_H(value) SET_HI(s.HL, value)
#define SET_L(value) SET_LO(s.HL, value)
// Marks only: the address and the byte a write replaces, into the ring
// (the byte written is worked out by z80_history_fill from memory).
#define NOTE_OLD(address)                                  \
  do {                                                     \
    const unsigned nwA = unsigned(address) & 0xFFFF;       \
    wp->Address = uint16_t(nwA);                           \
    wp->Old = flat[nwA];                                   \
    ++wp;                                                  \
  } while (0)
// The flat kind reads and writes its block; the other reads and writes a
// mapped page in place and any other through its hook.
#define RD(address)                                        \
  ({                                                       \
    const uint64_t rdA = uint64_t(address) & 0xFFFF;       \
    uint8_t rdV;                                           \
    if constexpr (Flat && !ReadTraps) {                    \
      rdV = flat[rdA];                                     \
    } else if constexpr (Flat) {                           \
      if (__builtin_expect(!(traps[rdA] & TrapRead), 1)) { \
        rdV = flat[rdA];                                   \
      } else {                                             \
        SYNC();                                            \
        rdV = fetch(ctx, uint16_t(rdA));                   \
        RELOAD();                                          \
      }                                                    \
    } else {                                               \
      const uint8_t* const rdP = maps->Read[rdA >> 8];     \
      if (__builtin_expect(rdP != nullptr && !trapped(*maps, unsigned(rdA), TrapRead), 1)) { \
        rdV = rdP[rdA & 0xFF];                             \
      } else {                                             \
        SYNC();                                            \
        rdV = fetch(ctx, uint16_t(rdA));                   \
        RELOAD();                                          \
      }                                                    \
    }                                                      \
    rdV;                                                   \
  })
#define WR(value, address)                                 \
  do {                                                     \
    const uint8_t wrV = (value);                           \
    const uint64_t wrA = uint64_t(address) & 0xFFFF;       \
    if constexpr (Light)                                   \
      NOTE_OLD(wrA);                                       \
    else if constexpr (Recording)                          \
      noteWrite(*hist, wrA, wrV);                          \
    if constexpr (Flat && !WriteTraps) {                   \
      flat[wrA] = wrV;                                     \
    } else if constexpr (Flat) {                           \
      if (__builtin_expect(!(traps[wrA] & TrapWrite), 1)) { \
        flat[wrA] = wrV;                                   \
      } else {                                             \
        SYNC();                                            \
        write(ctx, wrV, uint16_t(wrA));                    \
        RELOAD();                                          \
      }                                                    \
    } else {                                               \
      uint8_t* const wrP = maps->Write[wrA >> 8];          \
      if (__builtin_expect(wrP != nullptr && !trapped(*maps, unsigned(wrA), TrapWrite), 1)) { \
        wrP[wrA & 0xFF] = wrV;                             \
      } else {                                             \
        SYNC();                                            \
        write(ctx, wrV, uint16_t(wrA));                    \
        RELOAD();                                          \
      }                                                    \
    }                                                      \
  } while (0)
// The instruction's own bytes. On flat memory PC is at the opcode while an
// instruction runs, until it moves PC past itself (ADV); through the page
// maps it is one past the opcode already (the fetch moved it), and each
// byte is read through RD, as a hook may need to see it. ARG(k) is the
// byte k after the opcode, read before ADV; BACK(k) the byte k before PC,
// read after it. On flat memory no instruction that runs in place starts
// above FFFBh (see the loop head), so that its bytes never wrap round.
#define ARG(k) (Flat ? unsigned(flat[pc + (k)]) : unsigned(RD(pc + (k) - 1)))
#define BACK(k) (Flat ? unsigned(flat[pc - (k)]) : unsigned(RD(pc - (k))))
#define ADV(n)                                             \
  do {                                                     \
    if constexpr (Flat)                                    \
      pc += (n);                                           \
    else                                                   \
      pc = uint16_t(pc + (n) - 1);                         \
  } while (0)
// JR, JR cc and DJNZ taken: the displacement is the byte before PC.
#define JUMP_BACK_E()                                      \
  do {                                                     \
    const unsigned jbE = BACK(1);                          \
    pc = uint16_t(pc + int8_t(jbE));                       \
  } while (0)
// The 16-bit operand, low byte first, and the same read high byte first.
#define ARG16()                                            \
  ({                                                       \
    uint64_t a16W;                                         \
    if constexpr (Flat) {                                  \
      uint16_t a16V;                                       \
      std::memcpy(&a16V, flat + pc + 1, 2);                \
      a16W = a16V;                                         \
    } else {                                               \
      a16W = RD16(pc);                                     \
    }                                                      \
    a16W;                                                  \
  })
#define ARG16_HIGH_FIRST()                                 \
  ({                                                       \
    uint64_t a16W;                                         \
    if constexpr (Flat) {                                  \
      a16W = ARG16();                                      \
    } else {                                               \
      const unsigned a16Hi = RD(pc + 1u);                  \
      const unsigned a16Lo = RD(pc);                       \
      a16W = a16Lo | (a16Hi << 8);                         \
    }                                                      \
    a16W;                                                  \
  })
// INC and DEC of a pair's halves.
#define INC_HI(pair)                                       \
  do {                                                     \
    s.F = (s.F & 0x01) | lt.inc[(pair) >> 8];              \
    pair = ((pair) + 0x100) & 0xFFFF;                      \
  } while (0)
#define DEC_HI(pair)                                       \
  do {                                                     \
    s.F = (s.F & 0x01) | lt.dec[(pair) >> 8];              \
    pair = ((pair) - 0x100) & 0xFFFF;                      \
  } while (0)
#define INC_LO(pair)                                       \
  do {                                                     \
    s.F = (s.F & 0x01) | lt.inc[(pair) & 0xFF];            \
    pair = ((pair) & 0xFF00) | (((pair) + 1) & 0xFF);      \
  } while (0)
#define DEC_LO(pair)                                       \
  do {                                                     \
    s.F = (s.F & 0x01) | lt.dec[(pair) & 0xFF];            \
    pair = ((pair) & 0xFF00) | (((pair) - 1) & 0xFF);      \
  } while (0)
// On the flat block, whose reads no hook sees, a word is one load (and,
// without history, one store) unless it wraps round from FFFFh to 0000h.
#define FLAT_RD16(address)                                 \
  ({                                                       \
    const uint64_t frA = uint64_t(address) & 0xFFFF;       \
    uint16_t frV;                                          \
    if (__builtin_expect(frA != 0xFFFF, 1))                \
      std::memcpy(&frV, flat + frA, 2);                    \
    else                                                   \
      frV = uint16_t(flat[0xFFFF] | flat[0] << 8);         \
    frV;                                                   \
  })
#define FLAT_WR16(word, address)                           \
  do {                                                     \
    const uint16_t fwW = (word);                           \
    const uint64_t fwA = uint64_t(address) & 0xFFFF;       \
    if (__builtin_expect(fwA != 0xFFFF, 1)) {              \
      std::memcpy(flat + fwA, &fwW, 2);                    \
    } else {                                               \
      flat[0xFFFF] = uint8_t(fwW);                         \
      flat[0] = uint8_t(fwW >> 8);                         \
    }                                                      \
  } while (0)
// The traps of a word's two bytes (the address below FFFFh).
#define TRAPS16(address)                                   \
  ({                                                       \
    uint16_t t16V;                                         \
    std::memcpy(&t16V, traps + (address), 2);              \
    static_cast<unsigned>(t16V);                           \
  })
// The word at an address, low byte read first. With traps on data the two
// bytes are one access when neither is trapped.
#define RD16(address)                                      \
  ({                                                       \
    const unsigned r16A = unsigned(address);               \
    uint64_t r16W;                                         \
    if constexpr (Flat && !ReadTraps) {                    \
      r16W = FLAT_RD16(r16A);                              \
    } else if constexpr (Flat) {                           \
      if (__builtin_expect(r16A != 0xFFFF && !(TRAPS16(r16A) & (TrapRead * 0x0101u)), 1)) { \
        uint16_t r16V;                                     \
        std::memcpy(&r16V, flat + r16A, 2);                \
        r16W = r16V;                                       \
      } else {                                             \
        const uint8_t r16Lo = RD(r16A);                    \
        const uint8_t r16Hi = RD(r16A + 1u);               \
        r16W = r16Lo | (r16Hi << 8);                       \
      }                                                    \
    } else {                                               \
      const uint8_t r16Lo = RD(r16A);                      \
      const uint8_t r16Hi = RD(r16A + 1u);                 \
      r16W = r16Lo | (r16Hi << 8);                         \
    }                                                      \
    r16W;                                                  \
  })
#define PUSH16(word)                                       \
  do {                                                     \
    const uint16_t pushW = uint16_t(word);                 \
    s.SP = (s.SP - 2) & 0xFFFF;                            \
    if constexpr (Flat && !Recording && !WriteTraps) {     \
      FLAT_WR16(pushW, s.SP);                              \
    } else if constexpr (Light) {                          \
      /* The two notes at once, the old word one load. */  \
      if (__builtin_expect(s.SP != 0xFFFF, 1)) {           \
        uint16_t pushOld;                                  \
        std::memcpy(&pushOld, flat + s.SP, 2);             \
        wp[0].Address = uint16_t(s.SP + 1);                \
        wp[0].Old = uint8_t(pushOld >> 8);                 \
        wp[1].Address = uint16_t(s.SP);                    \
        wp[1].Old = uint8_t(pushOld);                      \
        wp += 2;                                           \
        std::memcpy(flat + s.SP, &pushW, 2);               \
      } else {                                             \
        NOTE_OLD(s.SP + 1u);                               \
        NOTE_OLD(s.SP);                                    \
        FLAT_WR16(pushW, s.SP);                            \
      }                                                    \
    } else if constexpr (Flat && !Recording) {             \
      if (__builtin_expect(s.SP != 0xFFFF && !(TRAPS16(s.SP) & (TrapWrite * 0x0101u)), 1)) { \
        std::memcpy(flat + s.SP, &pushW, 2);               \
      } else {                                             \
        WR(uint8_t(pushW >> 8), s.SP + 1u);                \
        WR(uint8_t(pushW), s.SP);                          \
      }                                                    \
    } else {                                               \
      WR(uint8_t(pushW >> 8), s.SP + 1u);                  \
      WR(uint8_t(pushW), s.SP);                            \
    }                                                      \
  } while (0)
#define POP16()                                            \
  ({                                                       \
    const uint64_t popW = RD16(s.SP);                      \
    s.SP = (s.SP + 2) & 0xFFFF;                            \
    popW;                                                  \
  })

  // Slices. When the budget runs out a cold block calls the
  // InstructionDoneHook (whose budget is one step) and, at the end of a
  // slice, the SliceHook. With no SliceHook the slice only runs out now and
  // then and starts again with no call. The first slice is set by run_Z80.
  int32_t sliceTotal = carry.SliceTotal;
  int32_t sliceUsed = carry.SliceUsed;      // T-states of the slice before the current budget
  uint32_t sliceSteps = carry.SliceSteps;   // steps of the slice before the current budget
  // T-states of an interrupt accepted at the top of the step: they count
  // when the step ends, as the step's own do.
  unsigned acceptT = carry.AcceptT;
  // Marks only: a budget is at most as many T-states as the step ring has
  // entries, so that a mark comes at least every quarter of the ring's
  // steps (each takes 4 T-states or more), and z80_history_fill never runs
  // far to fill the ring.
  // Marks only: the budget's writes fit into the write ring before its
  // end, or into the stage.
  auto budgetFor = [&](int32_t length) -> int32_t {
    length = BudgetLength(length);
    if constexpr (Light) {
      const uint64_t entries = hist->StepMask + 1;
      if (uint64_t(length) > entries) length = int32_t(entries);
      const uint64_t room = uint64_t(wEnd - wp);
      if (room >= uint64_t(length) + 8) return length;
      if (room >= 16) return int32_t(room - 8);
      startStage();
      if (length > int32_t(StageSize - 8)) length = int32_t(StageSize - 8);
    }
    return length;
  };
  budgetStart = done ? 1 : budgetFor(sliceTotal > sliceUsed ? sliceTotal - sliceUsed : 1);
  tick = int64_t(budgetStart) * StepUnit;
  if (acceptT != 0) CALL_ATTENTION();

  // The history's clock goes on from where the last run left it.
  if constexpr (Recording) {
    clockBias = hist->Clock - uint32_t(st.Cycles);
    hist->ClockBias = clockBias;
  }
  CLOCK_AT();
#define NOTE_STEP(adjust)                                                                    \
  do {                                                                                       \
    if constexpr (Kind == EveryStep) noteStep(*hist, stepCount, stepRing, stepMask, stepMemory, refreshTop, s, pc, REFRESH() - (adjust), clockAt - uint32_t(BUDGET())); \
  } while (0)
  // Before something that may change the seldom changed registers: the
  // step in progress is the newest noted. An interrupt, or a host between
  // runs, counts as part of the step before.
#define NOTE_COLD()                                                                     \
  do {                                                                                  \
    if constexpr (Kind == EveryStep)                                                    \
      if (stepCount != 0) noteCold(*hist, st, stepCount - 1);                         \
  } while (0)
  // The same for an interrupt, the start and the end of a run, which a
  // replay has none of.
#define NOTE_COLD_OF_RUN()                                                              \
  do {                                                                                  \
    if (!carry.Replay) NOTE_COLD();                                                     \
  } while (0)
  // Leaving the loop: the clock as it is, for the next run to go on from.
#define LEAVE_HISTORY()                                                                 \
  do {                                                                                  \
    if constexpr (Recording) hist->Clock = clockBias + uint32_t(st.Cycles);               \
    NOTE_COLD_OF_RUN();                                                                 \
  } while (0)
  if constexpr (Kind == EveryStep)
    if (!carry.Replay) noteCold(*hist, st, stepCount);
  // Marks only: the state before the mark's step, exact in the record.
#define TAKE_MARK()                                                                     \
  do {                                                                                  \
    SYNC_N(0);                                                                          \
    takeMark(*hist, st, stepBase + STEPS(), clockAt - uint32_t(BUDGET()), acceptT, markPlain); \
    /* The registers taken again, as after any call: none is kept across one. */       \
    s = THotRegisters{st.BC, st.DE, st.HL, st.SP, st.A, packFlags(st.Flags)};           \
    markDue = false;                                                                    \
    markPlain = false;                                                                  \
  } while (0)
  // Marks only: a mark at the next loop head, which the step in progress
  // goes to when it ends.
#define MARK_DUE()                                                                      \
  do {                                                                                  \
    if constexpr (Light) {                                                              \
      markDue = true;                                                                   \
      markPlain = false;                                                                \
      CALL_ATTENTION();                                                                 \
    }                                                                                   \
  } while (0)
  if constexpr (Light) {
    // The steps before this run may still be marks only: they are worked
    // out with this run's, from the marks as they go on.
    stepBase = hist->StepCount;
    if (carry.HasOp && !carry.NoteOp) {
      // A NOP to land on PC, or an instruction the other loop noted: it
      // takes the number before, and the mark is after it.
      --stepBase;
      MARK_DUE();
    } else {
      TAKE_MARK();
    }
  }

  // Threaded dispatch: every instruction ends with its own copy of the step
  // tail and of the common path of the loop head (NEXT), so each has its own
  // indirect jump to the next, which the processor predicts far better than
  // the one jump of a switch. Anything out of the ordinary (a budget run
  // out, attention, a page with no map) goes to the full loop head.
  static const void* const Dispatch[256] = {
      &&L_00, &&L_01, &&L_02, &&L_03, &&L_04, &&L_05, &&L_06, &&L_07, &&L_08, &&L_09, &&L_0A, &&L_0B, &&L_0C, &&L_0D, &&L_0E, &&L_0F,
      &&L_10, &&L_11, &&L_12, &&L_13, &&L_14, &&L_15, &&L_16, &&L_17, &&L_18, &&L_19, &&L_1A, &&L_1B, &&L_1C, &&L_1D, &&L_1E, &&L_1F,
      &&L_20, &&L_21, &&L_22, &&L_23, &&L_24, &&L_25, &&L_26, &&L_27, &&L_28, &&L_29, &&L_2A, &&L_2B, &&L_2C, &&L_2D, &&L_2E, &&L_2F,
      &&L_30, &&L_31, &&L_32, &&L_33, &&L_34, &&L_35, &&L_36, &&L_37, &&L_38, &&L_39, &&L_3A, &&L_3B, &&L_3C, &&L_3D, &&L_3E, &&L_3F,
      &&L_40, &&L_41, &&L_42, &&L_43, &&L_44, &&L_45, &&L_46, &&L_47, &&L_48, &&L_49, &&L_4A, &&L_4B, &&L_4C, &&L_4D, &&L_4E, &&L_4F,
      &&L_50, &&L_51, &&L_52, &&L_53, &&L_54, &&L_55, &&L_56, &&L_57, &&L_58, &&L_59, &&L_5A, &&L_5B, &&L_5C, &&L_5D, &&L_5E, &&L_5F,
      &&L_60, &&L_61, &&L_62, &&L_63, &&L_64, &&L_65, &&L_66, &&L_67, &&L_68, &&L_69, &&L_6A, &&L_6B, &&L_6C, &&L_6D, &&L_6E, &&L_6F,
      &&L_70, &&L_71, &&L_72, &&L_73, &&L_74, &&L_75, &&L_76, &&L_77, &&L_78, &&L_79, &&L_7A, &&L_7B, &&L_7C, &&L_7D, &&L_7E, &&L_7F,
      &&L_80, &&L_81, &&L_82, &&L_83, &&L_84, &&L_85, &&L_86, &&L_87, &&L_88, &&L_89, &&L_8A, &&L_8B, &&L_8C, &&L_8D, &&L_8E, &&L_8F,
      &&L_90, &&L_91, &&L_92, &&L_93, &&L_94, &&L_95, &&L_96, &&L_97, &&L_98, &&L_99, &&L_9A, &&L_9B, &&L_9C, &&L_9D, &&L_9E, &&L_9F,
      &&L_A0, &&L_A1, &&L_A2, &&L_A3, &&L_A4, &&L_A5, &&L_A6, &&L_A7, &&L_A8, &&L_A9, &&L_AA, &&L_AB, &&L_AC, &&L_AD, &&L_AE, &&L_AF,
      &&L_B0, &&L_B1, &&L_B2, &&L_B3, &&L_B4, &&L_B5, &&L_B6, &&L_B7, &&L_B8, &&L_B9, &&L_BA, &&L_BB, &&L_BC, &&L_BD, &&L_BE, &&L_BF,
      &&L_C0, &&L_C1, &&L_C2, &&L_C3, &&L_C4, &&L_C5, &&L_C6, &&L_C7, &&L_C8, &&L_C9, &&L_CA, &&L_CB, &&L_CC, &&L_CD, &&L_CE, &&L_CF,
      &&L_D0, &&L_D1, &&L_D2, &&L_D3, &&L_D4, &&L_D5, &&L_D6, &&L_D7, &&L_D8, &&L_D9, &&L_DA, &&L_DB, &&L_DC, &&L_DD, &&L_DE, &&L_DF,
      &&L_E0, &&L_E1, &&L_E2, &&L_E3, &&L_E4, &&L_E5, &&L_E6, &&L_E7, &&L_E8, &&L_E9, &&L_EA, &&L_EB, &&L_EC, &&L_ED, &&L_EE, &&L_EF,
      &&L_F0, &&L_F1, &&L_F2, &&L_F3, &&L_F4, &&L_F5, &&L_F6, &&L_F7, &&L_F8, &&L_F9, &&L_FA, &&L_FB, &&L_FC, &&L_FD, &&L_FE, &&L_FF};
  uint8_t op = 0;
  // The DD and FD pages by their second byte, and the ED page by its own.
  static const void* const DispatchXY[256] = {
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_09, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_19, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none,
      &&XY_none, &&XY_21, &&XY_22, &&XY_23, &&XY_24, &&XY_25, &&XY_26, &&XY_none, &&XY_none, &&XY_29, &&XY_2A, &&XY_2B, &&XY_2C, &&XY_2D, &&XY_2E, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_34, &&XY_35, &&XY_36, &&XY_none, &&XY_none, &&XY_39, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_44, &&XY_45, &&XY_46, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_4C, &&XY_4D, &&XY_4E, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_54, &&XY_55, &&XY_56, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_5C, &&XY_5D, &&XY_5E, &&XY_none,
      &&XY_60, &&XY_61, &&XY_62, &&XY_63, &&XY_64, &&XY_65, &&XY_66, &&XY_67, &&XY_68, &&XY_69, &&XY_6A, &&XY_6B, &&XY_6C, &&XY_6D, &&XY_6E, &&XY_6F,
      &&XY_70, &&XY_71, &&XY_72, &&XY_73, &&XY_74, &&XY_75, &&XY_none, &&XY_77, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_7C, &&XY_7D, &&XY_7E, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_84, &&XY_85, &&XY_86, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_8C, &&XY_8D, &&XY_8E, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_94, &&XY_95, &&XY_96, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_9C, &&XY_9D, &&XY_9E, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_A4, &&XY_A5, &&XY_A6, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_AC, &&XY_AD, &&XY_AE, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_B4, &&XY_B5, &&XY_B6, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_BC, &&XY_BD, &&XY_BE, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_CB, &&XY_none, &&XY_none, &&XY_none, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none,
      &&XY_none, &&XY_E1, &&XY_none, &&XY_E3, &&XY_none, &&XY_E5, &&XY_none, &&XY_none, &&XY_none, &&XY_E9, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none,
      &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_F9, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none, &&XY_none};
  static const void* const DispatchED[256] = {
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_call, &&ED_call, &&ED_42, &&ED_43, &&ED_neg, &&ED_retn, &&ED_im0, &&ED_47, &&ED_call, &&ED_call, &&ED_4A, &&ED_4B, &&ED_neg, &&ED_reti, &&ED_im0, &&ED_4F,
      &&ED_call, &&ED_call, &&ED_52, &&ED_53, &&ED_neg, &&ED_retn, &&ED_im1, &&ED_57, &&ED_call, &&ED_call, &&ED_5A, &&ED_5B, &&ED_neg, &&ED_reti, &&ED_im2, &&ED_5F,
      &&ED_call, &&ED_call, &&ED_62, &&ED_63, &&ED_neg, &&ED_retn, &&ED_im0, &&ED_67, &&ED_call, &&ED_call, &&ED_6A, &&ED_6B, &&ED_neg, &&ED_reti, &&ED_im0, &&ED_6F,
      &&ED_call, &&ED_call, &&ED_72, &&ED_73, &&ED_neg, &&ED_retn, &&ED_im1, &&ED_none, &&ED_call, &&ED_call, &&ED_7A, &&ED_7B, &&ED_neg, &&ED_reti, &&ED_im2, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_A0, &&ED_A1, &&ED_call, &&ED_call, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_A8, &&ED_A9, &&ED_call, &&ED_call, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_B0, &&ED_B1, &&ED_call, &&ED_call, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_B8, &&ED_B9, &&ED_call, &&ED_call, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none,
      &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none, &&ED_none};
  // The index register of the DD or FD instruction in progress.
  uint16_t* xr = &st.IX;

  // On flat memory the loop reads opcodes from the block and dispatches
  // through a table per page: the page's own when its fetches are plain
  // memory, TrapDispatch, whose every entry goes to the full loop head,
  // when they must reach the hook. The table is made from the Fetch map as
  // the loop starts and again whenever the host says the map changed.
  static const void* const TrapDispatch[256] = {
#define TRAP16 &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap, \
               &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap, &&L_trap
      TRAP16, TRAP16, TRAP16, TRAP16, TRAP16, TRAP16, TRAP16, TRAP16,
      TRAP16, TRAP16, TRAP16, TRAP16, TRAP16, TRAP16, TRAP16, TRAP16};
  // A page with traps of single opcode fetches: every entry looks at the
  // trap of the address first.
  static const void* const CheckDispatch[256] = {
#define CHECK16 &&L_check, &&L_check, &&L_check, &&L_check, &&L_check, &&L_check, &&L_check, &&L_check, \
                &&L_check, &&L_check, &&L_check, &&L_check, &&L_check, &&L_check, &&L_check, &&L_check
      CHECK16, CHECK16, CHECK16, CHECK16, CHECK16, CHECK16, CHECK16, CHECK16,
      CHECK16, CHECK16, CHECK16, CHECK16, CHECK16, CHECK16, CHECK16, CHECK16};
#undef CHECK16
#undef TRAP16
  const void* const* pageDispatch[Flat ? 256 : 1];
  auto makePageDispatch = [&]() {
    if constexpr (Flat) {
      traps = maps->Traps;
      for (unsigned p = 0; p < 256; ++p)
        pageDispatch[p] = maps->Fetch[p] != flat + p * 256                ? TrapDispatch
                          : traps && (maps->TrapPages[p] & TrapFetch) ? CheckDispatch
                                                                          : Dispatch;
      // Page FFh always through the loop head, which sees the end of memory.
      pageDispatch[0xFF] = TrapDispatch;
    }
  };
  makePageDispatch();

// The flat kind keeps no step's first PC as the step runs: the few
// instructions that call into the host work it out from PC, n bytes on.
// (The kind through the page maps keeps it in every step, for its reads
// and writes that reach the hooks; the flat kinds with traps on data only
// in the steps that may read or write what is trapped: see NOTE_FIRST.)
#define STEP_BEGAN(n)                                                        \
  do {                                                                       \
    if constexpr (Flat) opcodePC = uint16_t(pc - (n));                       \
  } while (0)
// With traps on data, a step that may make a trapped kind of access
// (TrapRead, TrapWrite) keeps its first PC, n bytes before PC, before it
// makes it: the hook shows it (the others keep none). READER, WRITER, and
// ACCESS for a step that may do both.
#define NOTE_FIRST(n, kinds)                                                 \
  do {                                                                       \
    if constexpr ((DataTraps & (kinds)) != 0) opcodePC = uint16_t(pc - (n)); \
  } while (0)
#define READER(n) NOTE_FIRST(n, TrapRead)
#define WRITER(n) NOTE_FIRST(n, TrapWrite)
#define ACCESS(n) NOTE_FIRST(n, TrapRead | TrapWrite)
// A step's T-states and the step itself off tick, and out of the
// threaded path when the budget has run out. On x86-64 the subtraction's
// own flags make the test (GCC puts other work between the two otherwise).
#if PZ80_X86_GCC
#define STEP_END(amount)                                                     \
  asm goto("subq %1, %0\n\tjle %l[budgetOut]" : "+r"(tick) : "er"(int64_t(amount)) : "cc" : budgetOut)
#else
#define STEP_END(amount)                                                     \
  do {                                                                       \
    tick -= (amount);                                                        \
    if (__builtin_expect(tick <= 0, 0)) goto budgetOut;                      \
  } while (0)
#endif
// The page of PC on flat memory (PC is below 10000h there). On x86-64 with
// GCC one instruction takes its high byte (GCC shifts a copy otherwise).
#if PZ80_X86_GCC
#define PAGE_OF(address)                                                     \
  ({                                                                         \
    uint64_t pgP;                                                            \
    asm("movzbl %h1, %k0" : "=Q"(pgP) : "Q"(address));                      \
    pgP;                                                                     \
  })
#else
#define PAGE_OF(address) ((address) >> 8)
#endif
// Profiling, as a step begins at pc with opcode op: an execution and the
// opcode's T-states at its address; with a flag there, flagged (the
// host's look, at once or out of line).
#define PROFILE_BEGIN_AS(opcode, flagged)                      \
  do {                                                         \
    if constexpr (Prof == CountsOnly) {                        \
      ++profCounts[pc].Executions;                             \
    } else if constexpr (Prof == FullProfile) {                \
      profPC = uint16_t(pc);                                   \
      if (__builtin_expect(int64_t(profPacked[pc] += profAdds[opcode]) < 0, 0)) flagged; \
    }                                                          \
  } while (0)
// A flagged address about to run: the host hears of it first, unless it
// is the routine running now come back to its start (tested here, as a
// call's target always is).
#define PROFILE_LOOK(at)                                       \
  do {                                                         \
    if ((profPacked[at] & ProfileFirst) || (at) != prof->Quiet) \
      profileLook(*prof, unsigned(at), s.SP, s.BC, s.HL, profClock + SPENT(), profSteps + STEPS()); \
  } while (0)
#define PROFILE_BEGIN() PROFILE_BEGIN_AS(op, PROFILE_LOOK(pc))
// The flat kind's step ends send a flagged step out of line to L_look
// (which dispatches the opcode itself): the registers the host's call
// needs are moved on that path only.
#define PROFILE_BEGIN_FLAT(opcode) PROFILE_BEGIN_AS(opcode, goto L_look)
// Undone for a fetch that the flat kind's table sends to the hook after
// all (L_trap): the head begins the step again. (The opcode read again, as
// L_check does: kept in hand for this, it would hold a host register
// through every step.)
#define PROFILE_UNBEGIN()                                      \
  do {                                                         \
    if constexpr (Prof == CountsOnly)                          \
      --profCounts[pc].Executions;                             \
    else if constexpr (Prof == FullProfile)                    \
      profPacked[pc] -= profAdds[Flat ? flat[pc] : op];        \
  } while (0)
// Profiling, as a step ends: the host told of a call, or of SP above the
// watermark (straight to its Call and Rise, with Calls). It comes before
// the step's own T-states and the step leave tick (STEP_END), so that the
// opcode is a constant here and a budget's end needs no opcode kept
// through the step; the clock and the count the host hears of are those
// after them. (The registers go as values: the loop's record of them must
// not have its address taken.) mayRise: whether the step may raise SP, a
// constant (profileMayRise of its opcode, or of a prefixed step's second).
#define PROFILE_END(opcode, mayRise)                           \
  do {                                                         \
    if constexpr (Prof == FullProfile) {                       \
      if (__builtin_expect(profileCallTaken((opcode), s.F), 0)) { \
        if (prof->Calls)                                       \
          prof->Call(*prof, profPC, uint16_t(pc), uint16_t(s.SP), uint16_t(s.BC), \
                     profClock + SPENT() + CyclesMain[opcode], profSteps + STEPS() + 1); \
      } else if (__builtin_expect((mayRise) && uint16_t(s.SP - 1) > prof->Watermark, 0)) { \
        if (prof->Calls)                                       \
          prof->Rise(*prof, profPC, uint16_t(pc), uint16_t(s.SP), \
                     profClock + SPENT() + CyclesMain[opcode], profSteps + STEPS() + 1); \
      }                                                        \
    }                                                          \
  } while (0)
// The end of a step with the T-states of its opcode (plus what the
// instruction added itself), and the common path of the next step's head.
#define NEXT_T(opcode) NEXT_T_RISING(opcode, profileMayRise(opcode))
#define NEXT_T_RISING(opcode, mayRise)                         \
  do {                                                         \
    PROFILE_END(opcode, mayRise);                              \
    STEP_END(int64_t(CyclesMain[opcode]) * StepUnit + 1);      \
    if constexpr (Flat) {                                      \
      const void* const* const nextTable = pageDispatch[PAGE_OF(pc)]; \
      NOTE_STEP(1);                                            \
      /* (As wide as the tables' index: GCC widens a byte */    \
      /* again for each use.) */                               \
      const uint64_t nextOp = flat[pc];                        \
      PROFILE_BEGIN_FLAT(nextOp);                              \
      goto* nextTable[nextOp];                                 \
    } else {                                                   \
      const uint8_t* const nextPage = maps->Fetch[pc >> 8];    \
      if (__builtin_expect(nextPage == nullptr || trapped(*maps, unsigned(pc), TrapFetch), 0)) goto stepHead; \
      opcodePC = uint16_t(pc);                                 \
      NOTE_STEP(1);                                            \
      op = nextPage[pc & 0xFF];                                \
      PROFILE_BEGIN();                                         \
      pc = uint16_t(pc + 1);                                   \
      goto* Dispatch[op];                                      \
    }                                                          \
  } while (0)

  if (needsAttention()) CALL_ATTENTION();
  goto head;

  // A flagged address about to run in the flat kind (PROFILE_BEGIN_FLAT):
  // the host told, and the opcode dispatched as the step's end would have.
L_look: __attribute__((unused));
  if constexpr (Flat && Prof == FullProfile) {
    // (PC hidden from the compiler here: the addresses the step's end
    // worked out would be kept for this path in host registers.)
    uint64_t lookPC = pc;
    asm("" : "+r"(lookPC));
    PROFILE_LOOK(lookPC);
    goto* pageDispatch[PAGE_OF(lookPC)][flat[lookPC]];
  }
  // A page with traps of single fetches: the others run in place.
L_check:
  // (The opcode read again: the one in hand would have to be kept at every
  // step's jump for this.)
  if constexpr (Flat)
    if (!(traps[pc] & TrapFetch)) goto* Dispatch[flat[pc]];
  // A fetch from a page whose fetches reach the hook, found by the flat
  // kind's table after the opcode was read.
L_trap:
  PROFILE_UNBEGIN();
  // The history kind noted the step already; the head notes it again, in
  // the same entry of the ring.
  if constexpr (Kind == EveryStep) --stepCount;
  // From the end of a step whose count took the next fetch's R with it, to
  // a head that makes the fetch itself.
stepHead: __attribute__((unused));
  --refreshBase;
head:
  // An opcode the other kind of loop fetched runs first.
  if (__builtin_expect(carry.HasOp, 0)) {
    carry.HasOp = false;
    op = carry.Op;
    if (carry.NoteOp) NOTE_STEP(0);
    goto fetched;
  }
  // The loop head in full.
  {
    const unsigned stepPC = pc;
    if (__builtin_expect(attention, 0)) {
      if (!st.Running) goto leave;
      // The maps became flat or stopped being flat, or the host changed
      // the Fetch map or the traps: the tables again, or another kind.
      if (__builtin_expect(maps->Flat != flatSeen || maps->Version != mapVersion || wrongKind, 0)) {
        flatSeen = maps->Flat;
        if (maps->Version != mapVersion) {
          mapVersion = maps->Version;
          dataTraps = dataTrapped(*maps);
          makePageDispatch();
        }
        if (Flat && flatSeen != flat) goto switchLoop;
        if (memoryKindFor(flatSeen != nullptr, dataTraps, Counted) != ThisMemory) goto switchLoop;
        wrongKind = false;
      }
      opcodePC = uint16_t(stepPC);
      NOTE_COLD_OF_RUN();
      // Interrupt requests, the chain, and the one step after EI in which
      // no interrupt is taken.
      SYNC_N(0);
      st.FetchingOpcode = 1;
      unsigned t = 0;
      const unsigned wasHalted = st.Halted;
      const bool nmi = st.NmiRequest != 0;
      if (nmi) {
        t = acceptNmi(st, cb);
      } else {
        if (st.DaisyChain) daisyPending = daisy_int_pending() ? 1 : 0;
        if (daisyPending || st.IntRequest) t = acceptInt(st, cb);
      }
      st.AfterEI = 0;
      st.FetchingOpcode = 0;
      attention = 0;
      RELOAD_N(0);
      // A request refused still ends a HALT: the line does not stay as it
      // was in a replay.
      if (t != 0 || st.Halted != wasHalted) {
        markDue = true;
        markPlain = false;
      }
      if (t != 0) {
        acceptT = t;
        CALL_ATTENTION();
        if constexpr (Prof != NoProfile) {
          // The acknowledge counts by itself, not at an address.
          TZ80ProfileCount& ack = nmi ? prof->Nmis : prof->Interrupts;
          ++ack.Executions;
          if constexpr (Prof == FullProfile) {
            ack.TStates += t;
            if (prof->Calls && prof->Event) {
              TZ80ProfileEvent e;
              e.Kind = nmi ? TZ80ProfileEventKind::Nmi : TZ80ProfileEventKind::Interrupt;
              e.Pc = uint16_t(stepPC);
              e.Target = uint16_t(pc);
              e.SP = s.SP;
              e.BC = s.BC;
              e.HL = s.HL;
              e.TStates = uint16_t(t);
              e.Clock = profClock + SPENT();
              e.Steps = profSteps + STEPS();
              prof->Event(prof->Context, e);
            }
            // In the profile's clock from now on (the loop's counts them
            // when the step after ends: see budgetOut).
            profClock = profClock + t;
          }
        }
      }
      if constexpr (Light)
        if (markDue) TAKE_MARK();
    }
    opcodePC = uint16_t(stepPC);
    if (const uint8_t* const page = maps->Fetch[pc >> 8];
        __builtin_expect(page != nullptr && !trapped(*maps, unsigned(pc), TrapFetch), 1)) {
      NOTE_STEP(0);
      op = page[pc & 0xFF];
    } else {
      // History turned on or off by a hook: the other kind of loop goes on
      // from this fetch.
      if (__builtin_expect(carry.Live->History != hist || profileChanged(), 0)) goto switchLoop;
      NOTE_STEP(0);
      const unsigned fetchPC = pc;
      SYNC();
      st.FetchingOpcode = 1;
      THostLook look;
      if constexpr (Light) look.Take(st, *hist);
      op = fetch(ctx, uint16_t(pc));
      bool quiet = false;
      if constexpr (Light) quiet = look.Same(st, *hist) && op == flat[fetchPC];
      st.FetchingOpcode = 0;
      RELOAD();
      if (!quiet) MARK_DUE();
      // Turned on or off in this very fetch (a pause): the other loop runs
      // the instruction fetched, and notes it unless the hook moved PC
      // (a stop or a step back hands the core a NOP to land on PC).
      // The same when the maps changed in it so that the instruction may not
      // run in this kind (Flat, or traps on data for a kind that has no
      // look at them); the step was noted.
      const bool historyChanged = carry.Live->History != hist;
      const bool mapsChanged =
          (maps->Flat != flatSeen || maps->Version != mapVersion) &&
          ((Flat && maps->Flat != flat) ||
           memoryKindFor(maps->Flat != nullptr, dataTrapped(*maps), Counted) != ThisMemory);
      if (__builtin_expect(historyChanged || mapsChanged || profileChanged(), 0)) {
        carry.HasOp = true;
        carry.Op = op;
        carry.NoteOp = historyChanged && pc == fetchPC;
        goto switchLoop;
      }
    }
  }
fetched:
  // The flat kind's instructions read their bytes past PC with no wrap
  // round: one that starts in the last four bytes of memory runs in the
  // other kind, which hands the run back when it ends.
  if constexpr (Flat)
    if (__builtin_expect(pc >= 0xFFFC, 0)) {
      carry.HasOp = true;
      carry.NoteOp = false;
      carry.Op = op;
      carry.Careful = true;
      goto switchLoop;
    }
  PROFILE_BEGIN();
  ++refreshBase;
  if constexpr (!Flat) pc = uint16_t(pc + 1);
  goto* Dispatch[op];

budgetOut:
  --refreshBase;  // as at stepHead
  if constexpr (Light)
    if (staged) endStage();
  // The budget has run out: the InstructionDoneHook's step, a slice's end,
  // or something for the loop head. Between two steps the host sees
  // OpcodePC at the next one, as at its opcode fetch.
  opcodePC = uint16_t(pc);
  // An acknowledge's T-states, in the profile's clock since it was taken.
  profAcknowledged = acceptT;
  TICK_SPEND(acceptT);
  acceptT = 0;
  if (done) {
    // Told the step's T-states before they count in Cycles.
    const uint32_t t = SPENT();
    TICK_SPEND(-int64_t(t));
    SYNC_N(0);
    done(ctx, uint16_t(t));
    RELOAD_N(0);
    TICK_SPEND(t);
  }
  {
    const uint32_t spent = SPENT(), n = STEPS();
    cycleBase += spent;
    sliceUsed += int32_t(spent);
    sliceSteps += n;
    if constexpr (Prof == FullProfile) {
      profClock = profClock + spent - profAcknowledged;
      profSteps = profSteps + n;
      // A budget is 2^20 + 1 steps at most: folded from ProfileFoldSteps
      // on (and as the loop leaves), no address's count overflows.
      profUnfolded += n;
      if (profUnfolded >= ProfileFoldSteps) {
        z80_profile_fold(*prof);
        profUnfolded = 0;
      }
    }
    refreshBase += n;
    if constexpr (Light) stepBase += n;
  }
  tick = 0;
  budgetStart = 0;
  CLOCK_AT();
  if (sliceUsed >= sliceTotal) {
    if (slice) {
      SYNC_N(0);
      THostLook look;
      if constexpr (Light) look.Take(st, *hist);
      const uint32_t next = slice(ctx, uint32_t(sliceUsed), sliceSteps);
      if constexpr (Light)
        if (!look.Same(st, *hist)) {
          markDue = true;
          markPlain = false;
        }
      RELOAD_N(0);
      sliceTotal = SliceLength(next);
    }
    sliceUsed = 0;
    sliceSteps = 0;
  }
  budgetStart = done ? 1 : budgetFor(sliceTotal - sliceUsed);
  tick = int64_t(budgetStart) * StepUnit;
  CLOCK_AT();
  // Marks only: one after a slice's call that changed something, and one
  // at least every eighth of the step ring, so that a fill never runs far
  // (and checks its way there). A budget ends at every step while the head
  // has something to look at, such as a request with interrupts off: that
  // alone needs no mark.
  if constexpr (Light) {
    if (!markDue && hist->Marks && hist->MarkCount != 0) {
      const uint64_t last = hist->Marks[(hist->MarkCount - 1) & hist->MarkMask].Step;
      if (stepBase - last >= (hist->StepMask >> 3) + 1) {
        markDue = true;
        markPlain = true;
      }
    }
    if (markDue) attention = 1;
  }
  goto head;

  // The unprefixed page. Each instruction moves PC past itself (ADV) before
  // it reads or writes data, so that a hook sees PC there as the other kind
  // of loop shows it, and reads its operand bytes with ARG before that or
  // with BACK after it.
      L_00: ADV(1); NEXT_T(0x00);  // NOP

      // LD rr,nn: low byte first
      L_01: { const uint64_t nn = ARG16(); ADV(3); s.BC = nn; NEXT_T(0x01); }
      L_11: { const uint64_t nn = ARG16(); ADV(3); s.DE = nn; NEXT_T(0x11); }
      L_21: { const uint64_t nn = ARG16(); ADV(3); s.HL = nn; NEXT_T(0x21); }
      L_31: { const uint64_t nn = ARG16(); ADV(3); s.SP = nn; NEXT_T(0x31); }

      L_02: WRITER(0); ADV(1); WR(s.A, s.BC); NEXT_T(0x02);
      L_12: WRITER(0); ADV(1); WR(s.A, s.DE); NEXT_T(0x12);
      L_0A: READER(0); ADV(1); s.A = RD(s.BC); NEXT_T(0x0A);
      L_1A: READER(0); ADV(1); s.A = RD(s.DE); NEXT_T(0x1A);

      L_03: ADV(1); s.BC = (s.BC + 1) & 0xFFFF; NEXT_T(0x03);
      L_13: ADV(1); s.DE = (s.DE + 1) & 0xFFFF; NEXT_T(0x13);
      L_23: ADV(1); s.HL = (s.HL + 1) & 0xFFFF; NEXT_T(0x23);
      L_33: ADV(1); s.SP = (s.SP + 1) & 0xFFFF; NEXT_T(0x33);
      L_0B: ADV(1); s.BC = (s.BC - 1) & 0xFFFF; NEXT_T(0x0B);
      L_1B: ADV(1); s.DE = (s.DE - 1) & 0xFFFF; NEXT_T(0x1B);
      L_2B: ADV(1); s.HL = (s.HL - 1) & 0xFFFF; NEXT_T(0x2B);
      L_3B: ADV(1); s.SP = (s.SP - 1) & 0xFFFF; NEXT_T(0x3B);

      L_04: ADV(1); INC_HI(s.BC); NEXT_T(0x04);
      L_0C: ADV(1); INC_LO(s.BC); NEXT_T(0x0C);
      L_14: ADV(1); INC_HI(s.DE); NEXT_T(0x14);
      L_1C: ADV(1); INC_LO(s.DE); NEXT_T(0x1C);
      L_24: ADV(1); INC_HI(s.HL); NEXT_T(0x24);
      L_2C: ADV(1); INC_LO(s.HL); NEXT_T(0x2C);
      L_3C: ADV(1); s.A = inc8(s, lt, s.A); NEXT_T(0x3C);
      L_05: ADV(1); DEC_HI(s.BC); NEXT_T(0x05);
      L_0D: ADV(1); DEC_LO(s.BC); NEXT_T(0x0D);
      L_15: ADV(1); DEC_HI(s.DE); NEXT_T(0x15);
      L_1D: ADV(1); DEC_LO(s.DE); NEXT_T(0x1D);
      L_25: ADV(1); DEC_HI(s.HL); NEXT_T(0x25);
      L_2D: ADV(1); DEC_LO(s.HL); NEXT_T(0x2D);
      L_3D: ADV(1); s.A = dec8(s, lt, s.A); NEXT_T(0x3D);
      L_34: { ACCESS(0); ADV(1); const unsigned v = inc8(s, lt, RD(s.HL)); WR(v, s.HL); NEXT_T(0x34); }
      L_35: { ACCESS(0); ADV(1); const unsigned v = dec8(s, lt, RD(s.HL)); WR(v, s.HL); NEXT_T(0x35); }

      L_06: { const unsigned n = ARG(1); ADV(2); SET_B(n); NEXT_T(0x06); }
      L_0E: { const unsigned n = ARG(1); ADV(2); SET_C(n); NEXT_T(0x0E); }
      L_16: { const unsigned n = ARG(1); ADV(2); SET_D(n); NEXT_T(0x16); }
      L_1E: { const unsigned n = ARG(1); ADV(2); SET_E(n); NEXT_T(0x1E); }
      L_26: { const unsigned n = ARG(1); ADV(2); SET_H(n); NEXT_T(0x26); }
      L_2E: { const unsigned n = ARG(1); ADV(2); SET_L(n); NEXT_T(0x2E); }
      L_3E: { const unsigned n = ARG(1); ADV(2); s.A = n; NEXT_T(0x3E); }
      L_36: { WRITER(0); const unsigned n = ARG(1); ADV(2); WR(n, s.HL); NEXT_T(0x36); }

      // The rotates of A: S, Z and P/V stay; Y, X and C come with the result.
      L_07: ADV(1); s.F = (s.F & 0xC4) | lt.rlca[s.A]; s.A = std::rotl(uint8_t(s.A), 1); NEXT_T(0x07);  // RLCA
      L_0F: ADV(1); s.F = (s.F & 0xC4) | lt.rrca[s.A]; s.A = std::rotr(uint8_t(s.A), 1); NEXT_T(0x0F);  // RRCA
      L_17: {  // RLA
        ADV(1);
        const unsigned r = ((s.A << 1) | (s.F & 1)) & 0xFF;
        s.F = (s.F & 0xC4) | lt.yx[r] | (s.A >> 7);
        s.A = r;
        NEXT_T(0x17);
      }
      L_1F: {  // RRA
        ADV(1);
        const unsigned r = (s.A >> 1) | ((s.F & 1) << 7);
        s.F = (s.F & 0xC4) | lt.yx[r] | (s.A & 1);
        s.A = r;
        NEXT_T(0x1F);
      }

      L_08: {  // EX AF,AF'
        ADV(1);
        NOTE_COLD();
        const unsigned a = s.A;
        s.A = st.AltA;
        st.AltA = uint8_t(a);
        const unsigned f = s.F;
        s.F = packFlags(st.AltFlags);
        unpackFlags(st.AltFlags, uint8_t(f));
        NEXT_T(0x08);
      }

      L_09: ADV(1); s.HL = add16(s, lt, s.HL, s.BC); NEXT_T(0x09);
      L_19: ADV(1); s.HL = add16(s, lt, s.HL, s.DE); NEXT_T(0x19);
      L_29: ADV(1); s.HL = add16(s, lt, s.HL, s.HL); NEXT_T(0x29);
      L_39: ADV(1); s.HL = add16(s, lt, s.HL, s.SP); NEXT_T(0x39);

      L_10:  // DJNZ e
        s.BC = (s.BC - 0x100) & 0xFFFF;
        ADV(2);
        if (s.BC > 0xFF) { JUMP_BACK_E(); SPEND(5); }
        NEXT_T(0x10);
      L_18: {  // JR e
        const unsigned e = ARG(1);
        ADV(2);
        pc = uint16_t(pc + int8_t(e));
        NEXT_T(0x18);
      }
      L_20: ADV(2); if (!(s.F & 0x40)) { JUMP_BACK_E(); SPEND(5); } NEXT_T(0x20);
      L_28: ADV(2); if (s.F & 0x40) { JUMP_BACK_E(); SPEND(5); } NEXT_T(0x28);
      L_30: ADV(2); if (!(s.F & 0x01)) { JUMP_BACK_E(); SPEND(5); } NEXT_T(0x30);
      L_38: ADV(2); if (s.F & 0x01) { JUMP_BACK_E(); SPEND(5); } NEXT_T(0x38);

      L_22: {  // LD (nn),HL: low byte of nn first
        WRITER(0);
        const uint64_t nn = ARG16();
        ADV(3);
        if constexpr (Flat && !Recording && !WriteTraps) {
          FLAT_WR16(s.HL, nn);
        } else if constexpr (Light) {
          NOTE_OLD(nn);
          NOTE_OLD(nn + 1u);
          FLAT_WR16(s.HL, nn);
        } else {
          WR(LO(s.HL), nn);
          WR(HI(s.HL), nn + 1);
        }
        NEXT_T(0x22);
      }
      L_2A: {  // LD HL,(nn)
        READER(0);
        const uint64_t nn = ARG16_HIGH_FIRST();
        ADV(3);
        if constexpr (Flat && !ReadTraps) {
          s.HL = FLAT_RD16(nn);
        } else {
          const unsigned lo = RD(nn);
          SET_L(lo);
          const unsigned hi = RD(nn + 1);
          SET_H(hi);
        }
        NEXT_T(0x2A);
      }
      L_32: {  // LD (nn),A
        WRITER(0);
        const uint64_t nn = ARG16_HIGH_FIRST();
        ADV(3);
        WR(s.A, nn);
        NEXT_T(0x32);
      }
      L_3A: {  // LD A,(nn)
        READER(0);
        const uint64_t nn = ARG16_HIGH_FIRST();
        ADV(3);
        s.A = RD(nn);
        NEXT_T(0x3A);
      }

      L_27: ADV(1); op_daa(s); NEXT_T(0x27);
      L_2F:  // CPL
        ADV(1);
        s.A = ~s.A & 0xFF;
        s.F = (s.F & 0xC5) | lt.yx[s.A] | 0x12;
        NEXT_T(0x2F);
      L_37:  // SCF
        ADV(1);
        s.F = (s.F & 0xC4) | lt.yx[s.A] | 0x01;
        NEXT_T(0x37);
      L_3F:  // CCF: H takes the old C
        ADV(1);
        s.F = (s.F & 0xC4) | lt.yx[s.A] | ((s.F & 1) << 4) | ((s.F & 1) ^ 1);
        NEXT_T(0x3F);

      // LD r,r'
      L_40: ADV(1); NEXT_T(0x40); L_41: ADV(1); SET_B(LO(s.BC)); NEXT_T(0x41); L_42: ADV(1); SET_B(HI(s.DE)); NEXT_T(0x42); L_43: ADV(1); SET_B(LO(s.DE)); NEXT_T(0x43);
      L_44: ADV(1); SET_B(HI(s.HL)); NEXT_T(0x44); L_45: ADV(1); SET_B(LO(s.HL)); NEXT_T(0x45); L_46: READER(0); ADV(1); SET_B(RD(s.HL)); NEXT_T(0x46); L_47: ADV(1); SET_B(s.A); NEXT_T(0x47);
      L_48: ADV(1); SET_C(HI(s.BC)); NEXT_T(0x48); L_49: ADV(1); NEXT_T(0x49); L_4A: ADV(1); SET_C(HI(s.DE)); NEXT_T(0x4A); L_4B: ADV(1); SET_C(LO(s.DE)); NEXT_T(0x4B);
      L_4C: ADV(1); SET_C(HI(s.HL)); NEXT_T(0x4C); L_4D: ADV(1); SET_C(LO(s.HL)); NEXT_T(0x4D); L_4E: READER(0); ADV(1); SET_C(RD(s.HL)); NEXT_T(0x4E); L_4F: ADV(1); SET_C(s.A); NEXT_T(0x4F);
      L_50: ADV(1); SET_D(HI(s.BC)); NEXT_T(0x50); L_51: ADV(1); SET_D(LO(s.BC)); NEXT_T(0x51); L_52: ADV(1); NEXT_T(0x52); L_53: ADV(1); SET_D(LO(s.DE)); NEXT_T(0x53);
      L_54: ADV(1); SET_D(HI(s.HL)); NEXT_T(0x54); L_55: ADV(1); SET_D(LO(s.HL)); NEXT_T(0x55); L_56: READER(0); ADV(1); SET_D(RD(s.HL)); NEXT_T(0x56); L_57: ADV(1); SET_D(s.A); NEXT_T(0x57);
      L_58: ADV(1); SET_E(HI(s.BC)); NEXT_T(0x58); L_59: ADV(1); SET_E(LO(s.BC)); NEXT_T(0x59); L_5A: ADV(1); SET_E(HI(s.DE)); NEXT_T(0x5A); L_5B: ADV(1); NEXT_T(0x5B);
      L_5C: ADV(1); SET_E(HI(s.HL)); NEXT_T(0x5C); L_5D: ADV(1); SET_E(LO(s.HL)); NEXT_T(0x5D); L_5E: READER(0); ADV(1); SET_E(RD(s.HL)); NEXT_T(0x5E); L_5F: ADV(1); SET_E(s.A); NEXT_T(0x5F);
      L_60: ADV(1); SET_H(HI(s.BC)); NEXT_T(0x60); L_61: ADV(1); SET_H(LO(s.BC)); NEXT_T(0x61); L_62: ADV(1); SET_H(HI(s.DE)); NEXT_T(0x62); L_63: ADV(1); SET_H(LO(s.DE)); NEXT_T(0x63);
      L_64: ADV(1); NEXT_T(0x64); L_65: ADV(1); SET_H(LO(s.HL)); NEXT_T(0x65); L_66: READER(0); ADV(1); SET_H(RD(s.HL)); NEXT_T(0x66); L_67: ADV(1); SET_H(s.A); NEXT_T(0x67);
      L_68: ADV(1); SET_L(HI(s.BC)); NEXT_T(0x68); L_69: ADV(1); SET_L(LO(s.BC)); NEXT_T(0x69); L_6A: ADV(1); SET_L(HI(s.DE)); NEXT_T(0x6A); L_6B: ADV(1); SET_L(LO(s.DE)); NEXT_T(0x6B);
      L_6C: ADV(1); SET_L(HI(s.HL)); NEXT_T(0x6C); L_6D: ADV(1); NEXT_T(0x6D); L_6E: READER(0); ADV(1); SET_L(RD(s.HL)); NEXT_T(0x6E); L_6F: ADV(1); SET_L(s.A); NEXT_T(0x6F);
      L_70: WRITER(0); ADV(1); WR(HI(s.BC), s.HL); NEXT_T(0x70); L_71: WRITER(0); ADV(1); WR(LO(s.BC), s.HL); NEXT_T(0x71); L_72: WRITER(0); ADV(1); WR(HI(s.DE), s.HL); NEXT_T(0x72); L_73: WRITER(0); ADV(1); WR(LO(s.DE), s.HL); NEXT_T(0x73);
      L_74: WRITER(0); ADV(1); WR(HI(s.HL), s.HL); NEXT_T(0x74); L_75: WRITER(0); ADV(1); WR(LO(s.HL), s.HL); NEXT_T(0x75); L_77: WRITER(0); ADV(1); WR(s.A, s.HL); NEXT_T(0x77);
      L_78: ADV(1); s.A = HI(s.BC); NEXT_T(0x78); L_79: ADV(1); s.A = LO(s.BC); NEXT_T(0x79); L_7A: ADV(1); s.A = HI(s.DE); NEXT_T(0x7A); L_7B: ADV(1); s.A = LO(s.DE); NEXT_T(0x7B);
      L_7C: ADV(1); s.A = HI(s.HL); NEXT_T(0x7C); L_7D: ADV(1); s.A = LO(s.HL); NEXT_T(0x7D); L_7E: READER(0); ADV(1); s.A = RD(s.HL); NEXT_T(0x7E); L_7F: ADV(1); NEXT_T(0x7F);

      L_76:  // HALT: stay on the opcode until an interrupt moves PC past it
        ADV(0);
        NOTE_COLD();
        st.Halted = 1;
        NEXT_T(0x76);

#define ALU_ROW(base, rule)                                                                 \
  L_##base##0: ADV(1); rule(HI(s.BC)); NEXT_T(0x##base##0);                                  \
  L_##base##1: ADV(1); rule(LO(s.BC)); NEXT_T(0x##base##1);                                  \
  L_##base##2: ADV(1); rule(HI(s.DE)); NEXT_T(0x##base##2);                                  \
  L_##base##3: ADV(1); rule(LO(s.DE)); NEXT_T(0x##base##3);                                  \
  L_##base##4: ADV(1); rule(HI(s.HL)); NEXT_T(0x##base##4);                                  \
  L_##base##5: ADV(1); rule(LO(s.HL)); NEXT_T(0x##base##5);                                  \
  L_##base##6: READER(0); ADV(1); rule(RD(s.HL)); NEXT_T(0x##base##6);                                  \
  L_##base##7: ADV(1); rule(s.A); NEXT_T(0x##base##7);
#define ALU_ROW2(base, rule)                                                                \
  L_##base##8: ADV(1); rule(HI(s.BC)); NEXT_T(0x##base##8);                                  \
  L_##base##9: ADV(1); rule(LO(s.BC)); NEXT_T(0x##base##9);                                  \
  L_##base##A: ADV(1); rule(HI(s.DE)); NEXT_T(0x##base##A);                                  \
  L_##base##B: ADV(1); rule(LO(s.DE)); NEXT_T(0x##base##B);                                  \
  L_##base##C: ADV(1); rule(HI(s.HL)); NEXT_T(0x##base##C);                                  \
  L_##base##D: ADV(1); rule(LO(s.HL)); NEXT_T(0x##base##D);                                  \
  L_##base##E: READER(0); ADV(1); rule(RD(s.HL)); NEXT_T(0x##base##E);                                  \
  L_##base##F: ADV(1); rule(s.A); NEXT_T(0x##base##F);
#define R_ADD(v) add8(s, lt, (v), 0)
#define R_ADC(v) add8(s, lt, (v), s.F & 1)
#define R_SUB(v) sub8(s, lt, (v), 0)
#define R_SBC(v) sub8(s, lt, (v), s.F & 1)
#define R_AND(v) and8(s, lt, (v))
#define R_XOR(v) xor8(s, lt, (v))
#define R_OR(v) or8(s, lt, (v))
#define R_CP(v) cp8(s, lt, (v))
      ALU_ROW(8, R_ADD)
      ALU_ROW2(8, R_ADC)
      ALU_ROW(9, R_SUB)
      ALU_ROW2(9, R_SBC)
      ALU_ROW(A, R_AND)
      ALU_ROW2(A, R_XOR)
      ALU_ROW(B, R_OR)
      ALU_ROW2(B, R_CP)
#undef ALU_ROW
#undef ALU_ROW2

      L_C6: { const unsigned n = ARG(1); ADV(2); R_ADD(n); NEXT_T(0xC6); }
      L_CE: { const unsigned n = ARG(1); ADV(2); R_ADC(n); NEXT_T(0xCE); }
      L_D6: { const unsigned n = ARG(1); ADV(2); R_SUB(n); NEXT_T(0xD6); }
      L_DE: { const unsigned n = ARG(1); ADV(2); R_SBC(n); NEXT_T(0xDE); }
      L_E6: { const unsigned n = ARG(1); ADV(2); R_AND(n); NEXT_T(0xE6); }
      L_EE: { const unsigned n = ARG(1); ADV(2); R_XOR(n); NEXT_T(0xEE); }
      L_F6: { const unsigned n = ARG(1); ADV(2); R_OR(n); NEXT_T(0xF6); }
      L_FE: { const unsigned n = ARG(1); ADV(2); R_CP(n); NEXT_T(0xFE); }
#undef R_ADD
#undef R_ADC
#undef R_SUB
#undef R_SBC
#undef R_AND
#undef R_XOR
#undef R_OR
#undef R_CP

      // Conditions by the bit of F: NZ Z NC C PO PE P M.
#define F_NZ (!(s.F & 0x40))
#define F_Z (s.F & 0x40)
#define F_NC (!(s.F & 0x01))
#define F_C (s.F & 0x01)
#define F_PO (!(s.F & 0x04))
#define F_PE (s.F & 0x04)
#define F_P (!(s.F & 0x80))
#define F_M (s.F & 0x80)
#define RET_CC(opcode, cond) \
  L_##opcode: ADV(1); if (cond) { READER(1); pc = POP16(); SPEND(6); } NEXT_T(0x##opcode);
      RET_CC(C0, F_NZ) RET_CC(C8, F_Z) RET_CC(D0, F_NC) RET_CC(D8, F_C)
      RET_CC(E0, F_PO) RET_CC(E8, F_PE) RET_CC(F0, F_P) RET_CC(F8, F_M)
#undef RET_CC
      L_C9: READER(0); ADV(1); pc = POP16(); NEXT_T(0xC9);

      L_C1: READER(0); ADV(1); s.BC = POP16(); NEXT_T(0xC1);
      L_D1: READER(0); ADV(1); s.DE = POP16(); NEXT_T(0xD1);
      L_E1: READER(0); ADV(1); s.HL = POP16(); NEXT_T(0xE1);
      L_F1: {
        READER(0);
        ADV(1);
        const unsigned w = POP16();
        s.A = w >> 8;
        s.F = w & 0xFF;
        NEXT_T(0xF1);
      }
      L_C5: WRITER(0); ADV(1); PUSH16(s.BC); NEXT_T(0xC5);
      L_D5: WRITER(0); ADV(1); PUSH16(s.DE); NEXT_T(0xD5);
      L_E5: WRITER(0); ADV(1); PUSH16(s.HL); NEXT_T(0xE5);
      L_F5: WRITER(0); ADV(1); PUSH16(s.A << 8 | s.F); NEXT_T(0xF5);

      // JP cc,nn: on flat memory the operand is read whatever the condition
      // (no hook sees it), and PC takes it or moves on without a branch.
#define JP_CC(opcode, cond)                                          \
  L_##opcode: {                                                      \
    if constexpr (Flat) {                                            \
      const uint64_t jpTo = ARG16();                                 \
      pc = (cond) ? jpTo : pc + 3;                                   \
    } else {                                                         \
      if (cond) pc = ARG16_HIGH_FIRST(); else ADV(3);                \
    }                                                                \
    NEXT_T(0x##opcode);                                              \
  }
      JP_CC(C2, F_NZ) JP_CC(CA, F_Z) JP_CC(D2, F_NC) JP_CC(DA, F_C)
      JP_CC(E2, F_PO) JP_CC(EA, F_PE) JP_CC(F2, F_P) JP_CC(FA, F_M)
#undef JP_CC
      L_C3: pc = ARG16_HIGH_FIRST(); NEXT_T(0xC3);

      // CALL cc,nn. Through the page maps the target is read after the
      // return address is pushed, as the other accesses of the step are
      // ordered; on flat memory no hook sees the order.
#define CALL_CC(opcode, cond)                                        \
  L_##opcode: {                                                      \
    if constexpr (Flat) {                                            \
      const uint64_t callTo = ARG16();                               \
      ADV(3);                                                        \
      if (cond) {                                                    \
        WRITER(3);                                                   \
        PUSH16(pc);                                                  \
        pc = callTo;                                                 \
        SPEND(7);                                                    \
      }                                                              \
    } else {                                                         \
      ADV(3);                                                        \
      if (cond) {                                                    \
        PUSH16(pc);                                                  \
        const unsigned hi = BACK(1);                                 \
        const unsigned lo = BACK(2);                                 \
        pc = lo | hi << 8;                                           \
        SPEND(7);                                                    \
      }                                                              \
    }                                                                \
    NEXT_T(0x##opcode);                                              \
  }
      CALL_CC(C4, F_NZ) CALL_CC(CC, F_Z) CALL_CC(D4, F_NC) CALL_CC(DC, F_C)
      CALL_CC(E4, F_PO) CALL_CC(EC, F_PE) CALL_CC(F4, F_P) CALL_CC(FC, F_M)
#undef CALL_CC
#undef F_NZ
#undef F_Z
#undef F_NC
#undef F_C
#undef F_PO
#undef F_PE
#undef F_P
#undef F_M
      L_CD: {  // CALL nn
        WRITER(0);
        const uint64_t nn = ARG16_HIGH_FIRST();
        ADV(3);
        PUSH16(pc);
        pc = nn;
        NEXT_T(0xCD);
      }

      // RST p
      L_C7: WRITER(0); ADV(1); PUSH16(pc); pc = 0x00; NEXT_T(0xC7);
      L_CF: WRITER(0); ADV(1); PUSH16(pc); pc = 0x08; NEXT_T(0xCF);
      L_D7: WRITER(0); ADV(1); PUSH16(pc); pc = 0x10; NEXT_T(0xD7);
      L_DF: WRITER(0); ADV(1); PUSH16(pc); pc = 0x18; NEXT_T(0xDF);
      L_E7: WRITER(0); ADV(1); PUSH16(pc); pc = 0x20; NEXT_T(0xE7);
      L_EF: WRITER(0); ADV(1); PUSH16(pc); pc = 0x28; NEXT_T(0xEF);
      L_F7: WRITER(0); ADV(1); PUSH16(pc); pc = 0x30; NEXT_T(0xF7);
      L_FF: WRITER(0); ADV(1); PUSH16(pc); pc = 0x38; NEXT_T(0xFF);

      L_D3: {  // OUT (n),A
        const unsigned n = ARG(1);
        ADV(2);
        STEP_BEGAN(2); SYNC();
        THostLook look;
        if constexpr (Light) look.Take(st, *hist);
        cb.PortOutHook(ctx, uint16_t(s.A << 8 | n), uint8_t(s.A));
        bool quiet = false;
        if constexpr (Light) quiet = look.Same(st, *hist);
        RELOAD();
        if (!quiet) MARK_DUE();
        NEXT_T(0xD3);
      }
      L_DB: {  // IN A,(n)
        const unsigned n = ARG(1);
        ADV(2);
        STEP_BEGAN(2); SYNC();
        THostLook look;
        if constexpr (Light) look.Take(st, *hist);
        const uint8_t in = cb.PortInHook(ctx, uint16_t(s.A << 8 | n));
        // Marks only: a port that changed nothing else is noted with its
        // byte, which a replay reads back.
        bool quiet = false;
        if constexpr (Light) {
          quiet = look.Same(st, *hist) && hist->Inputs;
          noteInput(*hist, in);
        }
        RELOAD();
        if (!quiet) MARK_DUE();
        s.A = in;
        NEXT_T(0xDB);
      }

      L_D9: {  // EXX
        ADV(1);
        NOTE_COLD();
        uint64_t t;
        t = s.BC; s.BC = st.AltBC; st.AltBC = uint16_t(t);
        t = s.DE; s.DE = st.AltDE; st.AltDE = uint16_t(t);
        t = s.HL; s.HL = st.AltHL; st.AltHL = uint16_t(t);
        NEXT_T(0xD9);
      }
      L_E3: {  // EX (SP),HL
        ACCESS(0);
        ADV(1);
        const uint64_t t = POP16();
        PUSH16(s.HL);
        s.HL = t;
        NEXT_T(0xE3);
      }
      L_E9: ADV(1); pc = s.HL; NEXT_T(0xE9);
      L_EB: { ADV(1); const uint64_t t = s.DE; s.DE = s.HL; s.HL = t; NEXT_T(0xEB); }
      L_F3: ADV(1); NOTE_COLD(); st.IFF1 = st.IFF2 = 0; NEXT_T(0xF3);
      L_FB: ADV(1); NOTE_COLD(); st.IFF1 = st.IFF2 = 1; st.AfterEI = 1; CALL_ATTENTION(); NEXT_T(0xFB);
      L_F9: ADV(1); s.SP = s.HL; NEXT_T(0xF9);

      // Marks only: the pages call the host through the spy.
#define PAGE_CALLED()                                                                   \
  do {                                                                                  \
    if constexpr (Light)                                                                \
      if (__builtin_expect(spy.Called, 0)) {                                            \
        spy.Called = false;                                                             \
        MARK_DUE();                                                                     \
      }                                                                                 \
  } while (0)
      // The prefixed pages. Through the page maps, and wherever the second
      // opcode byte's fetch must reach the hook, their functions run them on
      // the state record (PAGE_CALL); on flat memory they run here, on the
      // loop's registers. An instruction's own bytes are read with ARG, as
      // in the unprefixed page; the second fetch counts in R.
#define PAGE_CALL(call, opcode)                                                                   \
  do {                                                                                            \
    STEP_BEGAN(1);                                                                                \
    SYNC();                                                                                       \
    const unsigned pageT = call;                                                                  \
    RELOAD();                                                                                     \
    PAGE_CALLED();                                                                                \
    SPEND(pageT);                                                                                 \
    NEXT_T(opcode);                                                                               \
  } while (0)
// Whether the fetch of the byte after the prefix is plain memory here.
#define SECOND_FETCH_PLAIN() (Flat && pageDispatch[PAGE_OF(pc + 1)] == Dispatch)
// A register of the main set by its 3-bit code (0 B, 1 C, 2 D, 3 E, 4 H,
// 5 L, 7 A); 6, memory, is the caller's business.
#define R8_GET(code)                                                     \
  ({                                                                     \
    uint64_t r8V;                                                        \
    switch (code) {                                                      \
      case 0: r8V = HI(s.BC); break;                                     \
      case 1: r8V = LO(s.BC); break;                                     \
      case 2: r8V = HI(s.DE); break;                                     \
      case 3: r8V = LO(s.DE); break;                                     \
      case 4: r8V = HI(s.HL); break;                                     \
      case 5: r8V = LO(s.HL); break;                                     \
      default: r8V = s.A; break;                                         \
    }                                                                    \
    r8V;                                                                 \
  })
#define R8_SET(code, value)                                              \
  do {                                                                   \
    const uint64_t r8W = (value);                                        \
    switch (code) {                                                      \
      case 0: SET_B(r8W); break;                                         \
      case 1: SET_C(r8W); break;                                         \
      case 2: SET_D(r8W); break;                                         \
      case 3: SET_E(r8W); break;                                         \
      case 4: SET_H(r8W); break;                                         \
      case 5: SET_L(r8W); break;                                         \
      case 7: s.A = r8W; break;                                          \
      default: break;                                                    \
    }                                                                    \
  } while (0)

      L_CB: {
        ACCESS(0);
        if (!SECOND_FETCH_PLAIN()) {
          ADV(1);
          PAGE_CALL(exec_CB(st, Light ? pageCb : cb), 0xCB);
        }
        const unsigned cbOp = ARG(1);
        ADV(2);
        ++refreshBase;
        const unsigned x = cbOp >> 6, y = (cbOp >> 3) & 7, z = cbOp & 7;
        const uint64_t v = z == 6 ? uint64_t(RD(s.HL)) : R8_GET(z);
        switch (x) {
          case 0: {
            const uint64_t r = shift8(s, lt, y, v);
            if (z == 6) WR(r, s.HL); else R8_SET(z, r);
            break;
          }
          // Y and X from A for a register; for (HL) only BIT 2 takes them
          // from A, the others clear them.
          case 1: bit8(s, lt, y, v, z != 6 || cbOp == 0x56 ? s.A : 0); break;
          case 2: {
            const uint64_t r = v & ~(1u << y);
            if (z == 6) WR(r, s.HL); else R8_SET(z, r);
            break;
          }
          default: {
            const uint64_t r = v | (1u << y);
            if (z == 6) WR(r, s.HL); else R8_SET(z, r);
            break;
          }
        }
        SPEND(CyclesCB[cbOp]);
        NEXT_T(0xCB);
      }

      // DD and FD: one set of instructions on the index register xr points at.
      L_DD:
        ACCESS(0);
        NOTE_COLD();
        if (!SECOND_FETCH_PLAIN()) {
          ADV(1);
          PAGE_CALL(exec_DD_FD(st, Light ? pageCb : cb, true), 0xDD);
        }
        ADV(1);
        xr = &st.IX;
        goto indexPage;
      L_FD:
        ACCESS(0);
        NOTE_COLD();
        if (!SECOND_FETCH_PLAIN()) {
          ADV(1);
          PAGE_CALL(exec_DD_FD(st, Light ? pageCb : cb, false), 0xFD);
        }
        ADV(1);
        xr = &st.IY;
      indexPage:
        // PC is on the second byte here.
        ++refreshBase;
        if constexpr (Flat) goto* DispatchXY[flat[pc]];
        goto XY_none;

#define X_GET() uint64_t(*xr)
#define X_SET(value) (*xr = uint16_t(value))
#define XH() (uint64_t(*xr) >> 8)
#define XL() (uint64_t(*xr) & 0xFF)
#define SET_XH(value) X_SET((X_GET() & 0x00FF) | uint64_t(value) << 8)
#define SET_XL(value) X_SET((X_GET() & 0xFF00) | uint64_t(value))
// (X+d), d the byte after the second opcode byte; PC on the second byte.
#define X_PLUS_D() ((X_GET() + uint64_t(int64_t(int8_t(ARG(1))))) & 0xFFFF)
#define XY_END(op2) \
  do {              \
    SPEND(CyclesDD[op2]); \
    NEXT_T_RISING(0xDD, profileMayRiseXY(op2)); \
  } while (0)
      XY_none:
        // No index form: the prefix was a 4 T-state no-operation, and the
        // byte after it is the next step's opcode (its fetch not counted yet).
        --refreshBase;
        SPEND(4);
        NEXT_T_RISING(0xDD, false);
      XY_09: ADV(1); X_SET(add16(s, lt, X_GET(), s.BC)); XY_END(0x09);
      XY_19: ADV(1); X_SET(add16(s, lt, X_GET(), s.DE)); XY_END(0x19);
      XY_29: ADV(1); X_SET(add16(s, lt, X_GET(), X_GET())); XY_END(0x29);
      XY_39: ADV(1); X_SET(add16(s, lt, X_GET(), s.SP)); XY_END(0x39);
      XY_21: { const uint64_t nn = ARG16(); ADV(3); X_SET(nn); XY_END(0x21); }
      XY_22: {
        const uint64_t nn = ARG16();
        ADV(3);
        WR(XL(), nn);
        WR(XH(), nn + 1);
        XY_END(0x22);
      }
      XY_2A: {
        const uint64_t nn = ARG16();
        ADV(3);
        const unsigned lo = RD(nn);
        SET_XL(lo);
        const unsigned hi = RD(nn + 1);
        SET_XH(hi);
        XY_END(0x2A);
      }
      XY_23: ADV(1); X_SET(X_GET() + 1); XY_END(0x23);
      XY_2B: ADV(1); X_SET(X_GET() - 1); XY_END(0x2B);
      XY_24: ADV(1); SET_XH(inc8(s, lt, XH())); XY_END(0x24);
      XY_25: ADV(1); SET_XH(dec8(s, lt, XH())); XY_END(0x25);
      XY_2C: ADV(1); SET_XL(inc8(s, lt, XL())); XY_END(0x2C);
      XY_2D: ADV(1); SET_XL(dec8(s, lt, XL())); XY_END(0x2D);
      XY_26: { const unsigned n = ARG(1); ADV(2); SET_XH(n); XY_END(0x26); }
      XY_2E: { const unsigned n = ARG(1); ADV(2); SET_XL(n); XY_END(0x2E); }
      XY_34: { const uint64_t a = X_PLUS_D(); ADV(2); const uint64_t v = inc8(s, lt, RD(a)); WR(v, a); XY_END(0x34); }
      XY_35: { const uint64_t a = X_PLUS_D(); ADV(2); const uint64_t v = dec8(s, lt, RD(a)); WR(v, a); XY_END(0x35); }
      XY_36: { const uint64_t a = X_PLUS_D(); const unsigned n = ARG(2); ADV(3); WR(n, a); XY_END(0x36); }
#define XY_LD_R_XH(op2, set) XY_##op2: ADV(1); set(XH()); XY_END(0x##op2);
#define XY_LD_R_XL(op2, set) XY_##op2: ADV(1); set(XL()); XY_END(0x##op2);
#define SET_A(value) (s.A = (value))
      XY_LD_R_XH(44, SET_B) XY_LD_R_XH(4C, SET_C) XY_LD_R_XH(54, SET_D) XY_LD_R_XH(5C, SET_E) XY_LD_R_XH(7C, SET_A)
      XY_LD_R_XL(45, SET_B) XY_LD_R_XL(4D, SET_C) XY_LD_R_XL(55, SET_D) XY_LD_R_XL(5D, SET_E) XY_LD_R_XL(7D, SET_A)
      // LD r,(X+d) and LD (X+d),r: the real H and L.
#define XY_LD_R_MEM(op2, set) \
  XY_##op2: { const uint64_t a = X_PLUS_D(); ADV(2); set(RD(a)); XY_END(0x##op2); }
      XY_LD_R_MEM(46, SET_B) XY_LD_R_MEM(4E, SET_C) XY_LD_R_MEM(56, SET_D) XY_LD_R_MEM(5E, SET_E)
      XY_LD_R_MEM(66, SET_H) XY_LD_R_MEM(6E, SET_L) XY_LD_R_MEM(7E, SET_A)
#define XY_LD_MEM_R(op2, value) \
  XY_##op2: { const uint64_t a = X_PLUS_D(); ADV(2); WR(value, a); XY_END(0x##op2); }
      XY_LD_MEM_R(70, HI(s.BC)) XY_LD_MEM_R(71, LO(s.BC)) XY_LD_MEM_R(72, HI(s.DE)) XY_LD_MEM_R(73, LO(s.DE))
      XY_LD_MEM_R(74, HI(s.HL)) XY_LD_MEM_R(75, LO(s.HL)) XY_LD_MEM_R(77, s.A)
      XY_60: ADV(1); SET_XH(HI(s.BC)); XY_END(0x60);
      XY_61: ADV(1); SET_XH(LO(s.BC)); XY_END(0x61);
      XY_62: ADV(1); SET_XH(HI(s.DE)); XY_END(0x62);
      XY_63: ADV(1); SET_XH(LO(s.DE)); XY_END(0x63);
      XY_64: ADV(1); XY_END(0x64);
      XY_65: ADV(1); SET_XH(XL()); XY_END(0x65);
      XY_67: ADV(1); SET_XH(s.A); XY_END(0x67);
      XY_68: ADV(1); SET_XL(HI(s.BC)); XY_END(0x68);
      XY_69: ADV(1); SET_XL(LO(s.BC)); XY_END(0x69);
      XY_6A: ADV(1); SET_XL(HI(s.DE)); XY_END(0x6A);
      XY_6B: ADV(1); SET_XL(LO(s.DE)); XY_END(0x6B);
      XY_6C: ADV(1); SET_XL(XH()); XY_END(0x6C);
      XY_6D: ADV(1); XY_END(0x6D);
      XY_6F: ADV(1); SET_XL(s.A); XY_END(0x6F);
#define XY_ALU(base, rule)                                                                  \
  XY_##base##4: ADV(1); rule(XH()); XY_END(0x##base##4);                                    \
  XY_##base##5: ADV(1); rule(XL()); XY_END(0x##base##5);                                    \
  XY_##base##6: { const uint64_t a = X_PLUS_D(); ADV(2); rule(RD(a)); XY_END(0x##base##6); }
#define XY_ALU2(base, rule)                                                                 \
  XY_##base##C: ADV(1); rule(XH()); XY_END(0x##base##C);                                    \
  XY_##base##D: ADV(1); rule(XL()); XY_END(0x##base##D);                                    \
  XY_##base##E: { const uint64_t a = X_PLUS_D(); ADV(2); rule(RD(a)); XY_END(0x##base##E); }
#define R_ADD(v) add8(s, lt, (v), 0)
#define R_ADC(v) add8(s, lt, (v), s.F & 1)
#define R_SUB(v) sub8(s, lt, (v), 0)
#define R_SBC(v) sub8(s, lt, (v), s.F & 1)
#define R_AND(v) and8(s, lt, (v))
#define R_XOR(v) xor8(s, lt, (v))
#define R_OR(v) or8(s, lt, (v))
#define R_CP(v) cp8(s, lt, (v))
      XY_ALU(8, R_ADD) XY_ALU2(8, R_ADC) XY_ALU(9, R_SUB) XY_ALU2(9, R_SBC)
      XY_ALU(A, R_AND) XY_ALU2(A, R_XOR) XY_ALU(B, R_OR) XY_ALU2(B, R_CP)
#undef R_ADD
#undef R_ADC
#undef R_SUB
#undef R_SBC
#undef R_AND
#undef R_XOR
#undef R_OR
#undef R_CP
      XY_E1: ADV(1); X_SET(POP16()); XY_END(0xE1);
      XY_E5: ADV(1); PUSH16(X_GET()); XY_END(0xE5);
      XY_E3: {
        ADV(1);
        const uint64_t t = POP16();
        PUSH16(X_GET());
        X_SET(t);
        XY_END(0xE3);
      }
      XY_E9: pc = X_GET(); XY_END(0xE9);
      XY_F9: ADV(1); s.SP = X_GET(); XY_END(0xF9);
      XY_CB: {
        // DD CB d op: neither d nor op is an opcode fetch, and R does not
        // count them. A rotate, RES or SET on (X+d) also copies its result
        // into the register the low bits name.
        const uint64_t a = X_PLUS_D();
        const unsigned cbOp = ARG(2);
        ADV(3);
        const unsigned x = cbOp >> 6, y = (cbOp >> 3) & 7, z = cbOp & 7;
        const uint64_t v = RD(a);
        if (x == 1) {
          // Y and X from the high byte of the address.
          bit8(s, lt, y, v, a >> 8);
        } else {
          const uint64_t r = x == 0 ? shift8(s, lt, y, v) : x == 2 ? v & ~(1u << y) : v | (1u << y);
          WR(r, a);
          if (z != 6) R8_SET(z, r);
        }
        SPEND(CyclesDDCB[cbOp]);
        NEXT_T_RISING(0xDD, false);
      }
#undef XY_LD_R_XH
#undef XY_LD_R_XL
#undef XY_LD_R_MEM
#undef XY_LD_MEM_R
#undef XY_ALU
#undef XY_ALU2
#undef SET_A

      // ED. Its second byte is no opcode fetch. Port I/O goes through the
      // page's function, which calls the host.
      L_ED:
        ACCESS(0);
        ADV(1);
        NOTE_COLD();
        ++refreshBase;
        if constexpr (Flat) goto* DispatchED[flat[pc]];
      ED_call:
        --refreshBase;
        PAGE_CALL(exec_ED(st, Light ? pageCb : cb), 0xED);
#define ED_END(op2)          \
  do {                       \
    SPEND(CyclesED[op2]);    \
    NEXT_T_RISING(0xED, profileMayRiseED(op2)); \
  } while (0)
      ED_none: ADV(1); ED_END(0x00);
      ED_42: ADV(1); s.HL = sbc16(s, s.HL, s.BC); ED_END(0x42);
      ED_52: ADV(1); s.HL = sbc16(s, s.HL, s.DE); ED_END(0x52);
      ED_62: ADV(1); s.HL = sbc16(s, s.HL, s.HL); ED_END(0x62);
      ED_72: ADV(1); s.HL = sbc16(s, s.HL, s.SP); ED_END(0x72);
      ED_4A: ADV(1); s.HL = adc16(s, s.HL, s.BC); ED_END(0x4A);
      ED_5A: ADV(1); s.HL = adc16(s, s.HL, s.DE); ED_END(0x5A);
      ED_6A: ADV(1); s.HL = adc16(s, s.HL, s.HL); ED_END(0x6A);
      ED_7A: ADV(1); s.HL = adc16(s, s.HL, s.SP); ED_END(0x7A);
#define ED_STORE(op2, pair)                                             \
  ED_##op2: {                                                           \
    const uint64_t nn = ARG16();                                        \
    ADV(3);                                                             \
    WR(LO(pair), nn);                                                   \
    WR(HI(pair), nn + 1);                                               \
    ED_END(0x##op2);                                                    \
  }
#define ED_LOAD(op2, pair)                                              \
  ED_##op2: {                                                           \
    const uint64_t nn = ARG16();                                        \
    ADV(3);                                                             \
    const uint64_t lo = RD(nn);                                         \
    pair = (pair & 0xFF00) | lo;                                        \
    const uint64_t hi = RD(nn + 1);                                     \
    pair = (pair & 0x00FF) | hi << 8;                                   \
    ED_END(0x##op2);                                                    \
  }
      ED_STORE(43, s.BC) ED_STORE(53, s.DE) ED_STORE(63, s.HL) ED_STORE(73, s.SP)
      ED_LOAD(4B, s.BC) ED_LOAD(5B, s.DE) ED_LOAD(6B, s.HL) ED_LOAD(7B, s.SP)
#undef ED_STORE
#undef ED_LOAD
      ED_neg: { ADV(1); const uint64_t t = s.A; s.A = 0; sub8(s, lt, t, 0); ED_END(0x44); }
      ED_retn: ADV(1); pc = POP16(); st.IFF1 = st.IFF2; ED_END(0x45);
      ED_reti:
        // The chain is told through the page's function (no call here, where
        // the registers are live).
        if (st.DaisyChain) goto ED_call;
        ADV(1);
        st.IFF1 = st.IFF2;
        pc = POP16();
        ED_END(0x4D);
      ED_im0: ADV(1); st.IM = 0; ED_END(0x46);
      ED_im1: ADV(1); st.IM = 1; ED_END(0x56);
      ED_im2: ADV(1); st.IM = 2; ED_END(0x5E);
      ED_47: ADV(1); st.I = uint8_t(s.A); ED_END(0x47);
      ED_4F:  // LD R,A: the count of R goes on from A
        ADV(1);
        st.R = uint8_t(s.A);
        refreshBase = unsigned(s.A) - STEPS();
        refreshTop = s.A & 0x80;
        ED_END(0x4F);
      ED_57:  // LD A,I: P/V tells the interrupt enable state
        ADV(1);
        s.A = st.I;
        s.F = (s.F & 0x01) | lt.szyx[s.A] | (st.IFF2 ? 0x04 : 0);
        ED_END(0x57);
      ED_5F:  // LD A,R
        ADV(1);
        s.A = (st.R & 0x80) | (REFRESH() & 0x7F);
        s.F = (s.F & 0x01) | lt.szyx[s.A] | (st.IFF2 ? 0x04 : 0);
        ED_END(0x5F);
      ED_67: {  // RRD
        ADV(1);
        const uint64_t t = RD(s.HL), a = s.A;
        s.A = (a & 0xF0) | (t & 0x0F);
        WR(((a & 0x0F) << 4) | (t >> 4), s.HL);
        s.F = (s.F & 0x01) | lt.szyxp[s.A];
        ED_END(0x67);
      }
      ED_6F: {  // RLD
        ADV(1);
        const uint64_t t = RD(s.HL), a = s.A;
        s.A = (a & 0xF0) | (t >> 4);
        WR(((t << 4) & 0xF0) | (a & 0x0F), s.HL);
        s.F = (s.F & 0x01) | lt.szyxp[s.A];
        ED_END(0x6F);
      }
      // LDI, LDD, LDIR, LDDR: Y and X from bits 1 and 3 of the byte + A. A
      // repeat goes back over the two bytes, each pass a step of its own.
#define ED_BLOCK_LOAD(op2, step, repeat)                                              \
  ED_##op2: {                                                                         \
    ADV(1);                                                                           \
    const uint64_t t = RD(s.HL);                                                      \
    s.HL = (s.HL + (step)) & 0xFFFF;                                                  \
    WR(t, s.DE);                                                                      \
    s.DE = (s.DE + (step)) & 0xFFFF;                                                  \
    s.BC = (s.BC - 1) & 0xFFFF;                                                       \
    const uint64_t n = t + s.A;                                                       \
    s.F = (s.F & 0xC1) | (s.BC != 0 ? 0x04 : 0) | ((n & 0x02) << 4) | (n & 0x08);      \
    if (repeat && s.BC != 0) {                                                        \
      pc = uint16_t(pc - 2);                                                          \
      SPEND(5);                                                                       \
    }                                                                                 \
    ED_END(0x##op2);                                                                  \
  }
      ED_BLOCK_LOAD(A0, 1, false) ED_BLOCK_LOAD(A8, -1, false) ED_BLOCK_LOAD(B0, 1, true) ED_BLOCK_LOAD(B8, -1, true)
#undef ED_BLOCK_LOAD
      // CPI, CPD, CPIR, CPDR: Y and X from bits 1 and 3 of the difference
      // less H; C stays.
#define ED_BLOCK_COMPARE(op2, step, repeat)                                           \
  ED_##op2: {                                                                         \
    ADV(1);                                                                           \
    const uint64_t t = RD(s.HL), a = s.A, r = (a - t) & 0xFF, h = (a ^ t ^ r) & 0x10;  \
    s.HL = (s.HL + (step)) & 0xFFFF;                                                  \
    s.BC = (s.BC - 1) & 0xFFFF;                                                       \
    const uint64_t n = r - (h >> 4);                                                  \
    s.F = (s.F & 0x01) | lt.sz[r] | h | (s.BC != 0 ? 0x04 : 0) | 0x02 | ((n & 0x02) << 4) | (n & 0x08); \
    if (repeat && (s.F & 0x44) == 0x04) {                                             \
      pc = uint16_t(pc - 2);                                                          \
      SPEND(5);                                                                       \
    }                                                                                 \
    ED_END(0x##op2);                                                                  \
  }
      ED_BLOCK_COMPARE(A1, 1, false) ED_BLOCK_COMPARE(A9, -1, false)
      ED_BLOCK_COMPARE(B1, 1, true) ED_BLOCK_COMPARE(B9, -1, true)
#undef ED_BLOCK_COMPARE
#undef ED_END
#undef X_GET
#undef X_SET
#undef XH
#undef XL
#undef SET_XH
#undef SET_XL
#undef X_PLUS_D
#undef XY_END
#undef R8_GET
#undef R8_SET
#undef SECOND_FETCH_PLAIN
#undef WRITER
#undef READER
#undef ACCESS
#undef NOTE_FIRST
#undef PAGE_CALL

switchLoop:
  if constexpr (Prof == FullProfile) {
    prof->Clock = profClock + SPENT();
    prof->Steps = profSteps + STEPS();
    z80_profile_fold(*prof);
  }
  if constexpr (Light) {
    // Leaving for a loop that notes every step, or none: the steps up to
    // here are worked out first. After a fetch the step is in progress.
    if (carry.HasOp)
      SYNC();
    else
      TAKE_MARK();
    z80_history_fill(*hist);
  } else {
    SYNC();
  }
  LEAVE_HISTORY();
  carry.SliceTotal = sliceTotal;
  carry.SliceUsed = sliceUsed + int32_t(SPENT());
  carry.SliceSteps = sliceSteps + STEPS();
  carry.DaisyPending = daisyPending;
  carry.AcceptT = acceptT;
  return true;

leave:
  if constexpr (Prof == FullProfile) {
    prof->Clock = profClock + SPENT();
    prof->Steps = profSteps + STEPS();
    z80_profile_fold(*prof);
  }
  if constexpr (Light) {
    // The run ends at a mark. Its steps are worked out when the host looks
    // at them or is about to change memory (z80_history_fill), not here: a
    // run that nobody steps back through does not pay for them.
    TAKE_MARK();
  } else {
    SYNC();
  }
  LEAVE_HISTORY();
  if (slice) slice(ctx, uint32_t(sliceUsed) + SPENT(), sliceSteps + STEPS());
#undef HI
#undef LO
#undef SET_HI
#undef SET_LO
#undef SET_B
#undef SET_C
#undef SET_D
#undef SET_E
#undef SET_H
#undef SET_L
#undef RD
#undef WR
#undef NOTE_OLD
#undef WRITE_COUNT
#undef FLUSH_STAGE
#undef ARG
#undef BACK
#undef ADV
#undef JUMP_BACK_E
#undef ARG16
#undef ARG16_HIGH_FIRST
#undef INC_HI
#undef DEC_HI
#undef INC_LO
#undef DEC_LO
#undef FLAT_RD16
#undef TRAPS16
#undef FLAT_WR16
#undef RD16
#undef PUSH16
#undef POP16
#undef NEXT_T
#undef NEXT_T_RISING
#undef PAGE_OF
#undef PROFILE_END
#undef PROFILE_BEGIN_AS
#undef PROFILE_LOOK
#undef PROFILE_BEGIN_FLAT
#undef PROFILE_BEGIN
#undef PROFILE_UNBEGIN
#undef STEP_END
#undef STEP_BEGAN
#undef SPENT
#undef SPEND
#undef TICK_SPEND
#undef STEPS
#undef BUDGET
#undef REFRESH
#undef CALL_ATTENTION
#undef SYNC
#undef SYNC_N
#undef RELOAD
#undef RELOAD_N
#undef TAKE_MARK
#undef MARK_DUE
#undef PAGE_CALLED
#undef NOTE_COLD_OF_RUN
#undef NOTE_STEP
#undef CLOCK_AT
#undef NOTE_COLD
#undef LEAVE_HISTORY
  return false;
}

}  // namespace

void run_Z80(TZ80State& s, const TZ80Callbacks& callbacks, int32_t cycleArg) {
  TZ80Callbacks cb = withMaps(callbacks);
  if (!cb.FetchHook) cb.FetchHook = noRead;
  if (!cb.MemoryWriteHook) cb.MemoryWriteHook = noWrite;
  if (!cb.PortOutHook) cb.PortOutHook = noOut;
  if (!cb.PortInHook) cb.PortInHook = noIn;
  TLoopCarry carry;
  carry.Live = &callbacks;
  carry.SliceTotal = cb.SliceHook ? SliceLength(cb.SliceLength) : int32_t(LongestSlice);
  for (;;) {
    const TZ80History* const h = callbacks.History;
    const TZ80Profile* const p = callbacks.Profile;
    const int memory = carry.Careful ? PagedMemory
                                     : memoryKindFor(cb.Pages->Flat != nullptr, dataTrapped(*cb.Pages), h || p);
    carry.Careful = false;
    const bool flat = memory != PagedMemory;
    bool other;
    if (p) {
      // A profile with history: every step noted (no marks). Traps on data
      // take a profile through the page maps.
      other = h ? (flat ? runLoop<EveryStep, true, 0, FullProfile>(s, cb, carry)
                        : runLoop<EveryStep, false, 0, FullProfile>(s, cb, carry))
              : p->Calls ? (flat ? runLoop<NoHistory, true, 0, FullProfile>(s, cb, carry)
                                 : runLoop<NoHistory, false, 0, FullProfile>(s, cb, carry))
                         : (flat ? runLoop<NoHistory, true, 0, CountsOnly>(s, cb, carry)
                                 : runLoop<NoHistory, false, 0, CountsOnly>(s, cb, carry));
    } else {
      other = !h ? (memory == PagedMemory ? runLoop<NoHistory, false>(s, cb, carry)
                    : memory == 0         ? runLoop<NoHistory, true>(s, cb, carry)
                    : memory == TrapRead  ? runLoop<NoHistory, true, TrapRead>(s, cb, carry)
                    : memory == TrapWrite ? runLoop<NoHistory, true, TrapWrite>(s, cb, carry)
                                          : runLoop<NoHistory, true, TrapRead | TrapWrite>(s, cb, carry))
              : memory == PagedMemory ? runLoop<EveryStep, false>(s, cb, carry)
              : h->Marks && !cb.InstructionDoneHook && h->Memory == cb.Pages->Flat
                  ? runLoop<MarksOnly, true>(s, cb, carry)
                  : runLoop<EveryStep, true>(s, cb, carry);
    }
    if (!other) break;
  }
  s.Cycles = cycleArg;
}

// ---- working out the steps from the marks ---------------------------------------------

namespace {

// A replay runs on the history's memory with every page mapped: a call
// into the host means it went another way than the run it repeats.
struct TReplay {
  TZ80State* State = nullptr;
  uint8_t* Memory = nullptr;
  uint64_t Steps = 0;
  uint64_t Limit = 0;
  // The bytes ports gave, from InputAt up to InputEnd.
  const uint8_t* Inputs = nullptr;
  uint64_t InputMask = 0;
  uint64_t InputAt = 0;
  uint64_t InputEnd = 0;
  bool WentAstray = false;
};
void replayAstray(TReplay& r) {
  r.WentAstray = true;
  r.State->Running = 0;
}
uint8_t replayRead(void* c, uint16_t a) {
  TReplay& r = *static_cast<TReplay*>(c);
  replayAstray(r);
  return r.Memory[a];
}
void replayWrite(void* c, uint8_t, uint16_t) { replayAstray(*static_cast<TReplay*>(c)); }
// An OUT that changed nothing left no mark: the replay does it again.
void replayOut(void*, uint16_t, uint8_t) {}
// An IN that changed nothing else left its byte.
uint8_t replayIn(void* c, uint16_t) {
  TReplay& r = *static_cast<TReplay*>(c);
  if (!r.Inputs || r.InputAt >= r.InputEnd) {
    replayAstray(r);
    return 0xFF;
  }
  return r.Inputs[r.InputAt++ & r.InputMask];
}
void replayIntAck(void* c) { replayAstray(*static_cast<TReplay*>(c)); }
// The replay stops after exactly Limit steps without a call per step: a
// step takes 4 T-states or more, so a slice of 4 T-states a step still to
// go ends on or before the last of them.
uint32_t replaySliceFor(uint64_t left) { return uint32_t(std::min<uint64_t>(left * 4, LongestSlice)); }
uint32_t replaySlice(void* c, uint32_t, uint32_t steps) {
  TReplay& r = *static_cast<TReplay*>(c);
  r.Steps += steps;
  if (r.Steps >= r.Limit) {
    r.State->Running = 0;
    return 1;
  }
  return replaySliceFor(r.Limit - r.Steps);
}

// Runs count steps from s, noting each into h as a run with history would
// (the rings, StepCount, WriteCount and Clock of h go on from where they
// are), its INs reading the ring of inputs from input on. False when the
// run called into the host or read more inputs than there are.
bool replaySteps(TZ80State& s, TZ80History& h, uint64_t count, unsigned acceptT, uint64_t& input) {
  if (count == 0) return true;
  TZ80PageMaps maps;
  z80_map_flat(maps, h.Memory);
  TReplay r;
  r.State = &s;
  r.Memory = h.Memory;
  r.Limit = count;
  r.Inputs = h.Inputs;
  r.InputMask = h.InputMask;
  r.InputAt = input;
  r.InputEnd = h.InputCount;
  TZ80Callbacks cb;
  cb.FetchHook = replayRead;
  cb.MemoryWriteHook = replayWrite;
  cb.PortOutHook = replayOut;
  cb.PortInHook = replayIn;
  cb.SliceHook = replaySlice;
  cb.IntAckHook = replayIntAck;
  cb.Context = &r;
  cb.Pages = &maps;
  cb.History = &h;
  TLoopCarry carry;
  carry.Live = &cb;
  carry.SliceTotal = int32_t(replaySliceFor(count));
  carry.AcceptT = acceptT;
  carry.Replay = true;
  s.Running = 1;
  s.Cycles = 0;
  runLoop<EveryStep, true>(s, cb, carry);
  input = r.InputAt;
  return !r.WentAstray && r.Steps == count;
}

// The state s is before step number h.StepCount: noted as that step.
void noteState(TZ80History& h, const TZ80State& s) {
  THotRegisters hot{s.BC, s.DE, s.HL, s.SP, s.A, z80_pack_flags(s.Flags)};
  uint64_t count = h.StepCount;
  noteStep(h, count, h.Steps, h.StepMask, h.Memory, s.R & 0x80, hot, s.PC, s.R, h.Clock);
  h.StepCount = count;
}

// Writes from..to-1 of the ring, taken back (newest first) in memory.
void undoWrites(const TZ80History& h, uint8_t* memory, uint64_t from, uint64_t to) {
  while (to > from) {
    const TZ80HistoryWrite& w = h.Writes[--to & h.WriteMask];
    memory[w.Address] = w.Old;
  }
}

}  // namespace

bool z80_history_fill(TZ80History& h) {
  if (h.FilledTo > h.StepCount) h.FilledTo = h.StepCount;
  if (!h.Marks || h.FilledTo >= h.StepCount) return true;
  const uint64_t target = h.StepCount;
  const uint64_t entries = h.StepMask + 1;
  const uint64_t firstKept = h.MarkCount > h.MarkMask ? h.MarkCount - h.MarkMask - 1 : 0;
  auto mark = [&h](uint64_t k) -> const TZ80HistoryMark& { return h.Marks[k & h.MarkMask]; };
  // A mark's count of inputs in full.
  auto inputOf = [&h](const TZ80HistoryMark& m) { return h.InputCount - uint32_t(uint32_t(h.InputCount) - m.InputCount); };
  // Marks past the target (or its writes) belong to a future a step back
  // took away.
  uint64_t top = h.MarkCount;
  while (top > firstKept && (mark(top - 1).Step > target || mark(top - 1).WriteCount > h.WriteCount)) --top;
  // The run goes again from the newest mark at or before the first step
  // the ring needs that is not there yet, whose writes and inputs the rings
  // still hold.
  const uint64_t needed = std::max(h.FilledTo, target > entries ? target - entries : uint64_t(0));
  auto usable = [&](uint64_t k) {
    return h.WriteCount - mark(k).WriteCount <= h.WriteMask + 1 &&
           (!h.Inputs || h.InputCount - inputOf(mark(k)) <= h.InputMask + 1);
  };
  uint64_t start = top;
  for (uint64_t k = top; k > firstKept; --k)
    if (mark(k - 1).Step <= needed) {
      start = k - 1;
      break;
    }
  if (start == top || !usable(start)) {
    // No such mark: the oldest that will do, and the steps before it lost.
    start = top;
    for (uint64_t k = firstKept; k < top; ++k)
      if (usable(k)) {
        start = k;
        break;
      }
    const uint64_t lost = start < top ? mark(start).Step : target;
    if (h.FillFloor < lost) h.FillFloor = lost;
    if (start == top) {
      h.FilledTo = target;
      return false;
    }
  }

  uint8_t* const memory = h.Memory;
  std::vector<uint8_t> now(memory, memory + 65536);
  // The writes as the run noted them: the replay notes its own over them,
  // which must be the same.
  const uint64_t firstWrite = mark(start).WriteCount;
  std::vector<TZ80HistoryWrite> logged(h.WriteCount - firstWrite);
  for (uint64_t w = firstWrite; w < h.WriteCount; ++w) logged[w - firstWrite] = h.Writes[w & h.WriteMask];
  auto sameWrites = [&](uint64_t from, uint64_t to) {
    if (to > h.WriteCount) return false;
    for (uint64_t w = from; w < to; ++w) {
      const TZ80HistoryWrite& a = h.Writes[w & h.WriteMask];
      const TZ80HistoryWrite& b = logged[w - firstWrite];
      if (a.Address != b.Address || a.Old != b.Old || a.New != b.New) return false;
    }
    return true;
  };
  // Taken back newest first: before each is taken back, memory holds the
  // byte it wrote (a run that notes marks does not note it).
  for (uint64_t w = h.WriteCount; w > firstWrite;) {
    TZ80HistoryWrite& e = logged[--w - firstWrite];
    e.New = memory[e.Address];
    memory[e.Address] = e.Old;
  }
  // The replay's counts and clock go in a copy: the rings are the host's.
  TZ80History r = h;
  r.Marks = nullptr;
  bool same = true;
  TZ80State s;
  for (uint64_t k = start;; ++k) {
    const TZ80HistoryMark& from = mark(k);
    s = from.State;
    // Interrupts came with marks of their own: the replay takes none.
    s.IntRequest = s.NmiRequest = s.DaisyChain = 0;
    r.StepCount = from.Step;
    r.WriteCount = from.WriteCount;
    r.Clock = from.Clock;
    uint64_t input = inputOf(from);
    const bool closed = k + 1 < top;
    const uint64_t end = closed ? mark(k + 1).Step : target;
    if (closed && mark(k + 1).Plain) {
      // The step before the next mark was the program's alone: the replay
      // runs it too, and must arrive at the mark exactly.
      const TZ80HistoryMark& to = mark(k + 1);
      same = replaySteps(s, r, end - from.Step, from.AcceptT, input) && sameWrites(from.WriteCount, r.WriteCount) &&
             r.WriteCount == to.WriteCount && r.Clock == to.Clock && z80_same_registers(s, to.State) &&
             (!h.Inputs || input == inputOf(to));
      if (!same) break;
      continue;
    }
    if (end > from.Step) {
      same = replaySteps(s, r, end - 1 - from.Step, from.AcceptT, input) && sameWrites(from.WriteCount, r.WriteCount);
      if (!same) break;
      // The last step before the next mark did something the program alone
      // does not say: it is noted as it was before, not run.
      noteState(r, s);
      // The seldom changed registers before it, which it or the host may
      // have changed.
      noteCold(r, s, end - 1);
      if (closed) {
        const uint64_t upTo = mark(k + 1).WriteCount;
        if (r.WriteCount > upTo) {
          same = false;
          break;
        }
        for (uint64_t w = r.WriteCount; w < upTo; ++w) {
          const TZ80HistoryWrite& e = logged[w - firstWrite];
          memory[e.Address] = e.New;
        }
      }
    }
    if (!closed) break;
  }
  if (same) {
    // The memory the replay left must be the one the run left, less the
    // writes of the step in progress.
    std::vector<uint8_t> expected = now;
    undoWrites(h, expected.data(), std::min(r.WriteCount, h.WriteCount), h.WriteCount);
    same = std::memcmp(expected.data(), memory, 65536) == 0;
  }
  std::memcpy(memory, now.data(), 65536);
  h.ColdCount = r.ColdCount;
  h.FilledTo = target;
  // Every write with the byte it wrote, the replay's and the others.
  if (same)
    for (uint64_t w = firstWrite; w < h.WriteCount; ++w) h.Writes[w & h.WriteMask].New = logged[w - firstWrite].New;
  if (!same) {
    // Memory changed behind the history's back: nothing before here can be
    // trusted. The writes go back into the ring as the run noted them.
    for (uint64_t w = firstWrite; w < h.WriteCount; ++w) h.Writes[w & h.WriteMask] = logged[w - firstWrite];
    h.FillFloor = target;
    return false;
  }
  return true;
}

void z80_profile_fold(TZ80Profile& p) {
  if (!p.Packed || !p.Counts) return;
  for (unsigned a = 0; a < 65536; ++a) {
    const uint64_t w = p.Packed[a];
    if ((w & ~ProfileFlags) == 0) continue;
    p.Counts[a].Executions += ProfilePackedExecutions(w);
    p.Counts[a].TStates += ProfilePackedTStates(w);
    p.Packed[a] = w & ProfileFlags;
  }
}

void z80_map_flat(TZ80PageMaps& maps, uint8_t* memory) {
  for (unsigned p = 0; p < 256; ++p) maps.Fetch[p] = maps.Read[p] = maps.Write[p] = memory + p * 256;
  maps.Flat = memory;
}

bool z80_same_registers(const TZ80State& a, const TZ80State& b) {
  return a.PC == b.PC && a.SP == b.SP && a.BC == b.BC && a.DE == b.DE && a.HL == b.HL && a.AltBC == b.AltBC &&
         a.AltDE == b.AltDE && a.AltHL == b.AltHL && a.IX == b.IX && a.IY == b.IY && a.IFF1 == b.IFF1 &&
         a.IFF2 == b.IFF2 && a.Halted == b.Halted && a.A == b.A && a.AltA == b.AltA && a.I == b.I && a.R == b.R &&
         std::memcmp(a.Flags, b.Flags, 8) == 0 && std::memcmp(a.AltFlags, b.AltFlags, 8) == 0 && a.IM == b.IM;
}

void z80_restore_step(TZ80State& s, const TZ80HistoryStep& e) {
  s.PC = e.Pc;
  s.OpcodePC = e.Pc;
  s.BC = e.BC;
  s.DE = e.DE;
  s.HL = e.HL;
  s.SP = e.SP;
  s.A = e.A;
  s.R = e.R;
  z80_unpack_flags(s.Flags, e.F);
}

void z80_restore_cold(TZ80State& s, const TZ80HistoryCold& c) {
  std::memcpy(&s.AltBC, &c.Alt, 8);
  const uint32_t iy = uint32_t(c.Rest);
  std::memcpy(&s.IY, &iy, 4);
  const uint16_t altI = uint16_t(c.Rest >> 32);
  std::memcpy(&s.AltA, &altI, 2);
  s.Halted = uint8_t(c.Rest >> 48);
  s.IM = uint8_t(c.Rest >> 56) & 3;
  s.AfterEI = uint8_t(c.Rest >> 58) & 1;
  std::memcpy(s.AltFlags, &c.AltFlags, 8);
}

static_assert(offsetof(TZ80State, AltDE) == offsetof(TZ80State, AltBC) + 2 &&
              offsetof(TZ80State, AltHL) == offsetof(TZ80State, AltBC) + 4 &&
              offsetof(TZ80State, IX) == offsetof(TZ80State, AltBC) + 6);
static_assert(offsetof(TZ80State, IFF1) == offsetof(TZ80State, IY) + 2 &&
              offsetof(TZ80State, IFF2) == offsetof(TZ80State, IY) + 3);
static_assert(offsetof(TZ80State, I) == offsetof(TZ80State, AltA) + 1);

void z80_note_cold(TZ80History& h, const TZ80State& s, uint64_t step) { noteCold(h, s, step); }
