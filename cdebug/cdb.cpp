#include "cdebug/cdb.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug/source_map.h"
#include "platform/text_file.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr char ErrRead[] = "cannot read ";
constexpr char ErrNotRecord[] = "not a record of SDCC's debug file (M:, F:, S:, T: or L:): ";
constexpr char ErrBadName[] = "a name that is not scope$name$level$block: ";
constexpr char ErrBadType[] = "a type that cannot be read (";
constexpr char ErrBadStorage[] = "a storage that cannot be read: ";
constexpr char ErrBadAddress[] = "an address that is not hexadecimal 0..FFFF: ";
constexpr char ErrBadLine[] = "a line record that cannot be read: ";
constexpr char ErrBadStruct[] = "a struct record that cannot be read: ";
constexpr char ErrNoModules[] =
    ": no module records (M:): not a debug file of sdcc --debug, or one cut short before its first record";
constexpr char ErrNoAddresses[] =
    ": no addresses (L: records): the module's own .adb/.cdb, or a program linked without --debug"
    " (give sdcc --debug at the link too, and use the .cdb written beside the linked program)";
constexpr char ErrNoLines[] = ": no C line records: no module of the program was compiled with --debug";
constexpr char WarnNoFunction[] = "function without an address (left out by the linker?): ";
constexpr char WarnNewer[] = " is newer than the debug file (changed since it was compiled?)";
constexpr char WarnPastEnd[] = " has fewer lines than the debug file names (changed since it was compiled?)";
constexpr char ErrHexLine[] = ": line ";
constexpr char ErrHexBad[] = " is not an Intel hex record";
constexpr char ErrHexSum[] = " has a wrong checksum";
constexpr char ErrMismatch[] = "the program in memory is not the one the debug file describes: ";
constexpr char ErrOutside[] = " lies outside the program loaded at $";

bool ParseInt(std::string_view text, int& value) {
  if (text.empty() || text.size() > 10) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
    if (text.size() == 1) return false;
  }
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (v > 0x7FFFFFFF) return false;
  value = int(negative ? -v : v);
  return true;
}

bool ParseAddress(std::string_view text, uint16_t& address) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    v = v * 16 + uint32_t(d);
  }
  if (v > 0xFFFF) return false;
  address = uint16_t(v);
  return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// "1_0" or "1": level and sublevel.
bool ParseLevel(std::string_view text, int& level, int& sublevel) {
  sublevel = 0;
  const size_t bar = text.find('_');
  if (bar == std::string_view::npos) return ParseInt(text, level);
  return ParseInt(text.substr(0, bar), level) && ParseInt(text.substr(bar + 1), sublevel);
}

bool IsName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  return true;
}

// "Lmain.sum$total$1_0$5" into its parts.
struct TKey {
  char Scope = 0;
  std::string Module, Function, Name;
  int Level = 0, SubLevel = 0, Block = 0;
};

bool ParseKey(std::string_view key, TKey& out) {
  if (key.size() < 2) return false;
  const std::vector<std::string_view> parts = Split(key, '$');
  if (parts.size() != 4) return false;
  const std::string_view scope = parts[0];
  out.Scope = scope[0];
  if (out.Scope == 'G') {
    if (scope.size() != 1) return false;
  } else if (out.Scope == 'F') {
    out.Module = std::string(scope.substr(1));
    if (!IsName(out.Module)) return false;
  } else if (out.Scope == 'L') {
    // L<module>.<function> (sdcc 3.x wrote L<function>).
    std::string_view rest = scope.substr(1);
    const size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos) {
      out.Module = std::string(rest.substr(0, dot));
      rest = rest.substr(dot + 1);
    }
    out.Function = std::string(rest);
    if (!IsName(out.Function)) return false;
  } else {
    return false;
  }
  out.Name = std::string(parts[1]);
  if (!IsName(out.Name)) return false;
  return ParseLevel(parts[2], out.Level, out.SubLevel) && ParseInt(parts[3], out.Block);
}

