// The command line a program run as a command gets: the input split at NUL
// bytes is its words. What comes out must be what the command processor
// would give: a tail of at most MaxCommandTail characters that starts with
// its blank, no small letters a-z, FCBs whose name and type hold no
// delimiter and are padded with blanks, their last four bytes zero; the same
// FCBs again when the tail itself is parsed; and page zero written from
// 005Ch to 00FFh only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "host/command_tail.h"

namespace {

bool Delimiter(uint8_t c) {
  return c <= ' ' || c == '=' || c == '_' || c == '.' || c == ':' || c == ';' || c == '<' || c == '>';
}

// Name or type: characters, then blanks only; no delimiter among them.
void CheckField(const std::array<uint8_t, 16>& fcb, int from, int width, const std::string& tail) {
  int k = 0;
  while (k < width && fcb[from + k] != ' ') {
    FUZZ_CHECK(!Delimiter(fcb[from + k]), "a delimiter in a name: " + tail);
    FUZZ_CHECK(!(fcb[from + k] >= 'a' && fcb[from + k] <= 'z'), "a small letter in a name: " + tail);
    ++k;
  }
  for (; k < width; ++k) FUZZ_CHECK(fcb[from + k] == ' ', "a character after the padding: " + tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) words.emplace_back();
    else words.back() += char(data[i]);
  }
  if (size == 0) words.clear();

  TCommandTail tail;
  tail.Text = "unchanged";
  const std::string error = MakeCommandTail(words, tail);
  bool control = false;
  for (const std::string& w : words)
    for (char c : w) control = control || !CommandLineCanHold(uint8_t(c));
  FUZZ_CHECK(error.empty() == !control, "refused exactly when a word holds a byte the command line cannot hold");
  if (!error.empty()) {
    FUZZ_CHECK(tail.Text == "unchanged", "a refused line changed the tail");
    return 0;
  }
  FUZZ_CHECK(tail.Text.size() <= MaxCommandTail, "too long a tail");
  FUZZ_CHECK(words.empty() == tail.Text.empty(), "a tail without words, or words without a tail");
  if (!tail.Text.empty()) FUZZ_CHECK(tail.Text[0] == ' ', "no leading blank");
  for (char c : tail.Text) FUZZ_CHECK(!(c >= 'a' && c <= 'z'), "a small letter in the tail");
  for (const auto* fcb : {&tail.Fcb1, &tail.Fcb2}) {
    CheckField(*fcb, 1, 8, tail.Text);
    CheckField(*fcb, 9, 3, tail.Text);
    for (int k = 12; k < 16; ++k) FUZZ_CHECK((*fcb)[k] == 0, "ex, s1, s2 or rc not zero");
  }
  // The tail, parsed as typed, gives the same.
  const TCommandTail again = ParseCommandTail(tail.Text);
  FUZZ_CHECK(again.Text == tail.Text && again.Fcb1 == tail.Fcb1 && again.Fcb2 == tail.Fcb2,
             "the tail parsed again differs: " + tail.Text);

  std::array<uint8_t, 65536> memory;
  memory.fill(0xA5);
  PutCommandTail(memory, tail);
  for (size_t a = 0; a < memory.size(); ++a)
    if (a < 0x5C || a > 0xFF) FUZZ_CHECK(memory[a] == 0xA5, "page zero written outside 005Ch-00FFh");
  FUZZ_CHECK(memory[0x80] == tail.Text.size(), "the tail's length");
  FUZZ_CHECK(memory[0x81 + tail.Text.size()] == 0, "no 0 after the tail");
  return 0;
}
