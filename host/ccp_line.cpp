#include "host/ccp_line.h"

#include <algorithm>

namespace {

// delim's answer for a character: a delimiter, a character of a name, or
// a control character, which the command processor refuses.
enum class TDelim { Yes, No, Bad };
TDelim Delimiter(uint8_t c) {
  if (c == 0) return TDelim::Yes;
  if (c < ' ') return TDelim::Bad;
  switch (c) {
    case ' ': case '=': case '_': case '.': case ':': case ';': case '<': case '>':
      return TDelim::Yes;
    default:
      return TDelim::No;
  }
}

}  // namespace

TCcpName ScanCcpName(std::string_view line, size_t at) {
  auto c = [&](size_t i) -> uint8_t { return i < line.size() ? static_cast<uint8_t>(line[i]) : 0; };
  TCcpName r;
  r.Name.fill(' ');
  if (at > line.size()) at = line.size();
  while (c(at) == ' ') ++at;
  r.Start = at;
  if (c(at) != 0 && c(at + 1) == ':') {
    r.Drive = static_cast<uint8_t>(c(at) - 0x40);
    at += 2;
  }
  // One field: characters up to a delimiter, '*' filling the rest with '?'
  // (it stays the next character), what is past the width passed over.
  auto field = [&](int from, int width) {
    int k = 0;
    for (; k < width; ++k) {
      const TDelim d = Delimiter(c(at));
      if (d == TDelim::Bad) return false;
      if (d == TDelim::Yes) break;
      if (c(at) == '*') {
        r.Name[from + k] = '?';
      } else {
        r.Name[from + k] = c(at);
        ++at;
      }
    }
    if (k < width) return true;  // padded with blanks already
    for (;;) {
      const TDelim d = Delimiter(c(at));
      if (d == TDelim::Bad) return false;
      if (d == TDelim::Yes) return true;
      ++at;
    }
  };
  if (!field(0, 8)) {
    r.Bad = true;
    r.Next = at;
    return r;
  }
  if (c(at) == '.') {
    ++at;
    if (!field(8, 3)) {
      r.Bad = true;
      r.Next = at;
      return r;
    }
  }
  r.Next = at;
  for (uint8_t ch : r.Name)
    if (ch == '?') ++r.Wildcards;
  return r;
}

TCcpBuiltin CcpBuiltinOf(const TCcpName& command) {
  static constexpr struct {
    char Name[5];
    TCcpBuiltin Builtin;
  } table[] = {{"DIR ", TCcpBuiltin::Dir},   {"ERA ", TCcpBuiltin::Era}, {"TYPE", TCcpBuiltin::Type},
               {"SAVE", TCcpBuiltin::Save}, {"REN ", TCcpBuiltin::Ren}, {"USER", TCcpBuiltin::User},
               {"EXIT", TCcpBuiltin::Exit}};
  if (command.Name[4] != ' ') return TCcpBuiltin::None;
  for (const auto& entry : table)
    if (std::equal(command.Name.begin(), command.Name.begin() + 4, entry.Name)) return entry.Builtin;
  return TCcpBuiltin::None;
}

int CcpNumber(const TCcpName& name) {
  int value = 0;
  size_t k = 0;
  for (; k < name.Name.size() && name.Name[k] != ' '; ++k) {
    const int digit = name.Name[k] - '0';
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
    if (value > 255) return -1;
  }
  for (; k < name.Name.size(); ++k)
    if (name.Name[k] != ' ') return -1;
  return value;
}
