// Run loop and the unprefixed page: flag rules (bits 3 and 5 included),
// T-states, R, the FetchHook contract, and the record kept in step with the
// host's changes.
#include <cstdio>
#include <map>
#include <string>

#include "tests/core/z80_machine.h"

// --- reset and the flag register ---------------------------------------------

TEST(Z80Reset, SetsTheDocumentedValuesAndLeavesTheRest) {
  auto m = std::make_unique<Z80Machine>();
  // Every register, flag flip-flop and request is given a nonzero value so that the reset must
  // overwrite each one.
  m->apply("SP=1234 BC=1 DE=2 HL=3 BC'=4 DE'=5 HL'=6 A=7 A'=8 I=9 R=A IFF1=1 IFF2=1 IM=2 Halted=1 "
           "IntRequest=1 NmiRequest=1 IM0Opcode=C7 IM2Vector=0 F=FF F'=FF (0000)=AA");
  m->State.OpcodePC = 0x4321;
  m->State.Cycles = 99;
  m->State.Running = 0;
  m->State.AfterEI = 1;
  m->State.FetchingOpcode = 1;
  reset_Z80(m->State);
  // After reset, IX and IY are FFFFh, F is 40h (bit 6 only), and IM0Opcode and IM2Vector are FFh.
  // Memory at 0000h keeps AAh.
  EXPECT_EQ(m->differences("SP=0 PC=0 BC=0 DE=0 HL=0 BC'=0 DE'=0 HL'=0 IX=FFFF IY=FFFF A=0 A'=0 I=0 R=0 "
                           "IFF1=0 IFF2=0 IM=0 Halted=0 IntRequest=0 NmiRequest=0 IM0Opcode=FF "
                           "IM2Vector=FF F=40 F'=00 (0000)=AA"),
            "");
  // Reset leaves OpcodePC alone, but clears Cycles, sets Running, and clears AfterEI and
  // FetchingOpcode.
  EXPECT_EQ(m->State.OpcodePC, 0x4321);
  EXPECT_EQ(m->State.Cycles, 0);
  EXPECT_EQ(m->State.Running, 1);
  EXPECT_EQ(m->State.AfterEI, 0);
  EXPECT_EQ(m->State.FetchingOpcode, 0);
  // A fresh machine has the chain off, and reset keeps DaisyChain as the host set it.
  EXPECT_EQ(m->State.DaisyChain, 0);
  m->State.DaisyChain = 1;
  reset_Z80(m->State);
  EXPECT_EQ(m->State.DaisyChain, 1);
}

// Flag array entry k holds bit k of F. All 256 values unpack and pack back unchanged.
TEST(Z80Flags, PackAndUnpackUseBitKForEntryK) {
  uint8_t flags[8];
  for (unsigned f = 0; f < 256; ++f) {
    z80_unpack_flags(flags, uint8_t(f));
    for (int k = 0; k < 8; ++k) ASSERT_EQ(flags[k], (f >> k) & 1);
    ASSERT_EQ(z80_pack_flags(flags), f);
  }
}

TEST(Z80Tables, ParityTableMarksEvenBitCounts) {
  // The entry is 1 for an even number of set bits: 03h gives 1 and 07h gives 0.
  for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(ParityTable[v], (__builtin_popcount(v) % 2) == 0 ? 1 : 0) << v;
}

