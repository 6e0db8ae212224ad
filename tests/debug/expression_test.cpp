// Debugger expressions: values over registers, flags and memory, and the
// positions that parse errors name.
#include "debug/expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

struct TCase {
  const char* Text;
  int32_t Value;
};

class ExpressionTest : public ::testing::Test {
 protected:
  // Sets a fixed machine state so every case has one known answer. SP is F000h, where the bytes
  // 34h, 12h sit low byte first, so w(SP) reads 1234h. Address 1234h holds ABh, so w(w(SP)) yields
  // 1234h as its address and reads ABh. IX+5 (3005h) holds 77h and IY-2 (3FFEh) holds 66h. Memory
  // that is not set here stays zero.
  ExpressionTest() {
    s.A = 0x12;
    s.BC = 0x3456;
    s.DE = 0x789A;
    s.HL = 0x2000;
    s.IX = 0x3000;
    s.IY = 0x4000;
    s.SP = 0xF000;
    s.PC = 0x0100;
    s.I = 0x0F;
    s.R = 0x21;
    // 41h sets bits 6 and 0. The cases below read these as Z=1 and CF=1, and they expect F to be
    // 41h and AF to be 1241h.
    z80_unpack_flags(s.Flags, 0x41);  // Z and C set
    (*memory)[0x2000] = 0x05;
    (*memory)[0x3005] = 0x77;
    (*memory)[0x3FFE] = 0x66;
    (*memory)[0x1234] = 0xAB;
    (*memory)[0xF000] = 0x34;
    (*memory)[0xF001] = 0x12;
    (*memory)[0x3456] = 0x99;
  }

  // Knows only two names: start (0100h) and table (1234h). Every other name yields nullopt, which
  // the error cases expect to see reported as "unknown name".
  TSymbolLookup Symbols() {
    return [](std::string_view name) -> std::optional<uint16_t> {
      if (name == "start") return 0x0100;
      if (name == "table") return 0x1234;
      return std::nullopt;
    };
  }

  // A failed parse only records a failure with the parser's message, and the expression is still
  // evaluated. The value and address arguments fill the VALUE and ADDRESS of a watched access, and
  // both default to 0.
  int32_t Eval(const char* text, int32_t value = 0, int32_t address = 0) {
    TExpression e;
    TExprError error;
    EXPECT_TRUE(e.Parse(text, Symbols(), error)) << text << ": " << error.Message;
    return e.Evaluate(TEvalContext{s, *memory, value, address});
  }

  // Value-initialised, so every register and flag not set in the constructor reads zero.
  TZ80State s{};
  // Kept on the heap because it is 64 KiB. make_unique value-initialises the array, so all bytes
  // start at zero, and each test gets a fresh copy.
  std::unique_ptr<std::array<uint8_t, 65536>> memory = std::make_unique<std::array<uint8_t, 65536>>();
};

// A memory read as the whole expression names the address it reads (the
// debug adapter shows the memory there); any other expression names none.
TEST_F(ExpressionTest, TheAddressOfAMemoryRead) {
  // A nullopt Address marks a text that is not a single memory read at its top level: a bare
  // symbol, a read combined with another operator, a grouping over a register, or a negated read.
  const struct {
    const char* Text;
    std::optional<uint16_t> Address;
  } cases[] = {
      {"(HL)", 0x2000}, {"(IX+5)", 0x3005}, {"(IY-2)", 0x3FFE}, {"(table)", 0x1234}, {"b(table+1)", 0x1235},
      {"w(SP)", 0xF000}, {"w(w(SP))", 0x1234}, {"b(HL+0FFFFh)", 0x1FFF}, {"(BC)", 0x3456},
      {"table", std::nullopt}, {"(HL)+1", std::nullopt}, {"(A+1)", std::nullopt}, {"(table)==0ABh", std::nullopt},
      {"-(HL)", std::nullopt}, {"A", std::nullopt},
  };
  for (const auto& c : cases) {
    TExpression e;
    TExprError error;
    // ASSERT ends the test at the first text that fails to parse, because MemoryAddress would then
    // run on an expression that was never parsed.
    ASSERT_TRUE(e.Parse(c.Text, Symbols(), error)) << c.Text << ": " << error.Message;
    EXPECT_EQ(e.MemoryAddress(TEvalContext{s, *memory}), c.Address) << c.Text;
  }
  // An expression that has never been parsed names no address.
  EXPECT_EQ(TExpression().MemoryAddress(TEvalContext{s, *memory}), std::nullopt);
}

