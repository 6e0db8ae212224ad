// ED page: port I/O through C, 16-bit ADC/SBC and loads, NEG, RETN/RETI,
// interrupt modes, I and R, RRD/RLD and the block instructions.
#include "core/z80.h"
#include "core/z80_ops.h"
#include "core/z80daisy.h"

using namespace z80;

// T-states of the whole instruction, prefix included; a repeating block
// instruction adds 5 when it repeats. Undefined opcodes are 8 T-state
// no-operations.
const uint8_t CyclesED[256] = {
    //x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 0x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 1x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 2x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 3x
    12, 12, 15, 20,  8, 14,  8,  9, 12, 12, 15, 20,  8, 14,  8,  9,  // 4x
    12, 12, 15, 20,  8, 14,  8,  9, 12, 12, 15, 20,  8, 14,  8,  9,  // 5x
    12, 12, 15, 20,  8, 14,  8, 18, 12, 12, 15, 20,  8, 14,  8, 18,  // 6x
    12, 12, 15, 20,  8, 14,  8,  8, 12, 12, 15, 20,  8, 14,  8,  8,  // 7x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 8x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 9x
    16, 16, 16, 16,  8,  8,  8,  8, 16, 16, 16, 16,  8,  8,  8,  8,  // Ax
    16, 16, 16, 16,  8,  8,  8,  8, 16, 16, 16, 16,  8,  8,  8,  8,  // Bx
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Cx
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Dx
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Ex
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Fx
};

namespace {

inline uint16_t& pair(TZ80State& s, unsigned code) {
  switch (code & 3) {
    case 0: return s.BC;
    case 1: return s.DE;
    case 2: return s.HL;
    default: return s.SP;
  }
}

// Flags of LDI/LDD: Y and X from bits 1 and 3 of (byte + A).
inline void ldFlags(TZ80State& s, uint8_t t) {
  unsigned n = unsigned(t) + s.A;
  setFlags(s, kept(s, keepMask(FlagS) | keepMask(FlagZ) | keepMask(FlagC)) | flag(FlagPV, s.BC != 0) |
                  flag(FlagY, (n >> 1) & 1) | flag(FlagX, (n >> 3) & 1));
}

inline void blockLoad(TZ80State& s, const TZ80Callbacks& cb, int d) {
  uint8_t t = rd(cb, s.HL);
  s.HL = uint16_t(s.HL + d);
  wr(cb, t, s.DE);
  s.DE = uint16_t(s.DE + d);
  s.BC = uint16_t(s.BC - 1);
  ldFlags(s, t);
}

inline void blockCompare(TZ80State& s, const TZ80Callbacks& cb, int d) {
  uint8_t t = rd(cb, s.HL);
  unsigned a = s.A, r = (a - t) & 0xFF, h = ((a ^ t ^ r) >> 4) & 1;
  s.HL = uint16_t(s.HL + d);
  s.BC = uint16_t(s.BC - 1);
  unsigned n = r - h;
  setFlags(s, kept(s, keepMask(FlagC)) | Tables.sz[r] | flag(FlagH, h) | flag(FlagPV, s.BC != 0) |
                  flag(FlagN, 1) | flag(FlagY, (n >> 1) & 1) | flag(FlagX, (n >> 3) & 1));
}

// Block I/O sets only Z and N.
inline void ioFlags(TZ80State& s, unsigned z) {
  setFlags(s, kept(s, ~(keepMask(FlagZ) | keepMask(FlagN))) | flag(FlagZ, z) | flag(FlagN, 1));
}

inline void blockIn(TZ80State& s, const TZ80Callbacks& cb, int d) {
  uint8_t t = cb.PortInHook(cb.Context, s.BC);
  if (d > 0) {
    wr(cb, t, s.HL);
    s.B = uint8_t(s.B - 1);
  } else {
    s.B = uint8_t(s.B - 1);
    wr(cb, t, s.HL);
  }
  s.HL = uint16_t(s.HL + d);
  ioFlags(s, s.B == 0);
}

// B is decremented first, so the port's high byte is the new B.
inline void blockOut(TZ80State& s, const TZ80Callbacks& cb, int d) {
  s.B = uint8_t(s.B - 1);
  uint8_t t = rd(cb, s.HL);
  cb.PortOutHook(cb.Context, s.BC, t);
  s.HL = uint16_t(s.HL + d);
  ioFlags(s, s.B == 0);
}

// A repeating instruction goes back over its two bytes, so each iteration is
// a loop step of its own (interrupts and stops are seen between iterations).
inline unsigned repeatIf(TZ80State& s, bool again) {
  if (!again) return 0;
  s.PC = uint16_t(s.PC - 2);
  return 5;
}

inline void rrdRldFlags(TZ80State& s) {
  setFlags(s, kept(s, keepMask(FlagC)) | Tables.szyxp[s.A]);
}

}  // namespace

