// The Z80 itself: reset, the run loop with the unprefixed page written in
// place, and interrupt acceptance.
//
// Host hooks may change any field of the state while they run (a CP/M trap
// sets registers, the debugger edits them, a stop clears Running), so every
// register is read from the state record after each call into the host and
// none is carried across a call in a local.
#include <charconv>
#include <cstddef>
#include <cstring>

#include "core/z80.h"
#include "core/z80_ops.h"
#include "core/z80daisy.h"

using namespace z80;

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
uint8_t* const NoPages[256] = {};

namespace {
TZ80Callbacks withMaps(const TZ80Callbacks& callbacks) {
  TZ80Callbacks cb = callbacks;
  if (!cb.FetchPages) cb.FetchPages = NoPages;
  if (!cb.ReadPages) cb.ReadPages = NoPages;
  if (!cb.WritePages) cb.WritePages = NoPages;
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

}  // namespace

void run_Z80(TZ80State& s, const TZ80Callbacks& callbacks, int32_t cycleArg) {
  TZ80Callbacks cb = withMaps(callbacks);
  if (!cb.FetchHook) cb.FetchHook = noRead;
  if (!cb.MemoryWriteHook) cb.MemoryWriteHook = noWrite;
  if (!cb.PortOutHook) cb.PortOutHook = noOut;
  if (!cb.PortInHook) cb.PortInHook = noIn;

  // The hot hooks and maps in locals that never escape, so they stay in
  // registers.
  uint8_t (*const fetch)(void*, uint16_t) = cb.FetchHook;
  void (*const write)(void*, uint8_t, uint16_t) = cb.MemoryWriteHook;
  void (*const done)(void*, uint16_t) = cb.InstructionDoneHook;
  uint32_t (*const slice)(void*, uint32_t, uint32_t) = cb.SliceHook;
  void* const ctx = cb.Context;
  uint8_t* const* const fetchPages = cb.FetchPages;
  uint8_t* const* const readPages = cb.ReadPages;
  uint8_t* const* const writePages = cb.WritePages;

  // PC, R, the step's first PC and the T-state count live in locals during
  // the loop. Every call into the host stores them into the state record
  // first (SYNC) and takes them back afterwards (RELOAD): a hook sees the
  // record as it would be with no locals, and what it changes counts. R
  // counts in the local without masking; only its bits 0-6 are stored, bit 7
  // stays the one in the record (the program's, set by LD R,A).
  unsigned pc = s.PC;
  unsigned r = s.R;
  unsigned opcodePC = s.OpcodePC;
  uint32_t cycles = uint32_t(s.Cycles);
  unsigned daisyPending = 0;  // last answer of the chain, kept while it is switched off
  // Whatever the loop head must look at besides the next opcode: the end of
  // the run, interrupt requests, the chain, the step after EI. Only the host
  // (and EI) can change them, so it is worked out again after every call.
  unsigned attention = 0;
  auto needsAttention = [&s, &daisyPending]() -> unsigned {
    return unsigned(s.Running == 0) | requestLines(s) | s.DaisyChain | daisyPending | s.AfterEI;
  };
#define SYNC()                                       \
  do {                                               \
    s.PC = uint16_t(pc);                             \
    s.R = uint8_t((s.R & 0x80) | (r & 0x7F));        \
    s.OpcodePC = uint16_t(opcodePC);                 \
    s.Cycles = int32_t(cycles);                      \
  } while (0)
#define RELOAD()                                     \
  do {                                               \
    pc = s.PC;                                       \
    r = s.R;                                         \
    cycles = uint32_t(s.Cycles);                     \
    attention = needsAttention();                    \
  } while (0)

// A mapped page is read or written in place; any other through its hook.
#define RD(address)                                        \
  ({                                                       \
    const unsigned rdA = unsigned(address) & 0xFFFF;       \
    const uint8_t* const rdP = readPages[rdA >> 8];        \
    uint8_t rdV;                                           \
    if (__builtin_expect(rdP != nullptr, 1)) {             \
      rdV = rdP[rdA & 0xFF];                               \
    } else {                                               \
      SYNC();                                              \
      rdV = fetch(ctx, uint16_t(rdA));                     \
      RELOAD();                                            \
    }                                                      \
    rdV;                                                   \
  })
#define WR(value, address)                                 \
  do {                                                     \
    const uint8_t wrV = (value);                           \
    const unsigned wrA = unsigned(address) & 0xFFFF;       \
    uint8_t* const wrP = writePages[wrA >> 8];             \
    if (__builtin_expect(wrP != nullptr, 1)) {             \
      wrP[wrA & 0xFF] = wrV;                               \
    } else {                                               \
      SYNC();                                              \
      write(ctx, wrV, uint16_t(wrA));                      \
      RELOAD();                                            \
    }                                                      \
  } while (0)
#define RD_E_JUMP()                                        \
  do {                                                     \
    uint8_t e = RD(pc - 1u);                               \
    pc = uint16_t(pc + int8_t(e));                         \
  } while (0)
// The 16-bit operand at PC, high byte read first; PC is left alone.
#define OPERAND_HIGH_FIRST()                               \
  ({                                                       \
    const uint8_t opHi = RD(pc + 1u);                      \
    const uint8_t opLo = RD(pc);                           \
    uint16_t(opLo | (opHi << 8));                          \
  })
#define PUSH16(word)                                       \
  do {                                                     \
    const uint16_t pushW = (word);                         \
    s.SP = uint16_t(s.SP - 2);                             \
    WR(uint8_t(pushW >> 8), s.SP + 1u);                    \
    WR(uint8_t(pushW), s.SP);                              \
  } while (0)
#define POP16()                                            \
  ({                                                       \
    const uint8_t popLo = RD(s.SP);                        \
    const uint8_t popHi = RD(s.SP + 1u);                   \
    s.SP = uint16_t(s.SP + 2);                             \
    uint16_t(popLo | (popHi << 8));                        \
  })

  // T-states and steps. The step tail only counts down a budget; when it
  // runs out a cold block calls the InstructionDoneHook (whose budget is one
  // step) and, at the end of a slice, the SliceHook. With no SliceHook the
  // slice only runs out now and then and starts again with no call.
  constexpr uint32_t LongestSlice = uint32_t(1) << 30;
  auto sliceLength = [](uint32_t length) -> int32_t {
    return int32_t(length == 0 ? 1 : length > LongestSlice ? LongestSlice : length);
  };
  int32_t sliceTotal = slice ? sliceLength(cb.SliceLength) : int32_t(LongestSlice);
  int32_t sliceUsed = 0;       // T-states of the slice before the current budget
  uint32_t sliceSteps = 0;     // steps of the slice before the current budget
  int32_t budgetStart = done ? 1 : sliceTotal;
  int32_t budget = budgetStart;
  uint32_t steps = 0;          // steps since the budget was set

  attention = needsAttention();
  for (;;) {
    unsigned extra = 0;
    const unsigned stepPC = pc;
    if (__builtin_expect(attention, 0)) {
      if (!s.Running) break;
      opcodePC = stepPC;
      // Interrupt requests, the chain, and the one step after EI in which
      // no interrupt is taken.
      SYNC();
      s.FetchingOpcode = 1;
      if (s.NmiRequest) {
        extra = acceptNmi(s, cb);
      } else {
        if (s.DaisyChain) daisyPending = daisy_int_pending() ? 1 : 0;
        if (daisyPending || s.IntRequest) extra = acceptInt(s, cb);
      }
      s.AfterEI = 0;
      s.FetchingOpcode = 0;
      RELOAD();
    }
    opcodePC = stepPC;
    uint8_t op;
    if (const uint8_t* const page = fetchPages[pc >> 8]; __builtin_expect(page != nullptr, 1)) {
      op = page[pc & 0xFF];
    } else {
      SYNC();
      s.FetchingOpcode = 1;
      op = fetch(ctx, uint16_t(pc));
      s.FetchingOpcode = 0;
      RELOAD();
    }
    pc = uint16_t(pc + 1);
    ++r;

    switch (op) {
      case 0x00: break;  // NOP

      // LD rr,nn: low byte first
      case 0x01: { uint8_t lo = RD(pc); uint8_t hi = RD(pc + 1u); pc = uint16_t(pc + 2); s.BC = uint16_t(lo | hi << 8); break; }
      case 0x11: { uint8_t lo = RD(pc); uint8_t hi = RD(pc + 1u); pc = uint16_t(pc + 2); s.DE = uint16_t(lo | hi << 8); break; }
      case 0x21: { uint8_t lo = RD(pc); uint8_t hi = RD(pc + 1u); pc = uint16_t(pc + 2); s.HL = uint16_t(lo | hi << 8); break; }
      case 0x31: { uint8_t lo = RD(pc); uint8_t hi = RD(pc + 1u); pc = uint16_t(pc + 2); s.SP = uint16_t(lo | hi << 8); break; }

      case 0x02: WR(s.A, s.BC); break;
      case 0x12: WR(s.A, s.DE); break;
      case 0x0A: s.A = RD(s.BC); break;
      case 0x1A: s.A = RD(s.DE); break;

      case 0x03: s.BC = uint16_t(s.BC + 1); break;
      case 0x13: s.DE = uint16_t(s.DE + 1); break;
      case 0x23: s.HL = uint16_t(s.HL + 1); break;
      case 0x33: s.SP = uint16_t(s.SP + 1); break;
      case 0x0B: s.BC = uint16_t(s.BC - 1); break;
      case 0x1B: s.DE = uint16_t(s.DE - 1); break;
      case 0x2B: s.HL = uint16_t(s.HL - 1); break;
      case 0x3B: s.SP = uint16_t(s.SP - 1); break;

      case 0x04: s.B = op_inc(s, s.B); break;
      case 0x0C: s.C = op_inc(s, s.C); break;
      case 0x14: s.D = op_inc(s, s.D); break;
      case 0x1C: s.E = op_inc(s, s.E); break;
      case 0x24: s.H = op_inc(s, s.H); break;
      case 0x2C: s.L = op_inc(s, s.L); break;
      case 0x3C: s.A = op_inc(s, s.A); break;
      case 0x05: s.B = op_dec(s, s.B); break;
      case 0x0D: s.C = op_dec(s, s.C); break;
      case 0x15: s.D = op_dec(s, s.D); break;
      case 0x1D: s.E = op_dec(s, s.E); break;
      case 0x25: s.H = op_dec(s, s.H); break;
      case 0x2D: s.L = op_dec(s, s.L); break;
      case 0x3D: s.A = op_dec(s, s.A); break;
      case 0x34: { uint8_t v = op_inc(s, RD(s.HL)); WR(v, s.HL); break; }
      case 0x35: { uint8_t v = op_dec(s, RD(s.HL)); WR(v, s.HL); break; }

      case 0x06: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); s.B = n; break; }
      case 0x0E: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); s.C = n; break; }
      case 0x16: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); s.D = n; break; }
      case 0x1E: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); s.E = n; break; }
      case 0x26: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); s.H = n; break; }
      case 0x2E: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); s.L = n; break; }
      case 0x3E: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); s.A = n; break; }
      case 0x36: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); WR(n, s.HL); break; }

      case 0x07: {  // RLCA
        unsigned a = s.A, r = ((a << 1) | (a >> 7)) & 0xFF;
        setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagPV)) | Tables.yx[r] | flag(FlagC, a >> 7));
        s.A = uint8_t(r);
        break;
      }
      case 0x0F: {  // RRCA
        unsigned a = s.A, r = ((a >> 1) | (a << 7)) & 0xFF;
        setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagPV)) | Tables.yx[r] | flag(FlagC, a & 1));
        s.A = uint8_t(r);
        break;
      }
      case 0x17: {  // RLA
        unsigned a = s.A, r = ((a << 1) | s.Flags[FlagC]) & 0xFF;
        setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagPV)) | Tables.yx[r] | flag(FlagC, a >> 7));
        s.A = uint8_t(r);
        break;
      }
      case 0x1F: {  // RRA
        unsigned a = s.A, r = ((a >> 1) | (s.Flags[FlagC] << 7)) & 0xFF;
        setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagPV)) | Tables.yx[r] | flag(FlagC, a & 1));
        s.A = uint8_t(r);
        break;
      }

      case 0x08: {  // EX AF,AF'
        uint8_t a = s.A; s.A = s.AltA; s.AltA = a;
        uint64_t f = getFlags(s), g;
        std::memcpy(&g, s.AltFlags, 8);
        std::memcpy(s.AltFlags, &f, 8);
        setFlags(s, g);
        break;
      }

      case 0x09: s.HL = op_add16(s, s.HL, s.BC); break;
      case 0x19: s.HL = op_add16(s, s.HL, s.DE); break;
      case 0x29: s.HL = op_add16(s, s.HL, s.HL); break;
      case 0x39: s.HL = op_add16(s, s.HL, s.SP); break;

      case 0x10:  // DJNZ e
        s.B = uint8_t(s.B - 1);
        pc = uint16_t(pc + 1);
        if (s.B != 0) { RD_E_JUMP(); extra += 5; }
        break;
      case 0x18: {  // JR e
        uint8_t e = RD(pc);
        pc = uint16_t(pc + 1);
        pc = uint16_t(pc + int8_t(e));
        break;
      }
      case 0x20: pc = uint16_t(pc + 1); if (!s.Flags[FlagZ]) { RD_E_JUMP(); extra += 5; } break;
      case 0x28: pc = uint16_t(pc + 1); if (s.Flags[FlagZ]) { RD_E_JUMP(); extra += 5; } break;
      case 0x30: pc = uint16_t(pc + 1); if (!s.Flags[FlagC]) { RD_E_JUMP(); extra += 5; } break;
      case 0x38: pc = uint16_t(pc + 1); if (s.Flags[FlagC]) { RD_E_JUMP(); extra += 5; } break;

      case 0x22: {  // LD (nn),HL: low byte of nn first
        uint8_t lo = RD(pc); uint8_t hi = RD(pc + 1u);
        pc = uint16_t(pc + 2);
        unsigned nn = unsigned(lo | hi << 8);
        WR(s.L, nn);
        WR(s.H, nn + 1);
        break;
      }
      case 0x2A: {  // LD HL,(nn)
        unsigned nn = OPERAND_HIGH_FIRST();
        pc = uint16_t(pc + 2);
        uint8_t lo = RD(nn);
        s.L = lo;
        uint8_t hi = RD(nn + 1);
        s.H = hi;
        break;
      }
      case 0x32: {  // LD (nn),A
        unsigned nn = OPERAND_HIGH_FIRST();
        pc = uint16_t(pc + 2);
        WR(s.A, nn);
        break;
      }
      case 0x3A: {  // LD A,(nn)
        unsigned nn = OPERAND_HIGH_FIRST();
        pc = uint16_t(pc + 2);
        s.A = RD(nn);
        break;
      }

      case 0x27: op_daa(s); break;
      case 0x2F:  // CPL
        s.A = uint8_t(~s.A);
        setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagPV) | keepMask(FlagC)) |
                        Tables.yx[s.A] | flag(FlagH, 1) | flag(FlagN, 1));
        break;
      case 0x37:  // SCF
        setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagPV)) | Tables.yx[s.A] | flag(FlagC, 1));
        break;
      case 0x3F: {  // CCF
        unsigned c = s.Flags[FlagC];
        setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagPV)) | Tables.yx[s.A] |
                        flag(FlagH, c) | flag(FlagC, c ^ 1));
        break;
      }

      // LD r,r'
      case 0x40: break; case 0x41: s.B = s.C; break; case 0x42: s.B = s.D; break; case 0x43: s.B = s.E; break;
      case 0x44: s.B = s.H; break; case 0x45: s.B = s.L; break; case 0x46: s.B = RD(s.HL); break; case 0x47: s.B = s.A; break;
      case 0x48: s.C = s.B; break; case 0x49: break; case 0x4A: s.C = s.D; break; case 0x4B: s.C = s.E; break;
      case 0x4C: s.C = s.H; break; case 0x4D: s.C = s.L; break; case 0x4E: s.C = RD(s.HL); break; case 0x4F: s.C = s.A; break;
      case 0x50: s.D = s.B; break; case 0x51: s.D = s.C; break; case 0x52: break; case 0x53: s.D = s.E; break;
      case 0x54: s.D = s.H; break; case 0x55: s.D = s.L; break; case 0x56: s.D = RD(s.HL); break; case 0x57: s.D = s.A; break;
      case 0x58: s.E = s.B; break; case 0x59: s.E = s.C; break; case 0x5A: s.E = s.D; break; case 0x5B: break;
      case 0x5C: s.E = s.H; break; case 0x5D: s.E = s.L; break; case 0x5E: s.E = RD(s.HL); break; case 0x5F: s.E = s.A; break;
      case 0x60: s.H = s.B; break; case 0x61: s.H = s.C; break; case 0x62: s.H = s.D; break; case 0x63: s.H = s.E; break;
      case 0x64: break; case 0x65: s.H = s.L; break; case 0x66: s.H = RD(s.HL); break; case 0x67: s.H = s.A; break;
      case 0x68: s.L = s.B; break; case 0x69: s.L = s.C; break; case 0x6A: s.L = s.D; break; case 0x6B: s.L = s.E; break;
      case 0x6C: s.L = s.H; break; case 0x6D: break; case 0x6E: s.L = RD(s.HL); break; case 0x6F: s.L = s.A; break;
      case 0x70: WR(s.B, s.HL); break; case 0x71: WR(s.C, s.HL); break; case 0x72: WR(s.D, s.HL); break; case 0x73: WR(s.E, s.HL); break;
      case 0x74: WR(s.H, s.HL); break; case 0x75: WR(s.L, s.HL); break; case 0x77: WR(s.A, s.HL); break;
      case 0x78: s.A = s.B; break; case 0x79: s.A = s.C; break; case 0x7A: s.A = s.D; break; case 0x7B: s.A = s.E; break;
      case 0x7C: s.A = s.H; break; case 0x7D: s.A = s.L; break; case 0x7E: s.A = RD(s.HL); break; case 0x7F: break;

      case 0x76:  // HALT: stay on the opcode until an interrupt moves PC past it
        pc = uint16_t(pc - 1);
        s.Halted = 1;
        break;