// The key the linker's address record uses for a symbol: global and file
// names alone (functions' records write their level as "0", symbols' as
// "0_0"), locals whole.
std::string LinkKey(const TKey& k, std::string_view whole) {
  if (k.Scope == 'G') return "G$" + k.Name;
  if (k.Scope == 'F') return "F" + k.Module + "$" + k.Name;
  return std::string(whole);
}

uint32_t BaseSize(TCBase base) {
  switch (base) {
    case TCBase::Bool:
    case TCBase::Char:
      return 1;
    case TCBase::Short:
    case TCBase::Int:
      return 2;
    case TCBase::Long:
    case TCBase::Float:
      return 4;
    case TCBase::LongLong:
      return 8;
    default:
      return 0;
  }
}

// The "(" at text[open] to its ")", nesting counted; npos when unclosed.
size_t Closing(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// ---- types ---------------------------------------------------------------------------------

bool ParseCType(const std::string& text, TCType& type, std::string& why) {
  type = TCType();
  std::string_view t(text);
  if (t.size() < 4 || t.front() != '(' || t.back() != ')') {
    why = "not (…)";
    return false;
  }
  t = t.substr(1, t.size() - 2);
  if (t.empty() || t[0] != '{') {
    why = "no {size}";
    return false;
  }
  const size_t close = t.find('}');
  int size = 0;
  if (close == std::string_view::npos || !ParseInt(t.substr(1, close - 1), size) || size < 0 || size > 0x10000) {
    why = "bad {size}";
    return false;
  }
  type.Size = uint32_t(size);
  t = t.substr(close + 1);
  // The sign after the last ':'.
  const size_t colon = t.rfind(':');
  if (colon == std::string_view::npos || colon + 2 != t.size() || (t[colon + 1] != 'S' && t[colon + 1] != 'U')) {
    why = "no :S or :U";
    return false;
  }
  type.Unsigned = t[colon + 1] == 'U';
  t = t.substr(0, colon);
  const std::vector<std::string_view> parts = Split(t, ',');
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view p = parts[i];
    const bool last = i + 1 == parts.size();
    if (p.size() >= 2 && p[0] == 'D') {
      if (last) {
        why = "no base type after " + std::string(p);
        return false;
      }
      TCDeclarator d;
      if (p[1] == 'A') {
        d.Kind = TCDeclarator::TKind::Array;
        std::string_view n = p.substr(2);
        if (!n.empty() && n.back() == 'd') n.remove_suffix(1);
        int count = 0;
        if (!ParseInt(n, count) || count < 0 || count > 0x10000) {
          why = "bad array " + std::string(p);
          return false;
        }
        d.Count = uint32_t(count);
      } else if (p[1] == 'F' && p.size() == 2) {
        d.Kind = TCDeclarator::TKind::Function;
      } else if (p.size() == 2 && std::strchr("GCXDIPB", p[1])) {
        d.Kind = TCDeclarator::TKind::Pointer;
        d.Space = p[1];
      } else {
        why = "unknown declarator " + std::string(p);
        return false;
      }
      type.Decls.push_back(d);
      continue;
    }
    if (!last) {
      why = "a base type before the end: " + std::string(p);
      return false;
    }
    if (p.empty()) type.Base = TCBase::Bool;  // sdcc writes bool as no base at all
    else if (p == "SC") type.Base = TCBase::Char;
    else if (p == "SS") type.Base = TCBase::Short;
    else if (p == "SI") type.Base = TCBase::Int;
    else if (p == "SL") type.Base = TCBase::Long;
    else if (p == "SF") type.Base = TCBase::Float;
    else if (p == "SV") type.Base = TCBase::Void;
    else if (p.size() > 2 && p.substr(0, 2) == "ST") {
      type.Base = TCBase::Struct;
      type.StructName = std::string(p.substr(2));
      if (!IsName(type.StructName)) {
        why = "bad struct name " + std::string(p);
        return false;
      }
    } else if (p.size() > 2 && p.substr(0, 2) == "SB") {
      const size_t dollar = p.find('$');
      int offset = 0, width = 0;
      if (dollar == std::string_view::npos || !ParseInt(p.substr(2, dollar - 2), offset) ||
          !ParseInt(p.substr(dollar + 1), width) || offset < 0 || width < 1 || offset + width > 32) {
        why = "bad bit field " + std::string(p);
        return false;
      }
      type.Base = TCBase::BitField;
      type.BitOffset = uint8_t(offset);
      type.BitWidth = uint8_t(width);
    } else {
      why = "unknown base type " + std::string(p);
      return false;
    }
  }
  if (parts.empty()) {
    why = "empty";
    return false;
  }
  // sdcc writes long long as SI of eight bytes.
  if (type.Decls.empty() && type.Base == TCBase::Int && type.Size == 8) type.Base = TCBase::LongLong;
  if (type.Decls.empty() && type.Base == TCBase::Int && type.Size == 4) type.Base = TCBase::Long;
  return true;
}