// Every input of the accumulator rules, bits 3 and 5 included (the instruction
// exerciser masks those two, so nothing else watches them). The expected F is
// built flag by flag from the rules, as wide sums and differences.
// Through the hooks, and on flat memory (where the run loop has flag rules
// of its own).
class AccumulatorRules : public testing::TestWithParam<bool> {};
// The parameter true switches the machine to flat memory. The cases are the same either way.
TEST_P(AccumulatorRules, EveryAccumulatorInputFollowsTheRules) {
  auto m = std::make_unique<Z80Machine>();
  if (GetParam()) m->useFlatMemory();
  // Runs the single instruction op at 0100h with the given A, B and F, and returns the packed F
  // that follows.
  auto step = [&](uint8_t op, uint8_t a, uint8_t b, uint8_t f) {
    m->Log.clear();
    m->State.PC = 0x100;
    m->Memory[0x100] = op;
    m->State.A = a;
    m->State.B = b;
    z80_unpack_flags(m->State.Flags, f);
    m->run();
    return z80_pack_flags(m->State.Flags);
  };
  // A broken rule fails for thousands of inputs; the first few of each say enough.
  // The two inputs shown: A and operand (carry in bit 8), value and C, A and C+2H+4N.
  std::map<std::string, int> failures;
  // Every failure raises its count, but only the first three per name are reported.
  auto check = [&](const char* name, unsigned in1, unsigned in2, unsigned gotA, unsigned wantA, unsigned gotF,
                   unsigned wantF) {
    if ((gotA == wantA && gotF == wantF) || ++failures[name] > 3) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s %02X,%02X: A=%02X F=%02X, want A=%02X F=%02X", name, in1, in2, gotA, gotF,
                  wantA, wantF);
    ADD_FAILURE() << text;
  };

  const char* names[8] = {"ADD", "ADC", "SUB", "SBC", "AND", "XOR", "OR", "CP"};
  for (unsigned k = 0; k < 8; ++k)
    for (unsigned a = 0; a < 256; ++a)
      for (unsigned v = 0; v < 256; ++v)
        for (unsigned c = 0; c < 2; ++c) {
          // r is wide and unsigned, so a difference that goes below zero sets bit 8. For example
          // 00h-01h gives FFFFFFFFh, which is carry 1.
          unsigned r, h = 0, pv, n = 0, carry = 0;
          switch (k) {
            // H is the carry out of the low nibbles: 0Fh+01h gives 10h, so bit 4 is 1.
            case 0: r = a + v; h = bit((a & 15) + (v & 15), 4); break;
            case 1: r = a + v + c; h = bit((a & 15) + (v & 15) + c, 4); break;
            // CP computes flags as SUB does. Only its A is checked differently, below.
            case 2: case 7: r = a - v; h = bit((a & 15) - (v & 15), 4); n = 1; break;
            case 3: r = a - v - c; h = bit((a & 15) - (v & 15) - c, 4); n = 1; break;
            case 4: r = a & v; h = 1; break;
            case 5: r = a ^ v; break;
            default: r = a | v; break;
          }
          if (k < 4 || k == 7) {
            carry = bit(r, 8);
            // Overflow on add means both operands have one sign and the result the other. Overflow
            // on subtract means the operands differ in sign and the result differs from A. For
            // example 7Fh+01h gives 80h, so P/V is 1.
            pv = n ? bit((a ^ v) & (a ^ r), 7) : bit(~(a ^ v) & (a ^ r), 7);
          } else {
            // AND, XOR and OR put parity in P/V, and their carry stays 0.
            pv = even(r);
          }
          // Bits 5 and 3 come from the result, except for CP, which takes them from the operand.
          const unsigned r8 = r & 0xFF, yx = (k == 7) ? v : r8;
          // F before is all ones or all zeros with C: every flag the rule sets must be overwritten.
          const uint8_t got = step(uint8_t(0x80 + 8 * k), uint8_t(a), uint8_t(v), uint8_t(c ? 0xFF : 0x00));
          // A is expected unchanged for CP. The reported second input carries C in bit 8.
          check(names[k], a, v | c << 8, m->State.A, k == 7 ? a : r8, got,
                flagsOf(bit(r8, 7), r8 == 0, bit(yx, 5), h, bit(yx, 3), pv, n, carry));
        }

  // INC and DEC keep C whatever it is.
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned c = 0; c < 2; ++c) {
      const uint8_t inc = uint8_t(v + 1), dec = uint8_t(v - 1), before = uint8_t(c ? 0xFF : 0x00);
      uint8_t got = step(0x3C, uint8_t(v), 0, before);
      // INC sets H only when the low nibble was 0Fh, and overflows only from 7Fh. C keeps its old
      // value.
      check("INC", v, c, m->State.A, inc, got,
            flagsOf(bit(inc, 7), inc == 0, bit(inc, 5), (v & 15) == 15, bit(inc, 3), v == 0x7F, 0, c));
      got = step(0x3D, uint8_t(v), 0, before);
      // DEC sets H when the low nibble was 0, overflows only from 80h, and sets N. C keeps its old
      // value.
      check("DEC", v, c, m->State.A, dec, got,
            flagsOf(bit(dec, 7), dec == 0, bit(dec, 5), (v & 15) == 0, bit(dec, 3), v == 0x80, 1, c));
    }

  // DAA from every A under every C, H, N.
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned chn = 0; chn < 8; ++chn) {
      // Bits 0, 1 and 2 of chn give C, H and N, so every combination of the three is tried.
      const unsigned c = bit(chn, 0), h = bit(chn, 1), n = bit(chn, 2);
      unsigned d = 0;
      // For A=9Ah the low digit Ah is above 9, so 06h is added to d. A is also above 8Fh with such
      // a digit, so 60h is added too, making d 66h. Then 9Ah+66h gives 00h with carry, as in the
      // case DaaAbove99SetsCarry.
      if (h || (a & 15) > 9) d |= 0x06;
      if (c || a > 0x9F || (a > 0x8F && (a & 15) > 9)) d |= 0x60;
      const unsigned newC = a > 0x99 ? 1 : c;
      const unsigned newH = n ? bit((a & 15) - (d & 15), 4) : bit((a & 15) + (d & 15), 4);
      const uint8_t r = uint8_t(n ? a - d : a + d);
      // Only H, N and C are set in F before DAA, so every other flag must come from the result.
      const uint8_t got = step(0x27, uint8_t(a), 0, flagsOf(0, 0, 0, h, 0, 0, n, c));
      check("DAA", a, chn, m->State.A, r, got, flagsOf(bit(r, 7), r == 0, bit(r, 5), newH, bit(r, 3), even(r), n, newC));
    }
}

