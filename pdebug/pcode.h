// The p-code of UCSD Pascal I.5: the instruction set's names, as the
// system's own opcode table (OPCODES.I5 on its system disc) spells them, and
// a decoder of one instruction with its operands.
//
// Operands, as the I.5 p-machine reads them after the opcode:
//   UB  an unsigned byte        SB  a signed byte (jumps)
//   DB  a byte (a level count)  B   a "big" number: one byte 0..127, or two
//                                   bytes, the first with bit 7 set (high 7
//                                   bits first)
//   W   a word, low byte first
// and three of their own: LCA (a length byte and the characters), LDC (a
// count, the words from the next even address) and XJP (from the next even
// address: the lowest and highest case, a UJP for "none of them", then a
// self-relative word for each case). A jump with a negative offset goes
// through the procedure's jump table: the word at JTAB + offset, taken back
// from its own address.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How an opcode's operands are laid out.
enum class TPOperands : uint8_t {
  None,
  UB,      // one unsigned byte
  SB,      // a jump: one signed byte
  B,       // one big number
  DB_B,    // LDA, LOD, STR: a level byte and a big offset
  UB_UB,   // CXP (segment, procedure), IXP (elements per word, bits per element)
  W,       // LDCI
  Compare, // EQU .. NEQ: a type byte (2 real, 4 string, 6 boolean, 8 set,
           // 10 byte array, 12 word array), and for the arrays a big size
  LCA,     // a length byte and the string's characters
  LDC,     // a count, then that many words from the next even address
  XJP,     // the case jump (see above)
};

struct TPOpcode {
  const char* Name;
  TPOperands Operands;
};

// The opcodes 0..255 of I.5: 0..127 are SLDC (the constant is the opcode).
const TPOpcode& PCodeOpcode(uint8_t opcode);

// One decoded instruction.
struct TPInstruction {
  uint16_t Address = 0;
  uint16_t Length = 1;        // bytes, operands and any padding included
  uint8_t Opcode = 0;
  std::string Name;           // "LDL", "SLDC"
  std::vector<int> Operands;  // as the table says (SLDC: its constant; LCA: the length)
  std::string Text;           // "LDL 3", "UJP $1234", "LCA 'HELLO'"
  bool IsCall = false;        // CXP, CIP, CLP, CGP, CBP: a new activation
  bool IsReturn = false;      // RNP, RBP, XIT
  bool IsJump = false;
  uint16_t Target = 0;        // a jump's destination (where it can be told)
};

// Reads the instruction at address from memory (addresses wrap at 64K).
// jtab: the procedure's attribute table (JTAB), for jumps through its jump
// table; 0 when unknown (the target is then not worked out).
TPInstruction DecodePCode(const std::array<uint8_t, 65536>& memory, uint16_t address, uint16_t jtab);

// The same over a code file's bytes (a segment's code): address is an
// offset in code; an instruction that runs off its end has Length 0.
TPInstruction DecodePCode(const std::vector<uint8_t>& code, size_t offset, size_t jtab);
