#include "ui/text.h"

#include <limits>

namespace {
const char kHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string HexByte(uint8_t value) {
  return std::string{kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

std::string HexWord(uint16_t value) {
  return HexByte(static_cast<uint8_t>(value >> 8)) + HexByte(static_cast<uint8_t>(value));
}

std::string HexStr(uint32_t value, int width) {
  return width == 2 ? HexByte(static_cast<uint8_t>(value)) : HexWord(static_cast<uint16_t>(value));
}

int32_t ParseHex(std::string_view text) {
  // Each digit is weighted by 16^(n-i); weights past 16^7 vanish in the 32-bit
  // sum, so a long text keeps the value of its last eight digits.
  uint32_t sum = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return 0;
    sum = (sum << 4) | static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(sum);
}

int32_t ParseDecimal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return 0;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

int CharPosition(char c, std::string_view text) {
  const auto pos = text.find(c);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string PadText(std::string_view text, int width, bool appendBlanks) {
  if (width > 76) width = 76;
  std::string result(text);
  if (static_cast<int>(result.size()) >= width) return result;
  const std::string blanks(static_cast<size_t>(width) - result.size(), ' ');
  return appendBlanks ? result + blanks : blanks + result;
}