// The suite runs twice: named Hooks through the callbacks, and Flat on flat memory.
INSTANTIATE_TEST_SUITE_P(Z80Flags, AccumulatorRules, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Flat" : "Hooks"); });

// --- the unprefixed page -----------------------------------------------------------

class Unprefixed : public testing::TestWithParam<InstructionCase> {};
TEST_P(Unprefixed, Executes) { runCase(GetParam()); }

// Each case gives a name, the code at 0100h, the state before, the expected differences, the
// T-states and an optional step count. For example, DJNZ from B=0 loops 255 times at 13 T-states
// and then falls through at 8.
INSTANTIATE_TEST_SUITE_P(Z80, Unprefixed, testing::Values(
    // 8-bit arithmetic and logic
    InstructionCase{"AddOverflowsInto80", {0xC6, 0x01}, "A=7F F=00", "A=80 F=94", 7},
    InstructionCase{"SubFrom80Overflows", {0xD6, 0x01}, "A=80 F=00", "A=7F F=3E", 7},
    InstructionCase{"CpTakesYXFromOperand", {0xFE, 0x28}, "A=00 F=00", "A=00 F=BB", 7},
    InstructionCase{"AdcAddsCarry", {0xCE, 0x0F}, "A=F0 F=01", "A=00 F=51", 7},
    InstructionCase{"SbcSubtractsCarry", {0xDE, 0x01}, "A=00 F=01", "A=FE F=BB", 7},
    InstructionCase{"AndSetsHAndParity", {0xE6, 0x0F}, "A=3C F=00", "A=0C F=1C", 7},
    InstructionCase{"XorAClearsA", {0xAF}, "A=55 F=FF", "A=00 F=44", 4},
    InstructionCase{"OrB", {0xB0}, "A=00 B=00 F=FF", "A=00 F=44", 4},
    InstructionCase{"AddFromMemory", {0x86}, "A=01 HL=2000 (2000)=01 F=FF", "A=02 F=00", 7},
    InstructionCase{"CpMemoryEqual", {0xBE}, "A=5A HL=2000 (2000)=5A F=00", "A=5A F=4A", 7},
    InstructionCase{"IncOfFFKeepsCarry", {0x3C}, "A=FF F=01", "A=00 F=51", 4},
    InstructionCase{"IncOf7FOverflows", {0x04}, "B=7F F=00", "B=80 F=94", 4},
    InstructionCase{"DecOf80Overflows", {0x0D}, "C=80 F=01", "C=7F F=3F", 4},
    InstructionCase{"IncMemory", {0x34}, "HL=2000 (2000)=0F F=00", "(2000)=10 F=10", 11},
    InstructionCase{"DecMemoryToZero", {0x35}, "HL=2000 (2000)=01 F=00", "(2000)=00 F=42", 11},
    InstructionCase{"DaaAfterAdd", {0x3E, 0x15, 0xC6, 0x27, 0x27}, "F=00", "A=42 F=14", 18, 3},
    InstructionCase{"DaaAfterSubBorrows", {0xD6, 0x01, 0x27}, "A=00 F=00", "A=99 F=8F", 11, 2},
    InstructionCase{"DaaAbove99SetsCarry", {0x27}, "A=9A F=00", "A=00 F=55", 4},
    InstructionCase{"Cpl", {0x2F}, "A=0F F=00", "A=F0 F=32", 4},
    InstructionCase{"ScfCopiesYXFromA", {0x37}, "A=28 F=00", "F=29", 4},
    InstructionCase{"ScfClearsYXWhenANull", {0x37}, "A=00 F=FF", "F=C5", 4},
    InstructionCase{"CcfMovesCarryIntoH", {0x3F}, "A=00 F=01", "F=10", 4},
    InstructionCase{"RlcaKeepsSZPV", {0x07}, "A=81 F=C4", "A=03 F=C5", 4},
    InstructionCase{"Rrca", {0x0F}, "A=01 F=00", "A=80 F=01", 4},
    InstructionCase{"RlaThroughCarry", {0x17}, "A=80 F=01", "A=01 F=01", 4},
    InstructionCase{"RraLeavesZ", {0x1F}, "A=01 F=00", "A=00 F=01", 4},
    InstructionCase{"AddHlHalfCarry", {0x09}, "HL=0FFF BC=0001 F=C4", "HL=1000 F=D4", 11},
    InstructionCase{"AddHlYXFromHighByte", {0x19}, "HL=0000 DE=2800 F=00", "HL=2800 F=28", 11},
    InstructionCase{"AddHlHlCarries", {0x29}, "HL=8000 F=00", "HL=0000 F=01", 11},
    InstructionCase{"AddHlSp", {0x39}, "HL=0001 SP=FFFF F=00", "HL=0000 F=11", 11},
    // loads and exchanges
    InstructionCase{"LdBcNn", {0x01, 0x34, 0x12}, "", "BC=1234 PC=0103", 10},
    InstructionCase{"LdSpNn", {0x31, 0x34, 0x12}, "", "SP=1234", 10},
    InstructionCase{"LdAFromBc", {0x0A}, "BC=2000 (2000)=99", "A=99", 7},
    InstructionCase{"LdDeFromA", {0x12}, "DE=2000 A=11", "(2000)=11", 7},
    InstructionCase{"IncBcWrapsWithoutFlags", {0x03}, "BC=FFFF F=00", "BC=0000 F=00", 6},
    InstructionCase{"DecSpWraps", {0x3B}, "SP=0000", "SP=FFFF", 6},
    InstructionCase{"LdBC", {0x41}, "C=12", "B=12", 4},
    InstructionCase{"LdBFromMemory", {0x46}, "HL=2000 (2000)=77", "B=77", 7},
    InstructionCase{"LdMemoryFromH", {0x74}, "HL=2000", "(2000)=20", 7},
    InstructionCase{"LdMemoryN", {0x36, 0x5A}, "HL=2000", "(2000)=5A PC=0102", 10},
    InstructionCase{"LdEN", {0x1E, 0x5A}, "", "E=5A PC=0102", 7},
    InstructionCase{"LdToLastByte", {0x77}, "HL=FFFF A=5A", "(FFFF)=5A", 7},
    InstructionCase{"LdNnHlWrapsAtFFFF", {0x22, 0xFF, 0xFF}, "HL=1234", "(FFFF)=34 (0000)=12", 16},
    InstructionCase{"LdHlFromNn", {0x2A, 0x00, 0x20}, "(2000)=34,12", "HL=1234 PC=0103", 16},
    InstructionCase{"LdAFromNn", {0x3A, 0x00, 0x20}, "(2000)=77", "A=77", 13},
    InstructionCase{"LdNnFromA", {0x32, 0x00, 0x20}, "A=66", "(2000)=66", 13},
    InstructionCase{"PcWrapsAtFFFF", {}, "PC=FFFF (FFFF)=3E (0000)=55", "A=55 PC=0001", 7},
    InstructionCase{"ExAfAf", {0x08}, "A=12 F=34 A'=56 F'=78", "A=56 F=78 A'=12 F'=34", 4},
    InstructionCase{"Exx", {0xD9}, "BC=1 DE=2 HL=3 BC'=4 DE'=5 HL'=6", "BC=4 DE=5 HL=6 BC'=1 DE'=2 HL'=3", 4},
    InstructionCase{"ExDeHl", {0xEB}, "DE=1234 HL=5678", "DE=5678 HL=1234", 4},
    InstructionCase{"ExSpHl", {0xE3}, "SP=2000 (2000)=34,12 HL=5678", "HL=1234 (2000)=78,56 SP=2000", 19},
    InstructionCase{"LdSpHl", {0xF9}, "HL=1234", "SP=1234", 6},
    // stack
    InstructionCase{"PopAfPushAfKeepBits3And5", {0xF1, 0x31, 0x00, 0x30, 0xF5}, "SP=2000 (2000)=FF,FF",
                    "A=FF F=FF SP=2FFE (2FFE)=FF,FF", 31, 3},
    InstructionCase{"PushBcPopDe", {0xC5, 0xD1}, "BC=1234 SP=2000", "DE=1234 SP=2000 (1FFE)=34,12", 21, 2},
    InstructionCase{"PushWrapsBelowZero", {0xE5}, "HL=1234 SP=0001", "SP=FFFF (FFFF)=34,12", 11},
    InstructionCase{"PushAtTheTopWrapsItsHighByte", {0xC5}, "BC=1234 SP=0001", "SP=FFFF (FFFF)=34 (0000)=12", 11},
    InstructionCase{"PopAcrossTheTop", {0xE1}, "SP=FFFF (FFFF)=34 (0000)=12", "HL=1234 SP=0001", 10},
    InstructionCase{"LdHlFromTheTop", {0x2A, 0xFF, 0xFF}, "(FFFF)=34 (0000)=12", "HL=1234", 16},
    InstructionCase{"LdTheTopFromHl", {0x22, 0xFF, 0xFF}, "HL=1234", "(FFFF)=34 (0000)=12", 16},
    InstructionCase{"LdBcOperandAcrossTheTop", {}, "PC=FFFE (FFFE)=01,34 (0000)=12", "BC=1234 PC=0001", 10},
    InstructionCase{"JpOperandAcrossTheTop", {}, "PC=FFFE (FFFE)=C3,34 (0000)=12", "PC=1234", 10},
    // jumps, calls, returns
    InstructionCase{"DjnzFallsThroughAtOne", {0x10, 0xFE}, "B=01", "B=00 PC=0102", 8},
    InstructionCase{"DjnzFromZeroLoops256Times", {0x10, 0xFE}, "B=00", "B=00 PC=0102", 255 * 13 + 8, 256},
    InstructionCase{"JrToItself", {0x18, 0xFE}, "", "PC=0100", 12},
    InstructionCase{"JrBack128", {0x18, 0x80}, "", "PC=0082", 12},
    InstructionCase{"JrWrapsForward", {}, "PC=FFF0 (FFF0)=18,7F", "PC=0071", 12},
    InstructionCase{"JrNzTaken", {0x20, 0x10}, "F=00", "PC=0112", 12},
    InstructionCase{"JrNzNotTaken", {0x20, 0x10}, "F=40", "PC=0102", 7},
    InstructionCase{"JrCTaken", {0x38, 0x05}, "F=01", "PC=0107", 12},
    InstructionCase{"JrNcNotTaken", {0x30, 0x05}, "F=01", "PC=0102", 7},
    InstructionCase{"RetPoTaken", {0xE0}, "SP=2000 (2000)=34,12 F=00", "PC=1234 SP=2002", 11},
    InstructionCase{"RetPeTaken", {0xE8}, "SP=2000 (2000)=34,12 F=04", "PC=1234 SP=2002", 11},
    InstructionCase{"RetPeNotTaken", {0xE8}, "SP=2000 F=00", "PC=0101 SP=2000", 5},
    InstructionCase{"RetMTaken", {0xF8}, "SP=2000 (2000)=34,12 F=80", "PC=1234", 11},
    InstructionCase{"RetPNotTaken", {0xF0}, "SP=2000 F=80", "PC=0101", 5},
    InstructionCase{"Ret", {0xC9}, "SP=2000 (2000)=34,12", "PC=1234 SP=2002", 10},
    InstructionCase{"CallNzNotTaken", {0xC4, 0x34, 0x12}, "F=40 SP=2000", "PC=0103 SP=2000", 10},
    InstructionCase{"CallZTaken", {0xCC, 0x34, 0x12}, "F=40 SP=2000", "PC=1234 SP=1FFE (1FFE)=03,01", 17},
    InstructionCase{"CallPeTaken", {0xEC, 0x34, 0x12}, "F=04 SP=2000", "PC=1234 SP=1FFE", 17},
    InstructionCase{"Call", {0xCD, 0x34, 0x12}, "SP=2000", "PC=1234 SP=1FFE (1FFE)=03,01", 17},
    InstructionCase{"JpNcNotTaken", {0xD2, 0x34, 0x12}, "F=01", "PC=0103", 10},
    InstructionCase{"JpNcTaken", {0xD2, 0x34, 0x12}, "F=00", "PC=1234", 10},
    InstructionCase{"JpPoTaken", {0xE2, 0x34, 0x12}, "F=00", "PC=1234", 10},
    InstructionCase{"JpMNotTaken", {0xFA, 0x34, 0x12}, "F=00", "PC=0103", 10},
    InstructionCase{"Jp", {0xC3, 0x34, 0x12}, "", "PC=1234", 10},
    InstructionCase{"JpHl", {0xE9}, "HL=1234", "PC=1234", 4},
    InstructionCase{"Rst38", {0xFF}, "SP=2000", "PC=0038 SP=1FFE (1FFE)=01,01", 11},
    InstructionCase{"Rst08", {0xCF}, "SP=2000", "PC=0008", 11},
    // control
    InstructionCase{"HaltStaysOnItself", {0x76}, "", "PC=0100 Halted=1 R=01", 4},
    InstructionCase{"HaltRefetchesEachStep", {0x76}, "", "PC=0100 Halted=1 R=03", 12, 3},
    InstructionCase{"Di", {0xF3}, "IFF1=1 IFF2=1", "IFF1=0 IFF2=0", 4},
    InstructionCase{"Ei", {0xFB}, "IFF1=0 IFF2=0", "IFF1=1 IFF2=1 AfterEI=1", 4},
    InstructionCase{"RCountsInSevenBits", {0x00}, "R=7F", "R=00", 4},
    InstructionCase{"RKeepsBit7", {0x00}, "R=FF", "R=80", 4},
    InstructionCase{"InAPutsAOnHighAddressLines", {0xDB, 0x42}, "A=00 F=FF", "A=42 F=FF", 11}),
    caseName);

// --- bus order and what is not read ------------------------------------------------

struct ReadOrderCase {
  const char* Name;
  std::vector<uint8_t> Code;
  const char* Before;
  std::vector<uint16_t> Reads;  // addresses read, in order
};

// The operands of LD HL,(nn), JP and CALL are read high byte first. A condition that fails leaves
// the operand bytes unread.
TEST(Z80BusOrder, OperandsAreReadInTheRecordedOrder) {
  const ReadOrderCase cases[] = {
      {"LD BC,nn low first", {0x01, 0x34, 0x12}, "", {0x100, 0x101, 0x102}},
      {"LD (nn),HL low first", {0x22, 0x00, 0x20}, "", {0x100, 0x101, 0x102}},
      {"LD HL,(nn) high first", {0x2A, 0x00, 0x20}, "", {0x100, 0x102, 0x101, 0x2000, 0x2001}},
      {"JP nn high first", {0xC3, 0x00, 0x20}, "", {0x100, 0x102, 0x101}},
      {"JP cc not taken reads nothing", {0xC2, 0x00, 0x20}, "F=40", {0x100}},
      {"CALL nn high first", {0xCD, 0x00, 0x20}, "SP=3000", {0x100, 0x102, 0x101}},
      {"CALL cc not taken reads nothing", {0xC4, 0x34, 0x12}, "F=40", {0x100}},
      {"CALL cc taken pushes then reads high", {0xCC, 0x34, 0x12}, "F=40 SP=3000", {0x100, 0x102, 0x101}},
      {"DJNZ at B=1 skips the displacement", {0x10, 0x05}, "B=01", {0x100}},
      {"JR cc not taken skips it", {0x28, 0x05}, "F=00", {0x100}},
      {"POP low then high", {0xC1}, "SP=3000", {0x100, 0x3000, 0x3001}},
      {"EX (SP),HL", {0xE3}, "SP=3000", {0x100, 0x3000, 0x3001}},
  };
  for (const ReadOrderCase& c : cases) {
    auto m = std::make_unique<Z80Machine>();
    m->apply(c.Before);
    m->load(0x100, c.Code);
    m->run();
    std::vector<uint16_t> reads;
    for (const BusAccess& a : m->accesses('R')) reads.push_back(a.Address);
    EXPECT_EQ(reads, c.Reads) << c.Name;
  }
}

TEST(Z80BusOrder, PushWritesHighByteFirst) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("BC=1234 SP=3000");
  m->load(0x100, {0xC5});
  m->run();
  // The high byte 12h goes to SP-1 first, then the low byte to SP-2. No write is an opcode fetch.
  std::vector<BusAccess> want = {{'W', 0x2FFF, 0x12, false}, {'W', 0x2FFE, 0x34, false}};
  EXPECT_EQ(m->accesses('W'), want);
}