#define ALU_ROW(base, helper)                 \
  case base + 0: helper(s, s.B); break;       \
  case base + 1: helper(s, s.C); break;       \
  case base + 2: helper(s, s.D); break;       \
  case base + 3: helper(s, s.E); break;       \
  case base + 4: helper(s, s.H); break;       \
  case base + 5: helper(s, s.L); break;       \
  case base + 6: helper(s, RD(s.HL)); break;  \
  case base + 7: helper(s, s.A); break;
      ALU_ROW(0x80, alu_add)
      ALU_ROW(0x88, alu_adc)
      ALU_ROW(0x90, alu_sub)
      ALU_ROW(0x98, alu_sbc)
      ALU_ROW(0xA0, alu_and)
      ALU_ROW(0xA8, alu_xor)
      ALU_ROW(0xB0, alu_or)
      ALU_ROW(0xB8, alu_cp)
#undef ALU_ROW

#define ALU_N(opcode, helper) \
  case opcode: { uint8_t n = RD(pc); pc = uint16_t(pc + 1); helper(s, n); break; }
      ALU_N(0xC6, alu_add)
      ALU_N(0xCE, alu_adc)
      ALU_N(0xD6, alu_sub)
      ALU_N(0xDE, alu_sbc)
      ALU_N(0xE6, alu_and)
      ALU_N(0xEE, alu_xor)
      ALU_N(0xF6, alu_or)
      ALU_N(0xFE, alu_cp)
