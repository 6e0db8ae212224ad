#include "debug/symbols.h"

#include <cctype>

#include "debug/debug_texts.h"
#include "platform/text_file.h"
#include "text/text.h"

namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// $hhhh, 0xhhhh, hhhhH (assembler style, may start with 0) or decimal.
bool ParseValue(std::string_view text, uint16_t& value) {
  text = Trim(text);
  if (text.empty()) return false;
  unsigned base = 10;
  if (text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.back() == 'h' || text.back() == 'H') {
    base = 16;
    text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 8) return false;
  unsigned long v = 0;
  for (char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0 || unsigned(d) >= base) return false;
    v = v * base + unsigned(d);
  }
  if (v > 0xFFFF) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(name.front());
  if (!std::isalpha(first) && first != '_' && first != '.' && first != '@') return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '.' && c != '@' && c != '?' && c != '$') return false;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

void TSymbolTable::Add(const std::string& name, uint16_t value) {
  if (auto it = ByName_.find(name); it != ByName_.end()) {
    auto [first, last] = ByAddress_.equal_range(it->second);
    for (auto a = first; a != last; ++a) {
      if (a->second == name) {
        ByAddress_.erase(a);
        break;
      }
    }
    it->second = value;
  } else {
    ByName_.emplace(name, value);
  }
  ByAddress_.emplace(value, name);
}

void TSymbolTable::Clear() {
  ByName_.clear();
  ByAddress_.clear();
}

std::optional<uint16_t> TSymbolTable::Lookup(std::string_view name) const {
  if (auto it = ByName_.find(std::string(name)); it != ByName_.end()) return it->second;
  const std::string upper = Upper(name);
  for (const auto& [n, v] : ByName_)
    if (Upper(n) == upper) return v;
  return std::nullopt;
}

const std::string* TSymbolTable::NameAt(uint16_t address) const {
  const std::string* best = nullptr;
  auto [first, last] = ByAddress_.equal_range(address);
  for (auto it = first; it != last; ++it)
    if (best == nullptr || it->second < *best) best = &it->second;
  return best;
}

std::string TSymbolTable::ReadFile(const std::string& fileName, size_t* count) {
  if (count) *count = 0;
  std::string text;
  if (std::string reason = ReadTextFile(fileName, text); !reason.empty())
    return debug_text::SymCannotOpen + fileName + ": " + reason;
  const std::vector<std::string> lines = SplitLines(text);
  // SDCC's assembler's symbol listing: values relative to its module, of no
  // use as addresses.
  if (!lines.empty() && lines[0].find("ASxxxx Assembler") != std::string::npos) return fileName + debug_text::SymSdas;

  std::vector<std::pair<std::string, uint16_t>> found;
  size_t first = 0;
  while (first < lines.size() && Trim(lines[first]).empty()) ++first;
  if (first < lines.size() && AllDigits(Trim(lines[first]))) {
    // The program's label file: count, then address / label pairs. Rows
    // with an empty label are unused rows of the label grid.
    for (size_t i = first + 1; i + 1 < lines.size(); i += 2) {
      const std::string_view address = Trim(lines[i]);
      const std::string_view label = Trim(lines[i + 1]);
      if (label.empty()) continue;
      uint16_t value = 0;
      std::string hex(address);
      if (hex.size() > 0 && hex.front() != '$') hex = "$" + hex;
      if (!ParseValue(hex, value))
        return fileName + ":" + std::to_string(i + 1) + debug_text::SymBadValue + std::string(address);
      found.emplace_back(std::string(label), value);
    }
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string_view line = Trim(lines[i]);
      if (const size_t semicolon = line.find(';'); semicolon != std::string_view::npos)
        line = Trim(line.substr(0, semicolon));
      if (line.empty()) continue;
      // name[:] EQU value, separated by blanks or tabs.
      size_t nameEnd = 0;
      while (nameEnd < line.size() && !std::isspace(static_cast<unsigned char>(line[nameEnd]))) ++nameEnd;
      std::string_view name = line.substr(0, nameEnd);
      std::string_view rest = Trim(line.substr(nameEnd));
      if (!name.empty() && name.back() == ':') name.remove_suffix(1);
      const bool equ = rest.size() > 3 && Upper(rest.substr(0, 3)) == "EQU" &&
                       std::isspace(static_cast<unsigned char>(rest[3]));
      if (!equ) return fileName + ":" + std::to_string(i + 1) + debug_text::SymBadLine + std::string(line);
      const std::string_view valueText = Trim(rest.substr(3));
      uint16_t value = 0;
      if (!ParseValue(valueText, value))
        return fileName + ":" + std::to_string(i + 1) + debug_text::SymBadValue + std::string(valueText);
      // pasmo's numbered local labels name nothing a user could type.
      if (!ValidName(name)) continue;
      found.emplace_back(std::string(name), value);
    }
  }
  if (found.empty()) return debug_text::SymNoSymbols + fileName;
  for (const auto& [name, value] : found) Add(name, value);
  if (count) *count = found.size();
  return {};
}

void TSymbolTable::AddLabels(const TLabelList& labels) {
  for (const TLabelRow& row : labels.Rows) {
    const std::string_view label = Trim(row.Label);
    uint16_t value = 0;
    if (label.empty() || !ParseValue("$" + std::string(Trim(row.Address)), value)) continue;
    Add(std::string(label), value);
  }
}

void TSymbolTable::ApplyTo(std::string& text) const {
  if (ByAddress_.empty()) return;
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 4 < text.size() + 0 + 1 && i + 5 <= text.size()) {
      bool hex = true;
      unsigned v = 0;
      for (size_t k = 1; k <= 4; ++k) {
        const int d = HexDigitValue(text[i + k]);
        if (d < 0) {
          hex = false;
          break;
        }
        v = v * 16 + unsigned(d);
      }
      const bool longer = i + 5 < text.size() && HexDigitValue(text[i + 5]) >= 0;
      if (hex && !longer) {
        if (const std::string* name = NameAt(static_cast<uint16_t>(v))) {
          result += *name;
          i += 4;
          continue;
        }
      }
    }
    result += text[i];
  }
  text = std::move(result);
}