TCType TCType::Inner(uint32_t structSize) const {
  TCType inner = *this;
  if (inner.Decls.empty()) return inner;
  const TCDeclarator first = inner.Decls.front();
  inner.Decls.erase(inner.Decls.begin());
  if (first.Kind == TCDeclarator::TKind::Array && first.Count > 0) {
    inner.Size = Size / first.Count;
    return inner;
  }
  // A pointee or a function's value: its size from its parts.
  if (!inner.Decls.empty()) {
    const TCDeclarator& next = inner.Decls.front();
    if (next.Kind == TCDeclarator::TKind::Pointer) inner.Size = 2;
    else if (next.Kind == TCDeclarator::TKind::Function) inner.Size = 0;
    else {
      // An array: count times its element, worked out from the inside.
      uint32_t size = inner.Base == TCBase::Struct ? structSize : BaseSize(inner.Base);
      for (size_t i = inner.Decls.size(); i-- > 0;) {
        const TCDeclarator& d = inner.Decls[i];
        if (d.Kind == TCDeclarator::TKind::Array) size *= d.Count;
        else size = d.Kind == TCDeclarator::TKind::Pointer ? 2 : 0;
      }
      inner.Size = size;
    }
  } else {
    inner.Size = inner.Base == TCBase::Struct ? structSize : BaseSize(inner.Base);
  }
  return inner;
}

std::string TCType::Text() const {
  std::string base;
  switch (Base) {
    case TCBase::Void: base = "void"; break;
    case TCBase::Bool: base = "_Bool"; break;
    case TCBase::Char: base = Unsigned ? "unsigned char" : "signed char"; break;
    case TCBase::Short: base = Unsigned ? "unsigned short" : "short"; break;
    case TCBase::Int: base = Unsigned ? "unsigned int" : "int"; break;
    case TCBase::Long: base = Unsigned ? "unsigned long" : "long"; break;
    case TCBase::LongLong: base = Unsigned ? "unsigned long long" : "long long"; break;
    case TCBase::Float: base = "float"; break;
    case TCBase::Struct: base = "struct " + StructName; break;
    case TCBase::BitField:
      base = std::string(Unsigned ? "unsigned" : "int") + " :" + std::to_string(BitWidth);
      break;
    case TCBase::Unknown: base = "?"; break;
  }
  // Declarators outermost first, each applied to what the ones before made
  // of the name: a pointer before it, an array or function after it (in
  // parentheses after a pointer). "DA2d,DA3d,SI" is int[2][3], "DG,DA4d,SC"
  // char (*)[4].
  std::string inner;
  for (const TCDeclarator& d : Decls) {
    switch (d.Kind) {
      case TCDeclarator::TKind::Pointer:
        inner = "*" + inner;
        break;
      case TCDeclarator::TKind::Array:
        if (!inner.empty() && inner[0] == '*') inner = "(" + inner + ")";
        inner += "[" + std::to_string(d.Count) + "]";
        break;
      case TCDeclarator::TKind::Function:
        if (!inner.empty() && inner[0] == '*') inner = "(" + inner + ")";
        inner += "()";
        break;
    }
  }
  if (inner.empty()) return base;
  return base + (inner[0] == '*' || inner[0] == '(' ? " " : "") + inner;
}

