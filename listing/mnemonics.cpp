#include "listing/mnemonics.h"

#include <cstddef>

// The rows below are the whole disassembler: a listing line is an entry with
// its operand filled in, and an instruction's length follows from the codes
// alone. Texts are written without their trailing blanks; BuildMnemonicTable
// pads them to twelve characters.

namespace {

struct TMnemonicRow {
  std::string_view Text;
  char Code;
};

// A row of a sparse page: the opcodes not named are unassigned.
struct TAssignedRow {
  uint8_t Opcode;
  std::string_view Text;
  char Code;
};

constexpr TMnemonicRow Unassigned{"????", ' '};

// ---------------------------------------------------------------------------
// Main page, indexed by the first byte of the instruction. Four opcodes a
// line; the comment is the opcode of the line's first entry (+0 +1 +2 +3).
// CB, DD, ED and FD are prefixes ("???", code 9).
constexpr TMnemonicRow MainPage[256] = {
    /* 00 */ {"NOP", ' '},         {"LD   BC,n", '2'},   {"LD   (BC),A", ' '}, {"INC  BC", ' '},
    /* 04 */ {"INC  B", ' '},      {"DEC  B", ' '},      {"LD   B,n", '1'},    {"RLCA", ' '},
    /* 08 */ {"EX   AF,AF~", ' '}, {"ADD  HL,BC", ' '},  {"LD   A,(BC)", ' '}, {"DEC  BC", ' '},
    /* 0C */ {"INC  C", ' '},      {"DEC  C", ' '},      {"LD   C,n", '1'},    {"RRCA", ' '},
    /* 10 */ {"DJNZ n", '3'},      {"LD   DE,n", '2'},   {"LD   (DE),A", ' '}, {"INC  DE", ' '},
    /* 14 */ {"INC  D", ' '},      {"DEC  D", ' '},      {"LD   D,n", '1'},    {"RLA", ' '},
    /* 18 */ {"JR   n", '3'},      {"ADD  HL,DE", ' '},  {"LD   A,(DE)", ' '}, {"DEC  DE", ' '},
    /* 1C */ {"INC  E", ' '},      {"DEC  E", ' '},      {"LD   E,n", '1'},    {"RRA", ' '},
    /* 20 */ {"JR   NZ,n", '3'},   {"LD   HL,n", '2'},   {"LD   (n),HL", '2'}, {"INC  HL", ' '},
    /* 24 */ {"INC  H", ' '},      {"DEC  H", ' '},      {"LD   H,n", '1'},    {"DAA", ' '},
    /* 28 */ {"JR   Z,n", '3'},    {"ADD  HL,HL", ' '},  {"LD   HL,(n)", '2'}, {"DEC  HL", ' '},
    /* 2C */ {"INC  L", ' '},      {"DEC  L", ' '},      {"LD   L,n", '1'},    {"CPL", ' '},
    /* 30 */ {"JR   NC,n", '3'},   {"LD   SP,n", '2'},   {"LD   (n),A", '2'},  {"INC  SP", ' '},
    /* 34 */ {"INC  (HL)", ' '},   {"DEC  (HL)", ' '},   {"LD   (HL),n", '1'}, {"SCF", ' '},
    /* 38 */ {"JR   C,n", '3'},    {"ADD  HL,SP", ' '},  {"LD   A,(n)", '2'},  {"DEC  SP", ' '},
    /* 3C */ {"INC  A", ' '},      {"DEC  A", ' '},      {"LD   A,n", '1'},    {"CCF", ' '},
    /* 40 */ {"LD   B,B", ' '},    {"LD   B,C", ' '},    {"LD   B,D", ' '},    {"LD   B,E", ' '},
    /* 44 */ {"LD   B,H", ' '},    {"LD   B,L", ' '},    {"LD   B,(HL)", ' '}, {"LD   B,A", ' '},
    /* 48 */ {"LD   C,B", ' '},    {"LD   C,C", ' '},    {"LD   C,D", ' '},    {"LD   C,E", ' '},
    /* 4C */ {"LD   C,H", ' '},    {"LD   C,L", ' '},    {"LD   C,(HL)", ' '}, {"LD   C,A", ' '},
    /* 50 */ {"LD   D,B", ' '},    {"LD   D,C", ' '},    {"LD   D,D", ' '},    {"LD   D,E", ' '},
    /* 54 */ {"LD   D,H", ' '},    {"LD   D,L", ' '},    {"LD   D,(HL)", ' '}, {"LD   D,A", ' '},
    /* 58 */ {"LD   E,B", ' '},    {"LD   E,C", ' '},    {"LD   E,D", ' '},    {"LD   E,E", ' '},
    /* 5C */ {"LD   E,H", ' '},    {"LD   E,L", ' '},    {"LD   E,(HL)", ' '}, {"LD   E,A", ' '},
    /* 60 */ {"LD   H,B", ' '},    {"LD   H,C", ' '},    {"LD   H,D", ' '},    {"LD   H,E", ' '},
    /* 64 */ {"LD   H,H", ' '},    {"LD   H,L", ' '},    {"LD   H,(HL)", ' '}, {"LD   H,A", ' '},
    /* 68 */ {"LD   L,B", ' '},    {"LD   L,C", ' '},    {"LD   L,D", ' '},    {"LD   L,E", ' '},
    /* 6C */ {"LD   L,H", ' '},    {"LD   L,L", ' '},    {"LD   L,(HL)", ' '}, {"LD   L,A", ' '},
    /* 70 */ {"LD   (HL),B", ' '}, {"LD   (HL),C", ' '}, {"LD   (HL),D", ' '}, {"LD   (HL),E", ' '},
    /* 74 */ {"LD   (HL),H", ' '}, {"LD   (HL),L", ' '}, {"HALT", ' '},        {"LD   (HL),A", ' '},
    /* 78 */ {"LD   A,B", ' '},    {"LD   A,C", ' '},    {"LD   A,D", ' '},    {"LD   A,E", ' '},
    /* 7C */ {"LD   A,H", ' '},    {"LD   A,L", ' '},    {"LD   A,(HL)", ' '}, {"LD   A,A", ' '},
    /* 80 */ {"ADD  A,B", ' '},    {"ADD  A,C", ' '},    {"ADD  A,D", ' '},    {"ADD  A,E", ' '},
    /* 84 */ {"ADD  A,H", ' '},    {"ADD  A,L", ' '},    {"ADD  A,(HL)", ' '}, {"ADD  A,A", ' '},
    /* 88 */ {"ADC  A,B", ' '},    {"ADC  A,C", ' '},    {"ADC  A,D", ' '},    {"ADC  A,E", ' '},
    /* 8C */ {"ADC  A,H", ' '},    {"ADC  A,L", ' '},    {"ADC  A,(HL)", ' '}, {"ADC  A,A", ' '},
    /* 90 */ {"SUB  B", ' '},      {"SUB  C", ' '},      {"SUB  D", ' '},      {"SUB  E", ' '},
    /* 94 */ {"SUB  H", ' '},      {"SUB  L", ' '},      {"SUB  (HL)", ' '},   {"SUB  A", ' '},
    /* 98 */ {"SBC  A,B", ' '},    {"SBC  A,C", ' '},    {"SBC  A,D", ' '},    {"SBC  A,E", ' '},
    /* 9C */ {"SBC  A,H", ' '},    {"SBC  A,L", ' '},    {"SBC  A,(HL)", ' '}, {"SBC  A,A", ' '},
    /* A0 */ {"AND  B", ' '},      {"AND  C", ' '},      {"AND  D", ' '},      {"AND  E", ' '},
    /* A4 */ {"AND  H", ' '},      {"AND  L", ' '},      {"AND  (HL)", ' '},   {"AND  A", ' '},
    /* A8 */ {"XOR  B", ' '},      {"XOR  C", ' '},      {"XOR  D", ' '},      {"XOR  E", ' '},
    /* AC */ {"XOR  H", ' '},      {"XOR  L", ' '},      {"XOR  (HL)", ' '},   {"XOR  A", ' '},
    /* B0 */ {"OR   B", ' '},      {"OR   C", ' '},      {"OR   D", ' '},      {"OR   E", ' '},
    /* B4 */ {"OR   H", ' '},      {"OR   L", ' '},      {"OR   (HL)", ' '},   {"OR   A", ' '},
    /* B8 */ {"CP   B", ' '},      {"CP   C", ' '},      {"CP   D", ' '},      {"CP   E", ' '},
    /* BC */ {"CP   H", ' '},      {"CP   L", ' '},      {"CP   (HL)", ' '},   {"CP   A", ' '},
    /* C0 */ {"RET  NZ", ' '},     {"POP  BC", ' '},     {"JP   NZ,n", '2'},   {"JP   n", '2'},
    /* C4 */ {"CALL NZ,n", '2'},   {"PUSH BC", ' '},     {"ADD  A,n", '1'},    {"RST  0", ' '},
    /* C8 */ {"RET  Z", ' '},      {"RET", ' '},         {"JP   Z,n", '2'},    {"???", '9'},
    /* CC */ {"CALL Z,n", '2'},    {"CALL n", '2'},      {"ADC  A,n", '1'},    {"RST  8H", ' '},
    /* D0 */ {"RET  NC", ' '},     {"POP  DE", ' '},     {"JP   NC,n", '2'},   {"OUT  (n),A", '1'},
    /* D4 */ {"CALL NC,n", '2'},   {"PUSH DE", ' '},     {"SUB  n", '1'},      {"RST  10H", ' '},
    /* D8 */ {"RET  C", ' '},      {"EXX", ' '},         {"JP   C,n", '2'},    {"IN   A,n", '1'},
    /* DC */ {"CALL C,n", '2'},    {"???", '9'},         {"SBC  A,n", '1'},    {"RST  18H", ' '},
    /* E0 */ {"RET  PO", ' '},     {"POP  HL", ' '},     {"JP   PO,n", '2'},   {"EX   (SP),HL", ' '},
    /* E4 */ {"CALL PO,n", '2'},   {"PUSH HL", ' '},     {"AND  n", '1'},      {"RST  20H", ' '},
    /* E8 */ {"RET  PE", ' '},     {"JP   (HL)", ' '},   {"JP   PE,n", '2'},   {"EX   DE,HL", ' '},
    /* EC */ {"CALL PE,n", '2'},   {"???", '9'},         {"XOR  n", '1'},      {"RST  28H", ' '},
    /* F0 */ {"RET  P", ' '},      {"POP  AF", ' '},     {"JP   P,n", '2'},    {"DI", ' '},
    /* F4 */ {"CALL P,n", '2'},    {"PUSH AF", ' '},     {"OR   n", '1'},      {"RST  30H", ' '},
    /* F8 */ {"RET  M", ' '},      {"LD   SP,HL", ' '},  {"JP   M,n", '2'},    {"EI", ' '},
    /* FC */ {"CALL M,n", '2'},    {"???", '9'},         {"CP   n", '1'},      {"RST 38H", ' '},
};

// ---------------------------------------------------------------------------
// CB page, indexed by the byte after CB. Rotates and shifts on
// B C D E H L (HL) A, then BIT, RES and SET 0..7 on the same operands. The
// undocumented shift at 30..37 is not named.
constexpr TMnemonicRow CBPage[256] = {
    /* 00 */ {"RLC  B", ' '},      {"RLC  C", ' '},      {"RLC  D", ' '},      {"RLC  E", ' '},
    /* 04 */ {"RLC  H", ' '},      {"RLC  L", ' '},      {"RLC  (HL)", ' '},   {"RLC  A", ' '},
    /* 08 */ {"RRC  B", ' '},      {"RRC  C", ' '},      {"RRC  D", ' '},      {"RRC  E", ' '},
    /* 0C */ {"RRC  H", ' '},      {"RRC  L", ' '},      {"RRC  (HL)", ' '},   {"RRC  A", ' '},
    /* 10 */ {"RL   B", ' '},      {"RL   C", ' '},      {"RL   D", ' '},      {"RL   E", ' '},
    /* 14 */ {"RL   H", ' '},      {"RL   L", ' '},      {"RL   (HL)", ' '},   {"RL   A", ' '},
    /* 18 */ {"RR   B", ' '},      {"RR   C", ' '},      {"RR   D", ' '},      {"RR   E", ' '},
    /* 1C */ {"RR   H", ' '},      {"RR   L", ' '},      {"RR   (HL)", ' '},   {"RR   A", ' '},
    /* 20 */ {"SLA  B", ' '},      {"SLA  C", ' '},      {"SLA  D", ' '},      {"SLA  E", ' '},
    /* 24 */ {"SLA  H", ' '},      {"SLA  L", ' '},      {"SLA  (HL)", ' '},   {"SLA  A", ' '},
    /* 28 */ {"SRA  B", ' '},      {"SRA  C", ' '},      {"SRA  D", ' '},      {"SRA  E", ' '},
    /* 2C */ {"SRA  H", ' '},      {"SRA  L", ' '},      {"SRA  (HL)", ' '},   {"SRA  A", ' '},
    /* 30 */ {"????", ' '},        {"????", ' '},        {"????", ' '},        {"????", ' '},
    /* 34 */ {"????", ' '},        {"????", ' '},        {"????", ' '},        {"????", ' '},
    /* 38 */ {"SRL  B", ' '},      {"SRL  C", ' '},      {"SRL  D", ' '},      {"SRL  E", ' '},
    /* 3C */ {"SRL  H", ' '},      {"SRL  L", ' '},      {"SRL  (HL)", ' '},   {"SRL  A", ' '},
    /* 40 */ {"BIT  0,B", ' '},    {"BIT  0,C", ' '},    {"BIT  0,D", ' '},    {"BIT  0,E", ' '},
    /* 44 */ {"BIT  0,H", ' '},    {"BIT  0,L", ' '},    {"BIT  0,(HL)", ' '}, {"BIT  0,A", ' '},
    /* 48 */ {"BIT  1,B", ' '},    {"BIT  1,C", ' '},    {"BIT  1,D", ' '},    {"BIT  1,E", ' '},
    /* 4C */ {"BIT  1,H", ' '},    {"BIT  1,L", ' '},    {"BIT  1,(HL)", ' '}, {"BIT  1,A", ' '},
    /* 50 */ {"BIT  2,B", ' '},    {"BIT  2,C", ' '},    {"BIT  2,D", ' '},    {"BIT  2,E", ' '},
    /* 54 */ {"BIT  2,H", ' '},    {"BIT  2,L", ' '},    {"BIT  2,(HL)", ' '}, {"BIT  2,A", ' '},
    /* 58 */ {"BIT  3,B", ' '},    {"BIT  3,C", ' '},    {"BIT  3,D", ' '},    {"BIT  3,E", ' '},
    /* 5C */ {"BIT  3,H", ' '},    {"BIT  3,L", ' '},    {"BIT  3,(HL)", ' '}, {"BIT  3,A", ' '},
    /* 60 */ {"BIT  4,B", ' '},    {"BIT  4,C", ' '},    {"BIT  4,D", ' '},    {"BIT  4,E", ' '},
    /* 64 */ {"BIT  4,H", ' '},    {"BIT  4,L", ' '},    {"BIT  4,(HL)", ' '}, {"BIT  4,A", ' '},
    /* 68 */ {"BIT  5,B", ' '},    {"BIT  5,C", ' '},    {"BIT  5,D", ' '},    {"BIT  5,E", ' '},
    /* 6C */ {"BIT  5,H", ' '},    {"BIT  5,L", ' '},    {"BIT  5,(HL)", ' '}, {"BIT  5,A", ' '},
    /* 70 */ {"BIT  6,B", ' '},    {"BIT  6,C", ' '},    {"BIT  6,D", ' '},    {"BIT  6,E", ' '},
    /* 74 */ {"BIT  6,H", ' '},    {"BIT  6,L", ' '},    {"BIT  6,(HL)", ' '}, {"BIT  6,A", ' '},
    /* 78 */ {"BIT  7,B", ' '},    {"BIT  7,C", ' '},    {"BIT  7,D", ' '},    {"BIT  7,E", ' '},
    /* 7C */ {"BIT  7,H", ' '},    {"BIT  7,L", ' '},    {"BIT  7,(HL)", ' '}, {"BIT  7,A", ' '},
    /* 80 */ {"RES  0,B", ' '},    {"RES  0,C", ' '},    {"RES  0,D", ' '},    {"RES  0,E", ' '},
    /* 84 */ {"RES  0,H", ' '},    {"RES  0,L", ' '},    {"RES  0,(HL)", ' '}, {"RES  0,A", ' '},
    /* 88 */ {"RES  1,B", ' '},    {"RES  1,C", ' '},    {"RES  1,D", ' '},    {"RES  1,E", ' '},
    /* 8C */ {"RES  1,H", ' '},    {"RES  1,L", ' '},    {"RES  1,(HL)", ' '}, {"RES  1,A", ' '},
    /* 90 */ {"RES  2,B", ' '},    {"RES  2,C", ' '},    {"RES  2,D", ' '},    {"RES  2,E", ' '},
    /* 94 */ {"RES  2,H", ' '},    {"RES  2,L", ' '},    {"RES  2,(HL)", ' '}, {"RES  2,A", ' '},
    /* 98 */ {"RES  3,B", ' '},    {"RES  3,C", ' '},    {"RES  3,D", ' '},    {"RES  3,E", ' '},
    /* 9C */ {"RES  3,H", ' '},    {"RES  3,L", ' '},    {"RES  3,(HL)", ' '}, {"RES  3,A", ' '},
    /* A0 */ {"RES  4,B", ' '},    {"RES  4,C", ' '},    {"RES  4,D", ' '},    {"RES  4,E", ' '},
    /* A4 */ {"RES  4,H", ' '},    {"RES  4,L", ' '},    {"RES  4,(HL)", ' '}, {"RES  4,A", ' '},
    /* A8 */ {"RES  5,B", ' '},    {"RES  5,C", ' '},    {"RES  5,D", ' '},    {"RES  5,E", ' '},
    /* AC */ {"RES  5,H", ' '},    {"RES  5,L", ' '},    {"RES  5,(HL)", ' '}, {"RES  5,A", ' '},
    /* B0 */ {"RES  6,B", ' '},    {"RES  6,C", ' '},    {"RES  6,D", ' '},    {"RES  6,E", ' '},
    /* B4 */ {"RES  6,H", ' '},    {"RES  6,L", ' '},    {"RES  6,(HL)", ' '}, {"RES  6,A", ' '},
    /* B8 */ {"RES  7,B", ' '},    {"RES  7,C", ' '},    {"RES  7,D", ' '},    {"RES  7,E", ' '},
    /* BC */ {"RES  7,H", ' '},    {"RES  7,L", ' '},    {"RES  7,(HL)", ' '}, {"RES  7,A", ' '},
    /* C0 */ {"SET  0,B", ' '},    {"SET  0,C", ' '},    {"SET  0,D", ' '},    {"SET  0,E", ' '},
    /* C4 */ {"SET  0,H", ' '},    {"SET  0,L", ' '},    {"SET  0,(HL)", ' '}, {"SET  0,A", ' '},
    /* C8 */ {"SET  1,B", ' '},    {"SET  1,C", ' '},    {"SET  1,D", ' '},    {"SET  1,E", ' '},
    /* CC */ {"SET  1,H", ' '},    {"SET  1,L", ' '},    {"SET  1,(HL)", ' '}, {"SET  1,A", ' '},
    /* D0 */ {"SET  2,B", ' '},    {"SET  2,C", ' '},    {"SET  2,D", ' '},    {"SET  2,E", ' '},
    /* D4 */ {"SET  2,H", ' '},    {"SET  2,L", ' '},    {"SET  2,(HL)", ' '}, {"SET  2,A", ' '},
    /* D8 */ {"SET  3,B", ' '},    {"SET  3,C", ' '},    {"SET  3,D", ' '},    {"SET  3,E", ' '},
    /* DC */ {"SET  3,H", ' '},    {"SET  3,L", ' '},    {"SET  3,(HL)", ' '}, {"SET  3,A", ' '},
    /* E0 */ {"SET  4,B", ' '},    {"SET  4,C", ' '},    {"SET  4,D", ' '},    {"SET  4,E", ' '},
    /* E4 */ {"SET  4,H", ' '},    {"SET  4,L", ' '},    {"SET  4,(HL)", ' '}, {"SET  4,A", ' '},
    /* E8 */ {"SET  5,B", ' '},    {"SET  5,C", ' '},    {"SET  5,D", ' '},    {"SET  5,E", ' '},
    /* EC */ {"SET  5,H", ' '},    {"SET  5,L", ' '},    {"SET  5,(HL)", ' '}, {"SET  5,A", ' '},
    /* F0 */ {"SET  6,B", ' '},    {"SET  6,C", ' '},    {"SET  6,D", ' '},    {"SET  6,E", ' '},
    /* F4 */ {"SET  6,H", ' '},    {"SET  6,L", ' '},    {"SET  6,(HL)", ' '}, {"SET  6,A", ' '},
    /* F8 */ {"SET  7,B", ' '},    {"SET  7,C", ' '},    {"SET  7,D", ' '},    {"SET  7,E", ' '},
    /* FC */ {"SET  7,H", ' '},    {"SET  7,L", ' '},    {"SET  7,(HL)", ' '}, {"SET  7,A", ' '},
};


// ---------------------------------------------------------------------------
// DD page (IX), indexed by the byte after DD: the documented index forms. A
// four-character mnemonic field where the displacement would not fit in
// twelve characters otherwise.
constexpr TAssignedRow DDPage[] = {
    {0x09, "ADD  IX,BC", ' '},   {0x19, "ADD  IX,DE", ' '},   {0x21, "LD   IX,n", '2'},
    {0x22, "LD   (n),IX", '2'},  {0x23, "INC  IX", ' '},      {0x29, "ADD  IX,IX", ' '},
    {0x2A, "LD   IX,(n)", '2'},  {0x2B, "DEC  IX", ' '},      {0x34, "INC  (IX+n)", '1'},
    {0x35, "DEC  (IX+n)", '1'},  {0x36, "LD  (IX+i),n", '4'}, {0x39, "ADD  IX,SP", ' '},
    {0x46, "LD  B,(IX+n)", '1'}, {0x4E, "LD  C,(IX+n)", '1'}, {0x56, "LD  D,(IX+n)", '1'},
    {0x5E, "LD  E,(IX+n)", '1'}, {0x66, "LD  H,(IX+n)", '1'}, {0x6E, "LD  L,(IX+n)", '1'},
    {0x70, "LD  (IX+n),B", '1'}, {0x71, "LD  (IX+n),C", '1'}, {0x72, "LD  (IX+n),D", '1'},
    {0x73, "LD  (IX+n),E", '1'}, {0x74, "LD  (IX+n),H", '1'}, {0x75, "LD  (IX+n),L", '1'},
    {0x77, "LD  (IX+n),A", '1'}, {0x7E, "LD  A,(IX+n)", '1'}, {0x86, "ADD A,(IX+n)", '1'},
    {0x8E, "ADC A,(IX+n)", '1'}, {0x96, "SUB  (IX+n)", '1'},  {0x9E, "SBC  (IX+n)", '1'},
    {0xA6, "AND  (IX+n)", '1'},  {0xAE, "XOR  (IX+n)", '1'},  {0xB6, "OR   (IX+n)", '1'},
    {0xBE, "CP   (IX+n)", '1'},  {0xCB, "???", '9'},          {0xE1, "POP  IX", ' '},
    {0xE3, "EX   (SP),IX", ' '}, {0xE5, "PUSH IX", ' '},      {0xE9, "JP   (IX)", ' '},
    {0xF9, "LD   SP,IX", ' '},
};

// FD page (IY): the DD page with IY, written out because two rows differ in
// their spelling (9E carries the A, E1 has a single blank).
constexpr TAssignedRow FDPage[] = {
    {0x09, "ADD  IY,BC", ' '},   {0x19, "ADD  IY,DE", ' '},   {0x21, "LD   IY,n", '2'},
    {0x22, "LD   (n),IY", '2'},  {0x23, "INC  IY", ' '},      {0x29, "ADD  IY,IY", ' '},
    {0x2A, "LD   IY,(n)", '2'},  {0x2B, "DEC  IY", ' '},      {0x34, "INC  (IY+n)", '1'},
    {0x35, "DEC  (IY+n)", '1'},  {0x36, "LD  (IY+i),n", '4'}, {0x39, "ADD  IY,SP", ' '},
    {0x46, "LD  B,(IY+n)", '1'}, {0x4E, "LD  C,(IY+n)", '1'}, {0x56, "LD  D,(IY+n)", '1'},
    {0x5E, "LD  E,(IY+n)", '1'}, {0x66, "LD  H,(IY+n)", '1'}, {0x6E, "LD  L,(IY+n)", '1'},
    {0x70, "LD  (IY+n),B", '1'}, {0x71, "LD  (IY+n),C", '1'}, {0x72, "LD  (IY+n),D", '1'},
    {0x73, "LD  (IY+n),E", '1'}, {0x74, "LD  (IY+n),H", '1'}, {0x75, "LD  (IY+n),L", '1'},
    {0x77, "LD  (IY+n),A", '1'}, {0x7E, "LD  A,(IY+n)", '1'}, {0x86, "ADD A,(IY+n)", '1'},
    {0x8E, "ADC A,(IY+n)", '1'}, {0x96, "SUB  (IY+n)", '1'},  {0x9E, "SBC A,(IY+n)", '1'},
    {0xA6, "AND  (IY+n)", '1'},  {0xAE, "XOR  (IY+n)", '1'},  {0xB6, "OR   (IY+n)", '1'},
    {0xBE, "CP   (IY+n)", '1'},  {0xCB, "???", '9'},          {0xE1, "POP IY", ' '},
    {0xE3, "EX   (SP),IY", ' '}, {0xE5, "PUSH IY", ' '},      {0xE9, "JP   (IY)", ' '},
    {0xF9, "LD   SP,IY", ' '},
};

// DD CB page, indexed by the fourth byte of DD CB d op: only the memory forms
// (low three bits 6) are named, and not the undocumented shift at 36. The
// displacement is the operand.
constexpr TAssignedRow DDCBPage[] = {
    {0x06, "RLC  (IX+n)", '1'},  {0x0E, "RRC  (IX+n)", '1'},  {0x16, "RL   (IX+n)", '1'},
    {0x1E, "RR   (IX+n)", '1'},  {0x26, "SLA  (IX+n)", '1'},  {0x2E, "SRA  (IX+n)", '1'},
    {0x3E, "SRL  (IX+n)", '1'},
    {0x46, "BIT 0,(IX+n)", '1'}, {0x4E, "BIT 1,(IX+n)", '1'}, {0x56, "BIT 2,(IX+n)", '1'},
    {0x5E, "BIT 3,(IX+n)", '1'}, {0x66, "BIT 4,(IX+n)", '1'}, {0x6E, "BIT 5,(IX+n)", '1'},
    {0x76, "BIT 6,(IX+n)", '1'}, {0x7E, "BIT 7,(IX+n)", '1'},
    {0x86, "RES 0,(IX+n)", '1'}, {0x8E, "RES 1,(IX+n)", '1'}, {0x96, "RES 2,(IX+n)", '1'},
    {0x9E, "RES 3,(IX+n)", '1'}, {0xA6, "RES 4,(IX+n)", '1'}, {0xAE, "RES 5,(IX+n)", '1'},
    {0xB6, "RES 6,(IX+n)", '1'}, {0xBE, "RES 7,(IX+n)", '1'},
    {0xC6, "SET 0,(IX+n)", '1'}, {0xCE, "SET 1,(IX+n)", '1'}, {0xD6, "SET 2,(IX+n)", '1'},
    {0xDE, "SET 3,(IX+n)", '1'}, {0xE6, "SET 4,(IX+n)", '1'}, {0xEE, "SET 5,(IX+n)", '1'},
    {0xF6, "SET 6,(IX+n)", '1'}, {0xFE, "SET 7,(IX+n)", '1'},
};

// FD CB page: the same rows on IY.
constexpr TAssignedRow FDCBPage[] = {
    {0x06, "RLC  (IY+n)", '1'},  {0x0E, "RRC  (IY+n)", '1'},  {0x16, "RL   (IY+n)", '1'},
    {0x1E, "RR   (IY+n)", '1'},  {0x26, "SLA  (IY+n)", '1'},  {0x2E, "SRA  (IY+n)", '1'},
    {0x3E, "SRL  (IY+n)", '1'},
    {0x46, "BIT 0,(IY+n)", '1'}, {0x4E, "BIT 1,(IY+n)", '1'}, {0x56, "BIT 2,(IY+n)", '1'},
    {0x5E, "BIT 3,(IY+n)", '1'}, {0x66, "BIT 4,(IY+n)", '1'}, {0x6E, "BIT 5,(IY+n)", '1'},
    {0x76, "BIT 6,(IY+n)", '1'}, {0x7E, "BIT 7,(IY+n)", '1'},
    {0x86, "RES 0,(IY+n)", '1'}, {0x8E, "RES 1,(IY+n)", '1'}, {0x96, "RES 2,(IY+n)", '1'},
    {0x9E, "RES 3,(IY+n)", '1'}, {0xA6, "RES 4,(IY+n)", '1'}, {0xAE, "RES 5,(IY+n)", '1'},
    {0xB6, "RES 6,(IY+n)", '1'}, {0xBE, "RES 7,(IY+n)", '1'},
    {0xC6, "SET 0,(IY+n)", '1'}, {0xCE, "SET 1,(IY+n)", '1'}, {0xD6, "SET 2,(IY+n)", '1'},
    {0xDE, "SET 3,(IY+n)", '1'}, {0xE6, "SET 4,(IY+n)", '1'}, {0xEE, "SET 5,(IY+n)", '1'},
    {0xF6, "SET 6,(IY+n)", '1'}, {0xFE, "SET 7,(IY+n)", '1'},
};

// ED page, indexed by the byte after ED: the documented instructions only.
// IN/OUT through (C) with no register (70, 71) and the mirrors of NEG, RETN
// and IM are not named.
constexpr TAssignedRow EDPage[] = {
    // 40..7F, a row of eight per register (the columns +0 .. +7, +8 .. +F)
    {0x40, "IN   B,(C)", ' '},  {0x41, "OUT  (C),B", ' '},  {0x42, "SBC  HL,BC", ' '},
    {0x43, "LD   (n),BC", '2'}, {0x44, "NEG", ' '},         {0x45, "RETN", ' '},
    {0x46, "IM   0", ' '},      {0x47, "LD   I,A", ' '},
    {0x48, "IN   C,(C)", ' '},  {0x49, "OUT  (C),C", ' '},  {0x4A, "ADC  HL,BC", ' '},
    {0x4B, "LD   BC,(n)", '2'}, {0x4D, "RETI", ' '},        {0x4F, "LD   R,A", ' '},
    {0x50, "IN   D,(C)", ' '},  {0x51, "OUT  (C),D", ' '},  {0x52, "SBC  HL,DE", ' '},
    {0x53, "LD   (n),DE", '2'}, {0x56, "IM   1", ' '},      {0x57, "LD   A,I", ' '},
    {0x58, "IN   E,(C)", ' '},  {0x59, "OUT  (C),E", ' '},  {0x5A, "ADC  HL,DE", ' '},
    {0x5B, "LD   DE,(n)", '2'}, {0x5E, "IM   2", ' '},      {0x5F, "LD   A,R", ' '},
    {0x60, "IN   H,(C)", ' '},  {0x61, "OUT  (C),H", ' '},  {0x62, "SBC  HL,HL", ' '},
    {0x63, "LD   (n),HL", '2'}, {0x67, "RRD", ' '},
    {0x68, "IN   L,(C)", ' '},  {0x69, "OUT  (C),L", ' '},  {0x6A, "ADC  HL,HL", ' '},
    {0x6B, "LD   HL,(n)", '2'}, {0x6F, "RLD", ' '},
    {0x72, "SBC  HL,SP", ' '},  {0x73, "LD   (n),SP", '2'},
    {0x78, "IN   A,(C)", ' '},  {0x79, "OUT  (C),A", ' '},  {0x7A, "ADC  HL,SP", ' '},
    {0x7B, "LD   SP,(n)", '2'},
    // block transfer, compare, input and output
    {0xA0, "LDI", ' '},  {0xA1, "CPI", ' '},  {0xA2, "INI", ' '},  {0xA3, "OUTI", ' '},
    {0xA8, "LDD", ' '},  {0xA9, "CPD", ' '},  {0xAA, "IND", ' '},  {0xAB, "OUTD", ' '},
    {0xB0, "LDIR", ' '}, {0xB1, "CPIR", ' '}, {0xB2, "INIR", ' '}, {0xB3, "OTIR", ' '},
    {0xB8, "LDDR", ' '}, {0xB9, "CPDR", ' '}, {0xBA, "INDR", ' '}, {0xBB, "OTDR", ' '},
};

// ---------------------------------------------------------------------------
// Checked while compiling: every text fits the twelve display characters, is
// written in upper case apart from the operand markers, and carries the
// markers its code needs; every code is one the listing knows.

constexpr bool ValidRow(std::string_view text, char code) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text) {
    if (c >= 'a' && c <= 'z' && c != 'n' && c != 'i') return false;
  }
  const bool hasN = text.find('n') != std::string_view::npos;
  const bool hasI = text.find('i') != std::string_view::npos;
  switch (code) {
    case ' ':
    case '9':
      return !hasN && !hasI;
    case '1':
    case '2':
    case '3':
      return hasN && !hasI;
    case '4':
      return hasN && hasI && text.find('i') < text.find('n');
    default:
      return false;
  }
}

