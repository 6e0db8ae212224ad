#include "pdebug/pascal_source.h"

#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "platform/text_file.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The text without comments ((* *) and { }) and string literals' insides.
std::string Code(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "(*") == 0) {
      const size_t end = text.find("*)", i + 2);
      if (end == std::string::npos) break;
      i = end + 1;
    } else if (text[i] == '{') {
      const size_t end = text.find('}', i + 1);
      if (end == std::string::npos) break;
      i = end;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool Number(const std::string& s, long& value) {
  const std::string t = Trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  value = std::strtol(t.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

// Words a type takes (0: not known), and for arrays the element's type.
int WordsOf(const std::string& type) {
  if (type == "integer" || type == "boolean" || type == "char") return 1;
  if (type == "real") return 2;  // four bytes
  if (type == "string") return 41;  // a length byte and 80 characters
  if (type.rfind("string[", 0) == 0 && type.back() == ']') {
    long n = 0;
    if (!Number(type.substr(7, type.size() - 8), n) || n < 1 || n > 255) return 0;
    return int((n + 2) / 2);
  }
  long low = 0, high = 0;
  std::string element;
  bool packed = false;
  std::string t = type;
  if (t.rfind("packed ", 0) == 0) {
    packed = true;
    t = Trim(t.substr(7));
  }
  if (t.rfind("array[", 0) == 0) {
    const size_t close = t.find(']'), dots = t.find("..");
    const size_t of = t.find(" of ", close == std::string::npos ? 0 : close);
    if (close == std::string::npos || dots == std::string::npos || dots > close || of == std::string::npos) return 0;
    if (!Number(t.substr(6, dots - 6), low) || !Number(t.substr(dots + 2, close - dots - 2), high) || high < low ||
        high - low > 16383)
      return 0;
    element = Trim(t.substr(of + 4));
    if (packed && element == "char") return int((high - low + 2) / 2);
    const int each = WordsOf(element);
    return each == 0 ? 0 : int((high - low + 1) * each);
  }
  return 0;
}

uint16_t WordAt(const std::array<uint8_t, 65536>& m, unsigned a) {
  return uint16_t(m[a & 0xFFFF] | m[(a + 1) & 0xFFFF] << 8);
}

std::string Scalar(const std::string& type, const std::array<uint8_t, 65536>& m, uint16_t at) {
  const uint16_t w = WordAt(m, at);
  char text[64];
  if (type == "integer") return std::to_string(int16_t(w));
  if (type == "boolean") return w == 0 ? "false" : w == 1 ? "true" : "boolean word " + std::to_string(w);
  if (type == "real") {
    // Four bytes: the exponent (excess 128; 0 is zero), the sign with the
    // mantissa's top seven bits (its leading 1 implied), then the rest of it.
    const uint8_t e = m[at], b1 = m[(at + 1) & 0xFFFF], b2 = m[(at + 2) & 0xFFFF], b3 = m[(at + 3) & 0xFFFF];
    if (e == 0) return "0";
    const double mantissa = double((uint32_t(b1 | 0x80) << 16) | uint32_t(b2) << 8 | b3) / 16777216.0;
    std::snprintf(text, sizeof text, "%.7g", std::ldexp((b1 & 0x80) ? -mantissa : mantissa, int(e) - 128));
    return text;
  }
  if (type == "char") {
    const uint8_t c = uint8_t(w);
    if (c >= 32 && c < 127) return std::string("'") + char(c) + "'";
    std::snprintf(text, sizeof text, "chr(%u)", c);
    return text;
  }
  return {};
}

}  // namespace

std::vector<TPascalVariable> ReadVariables(const std::vector<const pascal::TListingLine*>& declarations) {
  std::vector<TPascalVariable> out;
  bool inVar = false;
  for (const pascal::TListingLine* line : declarations) {
    std::string text = Lower(Code(line->Text));
    int offset = line->Offset;
    // A heading's parameters, in parentheses.
    std::string list;
    for (const char* heading : {"procedure ", "function "}) {
      const size_t at = text.find(heading);
      if (at == std::string::npos) continue;
      const size_t open = text.find('(', at), close = text.rfind(')');
      list = (open != std::string::npos && close != std::string::npos && close > open)
                 ? text.substr(open + 1, close - open - 1)
                 : "";
      inVar = false;
      text.clear();
    }
    if (text.find("program ") != std::string::npos) {
      inVar = false;
      continue;
    }
    for (const char* section : {"const ", "type ", "label "})
      if (text.find(section) != std::string::npos) inVar = false;
    const size_t var = text.find("var ");
    if (var != std::string::npos && text.find_first_not_of(" \t") == var) {
      inVar = true;
      text = text.substr(var + 4);
    }
    if (inVar) list += text;
    // "a, b: integer; c: real"
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      std::string group = Trim(list.substr(start, end - start));
      start = end + 1;
      bool isVarParam = false;
      if (group.rfind("var ", 0) == 0) {
        isVarParam = true;
        group = Trim(group.substr(4));
      }
      const size_t colon = group.find(':');
      if (colon == std::string::npos) continue;
      const std::string type = Trim(group.substr(colon + 1));
      // A var parameter is the variable's address: a word.
      const int words = isVarParam ? 1 : WordsOf(type);
      std::string names = group.substr(0, colon);
      std::vector<std::string> list;
      size_t n = 0;
      while (n <= names.size()) {
        size_t comma = names.find(',', n);
        if (comma == std::string::npos) comma = names.size();
        const std::string name = Trim(names.substr(n, comma - n));
        n = comma + 1;
        if (!name.empty()) list.push_back(name);
      }
      // The compiler gives the names of one list their places last first:
      // in "x, y, z: real" z has the line's offset, then y, then x.
      const size_t first = out.size();
      for (const std::string& name : list) {
        TPascalVariable v;
        v.Name = name;
        v.Type = isVarParam ? "var " + type : type;
        v.Words = words;
        v.Line = line->Number;
        out.push_back(v);
      }
      for (size_t i = out.size(); i-- > first;) {
        out[i].Offset = offset;
        offset = (offset < 0 || words == 0) ? -1 : offset + words;
      }
    }
  }
  return out;
}

std::string VariableValue(const TPascalVariable& v, const std::array<uint8_t, 65536>& m, uint16_t dataBase) {
  if (v.Offset < 0) return "(its offset is not in the listing)";
  const uint16_t at = uint16_t(dataBase + 2 * v.Offset);
  const std::string scalar = Scalar(v.Type, m, at);
  if (!scalar.empty()) return scalar;
  if (v.Type == "string" || v.Type.rfind("string[", 0) == 0) {
    std::string s = "'";
    const uint8_t length = m[at];
    for (unsigned i = 1; i <= length; ++i) {
      const uint8_t c = m[(at + i) & 0xFFFF];
      s += (c >= 32 && c < 127) ? char(c) : '?';
    }
    return s + "'";
  }
  if (v.Type.rfind("array[", 0) == 0 && v.Words > 0) {
    const std::string element = Trim(v.Type.substr(v.Type.find(" of ") + 4));
    if (element == "integer" || element == "boolean" || element == "char") {
      std::string s = "[";
      for (int i = 0; i < v.Words && i < 64; ++i) s += (i ? ", " : "") + Scalar(element, m, uint16_t(at + 2 * i));
      return s + (v.Words > 64 ? ", ...]" : "]");
    }
  }
  // The words, as many as known (at most 8; one when the size is not known).
  const int words = v.Words == 0 ? 1 : std::min(v.Words, 8);
  std::string s = "words";
  char item[8];
  for (int i = 0; i < words; ++i) {
    std::snprintf(item, sizeof item, " %04X", WordAt(m, at + 2u * unsigned(i)));
    s += item;
  }
  if (v.Words > 8) s += " ...";
  return s + " (" + v.Type + ": not read from the listing's types)";
}

bool TPascalSource::Load(const std::string& fileName, std::string& error) {
  std::string text;
  if (std::string why = ReadTextFile(fileName, text); !why.empty()) {
    error = fileName + ": " + why;
    return false;
  }
  std::string why;
  auto listing = pascal::ParseListing(text, why);
  if (!listing) {
    error = fileName + ": " + why;
    return false;
  }
  Listing = std::move(*listing);
  Loaded = true;
  FileName = fileName;
  return true;
}

const pascal::TListingLine* TPascalSource::LineAt(int segment, int procedure, int offset) const {
  return Loaded ? Listing.LineAt(segment, procedure, offset) : nullptr;
}

const pascal::TListingLine* TPascalSource::CodeLine(int line) const {
  if (!Loaded) return nullptr;
  for (const pascal::TListingLine& l : Listing.Lines)
    if (l.Number == line && !l.Declaration) return &l;
  return nullptr;
}
