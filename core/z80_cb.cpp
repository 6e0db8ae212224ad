// CB page: rotates, shifts, BIT, RES and SET on a register or on (HL).
#include "core/z80.h"
#include "core/z80_ops.h"

using namespace z80;

// 8 T-states on a register; on (HL) 12 for BIT and 15 for the rest.
const uint8_t CyclesCB[256] = {
    //x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 0x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 1x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 2x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 3x
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 4x
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 5x
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 6x
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 7x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 8x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 9x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Ax
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Bx
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Cx
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Dx
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Ex
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Fx
};

uint8_t exec_CB(TZ80State& s, const TZ80Callbacks& cb) {
  const uint8_t op = fetchOpcode(s, cb);
  s.PC = uint16_t(s.PC + 1);
  bumpR(s);
  const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  if (z == 6) {
    const uint8_t v = rd(cb, s.HL);
    switch (x) {
      case 0: {
        uint8_t r = op_shift(s, y, v);
        wr(cb, r, s.HL);
        break;
      }
      case 1:  // only BIT 2,(HL) takes Y and X from A; the others clear them
        op_bit(s, y, v, op == 0x56 ? s.A : 0);
        break;
      case 2: wr(cb, uint8_t(v & ~(1u << y)), s.HL); break;
      default: wr(cb, uint8_t(v | (1u << y)), s.HL); break;
    }
  } else {
    uint8_t& r = reg8(s, z);
    switch (x) {
      case 0: r = op_shift(s, y, r); break;
      case 1: op_bit(s, y, r, s.A); break;  // Y and X from A, whatever register is tested
      case 2: r = uint8_t(r & ~(1u << y)); break;
      default: r = uint8_t(r | (1u << y)); break;
    }
  }
  return CyclesCB[op];
}
