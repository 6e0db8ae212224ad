#include "host/command_tail.h"

namespace {

constexpr char ErrControl[] =
    "a word holds a character CP/M's command line cannot hold (NUL, CR, LF, or a line-editing key: ^E ^H ^P ^R "
    "^U ^X DEL): ";

// Where the command processor ends a name or a type: a blank, one of its
// delimiters, the end of the line. It refuses control characters outright;
// here they end the name too.
bool EndsName(uint8_t c) {
  return c <= ' ' || c == '=' || c == '_' || c == '.' || c == ':' || c == ';' || c == '<' || c == '>';
}

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// One field (name or type) of width places: characters up to the next
// delimiter, a '*' filling the rest with '?', blanks after the last;
// characters beyond the width are passed over.
size_t FillField(std::string_view line, size_t at, uint8_t* field, int width) {
  auto c = [&](size_t i) -> uint8_t { return i < line.size() ? static_cast<uint8_t>(line[i]) : 0; };
  int k = 0;
  for (; k < width && !EndsName(c(at)); ++k) {
    if (c(at) == '*') {
      field[k] = '?';  // the '*' stays the next character, for the places after it
    } else {
      field[k] = c(at);
      ++at;
    }
  }
  for (; k < width; ++k) field[k] = ' ';
  while (!EndsName(c(at))) ++at;
  return at;
}

// The command processor's file name scan from at: blanks skipped, a drive
// when the second character is ':' (its letter less 40h, as it is, unchecked),
// the name, a '.' and the type. Returns where the scan stopped: at the
// delimiter after the name, where the next scan begins.
size_t FillFcb(std::string_view line, size_t at, std::array<uint8_t, 16>& fcb) {
  auto c = [&](size_t i) -> uint8_t { return i < line.size() ? static_cast<uint8_t>(line[i]) : 0; };
  fcb.fill(0);
  while (c(at) == ' ') ++at;
  if (c(at) != 0 && c(at + 1) == ':') {
    fcb[0] = static_cast<uint8_t>(c(at) - 0x40);
    at += 2;
  }
  at = FillField(line, at, &fcb[1], 8);
  if (c(at) == '.') {
    at = FillField(line, at + 1, &fcb[9], 3);
  } else {
    for (int k = 9; k < 12; ++k) fcb[k] = ' ';
  }
  return at;
}

}  // namespace

bool CommandLineCanHold(uint8_t c) {
  switch (c) {
    case 0x00: case 0x05: case 0x08: case 0x0A: case 0x0D: case 0x10: case 0x12: case 0x15: case 0x18: case 0x7F:
      return false;
    default:
      return true;
  }
}

TCommandTail ParseCommandTail(std::string_view typed) {
  TCommandTail tail;
  tail.Text.reserve(typed.size());
  for (char ch : typed) tail.Text += static_cast<char>(Upper(static_cast<uint8_t>(ch)));
  if (tail.Text.size() > MaxCommandTail) {
    tail.Text.resize(MaxCommandTail);
    tail.Cut = true;
  }
  const size_t next = FillFcb(tail.Text, 0, tail.Fcb1);
  FillFcb(tail.Text, next, tail.Fcb2);
  return tail;
}

std::string MakeCommandTail(const std::vector<std::string>& words, TCommandTail& tail) {
  std::string typed;
  for (const std::string& word : words) {
    for (char ch : word) {
      const auto c = static_cast<uint8_t>(ch);
      if (!CommandLineCanHold(c)) return ErrControl + word;
    }
    typed += ' ';
    typed += word;
  }
  tail = ParseCommandTail(typed);
  return {};
}

void PutCommandTail(std::array<uint8_t, 65536>& memory, const TCommandTail& tail) {
  for (uint16_t a = DefaultFcb1; a < DefaultBuffer; ++a) memory[a] = 0;
  for (size_t k = 0; k < tail.Fcb1.size(); ++k) memory[DefaultFcb1 + k] = tail.Fcb1[k];
  for (size_t k = 0; k < tail.Fcb2.size(); ++k) memory[DefaultFcb2 + k] = tail.Fcb2[k];
  const size_t length = tail.Text.size() < MaxCommandTail ? tail.Text.size() : MaxCommandTail;
  for (uint16_t a = DefaultBuffer; a <= 0x00FF; ++a) memory[a] = 0;
  memory[DefaultBuffer] = static_cast<uint8_t>(length);
  for (size_t k = 0; k < length; ++k) memory[DefaultBuffer + 1 + k] = static_cast<uint8_t>(tail.Text[k]);
}