TEST(Z80Ports, OutAndInPutAOnTheHighAddressLines) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("A=12");
  m->load(0x100, {0xD3, 0x42, 0xDB, 0x99});
  m->run(2);
  // OUT (42h),A with A=12h puts port 1242h on the bus. IN A,(99h) puts 1299h, and the 99h read
  // there ends up in A.
  std::vector<BusAccess> want = {{'O', 0x1242, 0x12, false}, {'I', 0x1299, 0x99, false}};
  std::vector<BusAccess> got = m->accesses('O');
  for (const BusAccess& a : m->accesses('I')) got.push_back(a);
  EXPECT_EQ(got, want);
  EXPECT_EQ(m->State.A, 0x99);
}

// --- FetchingOpcode marks exactly the opcode fetches -----------------------------------

TEST(Z80FetchMarking, OnlyOpcodeBytesAreMarked) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Code;
    std::vector<bool> Marked;  // per read, in order
  };
  // The second byte of CB and DD pages counts as an opcode fetch, and that of ED does not. In DD
  // CB the displacement and the final opcode are plain reads.
  const Case cases[] = {
      {"LD A,n", {0x3E, 0x00}, {true, false}},
      {"LD A,(HL)", {0x7E}, {true, false}},
      {"CB page: second byte is an opcode fetch", {0xCB, 0x06}, {true, true, false}},
      {"DD page: second byte is an opcode fetch", {0xDD, 0x7E, 0x01}, {true, true, false, false}},
      {"ED page: second byte is not", {0xED, 0x44}, {true, false}},
      {"DD CB: displacement and opcode are not", {0xDD, 0xCB, 0x01, 0x06}, {true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<Z80Machine>();
    m->apply("HL=2000 IX=2000");
    m->load(0x100, c.Code);
    m->run();
    std::vector<bool> marked;
    for (const BusAccess& a : m->accesses('R')) marked.push_back(a.Opcode);
    EXPECT_EQ(marked, c.Marked) << c.Name;
    // The mark is cleared again once the step is done.
    EXPECT_EQ(m->State.FetchingOpcode, 0) << c.Name;
    for (const BusAccess& a : m->accesses('W')) EXPECT_FALSE(a.Opcode) << c.Name;
  }
}

// --- the run loop and the FetchHook contract -----------------------------------------

TEST(Z80RunLoop, NotRunningOnEntryExecutesNothing) {
  // When Running is clear on entry, nothing runs and PC stays. Cycles is still set to the
  // argument, 777.
  auto m = std::make_unique<Z80Machine>();
  m->State.Running = 0;
  m->State.Cycles = 5;
  run_Z80(m->State, m->Callbacks, 777);
  EXPECT_TRUE(m->Log.empty());
  EXPECT_EQ(m->State.PC, 0x0100);
  EXPECT_EQ(m->State.Cycles, 777);
}

TEST(Z80RunLoop, CyclesCountsDuringTheRunAndHoldsCycleArgAfter) {
  auto m = std::make_unique<Z80Machine>();
  m->load(0x100, {0x00, 0x3E, 0x01, 0xC3, 0x00, 0x02});  // NOP; LD A,1; JP 0200h
  std::vector<int32_t> seen;
  m->OnRead = [&](Z80Machine& mm, uint16_t) -> std::optional<uint8_t> {
    if (mm.State.FetchingOpcode) seen.push_back(mm.State.Cycles);
    return std::nullopt;
  };
  m->State.Cycles = 0;
  m->StepsLeft = 4;
  m->State.Running = 1;
  run_Z80(m->State, m->Callbacks, 2147483647);
  // Cycles as seen at each opcode fetch: 0, then 4 after the NOP, 11 after LD A,n (7) and 21 after
  // JP (10).
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 4, 11, 21}));
  // Once the run is over, Cycles holds the argument given to run_Z80.
  EXPECT_EQ(m->State.Cycles, 2147483647);
}

