// DD and FD pages: the index-register instructions on IX or IY, their
// undocumented forms on the halves, and the hand-over to DD CB / FD CB.
#include "core/z80.h"
#include "core/z80_ops.h"

using namespace z80;

// T-states of the whole instruction, prefix included. 4 for a byte with no
// index form (the prefix alone), 0 for CB, whose time comes from its own page.
const uint8_t CyclesDD[256] = {
    //x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     4,  4,  4,  4,  4,  4,  4,  4,  4, 15,  4,  4,  4,  4,  4,  4,  // 0x
     4,  4,  4,  4,  4,  4,  4,  4,  4, 15,  4,  4,  4,  4,  4,  4,  // 1x
     4, 14, 20, 10,  9,  9, 11,  4,  4, 15, 20, 10,  9,  9, 11,  4,  // 2x
     4,  4,  4,  4, 23, 23, 19,  4,  4, 15,  4,  4,  4,  4,  4,  4,  // 3x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4,  // 4x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4,  // 5x
     9,  9,  9,  9,  9,  9, 19,  9,  9,  9,  9,  9,  9,  9, 19,  9,  // 6x
    19, 19, 19, 19, 19, 19,  4, 19,  4,  4,  4,  4,  9,  9, 19,  4,  // 7x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4,  // 8x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4,  // 9x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4,  // Ax
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4,  // Bx
     4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  0,  4,  4,  4,  4,  // Cx
     4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // Dx
     4, 14,  4, 23,  4, 15,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  // Ex
     4,  4,  4,  4,  4,  4,  4,  4,  4, 10,  4,  4,  4,  4,  4,  4,  // Fx
};

namespace {

// Reads the displacement at PC, steps past it, and gives the address X+d.
// X is read after the read of d, so a host that edits the index register
// during that call is obeyed.
inline uint16_t indexed(TZ80State& s, const TZ80Callbacks& cb, const uint16_t& x) {
  const uint8_t d = rd(cb, s.PC);
  s.PC = uint16_t(s.PC + 1);
  return uint16_t(x + int8_t(d));
}

}  // namespace

