// The command processor's scan of its line (host/ccp.h): file names,
// built-in commands and numbers as CP/M 2.2's command processor reads them
// from the line typed at its prompt. Plain functions of the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// One file name as the command processor scans it from its line (CP/M
// 2.2's fillfcb): blanks skipped, "X:" before it a drive, up to eight
// characters of name and three of type ('*' fills the rest of its field
// with '?'), ended by a blank, the end of the line or one of = _ . : ; < >.
struct TCcpName {
  // 0: no drive named; else the letter less 40h (A: is 1), unchecked.
  uint8_t Drive = 0;
  std::array<uint8_t, 11> Name{};
  // How many of the 11 places hold '?'.
  int Wildcards = 0;
  // A control character where a name was being read: CP/M's command
  // processor refuses the line there.
  bool Bad = false;
  // Where the name starts (after the blanks; what an error echoes), and
  // where the next scan starts.
  size_t Start = 0;
  size_t Next = 0;
  bool Blank() const { return Name[0] == ' '; }
};
TCcpName ScanCcpName(std::string_view line, size_t at);

// The built-in commands, by the four letters CP/M compares (and a blank
// after them), or a transient.
enum class TCcpBuiltin { Dir, Era, Type, Save, Ren, User, Exit, None };
TCcpBuiltin CcpBuiltinOf(const TCcpName& command);

// A decimal number 0-255 in a name's eight places (SAVE's pages, USER's
// number): -1 when it is no such number.
int CcpNumber(const TCcpName& name);