template <std::size_t N>
constexpr bool ValidPage(const TMnemonicRow (&rows)[N]) {
  for (const auto& row : rows) {
    if (!ValidRow(row.Text, row.Code)) return false;
  }
  return true;
}

// Sparse pages also list their opcodes in rising order, so no opcode is
// named twice.
template <std::size_t N>
constexpr bool ValidPage(const TAssignedRow (&rows)[N]) {
  for (std::size_t k = 0; k < N; ++k) {
    if (!ValidRow(rows[k].Text, rows[k].Code)) return false;
    if (k > 0 && rows[k].Opcode <= rows[k - 1].Opcode) return false;
  }
  return true;
}

static_assert(ValidRow(Unassigned.Text, Unassigned.Code));
static_assert(ValidPage(MainPage));
static_assert(ValidPage(CBPage));
static_assert(ValidPage(DDPage));
static_assert(ValidPage(FDPage));
static_assert(ValidPage(DDCBPage));
static_assert(ValidPage(FDCBPage));
static_assert(ValidPage(EDPage));

MnemonicEntry MakeEntry(std::string_view text, char code) {
  MnemonicEntry entry;
  entry.fill(' ');
  text.copy(entry.data(), 12);
  entry[12] = code;
  return entry;
}

void FillPage(std::array<MnemonicEntry, 256>& page, const TMnemonicRow (&rows)[256]) {
  for (int op = 0; op < 256; ++op) page[op] = MakeEntry(rows[op].Text, rows[op].Code);
}

template <std::size_t N>
void FillPage(std::array<MnemonicEntry, 256>& page, const TAssignedRow (&rows)[N]) {
  page.fill(MakeEntry(Unassigned.Text, Unassigned.Code));
  for (const auto& row : rows) page[row.Opcode] = MakeEntry(row.Text, row.Code);
}

bool mnemonicTableBuilt = false;

}  // namespace

TMnemonicTable MnemonicTable{};

void BuildMnemonicTable() {
  FillPage(MnemonicTable[PageMain], MainPage);
  FillPage(MnemonicTable[PageCB], CBPage);
  FillPage(MnemonicTable[PageDD], DDPage);
  FillPage(MnemonicTable[PageDDCB], DDCBPage);
  FillPage(MnemonicTable[PageED], EDPage);
  FillPage(MnemonicTable[PageFD], FDPage);
  FillPage(MnemonicTable[PageFDCB], FDCBPage);
  mnemonicTableBuilt = true;
}

const MnemonicEntry& LookupMnemonic(TMnemonicPage page, uint8_t opcode) {
  if (!mnemonicTableBuilt) BuildMnemonicTable();
  return MnemonicTable[page][opcode];
}
