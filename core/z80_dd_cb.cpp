// DD CB / FD CB page: rotates, shifts, BIT, RES and SET on (IX+d) or (IY+d),
// and the undocumented forms that also copy the result into a register.
#include "core/z80.h"
#include "core/z80_ops.h"

using namespace z80;

// 20 T-states for BIT, 23 for everything else, prefixes included.
const uint8_t CyclesDDCB[256] = {
    //x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // 0x
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // 1x
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // 2x
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // 3x
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 4x
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 5x
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 6x
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 7x
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // 8x
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // 9x
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // Ax
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // Bx
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // Cx
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // Dx
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // Ex
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,  // Fx
};

uint8_t exec_DD_CB(TZ80State& s, const TZ80Callbacks& cb, bool isDD) {
  // Neither the displacement nor the opcode counts as an opcode fetch, and R
  // does not advance for them.
  const uint8_t d = rd(cb, s.PC);
  const uint8_t op = rd(cb, s.PC + 1u);
  s.PC = uint16_t(s.PC + 2);
  const uint16_t a = uint16_t((isDD ? s.IX : s.IY) + int8_t(d));
  const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7;

  switch (x) {
    case 0: {
      uint8_t r = op_shift(s, y, rd(cb, a));
      wr(cb, r, a);
      if (z != 6) reg8(s, z) = r;
      break;
    }
    case 1: {
      // Y and X come from the high byte of the address.
      op_bit(s, y, rd(cb, a), uint8_t(a >> 8));
      break;
    }
    default: {
      // RES and SET; with z other than 6 the chip also copies the result
      // into that register, as it does for the rotates.
      uint8_t v = rd(cb, a);
      v = (x == 2) ? uint8_t(v & ~(1u << y)) : uint8_t(v | (1u << y));
      wr(cb, v, a);
      if (z != 6) reg8(s, z) = v;
      break;
    }
  }
  return CyclesDDCB[op];
}
