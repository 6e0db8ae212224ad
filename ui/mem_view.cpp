#include "ui/mem_view.h"

#include "ui/text.h"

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
  lines.reserve(16);
  for (int i = 0; i < 16; ++i) {
    const auto address = static_cast<uint16_t>(view.MemViewStart + 16 * i);
    lines.push_back(ByteLine(memory, address, view.MemViewHex));
  }
  return lines;
}

bool MemViewCellAt(uint16_t start, uint16_t address, TMemCell& cell) {
  const auto offset = static_cast<uint16_t>(address - start);
  if (offset >= 256) return false;
  cell.Line = offset / 16;
  cell.Column = 5 + MemCellWidth * (offset % 16);
  return true;
}

bool PatchMemory(TZ80MemoryImage& memory, std::string_view addressText,
                 std::string_view currentText, std::string_view newText) {
  const auto address = static_cast<uint16_t>(ParseHex(addressText));
  const auto expected = static_cast<uint8_t>(ParseHex(currentText));
  const auto value = static_cast<uint8_t>(ParseHex(newText));
  if (memory[address] != expected) return false;
  memory[address] = value;
  return true;
}

THexToDecimal HexToDecimal(std::string_view hexText) {
  const int64_t value = ParseHex(hexText);
  THexToDecimal result;
  result.Decimal = std::to_string(value);
  if (value > 32767) result.Signed = std::to_string(value - 65536);
  return result;
}