// ---- the file ------------------------------------------------------------------------------

void TCdb::Clear() { *this = TCdb(); }

std::string TCdb::ReadFile(const std::string& fileName) {
  Clear();
  std::string text;
  if (std::string reason = ReadTextFile(fileName, text); !reason.empty()) return ErrRead + fileName + ": " + reason;
  return ReadText(text, fileName);
}

std::string TCdb::ReadText(const std::string& text, const std::string& fileName) {
  Clear();
  FileName = fileName;
  const std::vector<std::string> lines = SplitLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line = lines[n];
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) continue;
    if (std::string error = ParseRecord(line, int(n + 1)); !error.empty()) {
      Clear();
      return fileName + ":" + std::to_string(n + 1) + ": " + error;
    }
  }
  std::string error;
  if (Modules.empty()) error = ErrNoModules;
  else if (Lines.empty() && Functions.empty() && Symbols.empty()) error = ErrNoLines;
  else {
    bool anyAddress = !Lines.empty();
    for (const TCFunction& f : Functions) anyAddress = anyAddress || f.HasStart;
    if (!anyAddress) error = ErrNoAddresses;
  }
  if (!error.empty()) {
    Clear();
    return fileName + error;
  }
  std::stable_sort(Lines.begin(), Lines.end(), [](const TCLine& a, const TCLine& b) { return a.Address < b.Address; });
  // Functions the linker gave no address are of no use to the map.
  std::string missing;
  for (const TCFunction& f : Functions)
    if (!f.HasStart) missing += (missing.empty() ? "" : ", ") + f.Name;
  if (!missing.empty()) Warning = WarnNoFunction + missing;
  std::erase_if(Functions, [](const TCFunction& f) { return !f.HasStart; });
  std::stable_sort(Functions.begin(), Functions.end(),
                   [](const TCFunction& a, const TCFunction& b) { return a.Start < b.Start; });
  // A function without an end record ends where the next begins.
  for (size_t i = 0; i < Functions.size(); ++i) {
    TCFunction& f = Functions[i];
    if (f.HasEnd && f.End >= f.Start) continue;
    f.End = i + 1 < Functions.size() && Functions[i + 1].Start > f.Start ? uint16_t(Functions[i + 1].Start - 1)
                                                                       : f.Start;
    f.HasEnd = true;
  }
  FileName = fileName;
  return {};
}

