// CB, DD/FD, DD CB/FD CB and ED pages: the undocumented flag bits, T-states
// of whole instructions, R, and the register-copy and report forms.
#include <cstdio>
#include <map>

#include "tests/core/z80_machine.h"

// Each parameter is one CB-page instruction case, run on its own machine by runCase.
class CbPage : public testing::TestWithParam<InstructionCase> {};
TEST_P(CbPage, Executes) { runCase(GetParam()); }

// Worked case for RlcMemory: 81h rotated left gives 03h and carries out bit 7. 03h has two bits
// set, so parity is even and P/V (04h) joins C (01h), giving F=05. The shift cases have no H or N,
// and their bits 5 and 3 come from the result. The RES and SET cases leave F exactly as it was
// before.
INSTANTIATE_TEST_SUITE_P(Z80, CbPage, testing::Values(
    InstructionCase{"RlcMemory", {0xCB, 0x06}, "HL=2000 (2000)=81 F=00", "(2000)=03 F=05 R=02", 15},
    InstructionCase{"SllMemory", {0xCB, 0x36}, "HL=2000 (2000)=00 F=01", "(2000)=01 F=00", 15},
    InstructionCase{"SllA", {0xCB, 0x37}, "A=80 F=00", "A=01 F=01", 8},
    InstructionCase{"RlB", {0xCB, 0x10}, "B=80 F=00", "B=00 F=45", 8},
    InstructionCase{"RrC", {0xCB, 0x19}, "C=01 F=01", "C=80 F=81", 8},
    InstructionCase{"SraD", {0xCB, 0x2A}, "D=81 F=00", "D=C0 F=85", 8},
    InstructionCase{"SrlE", {0xCB, 0x3B}, "E=81 F=00", "E=40 F=01", 8},
    InstructionCase{"SlaH", {0xCB, 0x24}, "H=40 F=00", "H=80 F=80", 8},
    InstructionCase{"RrcL", {0xCB, 0x0D}, "L=01 F=00", "L=80 F=81", 8},
    InstructionCase{"ShiftYXFromResult", {0xCB, 0x27}, "A=14 F=00", "A=28 F=2C", 8},
    InstructionCase{"BitOnRegisterTakesYXFromA", {0xCB, 0x40}, "B=01 A=28 F=81", "F=B9", 8},
    InstructionCase{"BitOnMemoryClearsYX", {0xCB, 0x4E}, "HL=2000 (2000)=00 A=FF F=28", "F=54", 12},
    InstructionCase{"Bit2OnMemoryTakesYXFromA", {0xCB, 0x56}, "HL=2000 (2000)=04 A=28 F=00", "F=38", 12},
    InstructionCase{"Bit7SetsS", {0xCB, 0x7F}, "A=80 F=00", "F=90", 8},
    InstructionCase{"Bit6LeavesS", {0xCB, 0x77}, "A=80 F=80", "F=D4", 8},
    InstructionCase{"Bit7OnMemoryClearsS", {0xCB, 0x7E}, "HL=2000 (2000)=00 F=80", "F=54", 12},
    InstructionCase{"Res7MemoryKeepsFlags", {0xCB, 0xBE}, "HL=2000 (2000)=FF F=FF", "(2000)=7F F=FF", 15},
    InstructionCase{"Set0MemoryKeepsFlags", {0xCB, 0xC6}, "HL=2000 (2000)=00 F=00", "(2000)=01 F=00", 15},
    InstructionCase{"Res3A", {0xCB, 0x9F}, "A=FF F=00", "A=F7 F=00", 8},
    InstructionCase{"Set7B", {0xCB, 0xF8}, "B=00", "B=80", 8}),
    caseName);