#undef ALU_N

#define RET_IF(opcode, test) \
  case opcode: if (test) { pc = POP16(); extra += 6; } break;
      RET_IF(0xC0, !s.Flags[FlagZ])
      RET_IF(0xC8, s.Flags[FlagZ])
      RET_IF(0xD0, !s.Flags[FlagC])
      RET_IF(0xD8, s.Flags[FlagC])
      RET_IF(0xE0, !s.Flags[FlagPV])
      RET_IF(0xE8, s.Flags[FlagPV])
      RET_IF(0xF0, !s.Flags[FlagS])
      RET_IF(0xF8, s.Flags[FlagS])
#undef RET_IF
      case 0xC9: pc = POP16(); break;

      case 0xC1: s.BC = POP16(); break;
      case 0xD1: s.DE = POP16(); break;
      case 0xE1: s.HL = POP16(); break;
      case 0xF1: {
        uint16_t w = POP16();
        s.A = uint8_t(w >> 8);
        unpackFlags(s.Flags, uint8_t(w));
        break;
      }
      case 0xC5: PUSH16(s.BC); break;
      case 0xD5: PUSH16(s.DE); break;
      case 0xE5: PUSH16(s.HL); break;
      case 0xF5: PUSH16(uint16_t(s.A << 8 | packFlags(s.Flags))); break;

