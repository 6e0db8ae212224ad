#include "ui/mem_view.h"

#include <algorithm>

#include "text/text.h"

std::string ByteCell(uint8_t value, bool hex) {
  if (hex) return " " + HexByte(value);
  const char shown = (value >= 32 && value <= 126) ? static_cast<char>(value) : '.';
  return std::string("  ") + shown;
}

std::string ByteLine(std::span<const uint8_t> store, uint16_t first, bool hex) {
  std::string line = HexWord(first) + ":";
  for (size_t j = 0; j < 16; ++j) line += ByteCell(store[(first + j) % store.size()], hex);
  return line;
}

std::string MemViewStartText(uint16_t start) { return "Start = " + HexWord(start); }

std::vector<std::string> MemViewLines(const TZ80MemoryImage& memory, const TMemView& view) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(std::max(view.Lines, 0)));
  for (int i = 0; i < view.Lines; ++i) {
    const auto address = static_cast<uint16_t>(view.MemViewStart + 16 * i);
    lines.push_back(ByteLine(memory, address, view.MemViewHex));
  }
  return lines;
}

bool MemViewCellAt(uint16_t start, uint16_t address, TMemCell& cell, int lines) {
  const auto offset = static_cast<uint16_t>(address - start);
  if (offset >= 16 * std::max(lines, 0)) return false;
  cell.Line = offset / 16;
  cell.Column = 5 + MemCellWidth * (offset % 16);
  return true;
}

TPatchResult PatchMemory(TZ80MemoryImage& memory, std::string_view addressText,
                         std::string_view currentText, std::string_view newText,
                         const TFieldNameLookup& lookup) {
  TPatchResult result;
  const auto address = ReadHexField("Patch address", addressText, 0xFFFF, result.Message, lookup);
  if (!address) return result;
  const auto expected = ReadHexField("Current value", currentText, 0xFF, result.Message);
  if (!expected) return result;
  const auto value = ReadHexField("New Value", newText, 0xFF, result.Message);
  if (!value) return result;
  const uint8_t held = memory[*address];
  if (held != *expected) {
    result.Message = "Memory Patcher: the byte at $" + HexWord(static_cast<uint16_t>(*address)) + " is " +
                     HexByte(held) + ", not " + HexByte(static_cast<uint8_t>(*expected)) +
                     " as \"Current value\" says; nothing was patched.";
    return result;
  }
  memory[*address] = static_cast<uint8_t>(*value);
  result.Changed = true;
  return result;
}

THexToDecimal HexToDecimal(std::string_view hexText) {
  THexToDecimal result;
  const auto value = ReadHexField("HEX to Decimal", hexText, 0xFFFFFFFF, result.Message);
  if (!value) return result;
  const int64_t v = *value;
  result.Decimal = std::to_string(v);
  if (v > 32767) result.Signed = std::to_string(v - 65536);
  return result;
}
