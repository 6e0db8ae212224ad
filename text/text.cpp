#include "text/text.h"

#include <cctype>
#include <limits>

namespace {
const char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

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

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Hexadecimal digits of the maximum: 2 for a byte, 4 for an address, 8 above.
int MaxDigits(uint32_t maxValue) { return maxValue <= 0xFF ? 2 : maxValue <= 0xFFFF ? 4 : 8; }

std::string HexDigitsText(uint32_t value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kHexDigits[value & 0x0F];
  return text;
}

}  // namespace

TNumberScan ScanNumber(std::string_view text, size_t pos) {
  TNumberScan scan;
  if (pos >= text.size()) return scan;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t at = pos;
  uint64_t value = 0;
  const auto add = [&](uint64_t base, int digit) {
    value = value * base + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) {
      scan.TooLarge = true;
      value = 0xFFFFFFFFu + uint64_t{1};
    }
  };
  const char first = text[at];
  if (first == '#') {
    ++at;
    const size_t digits = at;
    for (; at < text.size() && isDigit(text[at]); ++at) add(10, text[at] - '0');
    scan.NoDigits = at == digits;
  } else if (first == '$' || (first == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X'))) {
    at += first == '$' ? 1 : 2;
    const size_t digits = at;
    for (; at < text.size() && HexDigitValue(text[at]) >= 0; ++at) add(16, HexDigitValue(text[at]));
    scan.NoDigits = at == digits;
  } else if (isDigit(first)) {
    for (; at < text.size() && HexDigitValue(text[at]) >= 0; ++at) add(16, HexDigitValue(text[at]));
    if (at < text.size() && (text[at] == 'h' || text[at] == 'H')) ++at;
  } else {
    return scan;
  }
  scan.Length = at - pos;
  scan.Value = value;
  return scan;
}

bool SpeltAsName(std::string_view text) {
  if (text.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  return std::isalpha(first) || first == '_' || first == '.' || first == '@';
}

THexField ParseHexField(std::string_view text, uint32_t maxValue, const TFieldNameLookup& lookup) {
  THexField field;
  const std::string_view typed = Trimmed(text);
  if (typed.empty()) {
    field.Error = THexFieldError::Empty;
    return field;
  }
  // A name that is spelt as a number ("add", "face", "DEh") is the name when
  // the lookup knows it: the number is then written $ADD, 0xADD or 0ADDh.
  if (lookup && SpeltAsName(typed))
    if (const std::optional<uint32_t> named = lookup(typed)) {
      if (*named > maxValue) {
        field.Error = THexFieldError::OutOfRange;
        return field;
      }
      field.Value = *named;
      return field;
    }
  // Only hexadecimal digits, with or without "h" behind ("FFFF", "DE",
  // "C3h"), or one whole number ("$0100", "#256").
  std::string_view digits = typed;
  if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) digits.remove_suffix(1);
  bool hex = true;
  uint64_t value = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) {
      hex = false;
      break;
    }
    // Past the maximum it stays past it: no digit brings it back.
    if (value <= maxValue) value = value * 16 + static_cast<uint64_t>(digit);
  }
  if (!hex) {
    const TNumberScan number = ScanNumber(typed, 0);
    if (number.Length == typed.size() && !number.NoDigits) {
      hex = true;
      value = number.Value;
    }
  }
  if (!hex) {
    const std::optional<uint32_t> named = lookup ? lookup(typed) : std::nullopt;
    if (!named) {
      field.Error = THexFieldError::NotHex;
      return field;
    }
    value = *named;
  }
  if (value > maxValue) {
    field.Error = THexFieldError::OutOfRange;
    return field;
  }
  field.Value = static_cast<uint32_t>(value);
  return field;
}

std::string HexFieldMessage(std::string_view fieldName, std::string_view text, const THexField& field,
                            uint32_t maxValue) {
  const std::string quoted = std::string(fieldName) + ": \"" + std::string(text) + "\" ";
  const std::string unchanged = "; nothing was changed.";
  const int digits = MaxDigits(maxValue);
  switch (field.Error) {
    case THexFieldError::None:
      return {};
    case THexFieldError::Empty:
      return std::string(fieldName) + ": nothing was typed; a hexadecimal number from " +
             HexDigitsText(0, digits) + " to " + HexDigitsText(maxValue, digits) + " is needed" + unchanged;
    case THexFieldError::NotHex:
      return quoted + "is not a hexadecimal number (such as " + HexDigitsText(0x10, digits) + ", $" +
             HexDigitsText(0x10, digits) + ", 0x" + HexDigitsText(0x10, digits) + " or " +
             HexDigitsText(0x10, digits) + "h) nor a decimal one (#16)" + unchanged;
    case THexFieldError::OutOfRange:
      return quoted + "is out of range: the value must lie between " + HexDigitsText(0, digits) + " and " +
             HexDigitsText(maxValue, digits) + unchanged;
  }
  return {};
}

std::optional<uint32_t> ReadHexField(std::string_view fieldName, std::string_view text, uint32_t maxValue,
                                     std::string& message, const TFieldNameLookup& lookup) {
  const THexField field = ParseHexField(text, maxValue, lookup);
  message = HexFieldMessage(fieldName, text, field, maxValue);
  if (!field.Ok()) return std::nullopt;
  return field.Value;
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

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