#define JP_IF(opcode, test) \
  case opcode: if (test) pc = OPERAND_HIGH_FIRST(); else pc = uint16_t(pc + 2); break;
      JP_IF(0xC2, !s.Flags[FlagZ])
      JP_IF(0xCA, s.Flags[FlagZ])
      JP_IF(0xD2, !s.Flags[FlagC])
      JP_IF(0xDA, s.Flags[FlagC])
      JP_IF(0xE2, !s.Flags[FlagPV])
      JP_IF(0xEA, s.Flags[FlagPV])
      JP_IF(0xF2, !s.Flags[FlagS])
      JP_IF(0xFA, s.Flags[FlagS])
#undef JP_IF
      case 0xC3: pc = OPERAND_HIGH_FIRST(); break;

// The return address is pushed before the target is read.
#define CALL_IF(opcode, test)               \
  case opcode:                              \
    pc = uint16_t(pc + 2);              \
    if (test) {                             \
      PUSH16(pc);                  \
      uint8_t hi = RD(pc - 1u);           \
      uint8_t lo = RD(pc - 2u);           \
      pc = uint16_t(lo | hi << 8);        \
      extra += 7;                           \
    }                                       \
    break;
      CALL_IF(0xC4, !s.Flags[FlagZ])
      CALL_IF(0xCC, s.Flags[FlagZ])
      CALL_IF(0xD4, !s.Flags[FlagC])
      CALL_IF(0xDC, s.Flags[FlagC])
      CALL_IF(0xE4, !s.Flags[FlagPV])
      CALL_IF(0xEC, s.Flags[FlagPV])
      CALL_IF(0xF4, !s.Flags[FlagS])
      CALL_IF(0xFC, s.Flags[FlagS])