std::string TCdb::ParseRecord(const std::string& line, int number) {
  if (line.size() < 2 || line[1] != ':') return ErrNotRecord + line;
  const char kind = line[0];
  const std::string_view body = std::string_view(line).substr(2);
  switch (kind) {
    case 'M': {
      if (!IsName(body)) return ErrNotRecord + line;
      Modules.emplace_back(body);
      return {};
    }
    case 'F':
    case 'S': {
      const size_t open = body.find('(');
      const size_t close = open == std::string_view::npos ? open : Closing(body, open);
      if (close == std::string_view::npos) return ErrBadType + std::string("no (…)): ") + line;
      const std::string_view keyText = body.substr(0, open);
      TKey key;
      if (!ParseKey(keyText, key)) return ErrBadName + line;
      TCType type;
      std::string why;
      if (!ParseCType(std::string(body.substr(open, close - open + 1)), type, why))
        return ErrBadType + why + "): " + line;
      std::string_view rest = body.substr(close + 1);
      if (rest.empty() || rest[0] != ',') return ErrBadStorage + line;
      rest.remove_prefix(1);
      // Registers, if any, come last in brackets.
      std::vector<std::string> registers;
      if (const size_t bracket = rest.find('['); bracket != std::string_view::npos) {
        if (rest.back() != ']' || bracket == 0 || rest[bracket - 1] != ',') return ErrBadStorage + line;
        // An empty list: the variable was optimised away (or lives in a
        // naked function's own code).
        const std::string_view list = rest.substr(bracket + 1, rest.size() - bracket - 2);
        if (!list.empty())
          for (std::string_view r : Split(list, ',')) {
            if (r.empty() || r.size() > 4 || !IsName(r)) return ErrBadStorage + line;
            registers.emplace_back(r);
          }
        rest = rest.substr(0, bracket - 1);
      }
      const std::vector<std::string_view> fields = Split(rest, ',');
      if (fields.size() < 3 || fields[0].size() != 1 || !std::isupper(static_cast<unsigned char>(fields[0][0])))
        return ErrBadStorage + line;
      int onStack = 0, offset = 0;
      if (!ParseInt(fields[1], onStack) || !ParseInt(fields[2], offset)) return ErrBadStorage + line;
      if (kind == 'F') {
        if (!type.IsFunction()) return ErrBadType + std::string("a function that is not DF): ") + line;
        TCFunction f;
        f.Module = Modules.empty() ? std::string() : Modules.back();
        f.Name = key.Name;
        f.Global = key.Scope == 'G';
        f.Type = type;
        f.RecordLine = number;
        if (fields.size() >= 6) {
          int interrupt = 0, bank = 0;
          ParseInt(fields[3], interrupt);
          ParseInt(fields[5], bank);
          f.Interrupt = interrupt != 0;
          f.Bank = bank;
        }
        for (const TCFunction& g : Functions)
          if (g.Name == f.Name && g.Module == f.Module) return {};
        Functions.push_back(std::move(f));
        return {};
      }
      // The functions' own S: records and external declarations add nothing.
      if (type.IsFunction()) return {};
      TCSymbol s;
      s.Scope = key.Scope == 'G' ? TCScope::Global : key.Scope == 'F' ? TCScope::File : TCScope::Local;
      s.Module = key.Module;
      if (s.Scope == TCScope::Local && s.Module.empty() && !Modules.empty()) s.Module = Modules.back();
      s.Function = key.Function;
      s.Name = key.Name;
      s.Level = key.Level;
      s.SubLevel = key.SubLevel;
      s.Block = key.Block;
      s.Type = std::move(type);
      s.Space = fields[0][0];
      s.StackOffset = offset;
      s.Registers = std::move(registers);
      s.RecordLine = number;
      s.Key = LinkKey(key, keyText);
      if (s.Space == 'R') {
        s.Storage = s.Registers.empty() ? TCStorage::None : TCStorage::Registers;
      } else if (s.Space == 'B' || s.Space == 'A') {
        s.Storage = TCStorage::Stack;
      } else if (s.Space == 'C' || s.Space == 'D') {
        s.Storage = TCStorage::Code;
      } else if (s.Space == 'Z') {
        s.Storage = TCStorage::None;
      } else {
        s.Storage = TCStorage::Memory;
      }
      // The same symbol again (a module's extern and another's definition).
      for (const TCSymbol& other : Symbols)
        if (other.Key == s.Key && other.Scope != TCScope::Local) return {};
      Symbols.push_back(std::move(s));
      return {};
    }
    case 'T': {
      // T:F<module>$<name>[({offset}S:S$member$0_0$0(type),Z,0,0)...]
      if (body.size() < 4 || body[0] != 'F' || body.back() != ']') return ErrBadStruct + line;
      const size_t dollar = body.find('$');
      const size_t bracket = body.find('[');
      if (dollar == std::string_view::npos || bracket == std::string_view::npos || dollar > bracket)
        return ErrBadStruct + line;
      TCStruct st;
      st.Module = std::string(body.substr(1, dollar - 1));
      st.Name = std::string(body.substr(dollar + 1, bracket - dollar - 1));
      if (!IsName(st.Module) || !IsName(st.Name)) return ErrBadStruct + line;
      std::string_view members = body.substr(bracket + 1, body.size() - bracket - 2);
      while (!members.empty()) {
        if (members[0] != '(') return ErrBadStruct + line;
        const size_t end = Closing(members, 0);
        if (end == std::string_view::npos) return ErrBadStruct + line;
        std::string_view m = members.substr(1, end - 1);
        members = members.substr(end + 1);
        // {offset}S:S$name$level$block(type),Z,0,0
        const size_t brace = m.find('}');
        int offset = 0;
        if (m.empty() || m[0] != '{' || brace == std::string_view::npos || !ParseInt(m.substr(1, brace - 1), offset) ||
            offset < 0 || offset > 0xFFFF)
          return ErrBadStruct + line;
        m = m.substr(brace + 1);
        if (m.substr(0, 2) != "S:") return ErrBadStruct + line;
        m = m.substr(2);
        const size_t open = m.find('(');
        const size_t close = open == std::string_view::npos ? open : Closing(m, open);
        if (close == std::string_view::npos) return ErrBadStruct + line;
        const std::vector<std::string_view> parts = Split(m.substr(0, open), '$');
        if (parts.size() != 4 || parts[0] != "S" || !IsName(parts[1])) return ErrBadStruct + line;
        TCMember member;
        member.Name = std::string(parts[1]);
        member.Offset = uint32_t(offset);
        std::string why;
        if (!ParseCType(std::string(m.substr(open, close - open + 1)), member.Type, why))
          return ErrBadType + why + "): " + line;
        st.Size = std::max(st.Size, member.Offset + member.Type.Size);
        st.Members.push_back(std::move(member));
      }
      Structs.push_back(std::move(st));
      return {};
    }
    case 'L': {
      const size_t colon = body.rfind(':');
      uint16_t address = 0;
      if (colon == std::string_view::npos || !ParseAddress(body.substr(colon + 1), address))
        return ErrBadAddress + line;
      const std::string_view what = body.substr(0, colon);
      if (what.substr(0, 2) == "C$") {
        // C$file$line$level$block: the file name may hold '$'; the rest not.
        const std::vector<std::string_view> parts = Split(what.substr(2), '$');
        if (parts.size() < 4) return ErrBadLine + line;
        TCLine l;
        const size_t n = parts.size();
        for (size_t i = 0; i + 3 < n; ++i) l.File += (i ? "$" : "") + std::string(parts[i]);
        if (l.File.empty() || !ParseInt(parts[n - 3], l.Line) || l.Line < 1 ||
            !ParseLevel(parts[n - 2], l.Level, l.SubLevel) || !ParseInt(parts[n - 1], l.Block))
          return ErrBadLine + line;
        l.Address = address;
        Lines.push_back(std::move(l));
        return {};
      }
      if (what.substr(0, 2) == "A$") {
        const std::vector<std::string_view> parts = Split(what.substr(2), '$');
        int n = 0;
        if (parts.size() != 2 || !ParseInt(parts[1], n)) return ErrBadLine + line;
        ++AssemblyLines;
        return {};
      }
      const bool end = !what.empty() && what[0] == 'X';
      const std::string_view keyText = end ? what.substr(1) : what;
      TKey key;
      if (!ParseKey(keyText, key)) return ErrBadName + line;
      // A function's start or end...
      for (TCFunction& f : Functions) {
        if (f.Name != key.Name || (key.Scope == 'G') != f.Global) continue;
        if (key.Scope == 'F' && f.Module != key.Module) continue;
        if (key.Scope == 'L') continue;
        if (end) {
          f.HasEnd = true;
          f.End = address;
        } else {
          f.HasStart = true;
          f.Start = address;
        }
        return {};
      }
      if (end) return {};
      // ... or a symbol's address.
      const std::string link = LinkKey(key, keyText);
      for (TCSymbol& s : Symbols) {
        if (s.Key == link) {
          s.HasAddress = true;
          s.Address = address;
        }
      }
      return {};
    }
    default:
      return ErrNotRecord + line;
  }
}