// Every rotate, shift and BIT of the CB page on every byte, register and (HL)
// forms, with F built flag by flag from the rules. A differs from the tested
// byte, so a BIT that took Y and X from the wrong byte shows.
// Through the hooks, and on flat memory (where the run loop runs the page itself).
class CbPageRules : public testing::TestWithParam<bool> {};
// The parameter picks the memory path: false runs through the hooks, true switches to flat memory
// first.
TEST_P(CbPageRules, EveryShiftAndBitFollowsTheRulesForEveryByte) {
  // A fresh machine serves every case, so each iteration resets every register and byte it depends
  // on.
  auto m = std::make_unique<Z80Machine>();
  if (GetParam()) m->useFlatMemory();
  const char* shifts[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
  // Counts failures by opcode so that at most three messages are printed for each opcode. A broken
  // rule then cannot flood the output with 512 failures.
  std::map<unsigned, int> failures;  // by opcode: the first few say enough
  // Opcodes 00h-3Fh are the eight rotates and shifts, and 40h-7Fh are BIT 0-7. Each is tried on
  // all 256 byte values, with the incoming flags all clear or all set.
  for (unsigned op = 0; op < 0x80; ++op)
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned c = 0; c < 2; ++c) {
        // y is the operation (or the bit number for BIT), and z is the operand code: 0-5 are B, C,
        // D, E, H, L, 6 is (HL) and 7 is A.
        const unsigned y = (op >> 3) & 7, z = op & 7;
        // F starts as 00h or FFh, so c doubles as the incoming carry and as the incoming S that
        // BIT 0-6 must keep.
        const uint8_t before = uint8_t(c ? 0xFF : 0x00);
        // The log is cleared each pass so that it holds only the accesses of the instruction about
        // to run.
        m->Log.clear();
        // run advances PC, so each pass starts the instruction again at 0100h.
        m->State.PC = 0x100;
        m->load(0x100, {0xCB, uint8_t(op)});
        // Clearing the other registers keeps values left over from the previous pass out of this
        // case.
        m->State.BC = m->State.DE = 0;
        m->State.HL = 0x2000;
        // A is set to the complement of the byte under test, so A's bits 5 and 3 always differ
        // from it. A BIT that takes Y and X from the wrong byte then shows. For z=7, A is
        // overwritten below.
        m->State.A = uint8_t(~v);
        // The (HL) forms test the byte at 2000h, which is where HL was just pointed.
        if (z == 6) m->Memory[0x2000] = uint8_t(v);
        else if (z == 4) m->State.H = uint8_t(v);  // a register form: where HL points does not matter
        else if (z == 5) m->State.L = uint8_t(v);
        else if (z == 7) m->State.A = uint8_t(v);
        else {
          // B, C, D, E in register-code order 0-3, so z indexes the array directly.
          uint8_t* regs[4] = {&m->State.B, &m->State.C, &m->State.D, &m->State.E};
          *regs[z] = uint8_t(v);
        }
        // Loads the chosen 00h or FFh into the core's flag state before running.
        z80_unpack_flags(m->State.Flags, before);
        // A is saved before the run because the A forms overwrite it with the result. BIT's
        // expected Y and X need the value A had going in.
        const unsigned a = m->State.A;
        m->run();
        const uint8_t gotF = z80_pack_flags(m->State.Flags);
        unsigned got = v, want = v, wantF;
        // Rotates and shifts: want is the operand after the operation. BIT writes nothing, so got
        // and want both stay v and only F is compared.
        if (op < 0x40) {
          // Worked case: RL (y=2) of 81h with c=1 gives 103h, masked to 03h, with carry out 1. SRA
          // (y=5) of 81h gives 40h | 80h = C0h, because it keeps bit 7.
          switch (y) {
            case 0: want = v << 1 | v >> 7; break;
            case 1: want = v >> 1 | v << 7; break;
            case 2: want = v << 1 | c; break;
            case 3: want = v >> 1 | c << 7; break;
            case 4: want = v << 1; break;
            case 5: want = v >> 1 | (v & 0x80); break;
            // SLL shifts left like SLA but brings 1 into bit 0, so 00h becomes 01h, as in the
            // SllMemory case.
            case 6: want = v << 1 | 1; break;
            default: want = v >> 1; break;
          }
          // The left shifts can produce bit 8, and masking brings the result back to a byte.
          want &= 0xFF;
          // Odd y values (RRC, RR, SRA, SRL) move right and drop bit 0; even values move left and
          // drop bit 7.
          const unsigned carry = (y & 1) ? bit(v, 0) : bit(v, 7);
          // The result supplies S, Z, bits 5 and 3 and even parity. H and N are cleared, and C is
          // the bit pushed out.
          wantF = flagsOf(bit(want, 7), want == 0, bit(want, 5), 0, bit(want, 3), even(want), 0, carry);
          // Indexed by z like the encoding, with slot 6 being the byte at 2000h that (HL)
          // addresses.
          const uint8_t* regs[8] = {&m->State.B, &m->State.C, &m->State.D, &m->State.E,
                                    &m->State.H, &m->State.L, &m->Memory[0x2000], &m->State.A};
          got = *regs[z];
        } else {
          // Z is the complement of the tested bit, and P/V below copies it.
          const unsigned zero = bit(v, y) ^ 1;
          // Encodes the rule these expectations hold: the register forms take Y and X from A, and
          // the (HL) forms have them clear. The exception is opcode 56h (BIT 2,(HL)), whose
          // expectation takes them from A, as the Bit2OnMemoryTakesYXFromA case also does.
          const unsigned u = z != 6 ? a : (op == 0x56 ? a : 0);
          // For BIT 7, S is the tested bit. For the other bits S keeps its incoming value, and c
          // equals it because F started all clear or all set.
          const unsigned sign = y == 7 ? bit(v, 7) : c;  // BIT 0..6 leave S as it was
          // Worked case: BIT 0,B with B=01h, c=0 and A=FEh gives zero=0 and Y=X=1. F = 20h|10h|08h
          // = 38h (Y, H, X), and carry is kept as 0.
          wantF = flagsOf(sign, zero, bit(u, 5), 1, bit(u, 3), zero, 0, c);
        }
        // The failure count is only incremented once a case has already failed, so passing cases
        // never enter the map.
        if ((got != want || gotF != wantF) && ++failures[op] <= 3) {
          // 112 bytes is room for the longest message, which uses a three-letter mnemonic and all
          // hex fields at two digits.
          char text[112];
          std::snprintf(text, sizeof text, "CB %02X (%s %u) on %02X, C=%u, A=%02X: %02X F=%02X, want %02X F=%02X", op,
                        op < 0x40 ? shifts[y] : "BIT", y, v, c, a, got, gotF, want, wantF);
          ADD_FAILURE() << text;
        }
      }
}
// Names the two instances Hooks and Flat, after the parameter's memory path.
INSTANTIATE_TEST_SUITE_P(Z80CbPage, CbPageRules, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Flat" : "Hooks"); });

// Each parameter is one DD/FD-page case, including the DD CB/FD CB forms, run by runCase.
class IndexPage : public testing::TestWithParam<InstructionCase> {};
TEST_P(IndexPage, Executes) { runCase(GetParam()); }

// Worked case for IncIxhOverflows: IXH 7Fh+1 = 80h. S is set (80h), the carry out of bit 3 sets H
// (10h), and signed overflow sets P/V (04h), giving F=94. Carry stays clear because INC keeps it
// and it started clear.
INSTANTIATE_TEST_SUITE_P(Z80, IndexPage, testing::Values(
    InstructionCase{"DdBeforeNopIsANopOfItsOwn", {0xDD, 0x00}, "", "PC=0102 R=02", 8, 2},
    InstructionCase{"DdBeforeLdBBIsANop", {0xDD, 0x40}, "", "PC=0102 R=02", 8, 2},
    InstructionCase{"DdDdLdIx", {0xDD, 0xDD, 0x21, 0x34, 0x12}, "", "IX=1234 PC=0105 R=03", 18, 2},
    InstructionCase{"FdThenEdRunsTheEdInstruction", {0xFD, 0xED, 0x44}, "A=01", "A=FF PC=0103 R=03", 12, 2},
    InstructionCase{"LdIyThenLoadBelowIy", {0xFD, 0x21, 0x00, 0x20, 0xFD, 0x7E, 0xFF}, "(1FFF)=77",
                    "A=77 IY=2000", 33, 2},
    InstructionCase{"LdRealHFromIndexed", {0xDD, 0x66, 0x05}, "IX=2000 (2005)=AB H=00", "H=AB IX=2000", 19},
    InstructionCase{"LdIxhFromIxl", {0xDD, 0x65}, "IX=1234", "IX=3434", 9},
    InstructionCase{"LdIyhB", {0xFD, 0x60}, "IY=1234 B=77", "IY=7734", 9},
    InstructionCase{"LdAIxl", {0xDD, 0x7D}, "IX=1234", "A=34", 9},
    InstructionCase{"LdIxhIxhCounts9", {0xDD, 0x64}, "IX=1234", "IX=1234", 9},
    InstructionCase{"LdIxlN", {0xDD, 0x2E, 0x99}, "IX=1234", "IX=1299 PC=0103", 11},
    InstructionCase{"IncIxhOverflows", {0xDD, 0x24}, "IX=7FFF F=00", "IX=80FF F=94", 9},
    InstructionCase{"DecIylKeepsCarry", {0xFD, 0x2D}, "IY=1200 F=01", "IY=12FF F=BB", 9},
    InstructionCase{"AddIxBc", {0xDD, 0x09}, "IX=0FFF BC=0001 F=00", "IX=1000 F=10", 15},
    InstructionCase{"AddIxIx", {0xDD, 0x29}, "IX=8000 F=00", "IX=0000 F=01", 15},
    InstructionCase{"AddIySp", {0xFD, 0x39}, "IY=0001 SP=2FFF F=00", "IY=3000 F=30", 15},
    InstructionCase{"LdNnIxHighFirst", {0xDD, 0x22, 0x00, 0x20}, "IX=1234", "(2000)=34,12 PC=0104", 20},
    InstructionCase{"LdIxFromNn", {0xDD, 0x2A, 0x00, 0x20}, "(2000)=78,56", "IX=5678", 20},
    InstructionCase{"IncIxWraps", {0xDD, 0x23}, "IX=FFFF F=00", "IX=0000 F=00", 10},
    InstructionCase{"DecIy", {0xFD, 0x2B}, "IY=0000", "IY=FFFF", 10},
    InstructionCase{"IncIndexedBelow", {0xDD, 0x34, 0xFE}, "IX=2002 (2000)=7F F=00", "(2000)=80 F=94 PC=0103", 23},
    InstructionCase{"DecIndexed", {0xFD, 0x35, 0x01}, "IY=2000 (2001)=01 F=00", "(2001)=00 F=42", 23},
    InstructionCase{"LdIndexedN", {0xDD, 0x36, 0x02, 0x99}, "IX=2000", "(2002)=99 PC=0104", 19},
    InstructionCase{"LdIndexedFromRealH", {0xDD, 0x74, 0x01}, "IX=2000 H=AB", "(2001)=AB", 19},
    InstructionCase{"IndexedAddressWraps", {0xDD, 0x77, 0x02}, "IX=FFFF A=5A", "(0001)=5A", 19},
    InstructionCase{"AddAIndexed", {0xDD, 0x86, 0x01}, "IX=2000 (2001)=01 A=7F F=00", "A=80 F=94", 19},
    InstructionCase{"CpIxlYXFromOperand", {0xDD, 0xBD}, "IX=0028 A=00 F=00", "A=00 F=BB", 9},
    InstructionCase{"SubIxh", {0xDD, 0x94}, "IX=0100 A=80 F=00", "A=7F F=3E", 9},
    InstructionCase{"XorIndexed", {0xFD, 0xAE, 0x00}, "IY=2000 (2000)=FF A=0F F=00", "A=F0 F=A4", 19},
    InstructionCase{"PushIx", {0xDD, 0xE5}, "IX=1234 SP=2000", "(1FFE)=34,12 SP=1FFE", 15},
    InstructionCase{"PopIy", {0xFD, 0xE1}, "SP=2000 (2000)=34,12", "IY=1234 SP=2002", 14},
    InstructionCase{"ExSpIx", {0xDD, 0xE3}, "SP=2000 (2000)=34,12 IX=5678", "IX=1234 (2000)=78,56", 23},
    InstructionCase{"JpIx", {0xDD, 0xE9}, "IX=1234", "PC=1234", 8},
    InstructionCase{"LdSpIy", {0xFD, 0xF9}, "IY=1234", "SP=1234", 10},
    // DD CB / FD CB
    InstructionCase{"RlcIndexed", {0xDD, 0xCB, 0x01, 0x06}, "IX=2000 (2001)=81 F=00",
                    "(2001)=03 F=05 PC=0104 R=02", 23},
    InstructionCase{"RlcIndexedCopiesIntoB", {0xDD, 0xCB, 0x01, 0x00}, "IX=2000 (2001)=81 F=00", "(2001)=03 B=03", 23},
    InstructionCase{"SlaIndexedCopiesIntoE", {0xDD, 0xCB, 0x01, 0x23}, "IX=2000 (2001)=81 F=00",
                    "(2001)=02 E=02 F=01", 23},
    InstructionCase{"SrlIndexedCopiesIntoRealH", {0xFD, 0xCB, 0xFF, 0x3C}, "IY=2001 (2000)=02 H=00",
                    "(2000)=01 H=01 IY=2001", 23},
    InstructionCase{"BitIndexedYXFromAddressHigh", {0xDD, 0xCB, 0x04, 0x46}, "IX=2830 (2834)=01 F=00", "F=38", 20},
    InstructionCase{"BitIndexedRegisterFormsAlike", {0xDD, 0xCB, 0x04, 0x41}, "IX=2830 (2834)=01 F=00", "F=38", 20},
    InstructionCase{"Bit7IndexedSetsS", {0xFD, 0xCB, 0xFF, 0x7E}, "IY=2001 (2000)=80 F=00", "F=B0", 20},
    InstructionCase{"Res0IndexedCopiesIntoB", {0xDD, 0xCB, 0x01, 0x80}, "IX=2000 (2001)=FF", "(2001)=FE B=FE", 23},
    InstructionCase{"Res0IndexedCopiesIntoL", {0xDD, 0xCB, 0x01, 0x85}, "IX=2000 (2001)=FF", "(2001)=FE L=FE", 23},
    InstructionCase{"Set7IndexedKeepsFlags", {0xDD, 0xCB, 0x01, 0xFE}, "IX=2000 (2001)=00 F=00", "(2001)=80 F=00", 23},
    InstructionCase{"Res1Indexed", {0xFD, 0xCB, 0x01, 0x8E}, "IY=2000 (2001)=FF F=FF", "(2001)=FD F=FF", 23}),
    caseName);

// Each parameter is one ED-page case, including the block instructions, run by runCase.
class EdPage : public testing::TestWithParam<InstructionCase> {};
TEST_P(EdPage, Executes) { runCase(GetParam()); }

// Worked case for NegOf80: 0 - 80h = 80h. S (80h), overflow (04h), N (02h) and a borrow (01h) give
// F=87. In LdirFromZeroMoves64K, BC=0 wraps, so 65536 iterations run: 65535 repeats at 21 T-states
// and a last one at 16.
INSTANTIATE_TEST_SUITE_P(Z80, EdPage, testing::Values(
    InstructionCase{"Ed77IsANop", {0xED, 0x77}, "R=00 F=D7", "R=02 PC=0102 F=D7", 8},
    InstructionCase{"Ed00IsANop", {0xED, 0x00}, "R=00", "R=02 PC=0102", 8},
    InstructionCase{"EdFFIsANop", {0xED, 0xFF}, "R=00", "R=02 PC=0102", 8},
    InstructionCase{"InBFromC", {0xED, 0x40}, "BC=1234 F=00", "B=34 C=34 F=20", 12},
    InstructionCase{"InFlagsOnly", {0xED, 0x70}, "BC=12FF F=01 A=00 H=00 L=00", "BC=12FF A=00 HL=0000 F=AD", 12},
    InstructionCase{"SbcHlBorrows", {0xED, 0x42}, "HL=0000 BC=0001 F=01", "HL=FFFE F=BB", 15},
    InstructionCase{"AdcHlOverflows", {0xED, 0x4A}, "HL=7FFF BC=0000 F=01", "HL=8000 F=94", 15},
    InstructionCase{"AdcHlHlToZero", {0xED, 0x6A}, "HL=8000 F=00", "HL=0000 F=45", 15},
    InstructionCase{"SbcHlSpToZero", {0xED, 0x72}, "HL=1234 SP=1234 F=00", "HL=0000 F=42", 15},
    InstructionCase{"LdNnBc", {0xED, 0x43, 0x00, 0x20}, "BC=1234", "(2000)=34,12 PC=0104", 20},
    InstructionCase{"LdNnHlEdForm", {0xED, 0x63, 0x00, 0x20}, "HL=1234", "(2000)=34,12", 20},
    InstructionCase{"LdSpFromNn", {0xED, 0x7B, 0x00, 0x20}, "(2000)=78,56", "SP=5678", 20},
    InstructionCase{"LdDeFromNn", {0xED, 0x5B, 0xFF, 0xFF}, "(FFFF)=78 (0000)=56", "DE=5678", 20},
    InstructionCase{"NegOf80", {0xED, 0x44}, "A=80 F=00", "A=80 F=87", 8},
    InstructionCase{"NegOf0", {0xED, 0x44}, "A=00 F=01", "A=00 F=42", 8},
    InstructionCase{"NegOf1", {0xED, 0x7C}, "A=01 F=00", "A=FF F=BB", 8},
    InstructionCase{"RetnRestoresIff1", {0xED, 0x45}, "SP=2000 (2000)=34,12 IFF1=0 IFF2=1", "PC=1234 IFF1=1 SP=2002", 14},
    InstructionCase{"RetiRestoresIff1", {0xED, 0x4D}, "SP=2000 (2000)=34,12 IFF1=0 IFF2=1", "PC=1234 IFF1=1", 14},
    InstructionCase{"Im0", {0xED, 0x46}, "IM=2", "IM=0", 8},
    InstructionCase{"Im0Undocumented", {0xED, 0x6E}, "IM=2", "IM=0", 8},
    InstructionCase{"Im1", {0xED, 0x56}, "IM=0", "IM=1", 8},
    InstructionCase{"Im2", {0xED, 0x5E}, "IM=0", "IM=2", 8},
    InstructionCase{"Im2Undocumented", {0xED, 0x7E}, "IM=0", "IM=2", 8},
    InstructionCase{"LdIA", {0xED, 0x47}, "A=12", "I=12", 9},
    InstructionCase{"LdRAAllEightBits", {0xED, 0x4F}, "A=85 R=00", "R=85", 9},
    InstructionCase{"LdAIReportsIff2", {0xED, 0x57}, "I=80 IFF2=1 F=01", "A=80 F=85", 9},
    InstructionCase{"LdARAfterEi", {0xFB, 0xED, 0x5F}, "R=00 F=00", "A=03 F=04", 13, 2},
    InstructionCase{"LdARAfterDi", {0xF3, 0xED, 0x5F}, "R=80 IFF2=1 F=00", "A=83 F=80", 13, 2},
    InstructionCase{"Rrd", {0xED, 0x67}, "A=12 HL=2000 (2000)=34 F=00", "A=14 (2000)=23 F=04", 18},
    InstructionCase{"Rld", {0xED, 0x6F}, "A=12 HL=2000 (2000)=34 F=01", "A=13 (2000)=42 F=01", 18},
    // block transfers
    InstructionCase{"LdiYXFromByteAndA", {0xED, 0xA0}, "A=00 HL=2000 DE=3000 BC=0002 (2000)=0A F=00",
                    "(3000)=0A HL=2001 DE=3001 BC=0001 F=2C", 16},
    InstructionCase{"LddStepsDown", {0xED, 0xA8}, "A=00 HL=2000 DE=3000 BC=0001 (2000)=01 F=C1",
                    "(3000)=01 HL=1FFF DE=2FFF BC=0000 F=C1", 16},
    InstructionCase{"LdirOfOneByte", {0xED, 0xB0}, "HL=2000 DE=3000 BC=0001 (2000)=AB F=04",
                    "(3000)=AB BC=0000 HL=2001 DE=3001 PC=0102 F=28", 16},
    InstructionCase{"LdirRepeatsPerStep", {0xED, 0xB0}, "HL=2000 DE=3000 BC=0003 (2000)=01,02,03",
                    "(3000)=01,02,03 BC=0000 PC=0102", 58, 3},
    InstructionCase{"LdirIterationLeavesPcOnIt", {0xED, 0xB0}, "HL=2000 DE=3000 BC=0003 (2000)=01,02,03 F=00",
                    "(3000)=01 BC=0002 PC=0100 F=04", 21},
    InstructionCase{"LdirFromZeroMoves64K", {0xED, 0xB0}, "HL=4000 DE=4000 BC=0000",
                    "BC=0000 HL=4000 DE=4000 PC=0102", 65535 * 21 + 16, 65536},
    InstructionCase{"LddrRepeats", {0xED, 0xB8}, "HL=2002 DE=3002 BC=0003 (2000)=01,02,03",
                    "(3000)=01,02,03 HL=1FFF DE=2FFF PC=0102", 58, 3},
    InstructionCase{"CpiFlags", {0xED, 0xA1}, "A=10 HL=2000 BC=0005 (2000)=01 F=00", "HL=2001 BC=0004 F=3E", 16},
    InstructionCase{"CpirStopsOnMatch", {0xED, 0xB1}, "A=33 HL=2000 BC=0005 (2000)=11,22,33,44 F=00",
                    "HL=2003 BC=0002 PC=0102 F=46", 58, 3},
    InstructionCase{"CpirRunsOut", {0xED, 0xB1}, "A=99 HL=2000 BC=0002 (2000)=11,22 F=00",
                    "HL=2002 BC=0000 PC=0102 F=22", 37, 2},
    InstructionCase{"CpdrStepsDown", {0xED, 0xB9}, "A=11 HL=2001 BC=0005 (2000)=11,22 F=01",
                    "HL=1FFF BC=0003 PC=0102 F=47", 37, 2},
    InstructionCase{"IniSetsZAtZero", {0xED, 0xA2}, "BC=0110 HL=2000 F=00", "(2000)=10 B=00 HL=2001 F=42", 16},
    InstructionCase{"IndStepsDown", {0xED, 0xAA}, "BC=0210 HL=2000 F=00", "(2000)=10 B=01 HL=1FFF F=02", 16},
    InstructionCase{"InirZOnlyAtTheEnd", {0xED, 0xB2}, "BC=0210 HL=2000 F=00", "(2000)=10 B=01 PC=0100 F=02", 21},
    InstructionCase{"InirRuns", {0xED, 0xB2}, "BC=0210 HL=2000 F=00", "(2000)=10,10 B=00 HL=2002 PC=0102 F=42", 37, 2},
    InstructionCase{"IndrRuns", {0xED, 0xBA}, "BC=0210 HL=2001 F=00", "(2000)=10,10 B=00 HL=1FFF PC=0102 F=42", 37, 2},
    InstructionCase{"IndrIteration", {0xED, 0xBA}, "BC=0210 HL=2001 F=00", "(2001)=10 B=01 HL=2000 PC=0100 F=02", 21},
    InstructionCase{"OutiDecrementsBFirst", {0xED, 0xA3}, "BC=0210 HL=2000 F=00", "B=01 HL=2001 F=02", 16},
    InstructionCase{"OtirZAlwaysSet", {0xED, 0xB3}, "BC=0210 HL=2000 (2000)=AA,BB F=00", "B=01 HL=2001 PC=0100 F=42", 21},
    InstructionCase{"OtirRuns", {0xED, 0xB3}, "BC=0210 HL=2000 (2000)=AA,BB F=00", "B=00 HL=2002 PC=0102 F=42", 37, 2},
    InstructionCase{"OtdrZAlwaysSet", {0xED, 0xBB}, "BC=0210 HL=2001 (2000)=AA,BB F=00", "B=01 HL=2000 PC=0100 F=42", 21},
    InstructionCase{"OtdrRuns", {0xED, 0xBB}, "BC=0210 HL=2001 (2000)=AA,BB F=00", "B=00 HL=1FFF PC=0102 F=42", 37, 2}),
    caseName);

// --- ports of the ED page ---------------------------------------------------------------

TEST(Z80EdPorts, BlockOutputUsesTheDecrementedB) {
  // One port case: the code at 0100h, the register setup, the number of steps to run, and the port
  // accesses expected in order.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Code;
    const char* Before;
    long Steps;
    std::vector<BusAccess> Ports;
  };
  // OUTI, OTIR and OTDR put B after its decrement on the address bus (0210h goes out on 0110h).
  // INIR reads on 0210h first, before B counts down.
  const Case cases[] = {
      {"OUT (C),r", {0xED, 0x79}, "BC=1234 A=77", 1, {{'O', 0x1234, 0x77, false}}},
      {"OUT (C),0", {0xED, 0x71}, "BC=1234", 1, {{'O', 0x1234, 0x00, false}}},
      {"IN r,(C)", {0xED, 0x78}, "BC=1234", 1, {{'I', 0x1234, 0x34, false}}},
      {"OUTI", {0xED, 0xA3}, "BC=0210 HL=2000 (2000)=AA", 1, {{'O', 0x0110, 0xAA, false}}},
      {"OTIR", {0xED, 0xB3}, "BC=0210 HL=2000 (2000)=AA,BB", 2, {{'O', 0x0110, 0xAA, false}, {'O', 0x0010, 0xBB, false}}},
      {"OTDR", {0xED, 0xBB}, "BC=0210 HL=2001 (2000)=AA,BB", 2, {{'O', 0x0110, 0xBB, false}, {'O', 0x0010, 0xAA, false}}},
      {"INIR reads with B before it counts down", {0xED, 0xB2}, "BC=0210 HL=2000", 2,
       {{'I', 0x0210, 0x10, false}, {'I', 0x0110, 0x10, false}}},
  };
  // A new machine for each case, so one case's log and registers cannot reach the next.
  for (const Case& c : cases) {
    auto m = std::make_unique<Z80Machine>();
    m->apply(c.Before);
    m->load(0x100, c.Code);
    m->run(c.Steps);
    std::vector<BusAccess> ports;
    for (const BusAccess& a : m->Log)
      if (a.Kind == 'O' || a.Kind == 'I') ports.push_back(a);
    EXPECT_EQ(ports, c.Ports) << c.Name;
  }
}