#undef CALL_IF
      case 0xCD: {  // CALL nn
        uint16_t nn = OPERAND_HIGH_FIRST();
        pc = uint16_t(pc + 2);
        PUSH16(pc);
        pc = nn;
        break;
      }

      case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:  // RST p
        PUSH16(pc);
        pc = uint16_t(op & 0x38);
        break;

      case 0xD3: {  // OUT (n),A
        uint8_t n = RD(pc);
        pc = uint16_t(pc + 1);
        SYNC(); cb.PortOutHook(ctx, uint16_t(s.A << 8 | n), s.A); RELOAD();
        break;
      }
      case 0xDB: {  // IN A,(n)
        uint8_t n = RD(pc);
        pc = uint16_t(pc + 1);
        SYNC(); s.A = cb.PortInHook(ctx, uint16_t(s.A << 8 | n)); RELOAD();
        break;
      }

      case 0xD9: {  // EXX
        uint16_t t;
        t = s.BC; s.BC = s.AltBC; s.AltBC = t;
        t = s.DE; s.DE = s.AltDE; s.AltDE = t;
        t = s.HL; s.HL = s.AltHL; s.AltHL = t;
        break;
      }
      case 0xE3: {  // EX (SP),HL
        uint16_t t = POP16();
        PUSH16(s.HL);
        s.HL = t;
        break;
      }
      case 0xE9: pc = s.HL; break;
      case 0xEB: { uint16_t t = s.DE; s.DE = s.HL; s.HL = t; break; }
      case 0xF3: s.IFF1 = s.IFF2 = 0; break;
      case 0xFB: s.IFF1 = s.IFF2 = 1; s.AfterEI = 1; attention = 1; break;
      case 0xF9: s.SP = s.HL; break;

      case 0xCB: SYNC(); extra += exec_CB(s, cb); RELOAD(); break;
      case 0xDD: SYNC(); extra += exec_DD_FD(s, cb, true); RELOAD(); break;
      case 0xFD: SYNC(); extra += exec_DD_FD(s, cb, false); RELOAD(); break;
      case 0xED: SYNC(); extra += exec_ED(s, cb); RELOAD(); break;
    }

    const unsigned t = CyclesMain[op] + (extra & 0xFF);
    cycles += t;
    ++steps;
    budget -= int32_t(t);
    if (__builtin_expect(budget <= 0, 0)) {
      if (done) {
        // Told before the step's T-states count in Cycles.
        cycles -= t;
        SYNC();
        done(ctx, uint16_t(t));
        RELOAD();
        cycles += t;
      }
      sliceUsed += budgetStart - budget;
      sliceSteps += steps;
      steps = 0;
      if (sliceUsed >= sliceTotal) {
        if (slice) {
          SYNC();
          const uint32_t next = slice(ctx, uint32_t(sliceUsed), sliceSteps);
          RELOAD();
          sliceTotal = sliceLength(next);
        }
        sliceUsed = 0;
        sliceSteps = 0;
      }
      budgetStart = done ? 1 : sliceTotal - sliceUsed;
      budget = budgetStart;
    }
  }
  SYNC();
  if (slice) slice(ctx, uint32_t(sliceUsed + (budgetStart - budget)), sliceSteps + steps);
#undef RD
#undef WR
#undef RD_E_JUMP
#undef OPERAND_HIGH_FIRST
#undef PUSH16
#undef POP16
#undef SYNC
#undef RELOAD
  s.Cycles = cycleArg;
}
