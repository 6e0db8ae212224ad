// C expressions of the debugger's C views (cdebug/c_values.h), read against
// the debug file of the C fixture (fuzz/corpus/cdb/cfix.cdb) in a frame of
// its loop: a value, a value set from text, a breakpoint's condition and a
// logpoint's {...}. Any text is worked out or refused with why, in bounded
// time and stack, however deeply it nests: the input may ask for a part of
// itself to be repeated (up to 40,000 times) around its middle, the shape
// of "((((x))))", "****p", "a[a[a[0]]]" and "i + i + i".
//
// Input: two bytes of count (big-endian), then PREFIX \x01 MIDDLE \x01
// SUFFIX; the text is PREFIX*count MIDDLE SUFFIX*count. Without the two
// separators the input after the count is the text.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "cdebug/c_values.h"
#include "cdebug/cdb.h"
#include "debug/expression.h"
#include "fuzz/check.h"

namespace {

const TCdb& Fixture() {
  static const TCdb cdb = [] {
    std::ifstream in(PZ80_FUZZ_CDB, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    TCdb c;
    if (!c.ReadText(text.str(), "cfix.cdb").empty() || c.Functions.empty()) std::abort();
    return c;
  }();
  return cdb;
}

std::string Shape(const uint8_t* data, size_t size) {
  if (size < 2) return std::string(reinterpret_cast<const char*>(data), size);
  const size_t count = (size_t(data[0]) << 8 | data[1]) % 40001;
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t first = rest.find('\x01');
  const size_t second = first == std::string::npos ? first : rest.find('\x01', first + 1);
  if (second == std::string::npos) return rest;
  const std::string prefix = rest.substr(0, first), middle = rest.substr(first + 1, second - first - 1),
                    suffix = rest.substr(second + 1);
  std::string text;
  text.reserve((prefix.size() + suffix.size()) * count + middle.size());
  for (size_t k = 0; k < count; ++k) text += prefix;
  text += middle;
  for (size_t k = 0; k < count; ++k) text += suffix;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TCdb& cdb = Fixture();
  const std::string text = Shape(data, size);
  if (text.size() > 2'000'000) return 0;

  // A frame in the middle of the first function with a frame of its own.
  const TCFunction& f = cdb.Functions.back();
  TCFrame frame;
  frame.Function = &f;
  frame.PC = uint16_t(f.Start + (f.End - f.Start) / 2);
  frame.HasIX = true;
  frame.Innermost = true;
  TZ80State state{};
  state.BC = 2;
  state.IX = 0xF000;
  state.SP = 0xEFF0;
  std::array<uint8_t, 65536> memory{};
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 13 + (i >> 8));
  const TCMachineView view{state, memory};

  TCValue value;
  std::string why;
  if (CEvaluate(cdb, frame, view, text, value, why)) {
    (void)CValueText(cdb, value, frame, view);
  } else {
    FUZZ_CHECK(!why.empty(), "a refusal without why");
  }

  // Set from the text: a global's bytes change or nothing does.
  TCValue counter;
  FUZZ_CHECK(CEvaluate(cdb, frame, view, "counter", counter, why), "counter: " + why);
  const std::array<uint8_t, 65536> before = memory;
  TZ80State changed = state;
  why.clear();
  if (!CSetValue(cdb, counter, frame, changed, memory, text, why)) {
    FUZZ_CHECK(!why.empty(), "a set refused without why");
    FUZZ_CHECK(before == memory, "a refused set wrote memory");
  }

  // As a condition: the debugger's expression it becomes is read by the
  // debugger (or refused by it with a position), never misread.
  std::string out;
  why.clear();
  if (TranslateCCondition(cdb, frame.PC, text, out, why)) {
    FUZZ_CHECK(out.size() <= 300'000, "a translation past its bound");
    TExpression e;
    TExprError error;
    if (e.Parse(out, TSymbolLookup(), error)) (void)e.Evaluate(TEvalContext{state, memory});
    else FUZZ_CHECK(!error.Message.empty(), "the debugger refused without a message");
  } else {
    FUZZ_CHECK(!why.empty(), "a condition refused without why");
  }
  if (text.find('}') == std::string::npos && text.size() < 100'000)
    (void)TranslateCLogFormat(cdb, frame.PC, "v={" + text + "}");
  return 0;
}
