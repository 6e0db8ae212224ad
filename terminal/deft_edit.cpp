#include "terminal/deft_edit.h"

namespace {

// The Turkish letters of Windows-1254 that the field capitalises or accepts
// as letters, by byte, with their Unicode characters.
struct TCodePageLetter {
  uint8_t Byte;
  char32_t Char;
};
constexpr TCodePageLetter kTurkishLetters[] = {
    {0xC7, U'\u00C7'},  // C cedilla
    {0xD6, U'\u00D6'},  // O diaeresis
    {0xDC, U'\u00DC'},  // U diaeresis
    {0xDD, U'\u0130'},  // capital I with dot
    {0xDE, U'\u015E'},  // S cedilla
    {0xE7, U'\u00E7'},  // c cedilla
    {0xF6, U'\u00F6'},  // o diaeresis
    {0xFC, U'\u00FC'},  // u diaeresis
    {0xFD, U'\u0131'},  // dotless i
    {0xFE, U'\u015F'},  // s cedilla
};

constexpr int kBackspace = 8, kTab = 9, kReturn = 13;

// Word-start capitals, in the order they are tried.
int CapitalOf(int byte) {
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 'A';
  switch (byte) {
    case 0xE7: return 0xC7;
    case 0xFD: return 'I';
    case 0xF6: return 0xD6;
    case 0xFE: return 0xDE;
    case 0xFC: return 0xDC;
    default: return byte;
  }
}

bool IsDigit(int byte) { return byte >= '0' && byte <= '9'; }
bool IsEditKey(int byte) { return byte == kBackspace || byte == kTab || byte == kReturn; }

bool Accepts(TDeftMode mode, int byte) {
  switch (mode) {
    case TDeftMode::All:
      return true;
    case TDeftMode::IntegerOnly:
      return IsEditKey(byte) || IsDigit(byte);
    case TDeftMode::LettersOnly:
      if (IsEditKey(byte) || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
        return true;
      for (const auto& letter : kTurkishLetters)
        if (letter.Byte == byte) return true;
      return false;
    case TDeftMode::RealNumbers:
    case TDeftMode::CurrencyOnly:
      return IsEditKey(byte) || IsDigit(byte) || byte == ',' || byte == '.';
  }
  return false;
}

}  // namespace

char32_t Cp1254Char(uint8_t byte) {
  if (byte < 0x80) return byte;
  for (const auto& letter : kTurkishLetters)
    if (letter.Byte == byte) return letter.Char;
  return U'\uFFFD';
}

int Cp1254Byte(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  for (const auto& letter : kTurkishLetters)
    if (letter.Char == ch) return letter.Byte;
  return -1;
}

bool DeftAtWordStart(std::u32string_view text, size_t caret) {
  if (caret == 0 || text.empty()) return true;
  if (caret > text.size()) caret = text.size();
  const char32_t before = text[caret - 1];
  return before == U' ' || before == U'.';
}

char32_t DeftKeyPress(char32_t key, TDeftMode mode, bool upCaseFirst, bool atWordStart) {
  const int byte = Cp1254Byte(key);
  // A character outside the code page is neither capitalised nor a letter or
  // digit of any mode: only All lets it through.
  if (byte < 0) return mode == TDeftMode::All ? key : 0;
  const int shaped = (upCaseFirst && atWordStart) ? CapitalOf(byte) : byte;
  if (!Accepts(mode, shaped)) return 0;
  return Cp1254Char(static_cast<uint8_t>(shaped));
}

std::u32string DeftCurrencyFormat(std::u32string_view text) {
  std::u32string result(text);
  if (result.empty() || result.find_first_of(U",.") != std::u32string::npos) return result;
  // 1-based positions, as the separators are counted from the comma leftwards.
  const size_t n = result.size();
  size_t p = n >= 2 ? n - 1 : 1;
  result.insert(p - 1, 1, U',');
  while (p > 4) {
    p -= 3;
    result.insert(p - 1, 1, U'.');
  }
  return result;
}

std::u32string DeftJoinLines(std::u32string_view text) {
  std::u32string result;
  result.reserve(text.size());
  for (char32_t c : text)
    if (c != U'\r' && c != U'\n') result += c;
  return result;
}
