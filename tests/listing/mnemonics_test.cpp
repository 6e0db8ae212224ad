#include "listing/mnemonics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(TMnemonicPage page, int op) {
  return std::string(MnemonicText(LookupMnemonic(page, static_cast<uint8_t>(op))));
}
char Code(TMnemonicPage page, int op) { return MnemonicCode(LookupMnemonic(page, static_cast<uint8_t>(op))); }

bool Unassigned(TMnemonicPage page, int op) { return Text(page, op) == "????        " && Code(page, op) == ' '; }

std::string Padded(const char* text) {
  std::string s = text;
  s.resize(12, ' ');
  return s;
}

struct RowCase {
  TMnemonicPage Page;
  int Opcode;
  const char* Text;
  char Code;
};

// Rows whose exact spelling the listing's readers rely on: the odd spacings,
// the prefix rows, the operand codes and the unassigned holes.
const RowCase Rows[] = {
    {PageMain, 0x00, "NOP", ' '},
    {PageMain, 0x01, "LD   BC,n", '2'},
    {PageMain, 0x08, "EX   AF,AF~", ' '},
    {PageMain, 0x10, "DJNZ n", '3'},
    {PageMain, 0x18, "JR   n", '3'},
    {PageMain, 0x20, "JR   NZ,n", '3'},
    {PageMain, 0x22, "LD   (n),HL", '2'},
    {PageMain, 0x2A, "LD   HL,(n)", '2'},
    {PageMain, 0x32, "LD   (n),A", '2'},
    {PageMain, 0x36, "LD   (HL),n", '1'},
    {PageMain, 0x38, "JR   C,n", '3'},
    {PageMain, 0x3E, "LD   A,n", '1'},
    {PageMain, 0x46, "LD   B,(HL)", ' '},
    {PageMain, 0x76, "HALT", ' '},
    {PageMain, 0x77, "LD   (HL),A", ' '},
    {PageMain, 0x80, "ADD  A,B", ' '},
    {PageMain, 0x8E, "ADC  A,(HL)", ' '},
    {PageMain, 0x90, "SUB  B", ' '},
    {PageMain, 0x9F, "SBC  A,A", ' '},
    {PageMain, 0xB0, "OR   B", ' '},
    {PageMain, 0xBE, "CP   (HL)", ' '},
    {PageMain, 0xC3, "JP   n", '2'},
    {PageMain, 0xC4, "CALL NZ,n", '2'},
    {PageMain, 0xC6, "ADD  A,n", '1'},
    {PageMain, 0xC7, "RST  0", ' '},
    {PageMain, 0xCB, "???", '9'},
    {PageMain, 0xCF, "RST  8H", ' '},
    {PageMain, 0xD3, "OUT  (n),A", '1'},
    {PageMain, 0xD6, "SUB  n", '1'},
    {PageMain, 0xDB, "IN   A,n", '1'},
    {PageMain, 0xDD, "???", '9'},
    {PageMain, 0xE3, "EX   (SP),HL", ' '},
    {PageMain, 0xE9, "JP   (HL)", ' '},
    {PageMain, 0xEB, "EX   DE,HL", ' '},
    {PageMain, 0xED, "???", '9'},
    {PageMain, 0xF7, "RST  30H", ' '},
    {PageMain, 0xFD, "???", '9'},
    {PageMain, 0xFE, "CP   n", '1'},
    {PageMain, 0xFF, "RST 38H", ' '},

    {PageCB, 0x00, "RLC  B", ' '},
    {PageCB, 0x06, "RLC  (HL)", ' '},
    {PageCB, 0x16, "RL   (HL)", ' '},
    {PageCB, 0x2F, "SRA  A", ' '},
    {PageCB, 0x30, "????", ' '},
    {PageCB, 0x37, "????", ' '},
    {PageCB, 0x38, "SRL  B", ' '},
    {PageCB, 0x46, "BIT  0,(HL)", ' '},
    {PageCB, 0x7F, "BIT  7,A", ' '},
    {PageCB, 0x80, "RES  0,B", ' '},
    {PageCB, 0xFF, "SET  7,A", ' '},

    {PageDD, 0x00, "????", ' '},
    {PageDD, 0x21, "LD   IX,n", '2'},
    {PageDD, 0x22, "LD   (n),IX", '2'},
    {PageDD, 0x24, "????", ' '},
    {PageDD, 0x34, "INC  (IX+n)", '1'},
    {PageDD, 0x36, "LD  (IX+i),n", '4'},
    {PageDD, 0x46, "LD  B,(IX+n)", '1'},
    {PageDD, 0x76, "????", ' '},
    {PageDD, 0x77, "LD  (IX+n),A", '1'},
    {PageDD, 0x86, "ADD A,(IX+n)", '1'},
    {PageDD, 0x96, "SUB  (IX+n)", '1'},
    {PageDD, 0x9E, "SBC  (IX+n)", '1'},
    {PageDD, 0xCB, "???", '9'},
    {PageDD, 0xE1, "POP  IX", ' '},
    {PageDD, 0xE3, "EX   (SP),IX", ' '},
    {PageDD, 0xE9, "JP   (IX)", ' '},

    {PageFD, 0x00, "????", ' '},
    {PageFD, 0x36, "LD  (IY+i),n", '4'},
    {PageFD, 0x9E, "SBC A,(IY+n)", '1'},
    {PageFD, 0xCB, "???", '9'},
    {PageFD, 0xE1, "POP IY", ' '},
    {PageFD, 0xE5, "PUSH IY", ' '},
    {PageFD, 0xF9, "LD   SP,IY", ' '},

    {PageDDCB, 0x00, "????", ' '},
    {PageDDCB, 0x06, "RLC  (IX+n)", '1'},
    {PageDDCB, 0x36, "????", ' '},
    {PageDDCB, 0x3E, "SRL  (IX+n)", '1'},
    {PageDDCB, 0x46, "BIT 0,(IX+n)", '1'},
    {PageDDCB, 0x87, "????", ' '},
    {PageDDCB, 0xBE, "RES 7,(IX+n)", '1'},
    {PageDDCB, 0xFE, "SET 7,(IX+n)", '1'},
    {PageFDCB, 0x05, "????", ' '},
    {PageFDCB, 0x0E, "RRC  (IY+n)", '1'},
    {PageFDCB, 0x7E, "BIT 7,(IY+n)", '1'},
    {PageFDCB, 0xC6, "SET 0,(IY+n)", '1'},

    {PageED, 0x00, "????", ' '},
    {PageED, 0x40, "IN   B,(C)", ' '},
    {PageED, 0x41, "OUT  (C),B", ' '},
    {PageED, 0x43, "LD   (n),BC", '2'},
    {PageED, 0x44, "NEG", ' '},
    {PageED, 0x45, "RETN", ' '},
    {PageED, 0x46, "IM   0", ' '},
    {PageED, 0x4C, "????", ' '},
    {PageED, 0x4D, "RETI", ' '},
    {PageED, 0x56, "IM   1", ' '},
    {PageED, 0x5E, "IM   2", ' '},
    {PageED, 0x5F, "LD   A,R", ' '},
    {PageED, 0x6B, "LD   HL,(n)", '2'},
    {PageED, 0x6F, "RLD", ' '},
    {PageED, 0x70, "????", ' '},
    {PageED, 0x71, "????", ' '},
    {PageED, 0x72, "SBC  HL,SP", ' '},
    {PageED, 0x78, "IN   A,(C)", ' '},
    {PageED, 0x79, "OUT  (C),A", ' '},
    {PageED, 0x7A, "ADC  HL,SP", ' '},
    {PageED, 0x7B, "LD   SP,(n)", '2'},
    {PageED, 0xA3, "OUTI", ' '},
    {PageED, 0xB3, "OTIR", ' '},
    {PageED, 0xBB, "OTDR", ' '},
    {PageED, 0xCB, "????", ' '},
};