TEST_F(ExpressionTest, ValuesOfRegistersFlagsMemoryAndOperators) {
  // L is 00h because HL is 2000h. Plain digits are hexadecimal, so "1234" is 1234h and only
  // "#1234" is decimal; this makes "A==#18" true, since A is 12h, which is 18 in decimal. "(A+1)"
  // is not an addressing form, so it groups and gives 13h instead of reading memory.
  const TCase cases[] = {
      {"A", 0x12}, {"F", 0x41}, {"B", 0x34}, {"C", 0x56}, {"D", 0x78}, {"E", 0x9A}, {"H", 0x20}, {"L", 0x00},
      {"AF", 0x1241}, {"BC", 0x3456}, {"de", 0x789A}, {"HL", 0x2000}, {"IX", 0x3000}, {"IY", 0x4000},
      {"SP", 0xF000}, {"PC", 0x0100}, {"I", 0x0F}, {"R", 0x21}, {"IXH", 0x30},
      // Flags: C and H are registers; the carry and half carry are CF, HF.
      {"Z", 1}, {"CF", 1}, {"S", 0}, {"N", 0}, {"HF", 0}, {"P/V", 0}, {"PV", 0}, {"P", 0}, {"V", 0},
      // Numbers: hexadecimal, decimal only with #.
      {"1234h", 0x1234}, {"$1234", 0x1234}, {"0x1234", 0x1234}, {"1234", 0x1234}, {"0FFh", 0xFF}, {"0", 0},
      {"12AB", 0x12AB}, {"#1234", 1234}, {"#0", 0}, {"A==#18", 1}, {"(IX+5)==(3005h)", 1}, {"(IX+#5)", 0x77},
      // Memory: addressing forms read a byte, w() a word, anything else groups.
      {"(HL)", 0x05}, {"(IX+5)", 0x77}, {"(IY-2)", 0x66}, {"(1234h)", 0xAB}, {"(table)", 0xAB}, {"(BC)", 0x99},
      {"w(SP)", 0x1234}, {"b(HL)", 0x05}, {"b(HL+0)", 0x05}, {"(A+1)", 0x13}, {"(A+1)==0x13", 1},
      // Operators and their binding.
      {"1+2", 3}, {"5-7", -2}, {"-A", -0x12}, {"!0", 1}, {"!A", 0}, {"A==12h", 1}, {"A!=12h", 0},
      {"A<13h", 1}, {"A<=12h", 1}, {"A>12h", 0}, {"A>=12h", 1}, {"0F0h&3Ch", 0x30}, {"0F0h|0Fh", 0xFF},
      {"0FFh^0Fh", 0xF0}, {"1||0", 1}, {"0&&1", 0}, {"1+2==3", 1}, {"1==1&&2==3", 0},
      {"1|2==2", 1},  // == binds tighter than |
      {"(1|2)==3", 1}, {"Z&&(HL)==5", 1}, {"Z && (HL) == 6 || A == 12h", 1},
      {"start+3", 0x103}, {"HL+1", 0x2001},
  };
  // Each case runs with VALUE and ADDRESS both zero.
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Value) << c.Text;
}

TEST_F(ExpressionTest, ValueAndAddressOfAWatchedAccess) {
  EXPECT_EQ(Eval("VALUE", 0x42, 0x2000), 0x42);
  // Names match in any case: "value" is accepted as well as "VALUE". Here 42h is greater than 40h,
  // and 2000h matches the address passed in.
  EXPECT_EQ(Eval("ADDRESS==2000h && value>40h", 0x42, 0x2000), 1);
}

TEST_F(ExpressionTest, AnEmptyExpressionIsAlwaysTrue) {
  TExpression e;
  EXPECT_TRUE(e.Empty());
  // An expression that holds nothing counts as a condition that always holds.
  EXPECT_TRUE(e.IsTrue(TEvalContext{s, *memory}));
}

// Position is 1-based. A fault at the end of the text is reported one past its last character: "A
// ==" has four characters, so it reports position 5.
struct TErrorCase {
  const char* Text;
  size_t Position;
  const char* Message;
};

TEST_F(ExpressionTest, ParseErrorsNameThePosition) {
  const TErrorCase cases[] = {
      {"", 1, "position 1: expected a number, register, flag, symbol or ("},
      {"A ==", 5, "position 5: expected a number, register, flag, symbol or ("},
      {"(HL", 4, "position 4: missing )"},
      {"(HL]", 4, "position 4: expected )"},
      {"A == 5)", 7, "position 7: a ) with no ( before it"},
      {"A 5", 3, "position 3: expected an operator or the end"},
      {"nosuch == 1", 1, "position 1: unknown name nosuch"},
      {"A == FFh", 6, "position 6: unknown name FFh"},
      {"$", 2, "position 2: expected a hexadecimal digit"},
      {"12G", 3, "position 3: not a number"},
      {"1 + 99999999999", 5, "position 5: number larger than 32 bits"},
      {"A == ?3", 6, "position 6: expected a number, register, flag, symbol or ("},
      {"A == #", 7, "position 7: expected a decimal digit"},
      {"#12F", 4, "position 4: not a number"},
      {"0x", 3, "position 3: expected a hexadecimal digit"},
      {"w(SP", 5, "position 5: missing )"},
      {"!", 2, "position 2: expected a number, register, flag, symbol or ("},
  };
  for (const TErrorCase& c : cases) {
    TExpression e;
    TExprError error;
    EXPECT_FALSE(e.Parse(c.Text, Symbols(), error)) << c.Text;
    EXPECT_EQ(error.Position, c.Position) << c.Text;
    EXPECT_EQ(error.Message, c.Message) << c.Text;
    // Each case starts from a fresh expression, so a failed parse must leave it empty.
    EXPECT_TRUE(e.Empty()) << "a failed parse leaves the expression as it was";
  }
}

