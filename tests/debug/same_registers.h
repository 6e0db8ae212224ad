// For the tests of stepping back.
#pragma once

#include <gtest/gtest.h>

#include "core/z80.h"

// Registers compared as a user sees them (not the loop's bookkeeping).
inline void ExpectSameRegisters(const TZ80State& a, const TZ80State& b) {
  EXPECT_EQ(a.PC, b.PC);
  EXPECT_EQ(a.SP, b.SP);
  EXPECT_EQ(a.A, b.A);
  EXPECT_EQ(z80_pack_flags(a.Flags), z80_pack_flags(b.Flags));
  EXPECT_EQ(a.BC, b.BC);
  EXPECT_EQ(a.DE, b.DE);
  EXPECT_EQ(a.HL, b.HL);
  EXPECT_EQ(a.IX, b.IX);
  EXPECT_EQ(a.IY, b.IY);
  EXPECT_EQ(a.AltBC, b.AltBC);
  EXPECT_EQ(a.AltDE, b.AltDE);
  EXPECT_EQ(a.AltHL, b.AltHL);
  EXPECT_EQ(a.AltA, b.AltA);
  EXPECT_EQ(z80_pack_flags(a.AltFlags), z80_pack_flags(b.AltFlags));
  EXPECT_EQ(a.I, b.I);
  EXPECT_EQ(a.R, b.R);
  EXPECT_EQ(a.IFF1, b.IFF1);
  EXPECT_EQ(a.IM, b.IM);
}