const TCFunction* TCdb::FunctionAt(uint16_t address) const {
  for (const TCFunction& f : Functions)
    if (address >= f.Start && address <= f.End) return &f;
  return nullptr;
}

const TCFunction* TCdb::FindFunction(const std::string& name) const {
  for (const TCFunction& f : Functions)
    if (f.Name == name) return &f;
  return nullptr;
}

const TCStruct* TCdb::FindStruct(const std::string& module, const std::string& name) const {
  const TCStruct* any = nullptr;
  for (const TCStruct& s : Structs) {
    if (s.Name != name) continue;
    if (s.Module == module) return &s;
    if (!any) any = &s;
  }
  return any;
}

uint32_t TCdb::StructSize(const std::string& module, const std::string& name) const {
  const TCStruct* s = FindStruct(module, name);
  return s ? s->Size : 0;
}

const TCLine* TCdb::LineAt(uint16_t address) const {
  const TCFunction* f = FunctionAt(address);
  const TCLine* best = nullptr;
  for (const TCLine& l : Lines) {
    if (l.Address > address) break;
    if (f && (l.Address < f->Start || l.Address > f->End)) continue;
    best = &l;
  }
  if (!f && best && best->Address != address) return nullptr;
  return best;
}

std::string TCdb::FillSourceMap(TSourceMap& map, const std::vector<std::string>& sourceDirs) const {
  std::vector<std::string> names;
  std::vector<TSourceSpan> spans;
  auto fileIndex = [&](const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return int(i);
    names.push_back(name);
    return int(names.size() - 1);
  };
  for (size_t i = 0; i < Lines.size(); ++i) {
    const TCLine& l = Lines[i];
    // Of several lines at one address, the last is the one whose code runs
    // there (a declaration's line folded into the next statement's).
    if (i + 1 < Lines.size() && Lines[i + 1].Address == l.Address) continue;
    uint32_t end = i + 1 < Lines.size() ? Lines[i + 1].Address : uint32_t(l.Address) + 1;
    if (const TCFunction* f = FunctionAt(l.Address)) end = std::min<uint32_t>(end, uint32_t(f->End) + 1);
    else end = uint32_t(l.Address) + 1;
    TSourceSpan span;
    span.File = fileIndex(l.File);
    span.Line = l.Line;
    span.Address = l.Address;
    span.Length = std::max<uint32_t>(1, end - l.Address);
    spans.push_back(std::move(span));
  }
  std::vector<std::string> dirs;
  dirs.push_back(fs::path(FileName).parent_path().string());
  dirs.insert(dirs.end(), sourceDirs.begin(), sourceDirs.end());
  if (std::string error = map.Assign(FileName, names, std::move(spans), dirs); !error.empty()) return error;
  // Sources changed since: newer than the debug file, or shorter than its lines.
  std::error_code ec;
  const auto cdbTime = fs::last_write_time(FileName, ec);
  const bool haveTime = !ec;
  for (size_t i = 0; i < map.Files().size(); ++i) {
    const TSourceFile& f = map.Files()[i];
    if (f.Path.empty()) continue;
    std::string note;
    if (haveTime) {
      const auto sourceTime = fs::last_write_time(f.Path, ec);
      if (!ec && sourceTime > cdbTime) note = f.Name + WarnNewer;
    }
    if (note.empty())
      for (const TSourceSpan& s : map.Spans())
        if (s.File == int(i) && size_t(s.Line) > f.Lines.size()) {
          note = f.Name + WarnPastEnd;
          break;
        }
    if (!note.empty()) map.Warning += (map.Warning.empty() ? "" : "; ") + note;
  }
  if (!Warning.empty()) map.Warning += (map.Warning.empty() ? "" : "; ") + Warning;
  return {};
}