// A repeating LDIR goes back through the hook for its opcode on each iteration, so a host can stop
// it between iterations.
TEST(Z80EdPage, RepeatingInstructionRefetchesThroughTheHookAndCanBeStopped) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("HL=2000 DE=3000 BC=0010");
  m->load(0x100, {0xED, 0xB0});
  // Shared by reference with the hook, so the count lasts across the whole run.
  int opcodeFetches = 0;
  m->OnRead = [&](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
    // Only opcode fetches at 0100h are counted, not the data reads of the copy. Stopping on the
    // fourth leaves 10h-4 = 0Ch in BC and HL at 2004h. PC stays at 0100h because the stopped
    // iteration has not yet finished.
    if (mm.State.FetchingOpcode && a == 0x100 && ++opcodeFetches == 4) mm.State.Running = 0;
    return std::nullopt;
  };
  // The budget is far above the 16 iterations, so the stop can only come from the hook.
  m->StepsLeft = 1000;
  m->State.Running = 1;
  run_Z80(m->State, m->Callbacks, 0);
  EXPECT_EQ(m->differences("BC=000C HL=2004 DE=3004 PC=0100"), "");
}

// --- DD CB / FD CB forms with a register copy --------------------------------------------
// RES, SET, rotates and shifts on (IX+d) / (IY+d) with z other than 6 write
// memory and copy the result into register z (H and L, not the index halves);
// flags as for the form without a copy, 23 T-states, no report.