TEST(Z80RunLoop, CyclesWrapsInsteadOfOverflowing) {
  auto m = std::make_unique<Z80Machine>();
  int32_t seen = 0;
  m->OnRead = [&](Z80Machine& mm, uint16_t) -> std::optional<uint8_t> {
    seen = mm.State.Cycles;
    return std::nullopt;
  };
  // Starting at 2147483646, the NOP's 4 T-states make 2147483650. In 32 bits that wraps to
  // -2147483646, which is INT32_MIN plus 2.
  m->State.Cycles = 2147483647 - 1;
  m->StepsLeft = 2;
  m->State.Running = 1;
  run_Z80(m->State, m->Callbacks, 1);
  EXPECT_EQ(seen, int32_t(-2147483647 - 1) + 2);
}

TEST(Z80RunLoop, StopInFetchHookFinishesTheReturnedByteOnly) {
  auto m = std::make_unique<Z80Machine>();
  m->load(0x100, {0x3C, 0x3C});  // INC A twice, but the hook serves a NOP and stops
  // The hook serves a NOP in place of the INC A at 0100h and clears Running. That NOP finishes and
  // no second byte is fetched.
  m->OnRead = [](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
    if (mm.State.FetchingOpcode && a == 0x100) {
      mm.State.Running = 0;
      return 0x00;
    }
    return std::nullopt;
  };
  m->StepsLeft = 100;
  m->State.Running = 1;
  run_Z80(m->State, m->Callbacks, 0);
  EXPECT_EQ(m->accesses('R').size(), 1u);
  EXPECT_EQ(m->State.PC, 0x0101);
  EXPECT_EQ(m->State.A, 0);
  EXPECT_EQ(m->StepTStates, (std::vector<unsigned>{4}));
}