std::string ReadIntelHex(const std::string& fileName, std::map<uint16_t, uint8_t>& bytes) {
  std::string text;
  if (std::string reason = ReadTextFile(fileName, text); !reason.empty()) return ErrRead + fileName + ": " + reason;
  const std::vector<std::string> lines = SplitLines(text);
  uint32_t upper = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line = lines[n];
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) continue;
    auto bad = [&](const char* why) { return fileName + ErrHexLine + std::to_string(n + 1) + why; };
    if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) return bad(ErrHexBad);
    std::vector<uint8_t> record;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      const int hi = HexDigitValue(line[i]), lo = HexDigitValue(line[i + 1]);
      if (hi < 0 || lo < 0) return bad(ErrHexBad);
      record.push_back(uint8_t(hi * 16 + lo));
    }
    if (record.size() != size_t(record[0]) + 5) return bad(ErrHexBad);
    uint8_t sum = 0;
    for (uint8_t b : record) sum = uint8_t(sum + b);
    if (sum != 0) return bad(ErrHexSum);
    const uint32_t address = uint32_t(record[1]) << 8 | record[2];
    const uint8_t type = record[3];
    if (type == 1) break;
    if (type == 4 && record[0] == 2) {
      upper = uint32_t(record[4]) << 8 | record[5];
      continue;
    }
    if (type != 0) continue;
    if (upper != 0) continue;  // above 64K: no place in the Z80's memory
    for (size_t k = 0; k < record[0]; ++k) bytes[uint16_t(address + k)] = record[4 + k];
  }
  return {};
}