TEST(Z80IndexBitPage, RegisterCopyFormsWriteMemoryAndTheRegister) {
  // One register-copy form with its expected memory, register and flags. Everything else is
  // checked by the shared steps below.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Code;
    const char* After;
  };
  // Worked cases: (2001h)=5Ah, so RES 0 leaves 5Ah and SET 7 gives DAh. RLC gives B4h with carry
  // 0. F=A4 is S, Y and even parity (B4h has four bits set). The RES/SET forms keep F=81 as
  // loaded.
  const Case cases[] = {
      {"RES 0,(IX+1),A", {0xDD, 0xCB, 0x01, 0x87}, "(2001)=5A A=5A F=81"},
      {"RES 1,(IY+1),B", {0xFD, 0xCB, 0x01, 0x88}, "(2001)=58 B=58 F=81"},
      {"SET 7,(IX+1),A", {0xDD, 0xCB, 0x01, 0xFF}, "(2001)=DA A=DA F=81"},
      {"SET 0,(IY+1),B", {0xFD, 0xCB, 0x01, 0xC0}, "(2001)=5B B=5B F=81"},
      {"SET 2,(IX+1),C", {0xDD, 0xCB, 0x01, 0xD1}, "(2001)=5E C=5E F=81"},
      {"RES 5,(IX-1),D", {0xDD, 0xCB, 0xFF, 0xAA}, "(1FFF)=DF D=DF (2001)=5A F=81"},
      {"RES 3,(IY+1),H", {0xFD, 0xCB, 0x01, 0x9C}, "(2001)=52 H=52 IYH=20 F=81"},
      {"SET 0,(IX+1),L", {0xDD, 0xCB, 0x01, 0xC5}, "(2001)=5B L=5B IXL=00 F=81"},
      {"SET 4,(IY+1),E", {0xFD, 0xCB, 0x01, 0xE3}, "(2001)=5A E=5A F=81"},
      {"RLC (IX+1),B", {0xDD, 0xCB, 0x01, 0x00}, "(2001)=B4 B=B4 F=A4"},
      {"SRL (IY+1),A", {0xFD, 0xCB, 0x01, 0x3F}, "(2001)=2D A=2D F=2C"},
      {"SLL (IX+1),E", {0xDD, 0xCB, 0x01, 0x33}, "(2001)=B5 E=B5 F=A0"},
  };
  // Every case runs twice, once through the hooks and once on flat memory, and both must agree.
  for (const Case& c : cases)
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "through the hooks");
    auto m = std::make_unique<Z80Machine>();
    if (flat) m->useFlatMemory();
    // (1FFF)=FF,00,5A fills 1FFFh, 2000h and 2001h, so displacements +1 and -1 each land on a
    // known byte. The registers hold distinct values, so a copy into the wrong one shows.
    m->apply("IX=2000 IY=2000 (1FFF)=FF,00,5A A=11 B=22 C=33 D=44 E=55 H=66 L=77 F=81");
    m->load(0x100, c.Code);
    // A NOP follows the four-byte instruction, so PC=0104h marks exactly one instruction executed.
    m->load(0x104, {0x00});
    unsigned t = m->run(1);
    EXPECT_TRUE(m->Messages.empty()) << c.Name;
    EXPECT_EQ(m->differences(c.After), "") << c.Name;
    EXPECT_EQ(m->State.PC, 0x0104) << c.Name;
    // The same 23 T-states for every register-copy form.
    EXPECT_EQ(t, 23u) << c.Name;
    // Every register the form does not name is left alone.
    std::string others;
    const char* names[] = {"A=11", "B=22", "C=33", "D=44", "E=55", "H=66", "L=77"};
    // The fourth byte's low three bits name the copy register, with the same codes as the
    // unprefixed page.
    const unsigned z = c.Code[3] & 7;
    for (unsigned k = 0; k < 7; ++k) {
      // names lists A first, but A's register code is 7, so entry k maps to code k-1 for the rest.
      const unsigned code = k == 0 ? 7 : k - 1;  // A is register code 7
      if (code != z) others += std::string(names[k]) + " ";
    }
    EXPECT_EQ(m->differences(others), "") << c.Name;
    // The single-write check is made only on the hooked run.
    if (!flat) {
      const std::vector<BusAccess> writes = m->accesses('W');
      // Exactly one memory write: the result, written once even though a register also receives
      // it.
      ASSERT_EQ(writes.size(), 1u) << c.Name;
    }
  }
}