// The hook answers the fetch at 0005h with RET, after setting A and C, so the CALL returns at
// once. That is 17 for the CALL, 10 for the RET and 4 for the NOP at 0103h.
TEST(Z80RunLoop, FetchHookReturningRetActsAsANativeSubroutine) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 C=09");
  m->load(0x100, {0xCD, 0x05, 0x00, 0x00});  // CALL 0005h; NOP
  m->OnRead = [](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
    if (mm.State.FetchingOpcode && a == 0x0005) {
      mm.State.A = 0x5A;  // the service's result
      mm.State.C = 0x5A;
      return 0xC9;
    }
    return std::nullopt;
  };
  unsigned t = m->run(3);
  EXPECT_EQ(m->differences("PC=0104 SP=3000 A=5A C=5A"), "");
  EXPECT_EQ(t, 17u + 10u + 4u);
}

// The hook moves PC to 2000h while 0100h is fetched. The core increments the new PC, so the next
// step fetches 2001h (INC A) and ends at 2002h.
TEST(Z80RunLoop, PcWrittenDuringTheFetchIsTheOneIncremented) {
  auto m = std::make_unique<Z80Machine>();
  m->load(0x100, {0x00});
  m->load(0x2000, {0x00, 0x3C});
  m->OnRead = [](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
    if (mm.State.FetchingOpcode && a == 0x100) mm.State.PC = 0x2000;
    return std::nullopt;
  };
  m->run(2);
  EXPECT_EQ(m->State.PC, 0x2002);
  EXPECT_EQ(m->State.A, 1);  // the INC A at 2001h ran next
}