std::string TCdb::CheckAgainst(const std::array<uint8_t, 65536>& memory, uint16_t first, uint16_t last,
                               const std::string& hexFile) const {
  const std::string name = fs::path(FileName).filename().string();
  std::error_code ec;
  if (!hexFile.empty() && fs::is_regular_file(hexFile, ec)) {
    std::map<uint16_t, uint8_t> bytes;
    if (std::string error = ReadIntelHex(hexFile, bytes); !error.empty()) return error;
    for (const auto& [address, value] : bytes) {
      if (address < first || address > last) continue;
      if (memory[address] != value) {
        const TCFunction* f = FunctionAt(address);
        return ErrMismatch + fs::path(hexFile).filename().string() + " has $" + HexByte(value) + " at $" +
               HexWord(address) + (f ? " (in " + f->Name + ")" : std::string()) + ", memory $" +
               HexByte(memory[address]);
      }
    }
  }
  for (const TCFunction& f : Functions) {
    if (f.Start < first || f.End > last)
      return std::string(ErrMismatch) + "function " + f.Name + " at $" + HexWord(f.Start) + "-$" + HexWord(f.End) + ErrOutside +
             HexWord(first) + "-$" + HexWord(last);
  }
  for (const TCLine& l : Lines) {
    if (l.Address < first || l.Address > last)
      return ErrMismatch + l.File + " line " + std::to_string(l.Line) + " at $" + HexWord(l.Address) + ErrOutside +
             HexWord(first) + "-$" + HexWord(last);
  }
  return {};
}

bool IsAsxxxxFile(const std::string& path) {
  std::string whole;
  if (!ReadTextFile(path, whole).empty()) return false;
  const std::string text = whole.substr(0, 512);
  if (text.find("ASxxxx") != std::string::npos) return true;
  // A listing: each line numbered in a column far to the right of its
  // address field ("                                      1 ;----").
  const size_t eol = text.find('\n');
  const std::string first = text.substr(0, eol);
  size_t i = 0;
  while (i < first.size() && first[i] == ' ') ++i;
  return i >= 20 && i < first.size() && std::isdigit(static_cast<unsigned char>(first[i]));
}