TEST_F(ExpressionTest, AddressTextIsHexadecimalOrAnExpression) {
  struct TAddressCase {
    const char* Text;
    uint16_t Address;
  };
  // Bare text reads as hexadecimal before any register name, so "de" gives 00DEh rather than the
  // value of DE. Blanks around the text are ignored, and anything else is evaluated as an
  // expression, such as "HL+0" (2000h) or "w(SP)" (1234h).
  const TAddressCase cases[] = {
      {"0100", 0x0100}, {"de", 0x00DE}, {"FFFF", 0xFFFF}, {" 12 ", 0x0012}, {"start", 0x0100},
      {"start+3", 0x0103}, {"$FF00", 0xFF00}, {"HL+0", 0x2000}, {"w(SP)", 0x1234}, {"#256", 0x0100},
      {"1234", 0x1234}, {"0x0100", 0x0100}, {"0100h", 0x0100}, {"#65535", 0xFFFF}, {"0FFFF+0", 0xFFFF},
  };
  for (const TAddressCase& c : cases) {
    // Starts at EEEEh, a value no case expects, so a success that left the output untouched shows
    // up as a wrong address.
    uint16_t address = 0xEEEE;
    TExprError error;
    EXPECT_TRUE(ParseAddressText(c.Text, Symbols(), TEvalContext{s, *memory}, address, error)) << c.Text;
    EXPECT_EQ(address, c.Address) << c.Text;
  }
  uint16_t address = 0x1111;
  TExprError error;
  EXPECT_FALSE(ParseAddressText("nowhere", Symbols(), TEvalContext{s, *memory}, address, error));
  EXPECT_EQ(error.Message, "position 1: unknown name nowhere");
  // A refused text leaves the output as it was.
  EXPECT_EQ(address, 0x1111);
  EXPECT_FALSE(ParseAddressText("", Symbols(), TEvalContext{s, *memory}, address, error));
}

// Nothing is cut to 16 bits, and the position of a fault counts in the text
// as typed, the blanks in front of it included.
TEST_F(ExpressionTest, AddressTextRefusesValuesPastTheFieldAndCountsPositionsAsTyped) {
  // The faulty value is shown in hexadecimal. "12345" is read as 12345h. "start-101h" is 100h
  // minus 101h, which is -1 and is shown as -0001h. "0-#100000" is minus 100000 decimal, shown as
  // -186A0h. "123456789" has nine hexadecimal digits, which is past 32 bits. In "  0FFFFh+1" the
  // two blanks move the position to 3.
  const TErrorCase cases[] = {
      {"12345", 1, "position 1: 12345h is out of range: the value must lie between 0 and FFFFh"},
      {"10000h", 1, "position 1: 10000h is out of range: the value must lie between 0 and FFFFh"},
      {"0x10000", 1, "position 1: 10000h is out of range: the value must lie between 0 and FFFFh"},
      {"#65536", 1, "position 1: 10000h is out of range: the value must lie between 0 and FFFFh"},
      {"  0FFFFh+1", 3, "position 3: 10000h is out of range: the value must lie between 0 and FFFFh"},
      {"start-101h", 1, "position 1: -0001h is out of range: the value must lie between 0 and FFFFh"},
      // A negative value shows its whole magnitude, not its last four digits.
      {"-12345", 1, "position 1: -12345h is out of range: the value must lie between 0 and FFFFh"},
      {"0-#100000", 1, "position 1: -186A0h is out of range: the value must lie between 0 and FFFFh"},
      {"0-7FFFFFFFh-1", 1, "position 1: -80000000h is out of range: the value must lie between 0 and FFFFh"},
      {"123456789", 1, "position 1: a number larger than 32 bits is out of range: the value must lie between 0 and FFFFh"},
      {"start+", 7, "position 7: expected a number, register, flag, symbol or ("},
      {"   start+", 10, "position 10: expected a number, register, flag, symbol or ("},
      {"  (HL", 6, "position 6: missing )"},
      {"   ", 4, "position 4: expected a number, register, flag, symbol or ("},
  };
  for (const TErrorCase& c : cases) {
    uint16_t address = 0x1111;
    TExprError error;
    EXPECT_FALSE(ParseAddressText(c.Text, Symbols(), TEvalContext{s, *memory}, address, error)) << c.Text;
    EXPECT_EQ(error.Position, c.Position) << c.Text;
    EXPECT_EQ(error.Message, c.Message) << c.Text;
    EXPECT_EQ(address, 0x1111) << c.Text;
  }
  // A byte field refuses past FFh.
  uint32_t value = 7;
  TExprError error;
  // The fourth argument is the largest value allowed, here FFh. "100" is 100h and is refused,
  // while "#255" is exactly FFh and is accepted.
  EXPECT_FALSE(ReadValueText("100", Symbols(), TEvalContext{s, *memory}, 0xFF, value, error));
  EXPECT_EQ(error.Message, "position 1: 0100h is out of range: the value must lie between 0 and FFh");
  EXPECT_TRUE(ReadValueText("#255", Symbols(), TEvalContext{s, *memory}, 0xFF, value, error));
  EXPECT_EQ(value, 0xFFu);
}

}  // namespace

