// The disassembler's opcode table. Every entry is one fixed-width text that is
// both the line the listing shows and a small instruction to the decoder:
// twelve display characters, then one operand code telling where the operand
// goes and how many bytes it takes.
//
// Operand codes (the 13th character):
//   ' '  no operand
//   '1'  one byte in place of n ("$" + two digits); the unsigned displacement
//        in (IX+n) / (IY+n) rows
//   '2'  two bytes, low first, shown in place of n as "$" + four digits
//   '3'  relative jump: n becomes "$" + the target address, the rest of the
//        text after n is dropped
//   '4'  displacement in place of i, then an immediate byte in place of n
//   '9'  prefix: the next byte selects an entry of another page
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using MnemonicEntry = std::array<char, 13>;

enum TMnemonicPage : int {
  PageMain = 0,
  PageCB = 1,
  PageDD = 2,
  PageDDCB = 3,
  PageED = 4,
  PageFD = 5,
  PageFDCB = 6,
};
constexpr int MnemonicPageCount = 7;

using TMnemonicTable = std::array<std::array<MnemonicEntry, 256>, MnemonicPageCount>;

// Filled by BuildMnemonicTable; never changed afterwards.
extern TMnemonicTable MnemonicTable;

// Fills MnemonicTable from the rows written in mnemonics.cpp. Called once at
// start-up; calling it again rewrites the same contents.
void BuildMnemonicTable();

// The entry of (page, opcode). Builds the table first if nobody has yet, so a
// caller that forgot the start-up call still gets real rows, not blanks.
const MnemonicEntry& LookupMnemonic(TMnemonicPage page, uint8_t opcode);

// The twelve display characters of an entry (trailing blanks included).
inline std::string_view MnemonicText(const MnemonicEntry& entry) {
  return std::string_view(entry.data(), 12);
}
inline char MnemonicCode(const MnemonicEntry& entry) { return entry[12]; }