uint8_t exec_DD_FD(TZ80State& s, const TZ80Callbacks& cb, bool isDD) {
  unsigned extra = 0;
  const uint8_t op = fetchOpcode(s, cb);
  s.PC = uint16_t(s.PC + 1);
  bumpR(s);

  uint16_t& X = isDD ? s.IX : s.IY;
  uint8_t& XH = isDD ? s.IXH : s.IYH;
  uint8_t& XL = isDD ? s.IXL : s.IYL;

  switch (op) {
    case 0x09: X = op_add16(s, X, s.BC); break;
    case 0x19: X = op_add16(s, X, s.DE); break;
    case 0x29: X = op_add16(s, X, X); break;
    case 0x39: X = op_add16(s, X, s.SP); break;

    case 0x21: X = operandHighFirst(s, cb); s.PC = uint16_t(s.PC + 2); break;
    case 0x22: {
      unsigned nn = operandHighFirst(s, cb);
      s.PC = uint16_t(s.PC + 2);
      wr(cb, XL, nn);
      wr(cb, XH, nn + 1);
      break;
    }
    case 0x2A: {
      unsigned nn = operandHighFirst(s, cb);
      s.PC = uint16_t(s.PC + 2);
      uint8_t lo = rd(cb, nn);
      XL = lo;
      uint8_t hi = rd(cb, nn + 1);
      XH = hi;
      break;
    }
    case 0x23: X = uint16_t(X + 1); break;
    case 0x2B: X = uint16_t(X - 1); break;
    case 0x24: XH = op_inc(s, XH); break;
    case 0x25: XH = op_dec(s, XH); break;
    case 0x2C: XL = op_inc(s, XL); break;
    case 0x2D: XL = op_dec(s, XL); break;
    case 0x26: { uint8_t n = rd(cb, s.PC); s.PC = uint16_t(s.PC + 1); XH = n; break; }
    case 0x2E: { uint8_t n = rd(cb, s.PC); s.PC = uint16_t(s.PC + 1); XL = n; break; }

    case 0x34: {
      uint16_t a = indexed(s, cb, X);
      uint8_t v = op_inc(s, rd(cb, a));
      wr(cb, v, a);
      break;
    }
    case 0x35: {
      uint16_t a = indexed(s, cb, X);
      uint8_t v = op_dec(s, rd(cb, a));
      wr(cb, v, a);
      break;
    }
    case 0x36: {  // d at PC, n at PC+1
      uint8_t d = rd(cb, s.PC);
      uint8_t n = rd(cb, s.PC + 1u);
      s.PC = uint16_t(s.PC + 2);
      wr(cb, n, uint16_t(X + int8_t(d)));
      break;
    }

    case 0x44: s.B = XH; break;
    case 0x4C: s.C = XH; break;
    case 0x54: s.D = XH; break;
    case 0x5C: s.E = XH; break;
    case 0x7C: s.A = XH; break;
    case 0x45: s.B = XL; break;
    case 0x4D: s.C = XL; break;
    case 0x55: s.D = XL; break;
    case 0x5D: s.E = XL; break;
    case 0x7D: s.A = XL; break;

    // LD r,(X+d): H and L are the real ones
    case 0x46: case 0x4E: case 0x56: case 0x5E: case 0x66: case 0x6E: case 0x7E: {
      uint16_t a = indexed(s, cb, X);
      uint8_t v = rd(cb, a);
      reg8(s, op >> 3) = v;
      break;
    }

    case 0x60: XH = s.B; break;
    case 0x61: XH = s.C; break;
    case 0x62: XH = s.D; break;
    case 0x63: XH = s.E; break;
    case 0x64: break;  // LD XH,XH
    case 0x65: XH = XL; break;
    case 0x67: XH = s.A; break;
    case 0x68: XL = s.B; break;
    case 0x69: XL = s.C; break;
    case 0x6A: XL = s.D; break;
    case 0x6B: XL = s.E; break;
    case 0x6C: XL = XH; break;
    case 0x6D: break;  // LD XL,XL
    case 0x6F: XL = s.A; break;

    // LD (X+d),r: real H and L
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x77: {
      uint16_t a = indexed(s, cb, X);
      wr(cb, reg8(s, op), a);
      break;
    }

#define INDEX_ALU(base, helper)                                              \
  case base + 4: helper(s, XH); break;                                       \
  case base + 5: helper(s, XL); break;                                       \
  case base + 6: { uint16_t a = indexed(s, cb, X); helper(s, rd(cb, a)); break; }
    INDEX_ALU(0x80, alu_add)
    INDEX_ALU(0x88, alu_adc)
    INDEX_ALU(0x90, alu_sub)
    INDEX_ALU(0x98, alu_sbc)
    INDEX_ALU(0xA0, alu_and)
    INDEX_ALU(0xA8, alu_xor)
    INDEX_ALU(0xB0, alu_or)
    INDEX_ALU(0xB8, alu_cp)
#undef INDEX_ALU

    case 0xCB: extra = exec_DD_CB(s, cb, isDD); break;

    case 0xE1: X = pop16(s, cb); break;
    case 0xE5: push16(s, cb, X); break;
    case 0xE3: {
      uint16_t t = pop16(s, cb);
      push16(s, cb, X);
      X = t;
      break;
    }
    case 0xE9: s.PC = X; break;
    case 0xF9: s.SP = X; break;

    default:
      // No index form: the prefix was a 4 T-state no-operation. Undo the fetch
      // so the next step executes this byte on its own (or as a new prefix).
      s.PC = uint16_t(s.PC - 1);
      s.R = uint8_t((s.R & 0x80) | ((s.R - 1) & 0x7F));
      break;
  }
  return uint8_t(CyclesDD[op] + extra);
}
