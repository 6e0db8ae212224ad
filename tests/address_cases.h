// The addresses a user types, and what each means: the same table drives
// every place that reads one (the window's fields, the debugger dock, the
// runner's options and monitor), so that a text means the same everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct TAddressCase {
  const char* Text;
  uint64_t Means;  // the value the text stands for
  bool Fits() const { return Means <= 0xFFFF; }
};

// "start" is a symbol (or label) at 0100h wherever a name is looked up.
inline constexpr uint16_t StartSymbol = 0x0100;

inline constexpr TAddressCase AddressCases[] = {
    {"0100", 0x0100},   {"$0100", 0x0100},   {"0x0100", 0x0100}, {"0100h", 0x0100},  {" 0100 ", 0x0100},
    {"1234", 0x1234},   {"FFFF", 0xFFFF},    {"FFFFh", 0xFFFF},  {"#256", 0x0100},   {"#12345", 0x3039},
    {"start", StartSymbol},
    // Hexadecimal whatever the length: too large, never decimal, never cut.
    {"12345", 0x12345}, {"10000", 0x10000},  {"0x10000", 0x10000}, {"10000h", 0x10000}, {"#65536", 0x10000},
};

inline std::optional<uint32_t> StartLookup(std::string_view name) {
  if (name == "start") return StartSymbol;
  return std::nullopt;
}
