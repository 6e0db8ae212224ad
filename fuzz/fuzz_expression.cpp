// Expressions of the debugger: any text either parses or is refused with a
// position inside it, and a refused text leaves the expression as it was. A
// text that parses has one value, whatever blanks surround it, equal to
// itself and to what the address reader makes of it.
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

#include "debug/expression.h"
#include "fuzz/check.h"

namespace {

std::optional<uint16_t> Symbol(std::string_view name) {
  if (name == "start") return 0x0100;
  if (name == "table") return 0x1234;
  if (name == "face") return 0x0042;  // a name spelt as a hexadecimal number
  return std::nullopt;
}

const TSymbolLookup Lookup = Symbol;

struct TWorld {
  TZ80State State{};
  std::unique_ptr<std::array<uint8_t, 65536>> Memory = std::make_unique<std::array<uint8_t, 65536>>();
  TWorld() {
    State.A = 0x12;
    State.BC = 0x3456;
    State.DE = 0x789A;
    State.HL = 0x2000;
    State.IX = 0x3000;
    State.IY = 0xFFF0;
    State.SP = 0xF000;
    State.PC = 0x0100;
    State.I = 0x0F;
    State.R = 0x21;
    z80_unpack_flags(State.Flags, 0x41);
    for (size_t i = 0; i < Memory->size(); ++i) (*Memory)[i] = uint8_t(i * 7 + (i >> 8));
  }
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The address reader's own rule before any expression: hexadecimal digits
// and nothing else, an "h" behind them allowed, is a hexadecimal number
// whatever its length ("0100", "DE", "EEEh", "12345").
bool HexOnly(std::string_view text, uint64_t& value) {
  if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    if (v <= 0xFFFFFFFFu) v = v * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
  }
  value = v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TWorld world;
  const TEvalContext context{world.State, *world.Memory, 0x55, 0x1234};
  const std::string text(reinterpret_cast<const char*>(data), size);

  TExpression expression;
  TExprError error;
  FUZZ_CHECK(expression.Parse("A+1", Lookup, error), error.Message);
  const int32_t before = expression.Evaluate(context);

  const bool parsed = expression.Parse(text, Lookup, error);
  int32_t value = 0;
  if (!parsed) {
    FUZZ_CHECK(error.Position >= 1 && error.Position <= text.size() + 1, error.Message);
    const std::string prefix = "position " + std::to_string(error.Position) + ": ";
    FUZZ_CHECK(error.Message.compare(0, prefix.size(), prefix) == 0 && error.Message.size() > prefix.size(),
               error.Message);
    FUZZ_CHECK(expression.Text() == "A+1" && expression.Evaluate(context) == before,
               "a refused text changed the expression");
  } else {
    FUZZ_CHECK(expression.Text() == text, "the text kept is not the text parsed");
    value = expression.Evaluate(context);
    FUZZ_CHECK(expression.Evaluate(context) == value, "two evaluations differ");

    TExpression padded;
    FUZZ_CHECK(padded.Parse(" \t" + text + "  ", Lookup, error), "blanks around a good text: " + error.Message);
    FUZZ_CHECK(padded.Empty() == expression.Empty() && padded.Evaluate(context) == value, "blanks changed the value");

    if (!expression.Empty()) {
      // Within the bounds on nesting and operators, (E)-(E) is 0 and
      // (E)==(E) is 1; past them the text is refused, never misread.
      TExpression twice;
      if (twice.Parse("(" + text + ")-(" + text + ")", Lookup, error))
        FUZZ_CHECK(twice.Evaluate(context) == 0, "(E)-(E) is not 0");
      if (twice.Parse("(" + text + ")==(" + text + ")", Lookup, error))
        FUZZ_CHECK(twice.Evaluate(context) == 1, "(E)==(E) is not 1");
    }
  }

  // The address reader: a name alone is the name, even one spelt as a
  // number; hexadecimal digits as they stand, anything else as an
  // expression; a value outside 0..FFFFh is refused, never cut to 16 bits.
  uint16_t address = 0;
  TExprError addressError;
  const bool read = ParseAddressText(text, Lookup, context, address, addressError);
  uint64_t hex = 0;
  if (const std::optional<uint16_t> named = Symbol(Trimmed(text))) {
    FUZZ_CHECK(read && address == *named, "a name read otherwise");
  } else if (HexOnly(Trimmed(text), hex)) {
    if (hex <= 0xFFFF) FUZZ_CHECK(read && address == hex, "hexadecimal read otherwise");
    else FUZZ_CHECK(!read && addressError.Message.find("out of range") != std::string::npos,
                    "hexadecimal past FFFFh was not refused as out of range");
  } else if (parsed && !expression.Empty() && value >= 0 && value <= 0xFFFF) {
    FUZZ_CHECK(read && address == uint16_t(value), "the address differs from the expression's value");
  } else if (parsed && !expression.Empty()) {
    FUZZ_CHECK(!read && addressError.Message.find("out of range") != std::string::npos,
               "a value outside 0..FFFFh was not refused as out of range");
  } else {
    FUZZ_CHECK(!read && !addressError.Message.empty(), "an address from a text that is no expression");
  }
  return 0;
}