TEST(MnemonicTable, NamedRowsReadExactly) {
  BuildMnemonicTable();
  for (const RowCase& row : Rows) {
    SCOPED_TRACE(testing::Message() << "page " << row.Page << " opcode " << std::hex << row.Opcode);
    EXPECT_EQ(Text(row.Page, row.Opcode), Padded(row.Text));
    EXPECT_EQ(Code(row.Page, row.Opcode), row.Code);
  }
}

// Only these rows lead to another page; a stray code 9 anywhere else would
// make the decoder read a prefix that is not there.
TEST(MnemonicTable, PrefixRowsAreExactlyTheFourPrefixesAndTheIndexCb) {
  for (int page = 0; page < MnemonicPageCount; ++page) {
    for (int op = 0; op < 256; ++op) {
      const bool prefix = (page == PageMain && (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD)) ||
                          ((page == PageDD || page == PageFD) && op == 0xCB);
      EXPECT_EQ(Code(static_cast<TMnemonicPage>(page), op) == '9', prefix) << page << " " << op;
    }
  }
}

TEST(MnemonicTable, EveryEntryIsTwelveCharactersAndAKnownCode) {
  for (int page = 0; page < MnemonicPageCount; ++page) {
    for (int op = 0; op < 256; ++op) {
      const MnemonicEntry& entry = LookupMnemonic(static_cast<TMnemonicPage>(page), static_cast<uint8_t>(op));
      for (char c : entry) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << page << " " << op;
      EXPECT_NE(std::string(" 12349").find(MnemonicCode(entry)), std::string::npos) << page << " " << op;
      EXPECT_NE(entry[0], ' ') << page << " " << op;
    }
  }
}