TEST(Z80RunLoop, RegistersChangedInAnyCallbackAreUsedAtOnce) {
  // ADD A,B whose B the host changes during the opcode fetch.
  auto m = std::make_unique<Z80Machine>();
  m->apply("A=10 B=01");
  m->load(0x100, {0x80});
  m->OnRead = [](Z80Machine& mm, uint16_t) -> std::optional<uint8_t> {
    mm.State.B = 0x05;
    return std::nullopt;
  };
  m->run();
  // B was changed to 05h during the fetch, so ADD A,B gives 10h+05h, which is 15h.
  EXPECT_EQ(m->State.A, 0x15);

  // LD (HL),n whose HL the host changes while the operand is read.
  auto m2 = std::make_unique<Z80Machine>();
  m2->apply("HL=2000");
  m2->load(0x100, {0x36, 0x77});
  m2->OnRead = [](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
    if (a == 0x101) mm.State.HL = 0x3000;
    return std::nullopt;
  };
  m2->run();
  // HL was changed while the operand was read, so the store uses 3000h.
  EXPECT_EQ(m2->Memory[0x3000], 0x77);
  EXPECT_EQ(m2->Memory[0x2000], 0x00);

  // INC (HL): the write goes to the HL the state holds after the read.
  auto m3 = std::make_unique<Z80Machine>();
  m3->apply("HL=2000 (2000)=41");
  m3->load(0x100, {0x34});
  m3->OnRead = [](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
    if (a == 0x2000) mm.State.HL = 0x3000;
    return std::nullopt;
  };
  m3->run();
  // INC (HL) read 41h from 2000h but wrote 42h to 3000h, the HL that held after the read.
  EXPECT_EQ(m3->Memory[0x3000], 0x42);
  EXPECT_EQ(m3->Memory[0x2000], 0x41);
}