// Every opcode of every page executes without a report and leaves the run
// loop in a sane state.
TEST(Z80Pages, EveryOpcodeRunsWithoutAReport) {
  // 0DDCBh and 0FDCBh stand for the four-byte indexed bit page. The values above FFh are told
  // apart from the single prefixes below.
  for (unsigned prefix : {0x00u, 0xCBu, 0xDDu, 0xEDu, 0xFDu, 0xDDCBu, 0xFDCBu}) {
    for (unsigned op = 0; op < 256; ++op) {
      auto m = std::make_unique<Z80Machine>();
      m->apply("SP=8000 HL=9000 IX=9000 IY=9000 BC=0003 DE=A000");
      std::vector<uint8_t> code;
      // The indexed bit form is prefix, CB, displacement 01h, then the opcode under test.
      if (prefix > 0xFF) code = {uint8_t(prefix >> 8), 0xCB, 0x01, uint8_t(op)};
      else if (prefix) code = {uint8_t(prefix), uint8_t(op), 0x01, 0x02};
      else code = {uint8_t(op), 0x01, 0x02};
      m->load(0x100, code);
      m->run(1);
      EXPECT_TRUE(m->Messages.empty()) << std::hex << prefix << " " << op;
      // Exactly one step is timed per run, and no instruction takes fewer than 4 T-states.
      ASSERT_EQ(m->StepTStates.size(), 1u);
      EXPECT_GE(m->StepTStates[0], 4u);
    }
  }
}