// How many opcodes each page names: catches a row lost or added anywhere.
TEST(MnemonicTable, AssignedRowsPerPage) {
  struct Count {
    TMnemonicPage Page;
    int Assigned;
  };
  const Count counts[] = {{PageMain, 256}, {PageCB, 248}, {PageDD, 40}, {PageFD, 40},
                          {PageDDCB, 31},  {PageFDCB, 31}, {PageED, 58}};
  for (const Count& c : counts) {
    int assigned = 0;
    for (int op = 0; op < 256; ++op) assigned += Unassigned(c.Page, op) ? 0 : 1;
    EXPECT_EQ(assigned, c.Assigned) << "page " << c.Page;
  }
}

TEST(MnemonicTable, IndexCbPagesNameOnlyTheMemoryFormsExceptTheUndocumentedShift) {
  for (int op = 0; op < 256; ++op) {
    const bool named = (op & 7) == 6 && op != 0x36;
    EXPECT_EQ(!Unassigned(PageDDCB, op), named) << op;
    EXPECT_EQ(!Unassigned(PageFDCB, op), named) << op;
  }
}

// The FD page is the DD page on IY but for its two spelling exceptions.
TEST(MnemonicTable, FdPageIsTheDdPageOnIyButForTwoRows) {
  for (int op = 0; op < 256; ++op) {
    if (op == 0x9E || op == 0xE1) continue;
    std::string dd = Text(PageDD, op);
    for (auto at = dd.find("IX"); at != std::string::npos; at = dd.find("IX")) dd.replace(at, 2, "IY");
    EXPECT_EQ(Text(PageFD, op), dd) << op;
    EXPECT_EQ(Code(PageFD, op), Code(PageDD, op)) << op;
  }
  for (int op = 0; op < 256; ++op) {
    std::string ddcb = Text(PageDDCB, op);
    if (const auto at = ddcb.find("IX"); at != std::string::npos) ddcb.replace(at, 2, "IY");
    EXPECT_EQ(Text(PageFDCB, op), ddcb) << op;
  }
}

TEST(MnemonicTable, BuildingAgainChangesNothing) {
  BuildMnemonicTable();
  const TMnemonicTable first = MnemonicTable;
  BuildMnemonicTable();
  EXPECT_EQ(MnemonicTable, first);
}

}  // namespace
