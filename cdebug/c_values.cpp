#include "cdebug/c_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char StaleNote[] = ", may be stale";
constexpr char ErrUnknownName[] = "no C variable named ";
constexpr char ErrNoMember[] = " has no member ";
constexpr char ErrNotStruct[] = "not a struct: ";
constexpr char ErrNotPointer[] = "not a pointer or array: ";
constexpr char ErrNotInteger[] = "not an integer: ";
constexpr char ErrNoAddress[] = "has no address: ";
constexpr char ErrSyntax[] = "not a C expression: ";
constexpr char ErrTooDeep[] = "nested too deeply (at most 256 levels of (, [ and unary operators)";
constexpr char ErrTooManyOperators[] = "too many operators (at most 1000)";
constexpr char ErrOuterRegisters[] = " is held in registers, which an outer frame does not keep";
constexpr char ErrNotSettable[] = "only a variable of a scalar or pointer type can be set: ";
constexpr char ErrRange[] = " does not fit ";
constexpr char ErrCondOp[] = "the debugger's conditions have no operator ";
constexpr char ErrCondSize[] = "in a condition, only values of one or two bytes (char, int, pointers): ";
constexpr char ErrCondRegisters[] = "held in registers the conditions cannot name: ";
constexpr char ErrCondLong[] = "too long once written as the debugger's expression: ";
// The most a translated condition may grow to: far more than the debugger's
// expressions take (1000 operators), so only a text that would be refused
// anyway stops here, before a variable index in an index (each copied once
// per byte of the element) grows it beyond any memory.
constexpr size_t MostConditionText = 64 * 1024;

uint16_t Word(const std::array<uint8_t, 65536>& m, uint32_t a) {
  return uint16_t(m[a & 0xFFFF] | m[(a + 1) & 0xFFFF] << 8);
}

bool IsReturnAfterCall(const std::array<uint8_t, 65536>& m, uint16_t w, uint16_t* target = nullptr) {
  if (w >= 3) {
    const uint8_t op = m[uint16_t(w - 3)];
    if (op == 0xCD || (op & 0xC7) == 0xC4) {
      if (target) *target = Word(m, uint16_t(w - 2));
      return true;
    }
  }
  return false;
}

bool IsFramed(const std::array<uint8_t, 65536>& m, uint16_t start) {
  return m[start] == 0xDD && m[uint16_t(start + 1)] == 0xE5;
}

// The prologue push ix; ld ix,#0; add ix,sp is eight bytes.
constexpr uint16_t PrologueBytes = 8;

// A register's byte by SDCC's name.
uint8_t* RegisterByte(TZ80State& s, const std::string& name) {
  if (name == "a") return &s.A;
  if (name == "b") return &s.B;
  if (name == "c") return &s.C;
  if (name == "d") return &s.D;
  if (name == "e") return &s.E;
  if (name == "h") return &s.H;
  if (name == "l") return &s.L;
  if (name == "iyl") return &s.IYL;
  if (name == "iyh") return &s.IYH;
  if (name == "ixl") return &s.IXL;
  if (name == "ixh") return &s.IXH;
  return nullptr;
}

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "DE" for [e,d], "C" for [c], "L:H:E:D" for four.
std::string RegistersText(const std::vector<std::string>& registers) {
  if (registers.size() == 2) {
    const std::string pair = Upper(registers[1] + registers[0]);
    if (pair == "BC" || pair == "DE" || pair == "HL") return pair;
    if (pair == "IYHIYL") return "IY";
    if (pair == "IXHIXL") return "IX";
  }
  std::string text;
  for (size_t i = registers.size(); i-- > 0;) text += (text.empty() ? "" : ":") + Upper(registers[i]);
  return text;
}

std::string Hex4(uint32_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", unsigned(v & 0xFFFF));
  return text;
}