uint8_t exec_ED(TZ80State& s, const TZ80Callbacks& cb) {
  unsigned extra = 0;
  // Unlike CB, DD and FD, the byte after ED is not shown to the host as an
  // opcode fetch: it is read with FetchingOpcode left clear.
  const uint8_t op = rd(cb, s.PC);
  s.PC = uint16_t(s.PC + 1);
  bumpR(s);

  switch (op) {
    case 0x40: case 0x48: case 0x50: case 0x58: case 0x60: case 0x68: case 0x70: case 0x78: {  // IN r,(C)
      uint8_t v = cb.PortInHook(cb.Context, s.BC);
      setFlags(s, kept(s, keepMask(FlagC)) | Tables.szyxp[v]);
      if (op != 0x70) reg8(s, op >> 3) = v;  // IN (C) only sets the flags
      break;
    }
    case 0x41: case 0x49: case 0x51: case 0x59: case 0x61: case 0x69: case 0x79:  // OUT (C),r
      cb.PortOutHook(cb.Context, s.BC, reg8(s, op >> 3));
      break;
    case 0x71: cb.PortOutHook(cb.Context, s.BC, 0); break;  // OUT (C),0

    case 0x42: case 0x52: case 0x62: case 0x72: op_sbc16(s, pair(s, op >> 4)); break;
    case 0x4A: case 0x5A: case 0x6A: case 0x7A: op_adc16(s, pair(s, op >> 4)); break;

    case 0x43: case 0x53: case 0x63: case 0x73: {  // LD (nn),rr
      unsigned nn = operandHighFirst(s, cb);
      s.PC = uint16_t(s.PC + 2);
      wr(cb, uint8_t(pair(s, op >> 4)), nn);
      wr(cb, uint8_t(pair(s, op >> 4) >> 8), nn + 1);
      break;
    }
    case 0x4B: case 0x5B: case 0x6B: case 0x7B: {  // LD rr,(nn)
      unsigned nn = operandHighFirst(s, cb);
      s.PC = uint16_t(s.PC + 2);
      uint8_t lo = rd(cb, nn);
      uint16_t& rr = pair(s, op >> 4);
      rr = uint16_t((rr & 0xFF00) | lo);
      uint8_t hi = rd(cb, nn + 1);
      rr = uint16_t((rr & 0x00FF) | hi << 8);
      break;
    }

    case 0x44: case 0x4C: case 0x54: case 0x5C: case 0x64: case 0x6C: case 0x74: case 0x7C: {  // NEG
      uint8_t t = s.A;
      s.A = 0;
      alu_sub(s, t);
      break;
    }

    case 0x45: case 0x55: case 0x65: case 0x75:  // RETN
      s.PC = pop16(s, cb);
      s.IFF1 = s.IFF2;
      break;
    case 0x4D: case 0x5D: case 0x6D: case 0x7D:  // RETI
      s.IFF1 = s.IFF2;
      s.PC = pop16(s, cb);
      if (s.DaisyChain) daisy_reti();
      break;

    case 0x46: case 0x4E: case 0x66: case 0x6E: s.IM = 0; break;
    case 0x56: case 0x76: s.IM = 1; break;
    case 0x5E: case 0x7E: s.IM = 2; break;

    case 0x47: s.I = s.A; break;
    case 0x4F: s.R = s.A; break;
    case 0x57: case 0x5F:  // LD A,I / LD A,R: P/V tells the interrupt enable state
      s.A = (op == 0x57) ? s.I : s.R;
      setFlags(s, kept(s, keepMask(FlagC)) | Tables.szyx[s.A] | flag(FlagPV, s.IFF2 != 0));
      break;

    case 0x67: {  // RRD
      uint8_t t = rd(cb, s.HL);
      uint8_t oldA = s.A;
      s.A = uint8_t((oldA & 0xF0) | (t & 0x0F));
      wr(cb, uint8_t(((oldA & 0x0F) << 4) | (t >> 4)), s.HL);
      rrdRldFlags(s);
      break;
    }
    case 0x6F: {  // RLD
      uint8_t t = rd(cb, s.HL);
      uint8_t oldA = s.A;
      s.A = uint8_t((oldA & 0xF0) | (t >> 4));
      wr(cb, uint8_t((t << 4) | (oldA & 0x0F)), s.HL);
      rrdRldFlags(s);
      break;
    }

    case 0xA0: blockLoad(s, cb, +1); break;
    case 0xA8: blockLoad(s, cb, -1); break;
    case 0xB0: blockLoad(s, cb, +1); extra = repeatIf(s, s.BC != 0); break;
    case 0xB8: blockLoad(s, cb, -1); extra = repeatIf(s, s.BC != 0); break;

    case 0xA1: blockCompare(s, cb, +1); break;
    case 0xA9: blockCompare(s, cb, -1); break;
    case 0xB1: blockCompare(s, cb, +1); extra = repeatIf(s, s.Flags[FlagPV] && !s.Flags[FlagZ]); break;
    case 0xB9: blockCompare(s, cb, -1); extra = repeatIf(s, s.Flags[FlagPV] && !s.Flags[FlagZ]); break;

    case 0xA2: blockIn(s, cb, +1); break;
    case 0xAA: blockIn(s, cb, -1); break;
    case 0xB2: blockIn(s, cb, +1); extra = repeatIf(s, s.B != 0); break;
    case 0xBA: blockIn(s, cb, -1); extra = repeatIf(s, s.B != 0); break;  // INDR

    case 0xA3: blockOut(s, cb, +1); break;
    case 0xAB: blockOut(s, cb, -1); break;
    case 0xB3: blockOut(s, cb, +1); ioFlags(s, 1); extra = repeatIf(s, s.B != 0); break;  // OTIR: Z always 1
    case 0xBB: blockOut(s, cb, -1); ioFlags(s, 1); extra = repeatIf(s, s.B != 0); break;  // OTDR

    default: break;  // undefined: a no-operation
  }
  return uint8_t(CyclesED[op] + extra);
}
