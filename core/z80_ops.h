// Flag rules, memory/stack access and the core's report texts, shared by the
// opcode pages. Everything here is inline so each page compiles its flag work
// into straight-line code.
//
// The eight flag bytes of TZ80State::Flags are written in one go as a 64-bit
// word whose byte k is flag k (the host is little-endian, see z80.h). A rule
// builds that word from per-result tables and a few bits, and flags a rule
// leaves alone are carried over from the current word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/z80.h"

namespace z80 {

// --- texts the core shows through MessageHook -------------------------------
inline constexpr char MsgInstruction[] = "Instruccion: ";
inline constexpr char MsgUnknown[] = " desconocida";
inline constexpr char MsgPcAfter[] = " .PC= ";
inline constexpr char MsgDaisyInIM0[] = "Mierda!!! Daisy chain en IM0!!";
inline constexpr char MsgUnknownIM0[] = "Mierda!!! IM0 desconocido...";

// Builds a report from text pieces and decimal numbers and hands it to the
// host. Only undefined opcodes and interrupt-mode-0 trouble get here.
struct Report {
  char text[128];
  int length = 0;
  Report& add(const char* piece);
  Report& add(unsigned number);
  void show(const TZ80Callbacks& callbacks);
};

// --- the flag word ------------------------------------------------------------
constexpr uint64_t flag(int index, unsigned bit) { return uint64_t(bit) << (8 * index); }
constexpr uint64_t keepMask(int index) { return uint64_t(0xFF) << (8 * index); }

struct FlagTables {
  uint64_t sz[256];     // S and Z of a result
  uint64_t yx[256];     // bits 5 and 3 of a value into Y and X
  uint64_t szyx[256];   // S, Z, Y, X of a result
  uint64_t szyxp[256];  // S, Z, Y, X and parity into P/V
  uint64_t unpacked[256];  // an F byte spread over the eight flag bytes
  uint64_t inc[256];    // INC of a value: every flag but C
  uint64_t dec[256];    // DEC of a value: every flag but C
};

constexpr FlagTables makeFlagTables() {
  FlagTables t{};
  for (unsigned v = 0; v < 256; ++v) {
    t.sz[v] = flag(FlagS, v >> 7) | flag(FlagZ, v == 0);
    t.yx[v] = flag(FlagY, (v >> 5) & 1) | flag(FlagX, (v >> 3) & 1);
    t.szyx[v] = t.sz[v] | t.yx[v];
    t.szyxp[v] = t.szyx[v] | flag(FlagPV, (std::popcount(v) & 1) == 0);
    t.unpacked[v] = 0;
    for (int k = 0; k < 8; ++k) t.unpacked[v] |= flag(k, (v >> k) & 1);
  }
  for (unsigned v = 0; v < 256; ++v) {
    t.inc[v] = t.szyx[(v + 1) & 0xFF] | flag(FlagH, (v & 0x0F) == 0x0F) | flag(FlagPV, v == 0x7F);
    t.dec[v] = t.szyx[(v - 1) & 0xFF] | flag(FlagH, (v & 0x0F) == 0) | flag(FlagPV, v == 0x80) | flag(FlagN, 1);
  }
  return t;
}
inline constexpr FlagTables Tables = makeFlagTables();

// The same tables for F as one byte, the way the run loop keeps it (the loop
// takes a copy of its own, which it reaches without a base address).
struct PackedFlagTables {
  uint8_t sz[256];
  uint8_t yx[256];
  uint8_t szyx[256];
  uint8_t szyxp[256];
  uint8_t inc[256];
  uint8_t dec[256];
  // RLCA and RRCA of a value: Y, X and C.
  uint8_t rlca[256];
  uint8_t rrca[256];
  // H, P/V and C of an 8-bit addition by its nine carries: bit k of
  // a ^ v ^ r is the carry into bit k of r = a + v (+ carry), bit 8 the one
  // out of bit 7; overflow is the carry into bit 7 unlike the one out of it.
  uint8_t add[512];
  // H, P/V, N and C of a subtraction by the same bits of a ^ v ^ r, where
  // r = a + 256 - v (- carry) keeps them in nine bits: bit 8 is then set
  // when there is no borrow.
  uint8_t sub[512];
  // Y, X and C of a 16-bit addition by bits 8-16 of its sum.
  uint8_t add16[512];
};
constexpr PackedFlagTables makePackedFlagTables() {
  PackedFlagTables t{};
  for (unsigned v = 0; v < 256; ++v) {
    t.sz[v] = uint8_t((v & 0x80) | (v == 0 ? 0x40 : 0));
    t.yx[v] = uint8_t(v & 0x28);
    t.szyx[v] = uint8_t(t.sz[v] | t.yx[v]);
    t.szyxp[v] = uint8_t(t.szyx[v] | ((std::popcount(v) & 1) == 0 ? 0x04 : 0));
  }
  for (unsigned v = 0; v < 256; ++v) {
    t.inc[v] = uint8_t(t.szyx[(v + 1) & 0xFF] | ((v & 0x0F) == 0x0F ? 0x10 : 0) | (v == 0x7F ? 0x04 : 0));
    t.dec[v] = uint8_t(t.szyx[(v - 1) & 0xFF] | ((v & 0x0F) == 0 ? 0x10 : 0) | (v == 0x80 ? 0x04 : 0) | 0x02);
    t.rlca[v] = uint8_t(t.yx[((v << 1) | (v >> 7)) & 0xFF] | (v >> 7));
    t.rrca[v] = uint8_t(t.yx[((v >> 1) | (v << 7)) & 0xFF] | (v & 1));
  }
  for (unsigned c = 0; c < 512; ++c) {
    const unsigned into7 = (c >> 7) & 1, out7 = c >> 8;
    t.add[c] = uint8_t((c & 0x10) | (into7 != out7 ? 0x04 : 0) | out7);
    const unsigned borrow = out7 ^ 1;
    t.sub[c] = uint8_t((c & 0x10) | (into7 != borrow ? 0x04 : 0) | 0x02 | borrow);
    t.add16[c] = uint8_t((c & 0x28) | (c >> 8));
  }
  return t;
}
inline constexpr PackedFlagTables PackedTables = makePackedFlagTables();

// How a record holds F, for the rules below, which serve both: the state
// record as eight flag bytes (a word whose byte k is flag k), the run loop's
// own registers as the F byte itself.
struct UnpackedFlags {
  using Word = uint64_t;
  static constexpr Word flag(int index, unsigned bit) { return ::z80::flag(index, bit); }
  static constexpr Word keep(int index) { return keepMask(index); }
  static constexpr const FlagTables& T = Tables;
};
struct PackedFlags {
  using Word = unsigned;
  static constexpr Word flag(int index, unsigned bit) { return bit << index; }
  static constexpr Word keep(int index) { return 1u << index; }
  static constexpr const PackedFlagTables& T = PackedTables;
};
template <class S>
struct FlagRep {
  using R = UnpackedFlags;
};

inline uint64_t getFlags(const TZ80State& s) {
  uint64_t f;
  std::memcpy(&f, s.Flags, 8);
  return f;
}
inline void setFlags(TZ80State& s, uint64_t f) { std::memcpy(s.Flags, &f, 8); }
inline unsigned flagOf(const TZ80State& s, int index) { return s.Flags[index]; }

// The registers the run loop keeps in locals of its own: the pairs as words,
// F as the byte itself (packed and unpacked as the loop stores the
// registers into the state record and takes them back). Its
// address never leaves the loop, so the compiler keeps the fields in host
// registers.
struct THotRegisters {
  // Each in a whole host register, so that an address or an index needs
  // no widening first: a pair 0000h-FFFFh, A and F 00h-FFh.
  uint64_t BC, DE, HL, SP;
  uint64_t A;
  uint64_t F;  // the F byte
};
template <>
struct FlagRep<THotRegisters> {
  using R = PackedFlags;
};
inline unsigned getFlags(const THotRegisters& s) { return s.F; }
inline void setFlags(THotRegisters& s, unsigned f) { s.F = f; }
inline unsigned flagOf(const THotRegisters& s, int index) { return (s.F >> index) & 1; }
// F as one byte. The multiply gathers bit 0 of byte k into bit 56 + k.
inline uint8_t packFlags(const uint8_t flags[8]) {
  uint64_t f;
  std::memcpy(&f, flags, 8);
  return uint8_t(((f & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56);
}
// Written as one word: a later whole-word read of the flags then comes
// straight from this store instead of stalling on eight byte stores.
inline void unpackFlags(uint8_t flags[8], uint8_t f) { std::memcpy(flags, &Tables.unpacked[f], 8); }
// The current word with only the named flags kept.
template <class S>
inline auto kept(const S& s, typename FlagRep<S>::R::Word mask) { return getFlags(s) & mask; }

// --- bus access -----------------------------------------------------------------
// A page the host mapped is read and written here; any other goes to its hook.
// The run loop hands the prefixed pages a copy of the callbacks whose maps are
// never null (an empty map stands for a missing one).
// An address of a mapped page the host still wants to see (TZ80PageMaps::Traps).
inline bool trapped(const TZ80PageMaps& maps, unsigned address, unsigned bit) {
  return maps.Traps && (maps.TrapPages[(address >> 8) & 0xFF] & bit) && (maps.Traps[address & 0xFFFF] & bit);
}
inline uint8_t rd(const TZ80Callbacks& cb, unsigned address) {
  const uint8_t* page = cb.Pages->Read[(address >> 8) & 0xFF];
  if (page && !trapped(*cb.Pages, address, TrapRead)) [[likely]]
    return page[address & 0xFF];
  return cb.FetchHook(cb.Context, uint16_t(address));
}
// The byte a write is about to replace, and the one it writes, into the
// history's ring.
inline void noteWrite(TZ80History& h, unsigned address, uint8_t value) {
  TZ80HistoryWrite& w = h.Writes[h.WriteCount++ & h.WriteMask];
  w.Address = uint16_t(address);
  w.Old = h.Memory[address & 0xFFFF];
  w.New = value;
}
// The run loop hands the pages a record whose History is set only while it
// keeps history.
inline void wr(const TZ80Callbacks& cb, uint8_t value, unsigned address) {
  if (cb.History) [[unlikely]]
    noteWrite(*cb.History, address, value);
  uint8_t* page = cb.Pages->Write[(address >> 8) & 0xFF];
  if (page && !trapped(*cb.Pages, address, TrapWrite)) [[likely]] {
    page[address & 0xFF] = value;
    return;
  }
  cb.MemoryWriteHook(cb.Context, value, uint16_t(address));
}
// An opcode byte: the host sees FetchingOpcode set during the call.
inline uint8_t fetchOpcode(TZ80State& s, const TZ80Callbacks& cb) {
  const uint8_t* page = cb.Pages->Fetch[s.PC >> 8];
  if (page && !trapped(*cb.Pages, s.PC, TrapFetch)) [[likely]]
    return page[s.PC & 0xFF];
  s.FetchingOpcode = 1;
  uint8_t op = cb.FetchHook(cb.Context, s.PC);
  s.FetchingOpcode = 0;
  return op;
}
// Bit 7 of R is the program's; only bits 0-6 count fetches. A table lookup
// is shorter than the masking on the path every instruction takes.
struct RefreshTable {
  uint8_t next[256];
};
constexpr RefreshTable makeRefreshTable() {
  RefreshTable t{};
  for (unsigned v = 0; v < 256; ++v) t.next[v] = uint8_t((v & 0x80) | ((v + 1) & 0x7F));
  return t;
}
inline constexpr RefreshTable Refresh = makeRefreshTable();
inline void bumpR(TZ80State& s) { s.R = Refresh.next[s.R]; }

// Reads low byte at the address, high byte one above it (wrapping).
inline uint16_t rd16(const TZ80Callbacks& cb, unsigned address) {
  uint8_t lo = rd(cb, address);
  uint8_t hi = rd(cb, address + 1);
  return uint16_t(lo | (hi << 8));
}
// The 16-bit operand at PC, high byte read first; PC is left alone.
inline uint16_t operandHighFirst(TZ80State& s, const TZ80Callbacks& cb) {
  uint8_t hi = rd(cb, s.PC + 1u);
  uint8_t lo = rd(cb, s.PC);
  return uint16_t(lo | (hi << 8));
}

inline void push16(TZ80State& s, const TZ80Callbacks& cb, uint16_t w) {
  s.SP = uint16_t(s.SP - 2);
  wr(cb, uint8_t(w >> 8), s.SP + 1u);
  wr(cb, uint8_t(w), s.SP);
}
inline uint16_t pop16(TZ80State& s, const TZ80Callbacks& cb) {
  uint8_t lo = rd(cb, s.SP);
  uint8_t hi = rd(cb, s.SP + 1u);
  s.SP = uint16_t(s.SP + 2);
  return uint16_t(lo | (hi << 8));
}

// Register operand by its 3-bit code (0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A);
// code 6, the memory operand, is the caller's business.
inline uint8_t& reg8(TZ80State& s, unsigned code) {
  switch (code & 7) {
    case 0: return s.B;
    case 1: return s.C;
    case 2: return s.D;
    case 3: return s.E;
    case 4: return s.H;
    case 5: return s.L;
    default: return s.A;
  }
}

// --- 8-bit accumulator rules ---------------------------------------------------
// For F as a byte, H, P/V as overflow and C come from the carries of an
// addition or subtraction: bit k of a ^ v ^ r is the carry (or borrow) into
// bit k of r, bit 8 the one out of bit 7. H is bit 4 of F, as of the
// carries; overflow is the carry into bit 7 unlike the one out of it.
inline unsigned packedCarries(unsigned a, unsigned v, unsigned r) {
  const unsigned c = a ^ v ^ r;
  return (c & 0x10) | ((c >> 8) & 1) | (((c >> 5) ^ (c >> 6)) & 4);
}
template <class R>
inline constexpr bool IsPacked = std::is_same_v<R, PackedFlags>;

// A + v + carry, and A - v - carry (ADC and SBC pass C, ADD and SUB 0).
template <class S>
inline void alu_add_carry(S& s, uint8_t v, unsigned carry) {
  using R = typename FlagRep<S>::R;
  unsigned a = s.A, r = a + v + carry;
  if constexpr (IsPacked<R>) {
    setFlags(s, R::T.szyx[r & 0xFF] | packedCarries(a, v, r));
  } else {
    setFlags(s, R::T.szyx[r & 0xFF] | R::flag(FlagC, r >> 8) | R::flag(FlagH, ((a ^ v ^ r) >> 4) & 1) |
                    R::flag(FlagPV, ((~(a ^ v) & (a ^ r)) >> 7) & 1));
  }
  s.A = uint8_t(r);
}
template <class S>
inline void alu_sub_carry(S& s, uint8_t v, unsigned carry) {
  using R = typename FlagRep<S>::R;
  unsigned a = s.A, r = a - v - carry;
  if constexpr (IsPacked<R>) {
    setFlags(s, R::T.szyx[r & 0xFF] | packedCarries(a, v, r) | 0x02);
  } else {
    setFlags(s, R::T.szyx[r & 0xFF] | R::flag(FlagC, (r >> 8) & 1) | R::flag(FlagH, ((a ^ v ^ r) >> 4) & 1) |
                    R::flag(FlagPV, (((a ^ v) & (a ^ r)) >> 7) & 1) | R::flag(FlagN, 1));
  }
  s.A = uint8_t(r);
}
template <class S>
inline void alu_add(S& s, uint8_t v) { alu_add_carry(s, v, 0); }
template <class S>
inline void alu_adc(S& s, uint8_t v) { alu_add_carry(s, v, flagOf(s, FlagC)); }
template <class S>
inline void alu_sub(S& s, uint8_t v) { alu_sub_carry(s, v, 0); }
template <class S>
inline void alu_sbc(S& s, uint8_t v) { alu_sub_carry(s, v, flagOf(s, FlagC)); }
template <class S>
inline void alu_and(S& s, uint8_t v) {
  using R = typename FlagRep<S>::R;
  uint8_t r = uint8_t(s.A & v);
  setFlags(s, R::T.szyxp[r] | R::flag(FlagH, 1));
  s.A = r;
}
template <class S>
inline void alu_xor(S& s, uint8_t v) {
  using R = typename FlagRep<S>::R;
  uint8_t r = uint8_t(s.A ^ v);
  setFlags(s, R::T.szyxp[r]);
  s.A = r;
}
template <class S>
inline void alu_or(S& s, uint8_t v) {
  using R = typename FlagRep<S>::R;
  uint8_t r = uint8_t(s.A | v);
  setFlags(s, R::T.szyxp[r]);
  s.A = r;
}
// Compare: Y and X come from the operand, not from the difference.
template <class S>
inline void alu_cp(S& s, uint8_t v) {
  using R = typename FlagRep<S>::R;
  unsigned a = s.A, r = a - v;
  if constexpr (IsPacked<R>) {
    setFlags(s, R::T.sz[r & 0xFF] | R::T.yx[v] | packedCarries(a, v, r) | 0x02);
    return;
  }
  setFlags(s, R::T.sz[r & 0xFF] | R::T.yx[v] | R::flag(FlagC, (r >> 8) & 1) |
                  R::flag(FlagH, ((a ^ v ^ r) >> 4) & 1) | R::flag(FlagPV, (((a ^ v) & (a ^ r)) >> 7) & 1) |
                  R::flag(FlagN, 1));
}

// Increment / decrement a byte; C is left as it was.
template <class S>
inline uint8_t op_inc(S& s, uint8_t v) {
  using R = typename FlagRep<S>::R;
  setFlags(s, kept(s, R::keep(FlagC)) | R::T.inc[v]);
  return uint8_t(v + 1);
}
template <class S>
inline uint8_t op_dec(S& s, uint8_t v) {
  using R = typename FlagRep<S>::R;
  setFlags(s, kept(s, R::keep(FlagC)) | R::T.dec[v]);
  return uint8_t(v - 1);
}

// --- 16-bit rules ------------------------------------------------------------------
template <class S>
inline uint16_t op_add16(S& s, uint16_t p, uint16_t w) {
  using R = typename FlagRep<S>::R;
  unsigned r = unsigned(p) + w;
  if constexpr (IsPacked<R>) {
    // C from bit 16, H from the carry into bit 12, Y and X from bits 13 and 11.
    setFlags(s, kept(s, R::keep(FlagS) | R::keep(FlagZ) | R::keep(FlagPV)) | (r >> 16) | (((p ^ w ^ r) >> 8) & 0x10) | ((r >> 8) & 0x28));
    return uint16_t(r);
  }
  setFlags(s, kept(s, R::keep(FlagS) | R::keep(FlagZ) | R::keep(FlagPV)) | R::flag(FlagC, r >> 16) |
                  R::flag(FlagH, ((p ^ w ^ r) >> 12) & 1) | R::flag(FlagY, (r >> 13) & 1) |
                  R::flag(FlagX, (r >> 11) & 1));
  return uint16_t(r);
}
template <class S>
inline void op_adc16(S& s, uint16_t w) {
  using R = typename FlagRep<S>::R;
  unsigned p = s.HL, r = p + w + flagOf(s, FlagC);
  unsigned r16 = r & 0xFFFF;
  setFlags(s, R::flag(FlagS, (r16 >> 15) & 1) | R::flag(FlagZ, r16 == 0) | R::flag(FlagY, (r16 >> 13) & 1) |
                  R::flag(FlagX, (r16 >> 11) & 1) | R::flag(FlagH, ((p ^ w ^ r) >> 12) & 1) |
                  R::flag(FlagPV, ((~(p ^ w) & (p ^ r)) >> 15) & 1) | R::flag(FlagC, (r >> 16) & 1));
  s.HL = uint16_t(r16);
}
template <class S>
inline void op_sbc16(S& s, uint16_t w) {
  using R = typename FlagRep<S>::R;
  unsigned p = s.HL, r = p - w - flagOf(s, FlagC);
  unsigned r16 = r & 0xFFFF;
  setFlags(s, R::flag(FlagS, (r16 >> 15) & 1) | R::flag(FlagZ, r16 == 0) | R::flag(FlagY, (r16 >> 13) & 1) |
                  R::flag(FlagX, (r16 >> 11) & 1) | R::flag(FlagH, ((p ^ w ^ r) >> 12) & 1) |
                  R::flag(FlagPV, (((p ^ w) & (p ^ r)) >> 15) & 1) | R::flag(FlagN, 1) |
                  R::flag(FlagC, (r >> 16) & 1));
  s.HL = uint16_t(r16);
}

// --- rotates and shifts of a byte (CB and DD CB pages), numbered as in the opcode
template <class S>
inline uint8_t op_shift(S& s, unsigned which, uint8_t v) {
  using R = typename FlagRep<S>::R;
  unsigned r, c;
  switch (which & 7) {
    case 0: r = (v << 1) | (v >> 7); c = v >> 7; break;                // rlc
    case 1: r = (v >> 1) | (v << 7); c = v & 1; break;                 // rrc
    case 2: r = (v << 1) | flagOf(s, FlagC); c = v >> 7; break;          // rl
    case 3: r = (v >> 1) | (flagOf(s, FlagC) << 7); c = v & 1; break;    // rr
    case 4: r = v << 1; c = v >> 7; break;                             // sla
    case 5: r = (v >> 1) | (v & 0x80); c = v & 1; break;               // sra
    case 6: r = (v << 1) | 1; c = v >> 7; break;                       // sll
    default: r = v >> 1; c = v & 1; break;                             // srl
  }
  r &= 0xFF;
  setFlags(s, R::T.szyxp[r] | R::flag(FlagC, c));
  return uint8_t(r);
}

// BIT b of v; u supplies Y and X. Only BIT 7 touches S.
template <class S>
inline void op_bit(S& s, unsigned b, uint8_t v, uint8_t u) {
  using R = typename FlagRep<S>::R;
  unsigned z = ((v >> b) & 1) ^ 1;
  typename R::Word f = R::flag(FlagZ, z) | R::flag(FlagPV, z) | R::flag(FlagH, 1) | R::T.yx[u];
  if (b == 7)
    f |= kept(s, R::keep(FlagC)) | R::flag(FlagS, v >> 7);
  else
    f |= kept(s, R::keep(FlagC) | R::keep(FlagS));
  setFlags(s, f);
}

// --- accumulator-only rules of the unprefixed page ------------------------------
template <class S>
inline void op_daa(S& s) {
  using R = typename FlagRep<S>::R;
  unsigned a = s.A, d = 0;
  if (flagOf(s, FlagH) || (a & 0x0F) > 9) d |= 0x06;
  if (flagOf(s, FlagC) || a > 0x9F) d |= 0x60;
  if (a > 0x8F && (a & 0x0F) > 9) d |= 0x60;
  unsigned c = (a > 0x99) ? 1u : flagOf(s, FlagC);
  unsigned n = flagOf(s, FlagN), h, r;
  if (n) {
    h = (((a & 0x0F) - (d & 0x0F)) >> 4) & 1;
    r = (a - d) & 0xFF;
  } else {
    h = (((a & 0x0F) + (d & 0x0F)) >> 4) & 1;
    r = (a + d) & 0xFF;
  }
  setFlags(s, R::T.szyxp[r] | R::flag(FlagC, c) | R::flag(FlagH, h) | R::flag(FlagN, n));
  s.A = uint8_t(r);
}

// --- the run loop's own rules on F as a byte, with the loop's copy of the
// tables; each returns or sets a value of 8 (16) bits.
inline void add8(THotRegisters& s, const PackedFlagTables& t, uint64_t v, uint64_t carry) {
  const uint64_t a = s.A, r = a + v + carry;
  s.F = t.szyx[r & 0xFF] | t.add[a ^ v ^ r];
  s.A = r & 0xFF;
}
inline void sub8(THotRegisters& s, const PackedFlagTables& t, uint64_t v, uint64_t carry) {
  const uint64_t a = s.A, r = a + 0x100 - v - carry;
  s.F = t.szyx[r & 0xFF] | t.sub[a ^ v ^ r];
  s.A = r & 0xFF;
}
// Compare: Y and X come from the operand, not from the difference.
inline void cp8(THotRegisters& s, const PackedFlagTables& t, uint64_t v) {
  const uint64_t a = s.A, r = a + 0x100 - v;
  s.F = t.sz[r & 0xFF] | t.yx[v] | t.sub[a ^ v ^ r];
}
inline void and8(THotRegisters& s, const PackedFlagTables& t, uint64_t v) {
  s.A &= v;
  s.F = t.szyxp[s.A] | 0x10;
}
inline void xor8(THotRegisters& s, const PackedFlagTables& t, uint64_t v) {
  s.A ^= v;
  s.F = t.szyxp[s.A];
}
inline void or8(THotRegisters& s, const PackedFlagTables& t, uint64_t v) {
  s.A |= v;
  s.F = t.szyxp[s.A];
}
// INC and DEC leave C as it was.
inline uint64_t inc8(THotRegisters& s, const PackedFlagTables& t, uint64_t v) {
  s.F = (s.F & 0x01) | t.inc[v];
  return (v + 1) & 0xFF;
}
inline uint64_t dec8(THotRegisters& s, const PackedFlagTables& t, uint64_t v) {
  s.F = (s.F & 0x01) | t.dec[v];
  return (v - 1) & 0xFF;
}
// The rotates and shifts of the CB pages, numbered as in the opcode.
inline uint64_t shift8(THotRegisters& s, const PackedFlagTables& t, unsigned which, uint64_t v) {
  uint64_t r, c;
  switch (which & 7) {
    case 0: r = (v << 1) | (v >> 7); c = v >> 7; break;        // rlc
    case 1: r = (v >> 1) | (v << 7); c = v & 1; break;         // rrc
    case 2: r = (v << 1) | (s.F & 1); c = v >> 7; break;       // rl
    case 3: r = (v >> 1) | ((s.F & 1) << 7); c = v & 1; break; // rr
    case 4: r = v << 1; c = v >> 7; break;                     // sla
    case 5: r = (v >> 1) | (v & 0x80); c = v & 1; break;       // sra
    case 6: r = (v << 1) | 1; c = v >> 7; break;               // sll
    default: r = v >> 1; c = v & 1; break;                     // srl
  }
  r &= 0xFF;
  s.F = t.szyxp[r] | c;
  return r;
}
// BIT b of v; u gives Y and X. Only BIT 7 sets S; the others keep it.
inline void bit8(THotRegisters& s, const PackedFlagTables& t, unsigned b, uint64_t v, uint64_t u) {
  const uint64_t z = ((v >> b) & 1) ^ 1;
  s.F = (z ? 0x44 : 0) | 0x10 | t.yx[u] | (b == 7 ? (s.F & 0x01) | (v & 0x80) : s.F & 0x81);
}
// ADC and SBC HL,rr: every flag from the 17-bit result.
inline uint64_t adc16(THotRegisters& s, uint64_t p, uint64_t w) {
  const uint64_t r = p + w + (s.F & 1), r16 = r & 0xFFFF;
  s.F = ((r16 >> 8) & 0xA8) | (r16 == 0 ? 0x40 : 0) | (((p ^ w ^ r) >> 8) & 0x10) |
        (((~(p ^ w) & (p ^ r)) >> 13) & 0x04) | ((r >> 16) & 1);
  return r16;
}
inline uint64_t sbc16(THotRegisters& s, uint64_t p, uint64_t w) {
  const uint64_t r = p - w - (s.F & 1), r16 = r & 0xFFFF;
  s.F = ((r16 >> 8) & 0xA8) | (r16 == 0 ? 0x40 : 0) | (((p ^ w ^ r) >> 8) & 0x10) |
        ((((p ^ w) & (p ^ r)) >> 13) & 0x04) | 0x02 | ((r >> 16) & 1);
  return r16;
}

// ADD HL/IX/IY,rr: S, Z and P/V stay; H from the carry into bit 12.
inline uint64_t add16(THotRegisters& s, const PackedFlagTables& t, uint64_t p, uint64_t w) {
  const uint64_t r = p + w;
  s.F = (s.F & 0xC4) | t.add16[r >> 8] | (((p ^ w ^ r) >> 8) & 0x10);
  return r & 0xFFFF;
}

}  // namespace z80