std::string CharText(int64_t v) {
  const unsigned c = unsigned(v) & 0xFF;
  switch (c) {
    case 0: return "'\\0'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
  char text[8];
  std::snprintf(text, sizeof text, "'\\x%02X'", c);
  return text;
}

// Up to most characters of a C string at address, quoted.
std::string StringAt(const std::array<uint8_t, 65536>& m, uint16_t address, size_t most, size_t limit = 0) {
  std::string text = "\"";
  for (size_t i = 0; i < most; ++i) {
    const uint8_t c = m[uint16_t(address + i)];
    if (c == 0) return text + "\"";
    if (c == '"' || c == '\\') text += std::string("\\") + char(c);
    else if (c == '\n') text += "\\n";
    else if (c == '\r') text += "\\r";
    else if (c >= 0x20 && c < 0x7F) text += char(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  // An array ends where it ends; a pointer's string may go on.
  return text + (limit && most <= limit ? "\"" : "\"...");
}

bool IsCharType(const TCType& t) { return t.Decls.empty() && t.Base == TCBase::Char; }

TCType PointerTo(const TCType& t) {
  TCType p = t;
  p.Decls.insert(p.Decls.begin(), TCDeclarator{TCDeclarator::TKind::Pointer, 0, 'G'});
  p.Size = 2;
  return p;
}

TCType IntType(uint32_t size = 2, bool isUnsigned = false) {
  TCType t;
  t.Base = size == 1 ? TCBase::Char : size == 4 ? TCBase::Long : size == 8 ? TCBase::LongLong : TCBase::Int;
  t.Size = size;
  t.Unsigned = isUnsigned;
  return t;
}

// The locals of the frame's function, each with whether it is in force.
struct TLocalSeen {
  const TCSymbol* Symbol;
  bool InForce;
};

std::vector<TLocalSeen> FunctionLocals(const TCdb& cdb, const TCFrame& frame) {
  std::vector<TLocalSeen> out;
  const TCFunction* f = frame.Function;
  if (!f) return out;
  const TCLine* line = cdb.LineAt(frame.PC);
  const int level = line ? line->Level : 1;
  const int block = line ? line->Block : 0;
  // The blocks known in the function, by level: the one in force at a level
  // is the last opened (SDCC numbers blocks as they open) at or before the
  // current one.
  auto known = [&](int lvl) {
    int best = -1;
    for (const TCSymbol& s : cdb.Symbols)
      if (s.Scope == TCScope::Local && s.Function == f->Name && s.Module == f->Module && s.Level == lvl &&
          s.Block <= block)
        best = std::max(best, s.Block);
    for (const TCLine& l : cdb.Lines)
      if (l.Address >= f->Start && l.Address <= f->End && l.Level == lvl && l.Block <= block)
        best = std::max(best, l.Block);
    return best;
  };
  for (const TCSymbol& s : cdb.Symbols) {
    if (s.Scope != TCScope::Local || s.Function != f->Name || s.Module != f->Module) continue;
    // Spill places and other temporaries of the compiler.
    if (s.Level == 0 || s.Name.rfind("sloc", 0) == 0) continue;
    const bool inForce = s.Level <= 1 || (s.Level <= level && s.Block == known(s.Level));
    out.push_back({&s, inForce});
  }
  return out;
}

TCValue ValueOf(const TCSymbol& s, const TCFrame& frame, const std::string& module) {
  TCValue v;
  v.Name = s.Name;
  v.Expression = s.Name;
  v.Type = s.Type;
  v.Module = s.Module.empty() ? module : s.Module;
  switch (s.Storage) {
    case TCStorage::Stack:
      v.Place.Kind = TCPlace::TKind::Memory;
      v.Place.Address = uint16_t(frame.IX + s.StackOffset);
      if (!frame.HasIX) {
        v.Settable = false;
        v.Unavailable = "(on the stack of a frame not set up yet: step past the function's first line)";
      }
      break;
    case TCStorage::Registers:
      v.Place.Kind = TCPlace::TKind::Registers;
      v.Place.Registers = s.Registers;
      v.MaybeStale = true;
      v.Settable = frame.Innermost;
      if (!frame.Innermost) v.Unavailable = "(in " + RegistersText(s.Registers) + ": not kept in an outer frame)";
      break;
    case TCStorage::None:
      v.Place.Kind = TCPlace::TKind::Constant;
      v.Settable = false;
      v.Unavailable = "(optimised away: no place recorded)";
      break;
    default:
      v.Place.Kind = TCPlace::TKind::Memory;
      v.Place.Address = s.Address;
      v.Settable = s.HasAddress && s.Storage == TCStorage::Memory;
      if (!s.HasAddress) v.Unavailable = "(no address: left out by the linker)";
      break;
  }
  return v;
}

std::vector<uint8_t> ReadBytes(const TCValue& v, const TCMachineView& m, uint32_t size) {
  std::vector<uint8_t> bytes(size, 0);
  switch (v.Place.Kind) {
    case TCPlace::TKind::Memory:
      for (uint32_t i = 0; i < size; ++i) bytes[i] = m.Memory[uint16_t(v.Place.Address + i)];
      break;
    case TCPlace::TKind::Registers: {
      TZ80State s = m.State;
      for (uint32_t i = 0; i < size && i < v.Place.Registers.size(); ++i)
        if (uint8_t* r = RegisterByte(s, v.Place.Registers[i])) bytes[i] = *r;
      break;
    }
    case TCPlace::TKind::Constant:
      for (uint32_t i = 0; i < size && i < 8; ++i) bytes[i] = uint8_t(v.Place.Constant >> (8 * i));
      break;
  }
  return bytes;
}

uint64_t RawOf(const TCValue& v, const TCMachineView& m) {
  const uint32_t size = std::min<uint32_t>(v.Type.Size ? v.Type.Size : 2, 8);
  const std::vector<uint8_t> bytes = ReadBytes(v, m, size);
  uint64_t raw = 0;
  for (uint32_t i = size; i-- > 0;) raw = raw << 8 | bytes[i];
  return raw;
}

int64_t Extend(uint64_t raw, uint32_t bits, bool isUnsigned) {
  if (bits >= 64) return int64_t(raw);
  raw &= (uint64_t(1) << bits) - 1;
  if (!isUnsigned && bits > 0 && (raw >> (bits - 1) & 1)) return int64_t(raw) - int64_t(uint64_t(1) << bits);
  return int64_t(raw);
}

std::string ScalarText(const TCdb& cdb, const TCValue& v, const TCMachineView& m) {
  const TCType& t = v.Type;
  if (t.IsPointer()) {
    const uint16_t p = uint16_t(RawOf(v, m));
    std::string text = "0x" + Hex4(p);
    const TCType inner = t.Inner();
    if (p != 0 && IsCharType(inner)) text += " " + StringAt(m.Memory, p, 40);
    if (inner.IsFunction())
      if (const TCFunction* f = cdb.FunctionAt(p)) text += " <" + f->Name + ">";
    return text;
  }
  if (t.IsFunction()) return "0x" + Hex4(v.Place.Address);
  const uint64_t raw = RawOf(v, m);
  switch (t.Base) {
    case TCBase::Float: {
      const uint32_t bits = uint32_t(raw);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      char text[32];
      std::snprintf(text, sizeof text, "%.7g", double(f));
      return text;
    }
    case TCBase::BitField: {
      const int64_t value = Extend(raw >> t.BitOffset, t.BitWidth, t.Unsigned);
      return std::to_string(value);
    }
    case TCBase::Char: {
      const int64_t value = Extend(raw, 8, t.Unsigned);
      return std::to_string(value) + " " + CharText(value);
    }
    case TCBase::Bool:
      return (raw & 0xFF) ? "1" : "0";
    default: {
      const uint32_t bits = 8 * std::min<uint32_t>(t.Size ? t.Size : 2, 8);
      if (t.Unsigned || bits == 64) {
        if (t.Unsigned) return std::to_string(raw & (bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1));
      }
      return std::to_string(Extend(raw, bits, t.Unsigned));
    }
  }
}

std::string Preview(const TCdb& cdb, const TCValue& v, const TCFrame& frame, const TCMachineView& m, int depth);

std::string CompositeText(const TCdb& cdb, const TCValue& v, const TCFrame& frame, const TCMachineView& m,
                          int depth) {
  if (depth > 1) return "{...}";
  const std::vector<TCValue> children = CChildren(cdb, v, frame, m, 9);
  std::string text = "{";
  for (size_t i = 0; i < children.size() && i < 8; ++i) {
    if (i) text += ", ";
    if (v.Type.IsStruct()) text += children[i].Name + "=";
    text += Preview(cdb, children[i], frame, m, depth + 1);
  }
  if (children.size() > 8) text += ", ...";
  return text + "}";
}

std::string Preview(const TCdb& cdb, const TCValue& v, const TCFrame& frame, const TCMachineView& m, int depth) {
  if (v.Type.IsArray()) {
    if (IsCharType(v.Type.Inner()) && v.Place.Kind == TCPlace::TKind::Memory)
      return StringAt(m.Memory, v.Place.Address, v.Type.Decls[0].Count, v.Type.Decls[0].Count);
    return CompositeText(cdb, v, frame, m, depth);
  }
  if (v.Type.IsStruct()) return CompositeText(cdb, v, frame, m, depth);
  return ScalarText(cdb, v, m);
}

// ---- C expressions -----------------------------------------------------------------------

struct TNode {
  enum class TKind : uint8_t { Name, Number, Member, Arrow, Index, Deref, AddrOf, Negate, Not, Binary } Kind =
      TKind::Number;
  std::string Text;  // name, member, operator
  int64_t Number = 0;
  std::unique_ptr<TNode> Left, Right;
};

std::unique_ptr<TNode> NewNode(TNode::TKind kind, std::string text = {}) {
  auto node = std::make_unique<TNode>();
  node->Kind = kind;
  node->Text = std::move(text);
  return node;
}

TCPlace MemoryPlace(uint16_t address) {
  TCPlace place;
  place.Address = address;
  return place;
}

// Recursive descent. Each ( [ and unary operator is a level of recursion
// here, and every operator one in Evaluate, in the translator and in freeing
// the tree: both are bounded as the debugger's own expressions bound them,
// far above what a person types, so that no text can run the stack out.
class TParser {
 public:
  explicit TParser(const std::string& text) : Text_(text) {}
  std::unique_ptr<TNode> Parse(std::string& why) {
    auto node = Binary(0, why);
    if (!node) return nullptr;
    Skip();
    if (Pos_ != Text_.size()) {
      why = ErrSyntax + Text_ + " (at " + std::to_string(Pos_ + 1) + ")";
      return nullptr;
    }
    return node;
  }

 private:
  static constexpr int MostNesting = 256;
  static constexpr int MostOperators = 1000;

  const std::string& Text_;
  size_t Pos_ = 0;
  int Nesting_ = 0;
  int Operators_ = 0;

  std::string At() const { return " (at " + std::to_string(Pos_ + 1) + ")"; }
  // One more level of ( [ or a unary operator; false with why past the most.
  bool Enter(std::string& why) {
    if (++Nesting_ <= MostNesting) return true;
    why = ErrSyntax + Shown() + ": " + ErrTooDeep + At();
    return false;
  }
  bool CountOperator(std::string& why) {
    if (++Operators_ <= MostOperators) return true;
    why = ErrSyntax + Shown() + ": " + ErrTooManyOperators + At();
    return false;
  }
  // The text as a message shows it: a long one cut.
  std::string Shown() const { return Text_.size() <= 60 ? Text_ : Text_.substr(0, 57) + "..."; }

  void Skip() {
    while (Pos_ < Text_.size() && std::isspace(static_cast<unsigned char>(Text_[Pos_]))) ++Pos_;
  }
  bool Take(const char* token) {
    Skip();
    const size_t n = std::strlen(token);
    if (Text_.compare(Pos_, n, token) != 0) return false;
    // "&" is not "&&", "<" not "<<" or "<=", "-" not "->", "=" not "==".
    if (n == 1 && Pos_ + 1 < Text_.size()) {
      const char next = Text_[Pos_ + 1];
      if ((token[0] == '&' && next == '&') || (token[0] == '|' && next == '|') ||
          (token[0] == '<' && (next == '<' || next == '=')) || (token[0] == '>' && (next == '>' || next == '=')) ||
          (token[0] == '-' && next == '>') || (token[0] == '!' && next == '=') || (token[0] == '=' && next == '='))
        return false;
    }
    Pos_ += n;
    return true;
  }

  static int Precedence(const std::string& op) {
    static const char* const Levels[][6] = {{"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="},
                                            {"<=", ">=", "<", ">"}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    for (size_t i = 0; i < std::size(Levels); ++i)
      for (const char* o : Levels[i])
        if (o && op == o) return int(i) + 1;
    return 0;
  }

  std::string PeekOperator() {
    Skip();
    static const char* const Ops[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>", "|", "^", "&",
                                      "<",  ">",  "+",  "-",  "*",  "/",  "%"};
    for (const char* op : Ops) {
      const size_t save = Pos_;
      if (Take(op)) {
        Pos_ = save;
        return op;
      }
    }
    return {};
  }

  std::unique_ptr<TNode> Binary(int minLevel, std::string& why) {
    auto left = Unary(why);
    if (!left) return nullptr;
    for (;;) {
      const std::string op = PeekOperator();
      const int level = op.empty() ? 0 : Precedence(op);
      if (level == 0 || level <= minLevel) return left;
      if (!CountOperator(why)) return nullptr;
      Take(op.c_str());
      auto right = Binary(level, why);
      if (!right) return nullptr;
      auto node = NewNode(TNode::TKind::Binary, op);
      node->Left = std::move(left);
      node->Right = std::move(right);
      left = std::move(node);
    }
  }

  std::unique_ptr<TNode> Unary(std::string& why) {
    Skip();
    TNode::TKind kind;
    if (Take("*")) kind = TNode::TKind::Deref;
    else if (Take("&")) kind = TNode::TKind::AddrOf;
    else if (Take("-")) kind = TNode::TKind::Negate;
    else if (Take("!")) kind = TNode::TKind::Not;
    else return Postfix(why);
    if (!Enter(why) || !CountOperator(why)) return nullptr;
    auto operand = Unary(why);
    if (!operand) return nullptr;
    --Nesting_;
    auto node = NewNode(kind);
    node->Left = std::move(operand);
    return node;
  }

  std::unique_ptr<TNode> Postfix(std::string& why) {
    auto node = Primary(why);
    if (!node) return nullptr;
    for (;;) {
      if (Take(".") || Take("->")) {
        if (!CountOperator(why)) return nullptr;
        const bool arrow = Text_.compare(Pos_ - 2, 2, "->") == 0;
        std::string name = Identifier();
        if (name.empty()) {
          why = ErrSyntax + Text_ + " (a member name after " + (arrow ? "->" : ".") + ")";
          return nullptr;
        }
        auto m = NewNode(arrow ? TNode::TKind::Arrow : TNode::TKind::Member, name);
        m->Left = std::move(node);
        node = std::move(m);
      } else if (Take("[")) {
        if (!Enter(why) || !CountOperator(why)) return nullptr;
        auto index = Binary(0, why);
        if (!index) return nullptr;
        --Nesting_;
        if (!Take("]")) {
          why = ErrSyntax + Text_ + " (] expected)";
          return nullptr;
        }
        auto i = NewNode(TNode::TKind::Index);
        i->Left = std::move(node);
        i->Right = std::move(index);
        node = std::move(i);
      } else {
        return node;
      }
    }
  }

  std::string Identifier() {
    Skip();
    size_t end = Pos_;
    if (end < Text_.size() && (std::isalpha(static_cast<unsigned char>(Text_[end])) || Text_[end] == '_')) {
      while (end < Text_.size() && (std::isalnum(static_cast<unsigned char>(Text_[end])) || Text_[end] == '_')) ++end;
    }
    std::string name = Text_.substr(Pos_, end - Pos_);
    Pos_ = end;
    return name;
  }

  std::unique_ptr<TNode> Primary(std::string& why) {
    Skip();
    if (Take("(")) {
      if (!Enter(why)) return nullptr;
      auto inner = Binary(0, why);
      if (!inner) return nullptr;
      --Nesting_;
      if (!Take(")")) {
        why = ErrSyntax + Text_ + " () expected)";
        return nullptr;
      }
      return inner;
    }
    if (Pos_ < Text_.size() && Text_[Pos_] == '\'') {
      // 'c', '\n', '\0', '\''
      size_t p = Pos_ + 1;
      int64_t c = -1;
      if (p < Text_.size() && Text_[p] == '\\' && p + 1 < Text_.size()) {
        const char e = Text_[p + 1];
        c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? 0 : uint8_t(e);
        p += 2;
      } else if (p < Text_.size()) {
        c = uint8_t(Text_[p]);
        ++p;
      }
      if (c < 0 || p >= Text_.size() || Text_[p] != '\'') {
        why = ErrSyntax + Text_ + " (a character in quotes)";
        return nullptr;
      }
      Pos_ = p + 1;
      auto n = NewNode(TNode::TKind::Number);
      n->Number = c;
      return n;
    }
    if (Pos_ < Text_.size() && std::isdigit(static_cast<unsigned char>(Text_[Pos_]))) {
      size_t end = Pos_;
      int base = 10;
      if (Text_.compare(Pos_, 2, "0x") == 0 || Text_.compare(Pos_, 2, "0X") == 0) {
        base = 16;
        end += 2;
      }
      const size_t digits = end;
      while (end < Text_.size() && std::isxdigit(static_cast<unsigned char>(Text_[end]))) ++end;
      const std::string number = Text_.substr(digits, end - digits);
      // A number with letters after it is no C number (1234h is the debugger's).
      while (end < Text_.size() && (Text_[end] == 'u' || Text_[end] == 'U' || Text_[end] == 'l' || Text_[end] == 'L'))
        ++end;
      if (number.empty() || number.size() > 10 ||
          (end < Text_.size() && (std::isalnum(static_cast<unsigned char>(Text_[end])) || Text_[end] == '_'))) {
        why = ErrSyntax + Text_;
        return nullptr;
      }
      if (base == 10 && number.find_first_not_of("0123456789") != std::string::npos) {
        why = ErrSyntax + Text_;
        return nullptr;
      }
      auto n = NewNode(TNode::TKind::Number);
      n->Number = int64_t(std::strtoull(number.c_str(), nullptr, base));
      Pos_ = end;
      return n;
    }
    std::string name = Identifier();
    if (name.empty()) {
      why = ErrSyntax + Text_ + (Pos_ < Text_.size() ? " (at " + std::to_string(Pos_ + 1) + ")" : " (cut short)");
      return nullptr;
    }
    return NewNode(TNode::TKind::Name, name);
  }
};

// The symbol a name means in the frame: the local in force of the deepest
// block, then the globals, then the module's file statics.
const TCSymbol* Lookup(const TCdb& cdb, const TCFrame& frame, const std::string& name) {
  const TCSymbol* best = nullptr;
  for (const TLocalSeen& l : FunctionLocals(cdb, frame))
    if (l.InForce && l.Symbol->Name == name && (!best || l.Symbol->Level > best->Level)) best = l.Symbol;
  if (best) return best;
  const std::string module = frame.Function ? frame.Function->Module : std::string();
  for (const TCSymbol& s : cdb.Symbols)
    if (s.Scope == TCScope::File && s.Name == name && s.Module == module) return &s;
  for (const TCSymbol& s : cdb.Symbols)
    if (s.Scope == TCScope::Global && s.Name == name) return &s;
  for (const TCSymbol& s : cdb.Symbols)
    if (s.Scope == TCScope::File && s.Name == name) return &s;
  return nullptr;
}

TCValue ConstantValue(int64_t n) {
  TCValue v;
  v.Type = IntType(n >= -32768 && n <= 32767 ? 2 : 4);
  v.Place.Kind = TCPlace::TKind::Constant;
  v.Place.Constant = uint64_t(n);
  v.Settable = false;
  return v;
}

bool MemberOf(const TCdb& cdb, const TCValue& base, const std::string& member, TCValue& out, std::string& why) {
  if (!base.Type.IsStruct()) {
    why = ErrNotStruct + base.Expression;
    return false;
  }
  const TCStruct* st = cdb.FindStruct(base.Module, base.Type.StructName);
  if (st)
    for (const TCMember& m : st->Members) {
      if (m.Name != member) continue;
      out = base;
      out.Name = m.Name;
      out.Expression = base.Expression + "." + m.Name;
      out.Type = m.Type;
      if (base.Place.Kind != TCPlace::TKind::Memory) {
        why = ErrNoAddress + base.Expression;
        return false;
      }
      out.Place.Address = uint16_t(base.Place.Address + m.Offset);
      return true;
    }
  why = base.Expression + ErrNoMember + member;
  return false;
}

uint32_t ElementSize(const TCdb& cdb, const TCValue& v, TCType& element) {
  element = v.Type.Inner(v.Type.IsPointer() && v.Type.Decls.size() == 1 && v.Type.Base == TCBase::Struct
                             ? cdb.StructSize(v.Module, v.Type.StructName)
                             : 0);
  if (element.Decls.empty() && element.Base == TCBase::Struct)
    element.Size = element.Size ? element.Size : cdb.StructSize(v.Module, element.StructName);
  return element.Size;
}

bool Evaluate(const TCdb& cdb, const TCFrame& frame, const TCMachineView& m, const TNode& n, TCValue& out,
              std::string& why);

bool IntegerOf(const TCdb& cdb, const TCFrame& frame, const TCMachineView& m, const TNode& n, int64_t& value,
               std::string& why) {
  TCValue v;
  if (!Evaluate(cdb, frame, m, n, v, why)) return false;
  const std::optional<int64_t> i = CIntegerOf(cdb, v, m);
  if (!i) {
    why = ErrNotInteger + v.Expression;
    return false;
  }
  value = *i;
  return true;
}

bool Evaluate(const TCdb& cdb, const TCFrame& frame, const TCMachineView& m, const TNode& n, TCValue& out,
              std::string& why) {
  switch (n.Kind) {
    case TNode::TKind::Number:
      out = ConstantValue(n.Number);
      out.Name = out.Expression = std::to_string(n.Number);
      return true;
    case TNode::TKind::Name: {
      const TCSymbol* s = Lookup(cdb, frame, n.Text);
      if (!s) {
        why = ErrUnknownName + n.Text;
        return false;
      }
      out = ValueOf(*s, frame, frame.Function ? frame.Function->Module : std::string());
      if (!out.Unavailable.empty()) {
        why = s->Name + " " + out.Unavailable;
        return false;
      }
      return true;
    }
    case TNode::TKind::Member:
    case TNode::TKind::Arrow: {
      TCValue base;
      if (!Evaluate(cdb, frame, m, *n.Left, base, why)) return false;
      if (n.Kind == TNode::TKind::Arrow) {
        if (!base.Type.IsPointer()) {
          why = ErrNotPointer + base.Expression;
          return false;
        }
        TCValue target = base;
        target.Type = base.Type.Inner(cdb.StructSize(base.Module, base.Type.StructName));
        target.Place = MemoryPlace(uint16_t(RawOf(base, m)));
        target.Expression = base.Expression;
        target.MaybeStale = false;
        target.Settable = true;
        if (!MemberOf(cdb, target, n.Text, out, why)) return false;
        out.Expression = base.Expression + "->" + n.Text;
        return true;
      }
      return MemberOf(cdb, base, n.Text, out, why);
    }
    case TNode::TKind::Index:
    case TNode::TKind::Deref: {
      TCValue base;
      if (!Evaluate(cdb, frame, m, *n.Left, base, why)) return false;
      if (!base.Type.IsPointer() && !base.Type.IsArray()) {
        why = ErrNotPointer + base.Expression;
        return false;
      }
      int64_t index = 0;
      if (n.Kind == TNode::TKind::Index && !IntegerOf(cdb, frame, m, *n.Right, index, why)) return false;
      TCType element;
      const uint32_t size = ElementSize(cdb, base, element);
      uint16_t address;
      if (base.Type.IsArray()) {
        if (base.Place.Kind != TCPlace::TKind::Memory) {
          why = ErrNoAddress + base.Expression;
          return false;
        }
        address = base.Place.Address;
      } else {
        address = uint16_t(RawOf(base, m));
      }
      out = base;
      out.Type = element;
      out.Place = MemoryPlace(uint16_t(address + index * int64_t(size)));
      out.MaybeStale = false;
      out.Settable = true;
      out.Name = n.Kind == TNode::TKind::Index ? "[" + std::to_string(index) + "]" : "*" + base.Name;
      out.Expression = n.Kind == TNode::TKind::Index ? base.Expression + "[" + std::to_string(index) + "]"
                                                     : "*" + base.Expression;
      return true;
    }
    case TNode::TKind::AddrOf: {
      TCValue base;
      if (!Evaluate(cdb, frame, m, *n.Left, base, why)) return false;
      if (base.Place.Kind != TCPlace::TKind::Memory) {
        why = ErrNoAddress + base.Expression;
        return false;
      }
      out = base;
      out.Type = PointerTo(base.Type);
      out.Place = TCPlace();
      out.Place.Kind = TCPlace::TKind::Constant;
      out.Place.Constant = base.Place.Address;
      out.Settable = false;
      out.Name = out.Expression = "&" + base.Expression;
      return true;
    }
    case TNode::TKind::Negate:
    case TNode::TKind::Not: {
      int64_t v = 0;
      if (!IntegerOf(cdb, frame, m, *n.Left, v, why)) return false;
      out = ConstantValue(n.Kind == TNode::TKind::Negate ? -v : !v);
      out.Name = out.Expression = std::to_string(n.Kind == TNode::TKind::Negate ? -v : int64_t(!v));
      return true;
    }
    case TNode::TKind::Binary: {
      int64_t a = 0, b = 0;
      if (!IntegerOf(cdb, frame, m, *n.Left, a, why) || !IntegerOf(cdb, frame, m, *n.Right, b, why)) return false;
      const std::string& op = n.Text;
      int64_t r = 0;
      if (op == "+") r = a + b;
      else if (op == "-") r = a - b;
      else if (op == "*") r = a * b;
      else if (op == "/" || op == "%") {
        if (b == 0) {
          why = "division by zero";
          return false;
        }
        r = op == "/" ? a / b : a % b;
      } else if (op == "<<") r = (b >= 0 && b < 63) ? int64_t(uint64_t(a) << b) : 0;
      else if (op == ">>") r = (b >= 0 && b < 63) ? a >> b : 0;
      else if (op == "<") r = a < b;
      else if (op == "<=") r = a <= b;
      else if (op == ">") r = a > b;
      else if (op == ">=") r = a >= b;
      else if (op == "==") r = a == b;
      else if (op == "!=") r = a != b;
      else if (op == "&") r = a & b;
      else if (op == "|") r = a | b;
      else if (op == "^") r = a ^ b;
      else if (op == "&&") r = a && b;
      else if (op == "||") r = a || b;
      out = ConstantValue(r);
      out.Name = out.Expression = std::to_string(r);
      return true;
    }
  }
  return false;
}

// ---- conditions as the debugger's expressions --------------------------------------------

// A translated part: its text and whether it stands alone (no operator in it
// that needs parentheses); an address as a base text and a constant.
struct TPiece {
  std::string Text;
  bool Atomic = true;
};

std::string Paren(const TPiece& p) { return p.Atomic ? p.Text : "(" + p.Text + ")"; }

std::string Decimal(int64_t n) { return n < 0 ? "-#" + std::to_string(-n) : "#" + std::to_string(n); }

struct TLvalue {
  TCType Type;
  std::string Module;
  // In memory at Base + Offset (Base empty: a fixed address), or in registers.
  bool InRegisters = false;
  std::vector<std::string> Registers;
  std::string Base;
  int64_t Offset = 0;
  std::string Expression;
};

std::string AddressText(const TLvalue& l) {
  if (l.Base.empty()) return "$" + Hex4(uint32_t(l.Offset));
  if (l.Offset == 0) return l.Base;
  return l.Base + (l.Offset < 0 ? "-#" : "+#") + std::to_string(std::llabs(l.Offset));
}

class TTranslator {
 public:
  TTranslator(const TCdb& cdb, const TCFrame& frame) : Cdb_(cdb), Frame_(frame) {}

  bool Value(const TNode& n, TPiece& out, std::string& why) {
    switch (n.Kind) {
      case TNode::TKind::Number:
        out = {Decimal(n.Number), n.Number >= 0};
        return true;
      case TNode::TKind::Negate:
      case TNode::TKind::Not: {
        TPiece inner;
        if (!Value(*n.Left, inner, why)) return false;
        out = {std::string(n.Kind == TNode::TKind::Negate ? "-" : "!") + Paren(inner), false};
        return true;
      }
      case TNode::TKind::Binary: {
        static const char* const Allowed[] = {"||", "&&", "|", "^", "&", "==", "!=", "<", "<=", ">", ">=", "+", "-"};
        bool ok = false;
        for (const char* a : Allowed) ok = ok || n.Text == a;
        if (!ok) {
          why = ErrCondOp + n.Text;
          return false;
        }
        TPiece a, b;
        if (!Value(*n.Left, a, why) || !Value(*n.Right, b, why)) return false;
        out = {Paren(a) + " " + n.Text + " " + Paren(b), false};
        return Fits(out.Text, why);
      }
      case TNode::TKind::AddrOf: {
        TLvalue l;
        if (!Lvalue(*n.Left, l, why)) return false;
        if (l.InRegisters) {
          why = ErrNoAddress + l.Expression;
          return false;
        }
        out = {AddressText(l), l.Base.empty() || l.Offset == 0};
        return true;
      }
      default: {
        TLvalue l;
        if (!Lvalue(n, l, why)) return false;
        return Read(l, out, why);
      }
    }
  }

 private:
  const TCdb& Cdb_;
  const TCFrame& Frame_;

  static bool Fits(const std::string& text, std::string& why) {
    if (text.size() <= MostConditionText) return true;
    why = ErrCondLong + text.substr(0, 60) + "...";
    return false;
  }

  bool Read(const TLvalue& l, TPiece& out, std::string& why) {
    const TCType& t = l.Type;
    const bool pointer = t.IsPointer();
    if (!pointer && !t.IsScalar()) {
      why = ErrCondSize + l.Expression + " (" + t.Text() + ")";
      return false;
    }
    if (!pointer && (t.Base == TCBase::Float || t.Base == TCBase::BitField || t.Size > 2)) {
      why = ErrCondSize + l.Expression + " (" + t.Text() + ")";
      return false;
    }
    const uint32_t size = pointer ? 2 : t.Size;
    const bool isSigned = !pointer && !t.Unsigned && t.Base != TCBase::Bool;
    std::string raw;
    if (l.InRegisters) {
      const std::string regs = RegistersText(l.Registers);
      if (regs.find(':') != std::string::npos || regs.size() > 2 || l.Registers.size() != size) {
        why = ErrCondRegisters + l.Expression + " (" + regs + ")";
        return false;
      }
      raw = regs;
    } else {
      raw = std::string(size == 1 ? "b(" : "w(") + AddressText(l) + ")";
    }
    if (isSigned) {
      const char* half = size == 1 ? "$80" : "$8000";
      out = {"(" + raw + " ^ " + half + ") - " + half, false};
    } else {
      out = {raw, true};
    }
    return true;
  }

  bool Lvalue(const TNode& n, TLvalue& out, std::string& why) {
    switch (n.Kind) {
      case TNode::TKind::Name: {
        const TCSymbol* s = Lookup(Cdb_, Frame_, n.Text);
        if (!s) {
          why = ErrUnknownName + n.Text;
          return false;
        }
        out = TLvalue();
        out.Type = s->Type;
        out.Module = s->Module.empty() && Frame_.Function ? Frame_.Function->Module : s->Module;
        out.Expression = s->Name;
        if (s->Storage == TCStorage::Stack) {
          out.Base = "IX";
          out.Offset = s->StackOffset;
        } else if (s->Storage == TCStorage::Registers) {
          out.InRegisters = true;
          out.Registers = s->Registers;
        } else {
          out.Offset = s->Address;
        }
        return true;
      }
      case TNode::TKind::Member:
      case TNode::TKind::Arrow: {
        TLvalue base;
        if (n.Kind == TNode::TKind::Member) {
          if (!Lvalue(*n.Left, base, why)) return false;
        } else {
          TLvalue pointer;
          if (!Lvalue(*n.Left, pointer, why)) return false;
          if (!pointer.Type.IsPointer()) {
            why = ErrNotPointer + pointer.Expression;
            return false;
          }
          TPiece p;
          if (!Read(pointer, p, why)) return false;
          base = pointer;
          base.InRegisters = false;
          base.Type = pointer.Type.Inner(Cdb_.StructSize(pointer.Module, pointer.Type.StructName));
          base.Base = p.Text;
          base.Offset = 0;
        }
        if (base.InRegisters || !base.Type.IsStruct()) {
          why = ErrNotStruct + base.Expression;
          return false;
        }
        const TCStruct* st = Cdb_.FindStruct(base.Module, base.Type.StructName);
        if (st)
          for (const TCMember& m : st->Members)
            if (m.Name == n.Text) {
              out = base;
              out.Type = m.Type;
              out.Offset += m.Offset;
              out.Expression = base.Expression + (n.Kind == TNode::TKind::Arrow ? "->" : ".") + m.Name;
              return true;
            }
        why = base.Expression + ErrNoMember + n.Text;
        return false;
      }
      case TNode::TKind::Index:
      case TNode::TKind::Deref: {
        TLvalue base;
        if (!Lvalue(*n.Left, base, why)) return false;
        TCType element;
        uint32_t size = 0;
        if (base.Type.IsArray()) {
          if (base.InRegisters) {
            why = ErrNoAddress + base.Expression;
            return false;
          }
          element = base.Type.Inner();
          size = element.Size;
        } else if (base.Type.IsPointer()) {
          TPiece p;
          if (!Read(base, p, why)) return false;
          element = base.Type.Inner(Cdb_.StructSize(base.Module, base.Type.StructName));
          size = element.Size;
          base.InRegisters = false;
          base.Base = p.Text;
          base.Offset = 0;
        } else {
          why = ErrNotPointer + base.Expression;
          return false;
        }
        out = base;
        out.Type = element;
        if (n.Kind == TNode::TKind::Deref) {
          out.Expression = "*" + base.Expression;
          return true;
        }
        out.Expression = base.Expression + "[...]";
        if (n.Right->Kind == TNode::TKind::Number) {
          out.Offset += n.Right->Number * int64_t(size);
          return true;
        }
        // A variable index: added once per byte of the element.
        if (size < 1 || size > 4) {
          why = std::string(ErrCondOp) + "* (an element of " + std::to_string(size) + " bytes at a variable index)";
          return false;
        }
        TPiece index;
        if (!Value(*n.Right, index, why)) return false;
        std::string sum = AddressText(base);
        for (uint32_t k = 0; k < size; ++k) sum += " + " + Paren(index);
        out.Base = sum;
        out.Offset = 0;
        return Fits(sum, why);
      }
      default:
        why = "not a variable: the condition's part " + std::string(n.Kind == TNode::TKind::AddrOf ? "&..." : "...");
        return false;
    }
  }
};

}  // namespace

// ---- frames --------------------------------------------------------------------------------

std::vector<TCFrame> CFrames(const TCdb& cdb, const TZ80State& state, const std::array<uint8_t, 65536>& memory,
                             size_t most) {
  std::vector<TCFrame> frames;
  uint16_t pc = state.PC, sp = state.SP, ix = state.IX;
  for (size_t k = 0; k < most; ++k) {
    TCFrame frame;
    frame.Function = cdb.FunctionAt(pc);
    frame.PC = pc;
    frame.SP = sp;
    frame.IX = ix;
    frame.Innermost = k == 0;
    const TCFunction* f = frame.Function;
    if (k > 0 && !f) break;
    uint16_t ret = 0;
    uint32_t callerSP = 0;
    uint16_t callerIX = ix;
    bool found = false;
    if (f && IsFramed(memory, f->Start)) {
      const uint16_t offset = uint16_t(pc - f->Start);
      found = true;
      if (k == 0 && offset == 0) {
        ret = Word(memory, sp);
        callerSP = uint32_t(sp) + 2;
      } else if (k == 0 && offset < PrologueBytes) {
        callerIX = Word(memory, sp);
        ret = Word(memory, uint32_t(sp) + 2);
        callerSP = uint32_t(sp) + 4;
      } else if (k == 0 && memory[pc] == 0xDD && memory[uint16_t(pc + 1)] == 0xE1) {
        // pop ix of the epilogue: the frame is still in IX, SP on the saved one.
        frame.HasIX = true;
        callerIX = Word(memory, sp);
        ret = Word(memory, uint32_t(sp) + 2);
        callerSP = uint32_t(sp) + 4;
      } else if (k == 0 && (memory[pc] == 0xC9 || (memory[pc] == 0xED && memory[uint16_t(pc + 1)] == 0x4D)) &&
                 pc == f->End) {
        // The closing ret: IX is the caller's again.
        ret = Word(memory, sp);
        callerSP = uint32_t(sp) + 2;
      } else {
        frame.HasIX = true;
        callerIX = Word(memory, ix);
        ret = Word(memory, uint32_t(ix) + 2);
        callerSP = uint32_t(ix) + 4;
      }
    } else {
      // No frame: the first return address above SP, into the caller that
      // called this function's start if there is one, else into any C code.
      for (int pass = 0; pass < 2 && !found; ++pass) {
        for (uint32_t a = sp; a < uint32_t(sp) + 64 && a < 0xFFFF; a += 2) {
          const uint16_t w = Word(memory, a);
          uint16_t target = 0;
          if (!IsReturnAfterCall(memory, w, &target)) continue;
          if (pass == 0 ? (f && target == f->Start) : cdb.FunctionAt(w) != nullptr) {
            ret = w;
            callerSP = a + 2;
            found = true;
            break;
          }
        }
      }
    }
    frames.push_back(frame);
    if (!found || callerSP <= sp || callerSP > 0xFFFF) break;
    uint16_t call = 0;
    if (IsReturnAfterCall(memory, ret)) call = uint16_t(ret - 3);
    else if (ret >= 1 && (memory[uint16_t(ret - 1)] & 0xC7) == 0xC7) call = uint16_t(ret - 1);
    else break;
    pc = call;
    sp = uint16_t(callerSP);
    ix = callerIX;
  }
  return frames;
}

// ---- scopes --------------------------------------------------------------------------------

std::vector<TCValue> CLocals(const TCdb& cdb, const TCFrame& frame) {
  std::vector<TCValue> out;
  for (const TLocalSeen& l : FunctionLocals(cdb, frame)) {
    if (!l.InForce) continue;
    // A name of an outer block hidden by an inner one of the same name.
    bool hidden = false;
    for (const TLocalSeen& other : FunctionLocals(cdb, frame))
      if (other.InForce && other.Symbol != l.Symbol && other.Symbol->Name == l.Symbol->Name &&
          other.Symbol->Level > l.Symbol->Level)
        hidden = true;
    if (hidden) continue;
    out.push_back(ValueOf(*l.Symbol, frame, frame.Function->Module));
  }
  return out;
}

std::vector<TCValue> CGlobals(const TCdb& cdb) {
  std::vector<TCValue> out;
  TCFrame none;
  for (const TCSymbol& s : cdb.Symbols) {
    if (s.Scope == TCScope::Local || !s.HasAddress || s.Name.rfind("__", 0) == 0) continue;
    if (s.Storage != TCStorage::Memory && s.Storage != TCStorage::Code) continue;
    TCValue v = ValueOf(s, none, s.Module);
    // Two modules' statics of one name: told apart by their module.
    for (const TCSymbol& other : cdb.Symbols)
      if (&other != &s && other.Scope != TCScope::Local && other.Name == s.Name && other.HasAddress &&
          s.Scope == TCScope::File)
        v.Name = s.Name + " (" + s.Module + ")";
    out.push_back(std::move(v));
  }
  return out;
}

// ---- values --------------------------------------------------------------------------------

std::string CValueText(const TCdb& cdb, const TCValue& value, const TCFrame& frame, const TCMachineView& machine) {
  if (!value.Unavailable.empty()) return value.Unavailable;
  std::string text = Preview(cdb, value, frame, machine, 0);
  if (value.Place.Kind == TCPlace::TKind::Registers)
    text += " [" + RegistersText(value.Place.Registers) + (value.MaybeStale ? StaleNote : "") + "]";
  return text;
}

std::vector<TCValue> CChildren(const TCdb& cdb, const TCValue& value, const TCFrame&, const TCMachineView& machine,
                               size_t most) {
  std::vector<TCValue> out;
  const TCType& t = value.Type;
  if (t.IsStruct()) {
    if (value.Place.Kind != TCPlace::TKind::Memory) return out;
    const TCStruct* st = cdb.FindStruct(value.Module, t.StructName);
    if (!st) return out;
    for (const TCMember& m : st->Members) {
      TCValue c = value;
      c.Name = m.Name;
      c.Expression = value.Expression + "." + m.Name;
      c.Type = m.Type;
      c.Place.Address = uint16_t(value.Place.Address + m.Offset);
      c.MaybeStale = false;
      out.push_back(std::move(c));
      if (out.size() >= most) break;
    }
    return out;
  }
  if (t.IsArray()) {
    if (value.Place.Kind != TCPlace::TKind::Memory) return out;
    TCType element;
    const uint32_t size = ElementSize(cdb, value, element);
    for (uint32_t i = 0; i < t.Decls[0].Count && out.size() < most; ++i) {
      TCValue c = value;
      c.Name = "[" + std::to_string(i) + "]";
      c.Expression = value.Expression + c.Name;
      c.Type = element;
      c.Place.Address = uint16_t(value.Place.Address + i * size);
      c.MaybeStale = false;
      out.push_back(std::move(c));
    }
    return out;
  }
  if (t.IsPointer()) {
    const uint16_t p = uint16_t(RawOf(value, machine));
    TCType element;
    ElementSize(cdb, value, element);
    if (p == 0 || element.IsFunction() || (element.Decls.empty() && element.Base == TCBase::Void)) return out;
    TCValue c = value;
    c.Name = "*" + value.Name;
    c.Expression = "*" + value.Expression;
    c.Type = element;
    c.Place = MemoryPlace(p);
    c.MaybeStale = false;
    c.Settable = true;
    out.push_back(std::move(c));
  }
  return out;
}

bool CHasChildren(const TCdb& cdb, const TCValue& value, const TCFrame& frame, const TCMachineView& machine) {
  if (!value.Unavailable.empty()) return false;
  if (value.Place.Kind == TCPlace::TKind::Constant && !value.Type.IsPointer()) return false;
  return !CChildren(cdb, value, frame, machine, 1).empty();
}

std::optional<int64_t> CIntegerOf(const TCdb&, const TCValue& value, const TCMachineView& machine) {
  const TCType& t = value.Type;
  if (t.IsPointer()) return int64_t(RawOf(value, machine) & 0xFFFF);
  if (t.IsArray() && value.Place.Kind == TCPlace::TKind::Memory) return int64_t(value.Place.Address);
  if (!t.IsScalar() || t.Base == TCBase::Float) return std::nullopt;
  const uint64_t raw = RawOf(value, machine);
  if (t.Base == TCBase::BitField) return Extend(raw >> t.BitOffset, t.BitWidth, t.Unsigned);
  const uint32_t bits = 8 * std::min<uint32_t>(t.Size ? t.Size : 2, 8);
  return Extend(raw, bits, t.Unsigned);
}

bool CEvaluate(const TCdb& cdb, const TCFrame& frame, const TCMachineView& machine, const std::string& text,
               TCValue& value, std::string& why) {
  TParser parser(text);
  const std::unique_ptr<TNode> node = parser.Parse(why);
  if (!node) return false;
  if (!Evaluate(cdb, frame, machine, *node, value, why)) return false;
  value.Expression = text;
  return true;
}

bool CSetValue(const TCdb& cdb, const TCValue& value, const TCFrame& frame, TZ80State& state,
               std::array<uint8_t, 65536>& memory, const std::string& text, std::string& why) {
  const TCType& t = value.Type;
  if (!value.Unavailable.empty()) {
    why = value.Expression + " " + value.Unavailable;
    return false;
  }
  if (!value.Settable || value.Place.Kind == TCPlace::TKind::Constant || (!t.IsScalar() && !t.IsPointer())) {
    why = ErrNotSettable + value.Expression;
    return false;
  }
  if (value.Place.Kind == TCPlace::TKind::Registers && !frame.Innermost) {
    why = value.Expression + ErrOuterRegisters;
    return false;
  }
  const uint32_t size = t.IsPointer() ? 2 : std::min<uint32_t>(t.Size ? t.Size : 2, 8);
  uint64_t raw = 0;
  if (t.Base == TCBase::Float && !t.IsPointer()) {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (!end || *end || text.empty() || !std::isfinite(d)) {
      why = "not a number: " + text;
      return false;
    }
    const float f = float(d);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    raw = bits;
  } else {
    TCValue given;
    const TCMachineView view{state, memory};
    if (!CEvaluate(cdb, frame, view, text, given, why)) return false;
    const std::optional<int64_t> n = CIntegerOf(cdb, given, view);
    if (!n) {
      why = ErrNotInteger + text;
      return false;
    }
    const uint32_t bits = t.Base == TCBase::BitField ? t.BitWidth : 8 * size;
    const bool isUnsigned = t.IsPointer() || t.Unsigned || t.Base == TCBase::Bool;
    const int64_t low = isUnsigned ? 0 : bits >= 64 ? INT64_MIN : -(int64_t(1) << (bits - 1));
    const int64_t high = bits >= 63 ? INT64_MAX : isUnsigned ? (int64_t(1) << bits) - 1 : (int64_t(1) << (bits - 1)) - 1;
    if (*n < low || *n > high) {
      why = text + ErrRange + t.Text() + " (" + std::to_string(low) + ".." + std::to_string(high) + ")";
      return false;
    }
    raw = uint64_t(*n);
    if (t.Base == TCBase::BitField) {
      const uint64_t mask = ((uint64_t(1) << t.BitWidth) - 1) << t.BitOffset;
      const uint64_t old = RawOf(value, view);
      raw = (old & ~mask) | ((raw << t.BitOffset) & mask);
    }
  }
  if (value.Place.Kind == TCPlace::TKind::Memory) {
    for (uint32_t i = 0; i < size; ++i) memory[uint16_t(value.Place.Address + i)] = uint8_t(raw >> (8 * i));
  } else {
    for (uint32_t i = 0; i < size && i < value.Place.Registers.size(); ++i)
      if (uint8_t* r = RegisterByte(state, value.Place.Registers[i])) *r = uint8_t(raw >> (8 * i));
  }
  return true;
}

bool TranslateCCondition(const TCdb& cdb, uint16_t address, const std::string& text, std::string& out,
                         std::string& why) {
  TParser parser(text);
  const std::unique_ptr<TNode> node = parser.Parse(why);
  if (!node) return false;
  TCFrame frame;
  frame.Function = cdb.FunctionAt(address);
  frame.PC = address;
  frame.HasIX = true;
  frame.Innermost = true;
  TTranslator translator(cdb, frame);
  TPiece piece;
  if (!translator.Value(*node, piece, why)) return false;
  out = piece.Text;
  return true;
}

std::string TranslateCLogFormat(const TCdb& cdb, uint16_t address, const std::string& format) {
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const size_t open = format.find('{', i);
    const size_t close = open == std::string::npos ? open : format.find('}', open);
    if (close == std::string::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, open - i);
    std::string inner = format.substr(open + 1, close - open - 1);
    std::string suffix;
    if (inner.size() >= 2 && inner.compare(inner.size() - 2, 2, ":d") == 0) {
      suffix = ":d";
      inner.resize(inner.size() - 2);
    }
    std::string translated, why;
    out += "{" + (TranslateCCondition(cdb, address, inner, translated, why) ? translated : inner) + suffix + "}";
    i = close + 1;
  }
  return out;
}