// A host that edits the index register while the core reads the instruction
// (a debugger pausing on the fetch) is obeyed: the address uses the new value.
TEST(Z80IndexPage, IndexRegisterIsReadAfterTheHookRuns) {
  // One edit case: the instruction and the address whose read makes the hook change IX.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Code;
    uint16_t EditAt;  // address whose read triggers the edit
  };
  const Case cases[] = {
      {"edited on the opcode fetch after DD", {0xDD, 0x7E, 0x01}, 0x101},
      {"edited on the displacement read", {0xDD, 0x7E, 0x01}, 0x102},
      {"edited on the DD CB opcode read", {0xDD, 0xCB, 0x01, 0x46}, 0x103},
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<Z80Machine>();
    // The old IX reaches 11h at 2001h and the new IX reaches 80h at 3001h, so the outcome shows
    // which base built the address.
    m->apply("IX=2000 (2001)=11 (3001)=80 A=00 F=00");
    m->load(0x100, c.Code);
    const uint16_t editAt = c.EditAt;
    // editAt is copied into the lambda because c ends with this loop iteration.
    m->OnRead = [editAt](Z80Machine& mm, uint16_t a) -> std::optional<uint8_t> {
      // Only IX is changed. The hook returns nullopt in every case.
      if (a == editAt) mm.State.IX = 0x3000;
      return std::nullopt;
    };
    m->run();
    // LD A,(IX+1) cases expect 80h, the byte under the edited IX. The DD CB case runs BIT 0,(IX+1)
    // instead and is judged by F.
    if (c.Code[1] == 0x7E)
      EXPECT_EQ(m->State.A, 0x80) << c.Name;
    else
      EXPECT_EQ(m->differences("F=74"), "") << c.Name;  // BIT 0 of 80h: Z set; Y from 30h
  }
}
