#include "debug/expression.h"

#include <cctype>

#include "debug/debug_texts.h"
#include "text/text.h"

namespace {

enum TRegister : uint8_t {
  RegA, RegF, RegB, RegC, RegD, RegE, RegH, RegL, RegI, RegR,
  RegAF, RegBC, RegDE, RegHL, RegIX, RegIY, RegSP, RegPC, RegIXH, RegIXL, RegIYH, RegIYL,
};

struct TName {
  std::string_view Text;
  uint8_t Which;
};

constexpr TName RegisterNames[] = {
    {"A", RegA},    {"F", RegF},    {"B", RegB},    {"C", RegC},     {"D", RegD},     {"E", RegE},
    {"H", RegH},    {"L", RegL},    {"I", RegI},    {"R", RegR},     {"AF", RegAF},   {"BC", RegBC},
    {"DE", RegDE},  {"HL", RegHL},  {"IX", RegIX},  {"IY", RegIY},   {"SP", RegSP},   {"PC", RegPC},
    {"IXH", RegIXH}, {"IXL", RegIXL}, {"IYH", RegIYH}, {"IYL", RegIYL},
};

constexpr TName FlagNames[] = {
    {"Z", FlagZ}, {"S", FlagS}, {"N", FlagN}, {"P/V", FlagPV}, {"PV", FlagPV},
    {"P", FlagPV}, {"V", FlagPV}, {"CF", FlagC}, {"HF", FlagH},
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool Is16BitRegister(uint8_t which) { return which >= RegAF && which <= RegPC; }

// Four hexadecimal digits, or as many as the value needs.
std::string HexWordOrMore(uint32_t value) {
  std::string text = value > 0xFFFF ? HexWord(static_cast<uint16_t>(value >> 16)) + HexWord(static_cast<uint16_t>(value))
                                    : HexWord(static_cast<uint16_t>(value));
  while (text.size() > 4 && text[0] == '0') text.erase(0, 1);
  return text;
}

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@'; }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '?'; }

using TOp = TExpression::TOp;
using TNode = TExpression::TNode;

// Recursive descent, one function per level of binding.
class TParser {
 public:
  TParser(std::string_view text, const TSymbolLookup& symbols, std::vector<TNode>& nodes)
      : Text(text), Symbols(symbols), Nodes(nodes) {}

  bool Fail(size_t at, std::string_view what) {
    if (Failed) return false;
    Failed = true;
    Error.Position = at + 1;
    Error.Message = debug_text::ExprPosition + std::to_string(at + 1) + ": " + std::string(what);
    return false;
  }

  int32_t Parse() {
    const int32_t root = Binary(0);
    if (Failed) return -1;
    SkipBlanks();
    if (Pos < Text.size()) {
      if (Text[Pos] == ')') Fail(Pos, debug_text::ExprUnbalanced);
      else Fail(Pos, debug_text::ExprExpectedOperator);
      return -1;
    }
    return root;
  }

  TExprError Error;
  bool Failed = false;

 private:
  struct TBinary {
    std::string_view Text;
    TOp Op;
    int Level;
  };
  // Longest spellings first, so "<=" is not read as "<".
  static constexpr TBinary Binaries[] = {
      {"||", TOp::Or, 0},       {"&&", TOp::And, 1},           {"==", TOp::Equal, 5},
      {"!=", TOp::NotEqual, 5}, {"<=", TOp::LessEqual, 6},     {">=", TOp::GreaterEqual, 6},
      {"|", TOp::BitOr, 2},     {"^", TOp::BitXor, 3},         {"&", TOp::BitAnd, 4},
      {"<", TOp::Less, 6},      {">", TOp::Greater, 6},        {"+", TOp::Add, 7},
      {"-", TOp::Subtract, 7},
  };
  static constexpr int UnaryLevel = 8;
  // Each ( and unary operator is a level of recursion here, each operator
  // one in Eval: both are bounded, far above what a person types.
  static constexpr int MostNesting = 256;
  static constexpr int MostOperators = 1000;

  bool Enter(size_t at) {
    if (++Nesting > MostNesting) return Fail(at, debug_text::ExprTooDeep);
    return true;
  }
  bool CountOperator(size_t at) {
    if (++Operators > MostOperators) return Fail(at, debug_text::ExprTooManyOperators);
    return true;
  }

  void SkipBlanks() {
    while (Pos < Text.size() && std::isspace(static_cast<unsigned char>(Text[Pos]))) ++Pos;
  }

  int32_t Add(TNode node) {
    Nodes.push_back(node);
    return static_cast<int32_t>(Nodes.size() - 1);
  }

  const TBinary* PeekBinary() {
    SkipBlanks();
    for (const TBinary& b : Binaries)
      if (Text.substr(Pos, b.Text.size()) == b.Text) return &b;
    return nullptr;
  }

  int32_t Binary(int level) {
    if (level == UnaryLevel) return Unary();
    int32_t left = Binary(level + 1);
    if (Failed) return -1;
    for (;;) {
      const TBinary* b = PeekBinary();
      if (b == nullptr || b->Level != level) return left;
      if (!CountOperator(Pos)) return -1;
      Pos += b->Text.size();
      const int32_t right = Binary(level + 1);
      if (Failed) return -1;
      left = Add({b->Op, 0, left, right, 0});
    }
  }

  int32_t Unary() {
    SkipBlanks();
    if (Pos < Text.size() && (Text[Pos] == '!' || Text[Pos] == '-')) {
      const TOp op = Text[Pos] == '!' ? TOp::Not : TOp::Negate;
      if (!Enter(Pos) || !CountOperator(Pos)) return -1;
      ++Pos;
      const int32_t operand = Unary();
      if (Failed) return -1;
      --Nesting;
      return Add({op, 0, operand, -1, 0});
    }
    return Primary();
  }

  // Whether a parenthesised node is an addressing form: a number, a 16-bit
  // register, or such a register plus or minus a number.
  bool AddressingForm(int32_t node) const {
    const TNode& n = Nodes[static_cast<size_t>(node)];
    if (n.Op == TOp::Number) return true;
    if (n.Op == TOp::Register) return Is16BitRegister(n.Which);
    if (n.Op == TOp::Add || n.Op == TOp::Subtract) {
      const TNode& l = Nodes[static_cast<size_t>(n.Left)];
      const TNode& r = Nodes[static_cast<size_t>(n.Right)];
      return l.Op == TOp::Register && Is16BitRegister(l.Which) && r.Op == TOp::Number;
    }
    return false;
  }

  int32_t Parenthesised(size_t open) {
    if (!Enter(Pos)) return -1;
    ++Pos;  // past '('
    const int32_t inner = Binary(0);
    if (Failed) return -1;
    --Nesting;
    SkipBlanks();
    if (Pos >= Text.size() || Text[Pos] != ')') {
      Fail(Pos >= Text.size() ? Text.size() : Pos, Pos >= Text.size() ? debug_text::ExprMissingClose
                                                                       : debug_text::ExprExpectedClose);
      (void)open;
      return -1;
    }
    ++Pos;
    return inner;
  }

  int32_t Primary() {
    SkipBlanks();
    if (Pos >= Text.size()) {
      Fail(Pos, debug_text::ExprExpectedOperand);
      return -1;
    }
    const size_t start = Pos;
    const char c = Text[Pos];
    if (c == '(') {
      const int32_t inner = Parenthesised(start);
      if (Failed) return -1;
      if (AddressingForm(inner)) {
        if (!CountOperator(start)) return -1;
        return Add({TOp::Byte, 0, inner, -1, 0});
      }
      return inner;
    }
    if (c == '$' || c == '#' || std::isdigit(static_cast<unsigned char>(c))) return Number();
    if (IsNameStart(c)) return Name();
    Fail(Pos, debug_text::ExprExpectedOperand);
    return -1;
  }

  int32_t Number() {
    const size_t start = Pos;
    const TNumberScan number = ScanNumber(Text, Pos);
    if (number.TooLarge) return Fail(start, debug_text::ExprNumberTooLarge), -1;
    Pos += number.Length;
    if (number.NoDigits)
      return Fail(Pos, Text[start] == '#' ? debug_text::ExprExpectedDecimalDigit : debug_text::ExprExpectedHexDigit), -1;
    if (Pos < Text.size() && IsNameChar(Text[Pos])) return Fail(Pos, debug_text::ExprBadNumber), -1;
    return Add({TOp::Number, 0, -1, -1, static_cast<int32_t>(static_cast<uint32_t>(number.Value))});
  }

  int32_t Name() {
    const size_t start = Pos;
    while (Pos < Text.size() && IsNameChar(Text[Pos])) ++Pos;
    // P/V is one name.
    if (SameName(Text.substr(start, Pos - start), "P") && Text.substr(Pos, 2).size() == 2 && Text[Pos] == '/' &&
        (Text[Pos + 1] == 'V' || Text[Pos + 1] == 'v'))
      Pos += 2;
    const std::string_view name = Text.substr(start, Pos - start);

    SkipBlanks();
    const bool call = Pos < Text.size() && Text[Pos] == '(';
    if (call && (SameName(name, "b") || SameName(name, "w"))) {
      const int32_t inner = Parenthesised(Pos);
      if (Failed || !CountOperator(start)) return -1;
      return Add({SameName(name, "w") ? TOp::Word : TOp::Byte, 0, inner, -1, 0});
    }
    for (const TName& r : RegisterNames)
      if (SameName(name, r.Text)) return Add({TOp::Register, r.Which, -1, -1, 0});
    for (const TName& f : FlagNames)
      if (SameName(name, f.Text)) return Add({TOp::Flag, f.Which, -1, -1, 0});
    if (SameName(name, "VALUE")) return Add({TOp::Value, 0, -1, -1, 0});
    if (SameName(name, "ADDRESS")) return Add({TOp::Address, 0, -1, -1, 0});
    if (Symbols) {
      if (const std::optional<uint16_t> value = Symbols(name))
        return Add({TOp::Number, 0, -1, -1, *value});
    }
    Fail(start, debug_text::ExprUnknownName + std::string(name));
    return -1;
  }

  std::string_view Text;
  const TSymbolLookup& Symbols;
  std::vector<TNode>& Nodes;
  size_t Pos = 0;
  int Nesting = 0;
  int Operators = 0;
};

int32_t RegisterValue(const TZ80State& s, uint8_t which) {
  switch (which) {
    case RegA: return s.A;
    case RegF: return z80_pack_flags(s.Flags);
    case RegB: return s.B;
    case RegC: return s.C;
    case RegD: return s.D;
    case RegE: return s.E;
    case RegH: return s.H;
    case RegL: return s.L;
    case RegI: return s.I;
    case RegR: return s.R;
    case RegAF: return s.A << 8 | z80_pack_flags(s.Flags);
    case RegBC: return s.BC;
    case RegDE: return s.DE;
    case RegHL: return s.HL;
    case RegIX: return s.IX;
    case RegIY: return s.IY;
    case RegSP: return s.SP;
    case RegPC: return s.PC;
    case RegIXH: return s.IXH;
    case RegIXL: return s.IXL;
    case RegIYH: return s.IYH;
    case RegIYL: return s.IYL;
    default: return 0;
  }
}

}  // namespace

bool TExpression::Parse(std::string_view text, const TSymbolLookup& symbols, TExprError& error) {
  std::vector<TNode> nodes;
  TParser parser(text, symbols, nodes);
  const int32_t root = parser.Parse();
  if (parser.Failed) {
    error = parser.Error;
    return false;
  }
  Nodes_ = std::move(nodes);
  Root_ = root;
  Text_ = std::string(text);
  return true;
}

int32_t TExpression::Evaluate(const TEvalContext& context) const {
  if (Nodes_.empty()) return 1;
  return Eval(Root_, context);
}

std::optional<uint16_t> TExpression::MemoryAddress(const TEvalContext& context) const {
  if (Nodes_.empty()) return std::nullopt;
  const TNode& root = Nodes_[static_cast<size_t>(Root_)];
  if (root.Op != TOp::Byte && root.Op != TOp::Word) return std::nullopt;
  // Read as Eval reads it: the low 16 bits.
  return static_cast<uint16_t>(Eval(root.Left, context));
}

int32_t TExpression::Eval(int32_t index, const TEvalContext& c) const {
  const TNode& n = Nodes_[static_cast<size_t>(index)];
  auto left = [&] { return Eval(n.Left, c); };
  auto right = [&] { return Eval(n.Right, c); };
  switch (n.Op) {
    case TOp::Number: return n.Number;
    case TOp::Register: return RegisterValue(c.State, n.Which);
    case TOp::Flag: return c.State.Flags[n.Which] ? 1 : 0;
    case TOp::Value: return c.Value;
    case TOp::Address: return c.Address;
    case TOp::Byte: return c.Memory[static_cast<uint16_t>(left())];
    case TOp::Word: {
      const uint16_t a = static_cast<uint16_t>(left());
      return c.Memory[a] | c.Memory[static_cast<uint16_t>(a + 1)] << 8;
    }
    case TOp::Not: return left() == 0 ? 1 : 0;
    case TOp::Negate: return static_cast<int32_t>(0u - static_cast<uint32_t>(left()));
    case TOp::Or: return (left() != 0 || right() != 0) ? 1 : 0;
    case TOp::And: return (left() != 0 && right() != 0) ? 1 : 0;
    case TOp::BitOr: return left() | right();
    case TOp::BitXor: return left() ^ right();
    case TOp::BitAnd: return left() & right();
    case TOp::Equal: return left() == right() ? 1 : 0;
    case TOp::NotEqual: return left() != right() ? 1 : 0;
    case TOp::Less: return left() < right() ? 1 : 0;
    case TOp::LessEqual: return left() <= right() ? 1 : 0;
    case TOp::Greater: return left() > right() ? 1 : 0;
    case TOp::GreaterEqual: return left() >= right() ? 1 : 0;
    case TOp::Add: return static_cast<int32_t>(static_cast<uint32_t>(left()) + static_cast<uint32_t>(right()));
    case TOp::Subtract: return static_cast<int32_t>(static_cast<uint32_t>(left()) - static_cast<uint32_t>(right()));
  }
  return 0;
}

namespace {

// Hexadecimal digits, with or without "h" behind.
bool OnlyHexDigits(std::string_view text) {
  if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
  for (char c : text)
    if (HexDigitValue(c) < 0) return false;
  return !text.empty();
}

}  // namespace

bool ReadValueText(std::string_view text, const TSymbolLookup& symbols, const TEvalContext& context,
                   uint32_t maxValue, uint32_t& value, TExprError& error) {
  // Blanks around the text do not count, but positions count in the text as
  // typed.
  size_t lead = 0;
  while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead]))) ++lead;
  std::string_view typed = text.substr(lead);
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
  auto fail = [&](size_t position, const std::string& what) {
    error.Position = position;
    error.Message = debug_text::ExprPosition + std::to_string(position) + ": " + what;
    return false;
  };
  if (typed.empty()) return fail(lead + 1, debug_text::ExprExpectedOperand);

  // A number alone, or a name alone, is read as every address field reads it
  // (ParseHexField): only hexadecimal digits, with or without "h" behind, is a
  // hexadecimal number whatever its length ("0100", "DE" is DEh, "FFFFh",
  // "12345" is too large), unless it is spelt as a name that the symbols know
  // ("add" of a C program is the function): then the name wins.
  const TFieldNameLookup lookup = [&symbols](std::string_view name) -> std::optional<uint32_t> {
    if (!symbols) return std::nullopt;
    if (const std::optional<uint16_t> value = symbols(name)) return *value;
    return std::nullopt;
  };
  const THexField field = ParseHexField(typed, 0xFFFFFFFFu, lookup);
  int64_t result = 0;
  if (field.Ok()) {
    result = field.Value;
  } else if (field.Error == THexFieldError::OutOfRange && OnlyHexDigits(typed)) {
    result = int64_t{0xFFFFFFFF} + 1;  // hexadecimal digits of more than 32 bits
  } else {
    // Not a number alone (or one with a mark, $ 0x #, too large: the
    // expression says where).
    TExpression expression;
    if (!expression.Parse(typed, symbols, error)) {
      error.Position += lead;
      const size_t colon = error.Message.find(':');
      error.Message = debug_text::ExprPosition + std::to_string(error.Position) + error.Message.substr(colon);
      return false;
    }
    result = expression.Evaluate(context);
  }
  if (result < 0 || result > static_cast<int64_t>(maxValue)) {
    const std::string shown = result < 0 ? "-" + HexWordOrMore(static_cast<uint32_t>(-result)) + "h"
                              : result > 0xFFFFFFFF ? std::string(debug_text::ExprMoreThan32Bits)
                                                    : HexWordOrMore(static_cast<uint32_t>(result)) + "h";
    return fail(lead + 1, shown + debug_text::ExprOutOfRange + (maxValue <= 0xFF ? HexByte(static_cast<uint8_t>(maxValue))
                                                                              : HexWordOrMore(maxValue)) + "h");
  }
  value = static_cast<uint32_t>(result);
  return true;
}

bool ParseAddressText(std::string_view text, const TSymbolLookup& symbols, const TEvalContext& context,
                      uint16_t& address, TExprError& error) {
  uint32_t value = 0;
  if (!ReadValueText(text, symbols, context, 0xFFFF, value, error)) return false;
  address = static_cast<uint16_t>(value);
  return true;
}
