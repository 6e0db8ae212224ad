// The addresses a user types, and what each means: the same table drives
// every place that reads one (the window's fields, the debugger dock, the
// runner's options and monitor), so that a text means the same everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct TAddressCase {
  static constexpr int64_t Same = -2, Refused = -1;
  const char* Text;
  uint64_t Means;  // the value the text stands for where "start" and "add" are names
  // Where no name is known (--load, --pc): Same, the number it is, or Refused.
  int64_t Unnamed = Same;
  bool Fits() const { return Means <= 0xFFFF; }
  // A name of the lookup: a word of letters that is no number there.
  bool Named() const { return Unnamed != Same; }
};

// "start" is a symbol (or label) at 0100h wherever a name is looked up;
// "add" one at 0234h, a name spelt as a hexadecimal number (a C function):
// where it is a name, the name wins; the number is written $add, 0xadd or
// 0addh.
inline constexpr uint16_t StartSymbol = 0x0100;
inline constexpr uint16_t AddSymbol = 0x0234;

inline constexpr TAddressCase AddressCases[] = {
    {"0100", 0x0100},   {"$0100", 0x0100},   {"0x0100", 0x0100}, {"0100h", 0x0100},  {" 0100 ", 0x0100},
    {"1234", 0x1234},   {"FFFF", 0xFFFF},    {"FFFFh", 0xFFFF},  {"#256", 0x0100},   {"#12345", 0x3039},
    {"start", StartSymbol, TAddressCase::Refused},
    {"add", AddSymbol, 0x0ADD}, {" add ", AddSymbol, 0x0ADD},
    {"$add", 0x0ADD},   {"0xadd", 0x0ADD},   {"0addh", 0x0ADD},  {"face", 0xFACE},
    // Hexadecimal whatever the length: too large, never decimal, never cut.
    {"12345", 0x12345}, {"10000", 0x10000},  {"0x10000", 0x10000}, {"10000h", 0x10000}, {"#65536", 0x10000},
};

inline std::optional<uint32_t> StartLookup(std::string_view name) {
  if (name == "start") return StartSymbol;
  if (name == "add") return AddSymbol;
  return std::nullopt;
}