TEST(Z80RunLoop, OpcodePcIsTakenAtTheTopOfEachStep) {
  auto m = std::make_unique<Z80Machine>();
  m->load(0x100, {0xC3, 0x00, 0x20});
  std::vector<uint16_t> seen;
  m->OnRead = [&](Z80Machine& mm, uint16_t) -> std::optional<uint8_t> {
    if (mm.State.FetchingOpcode) seen.push_back(mm.State.OpcodePC);
    return std::nullopt;
  };
  m->run(2);
  // OpcodePC is the address of each step's first byte: 0100h for the JP, then 2000h.
  EXPECT_EQ(seen, (std::vector<uint16_t>{0x100, 0x2000}));
  // The run ended between two steps (the NOP at 2000h done): the host sees
  // the next step's PC, as at its fetch.
  EXPECT_EQ(m->State.PC, 0x2001);
  // Between steps, OpcodePC already equals the next step's PC.
  EXPECT_EQ(m->State.OpcodePC, 0x2001);
}

// With the three optional hooks set to nullptr, three NOPs still run. The run stops after the
// fetch at 0102h.
TEST(Z80RunLoop, MissingOptionalHooksAreSkipped) {
  auto m = std::make_unique<Z80Machine>();
  m->load(0x100, {0x00, 0x00, 0x00});
  TZ80Callbacks cb = m->Callbacks;
  cb.InstructionDoneHook = nullptr;
  cb.IntAckHook = nullptr;
  cb.MessageHook = nullptr;
  m->OnRead = [](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
    if (mm.State.FetchingOpcode && a == 0x102) mm.State.Running = 0;
    return std::nullopt;
  };
  m->State.Running = 1;
  run_Z80(m->State, cb, 0);
  EXPECT_EQ(m->State.PC, 0x0103);
}

TEST(Z80RunLoop, TheRecordIsCopiedOnEntry) {
  auto m = std::make_unique<Z80Machine>();
  m->load(0x100, {0x00, 0x00});
  TZ80Callbacks cb = m->Callbacks;
  TZ80Callbacks* live = &cb;
  struct Ctx {
    Z80Machine* M;
    TZ80Callbacks* Live;
  } ctx{m.get(), live};
  // The first fetch empties the caller's record; the run must carry on with its copy.
  static Ctx* current;
  current = &ctx;
  cb.FetchHook = [](void*, uint16_t a) -> uint8_t {
    // The first fetch clears the FetchHook in the caller's record. The run keeps using its own
    // copy, so it still fetches 0101h, stops there and leaves PC at 0102h.
    current->Live->FetchHook = nullptr;
    if (a == 0x101) current->M->State.Running = 0;
    return current->M->Memory[a];
  };
  m->StepsLeft = 100;
  m->State.Running = 1;
  run_Z80(m->State, cb, 0);
  EXPECT_EQ(m->State.PC, 0x0102);
}