namespace {

// Joins piece times times in one string; a times of zero gives an empty string. The reserve call
// allocates the full length once.
std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t k = 0; k < times; ++k) text += piece;
  return text;
}

// Texts far deeper or longer than anyone types (a pasted or generated one)
// are refused at the place they go too far, and whatever stays within the
// bounds still works: the parser and the evaluation recurse.
TEST_F(ExpressionTest, DeepNestingAndLongChainsAreRefusedWithThePosition) {
  // The nesting bound is 256: both ( and unary operators count one level each.
  const std::string deep = "nested too deeply (at most 256 levels of ( and unary operators)";
  const std::string tooDeep = "position 257: " + deep;
  const std::string tooMany = "too many operators (at most 1000)";
  const struct {
    std::string Text;
    int Position;
    std::string Message;
  } cases[] = {
      {Repeat("(", 100000) + "1" + Repeat(")", 100000), 257, tooDeep},
      {Repeat("(", 7000), 257, tooDeep},
      {Repeat("-", 100000) + "1", 257, tooDeep},
      {Repeat("!", 100000) + "A", 257, tooDeep},
      {Repeat("w(", 100000) + "0", 514, "position 514: " + deep},
      {Repeat("(!", 50000) + "1", 257, tooDeep},
      {" " + Repeat("(", 300) + "1", 258, "position 258: " + deep},
      {"1" + Repeat("+1", 100000), 2002, "position 2002: " + tooMany},
      {"1" + Repeat(" || 1", 100000), 5003, "position 5003: " + tooMany},
  };
  for (const auto& c : cases) {
    TExpression e;
    TExprError error;
    // Only the first 20 characters are printed, to keep failure output short.
    EXPECT_FALSE(e.Parse(c.Text, Symbols(), error)) << c.Text.substr(0, 20);
    EXPECT_EQ(error.Position, c.Position) << c.Text.substr(0, 20);
    EXPECT_EQ(error.Message, c.Message) << c.Text.substr(0, 20);
    EXPECT_TRUE(e.Empty());
  }
  // Up to the bounds everything parses and has its value.
  EXPECT_EQ(Eval((Repeat("(", 256) + "A" + Repeat(")", 256)).c_str()), 0x12);
  // 256 minus signs cancel in pairs, leaving 7.
  EXPECT_EQ(Eval((Repeat("-", 256) + "7").c_str()), 7);
  // 255 nots, an odd count, turn 0 into 1.
  EXPECT_EQ(Eval((Repeat("!", 255) + "0").c_str()), 1);
  // The ( of (HL) is the 256th level, so this stays within the bound.
  EXPECT_EQ(Eval((Repeat("(", 255) + "(HL)" + Repeat(")", 255)).c_str()), 0x05);
  EXPECT_EQ(Eval(("1" + Repeat("+1", 1000)).c_str()), 1001);
  // The 200 additions inside the parentheses and the 800 outside make exactly 1000 operators, so
  // the sum is 1001.
  EXPECT_EQ(Eval((Repeat("(", 200) + "1" + Repeat("+1)", 200) + Repeat("+1", 800)).c_str()), 1001);

  // A refused text leaves an expression that parsed before as it was.
  TExpression e;
  TExprError error;
  ASSERT_TRUE(e.Parse("A+1", Symbols(), error));
  EXPECT_FALSE(e.Parse(Repeat("(", 5000), Symbols(), error));
  // A+1 still evaluates to 13h after the refused parse, since A is 12h.
  EXPECT_EQ(e.Evaluate(TEvalContext{s, *memory, 0, 0}), 0x13);
}

}  // namespace
