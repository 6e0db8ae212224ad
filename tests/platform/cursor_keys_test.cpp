#include "platform/cursor_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TDecodeCase {
  std::string name;
  TCursorKeys keys;
  std::string typed;
  std::string program;  // what the program gets
};

class HostKeyDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(HostKeyDecodeTest, TurnsTheHostSequencesIntoTheFamilysKeys) {
  const TDecodeCase& t = GetParam();
  THostKeyDecoder decoder;
  decoder.Keys = t.keys;
  std::string got = decoder.Feed(t.typed);
  got += decoder.Flush();
  EXPECT_EQ(got, t.program);
}

// xterm sends ESC [ A or (application mode) ESC O A; the Linux console
// ESC [ 1 ~ for Home; modifiers come as ESC [ 1 ; 5 A.
INSTANTIATE_TEST_SUITE_P(
    Keys, HostKeyDecodeTest,
    ::testing::Values(
        TDecodeCase{"WordStarArrows", TCursorKeys::WordStar, "\x1b[A\x1b[B\x1b[D\x1b[C", "\x05\x18\x13\x04"},
        TDecodeCase{"WordStarApplicationMode", TCursorKeys::WordStar, "\x1bOA\x1bOD", "\x05\x13"},
        TDecodeCase{"WordStarHomeEndDelete", TCursorKeys::WordStar, "\x1b[H\x1b[4~\x1b[3~", "\x11S\x11" "D\x07"},
        TDecodeCase{"WordStarPages", TCursorKeys::WordStar, "\x1b[5~\x1b[6~", "\x12\x03"},
        TDecodeCase{"ModifierIgnored", TCursorKeys::WordStar, "\x1b[1;5A", "\x05"},
        TDecodeCase{"LinuxConsoleHome", TCursorKeys::VT52, "\x1b[1~", "\x1bH"},
        TDecodeCase{"VT100", TCursorKeys::VT100, "\x1bOB\x1b[5~", "\x1b[B\x1b[5~"},
        TDecodeCase{"VT52", TCursorKeys::VT52, "\x1b[A\x1b[C\x1b[3~", "\x1b" "A\x1b" "C\x7f"},
        TDecodeCase{"ADM3A", TCursorKeys::ADM3A, "\x1b[A\x1b[B\x1b[D\x1b[C\x1b[H", "\x0b\x0a\x08\x0c\x1e"},
        TDecodeCase{"NoneSendsNothing", TCursorKeys::None, "a\x1b[Ab", "ab"},
        // The p-System's Editor: its arrows, and nothing for the keys whose
        // WordStar codes are its Set command (^Q S) or its break (^C).
        TDecodeCase{"PSystemArrows", TCursorKeys::PSystem, "\x1b[A\x1b[B\x1b[D\x1b[C", "\x05\x18\x13\x04"},
        TDecodeCase{"PSystemNothingElse", TCursorKeys::PSystem, "a\x1b[H\x1b[F\x1b[3~\x1b[5~\x1b[6~b", "ab"},
        TDecodeCase{"FamilyWithoutTheKey", TCursorKeys::VT52, "x\x1b[6~y", "xy"},
        // What is not a special key passes as typed.
        TDecodeCase{"PlainText", TCursorKeys::WordStar, "Hello\r", "Hello\r"},
        TDecodeCase{"LoneEscape", TCursorKeys::WordStar, "\x1b", "\x1b"},
        TDecodeCase{"EscapeThenLetter", TCursorKeys::WordStar, "\x1bx", "\x1bx"},
        TDecodeCase{"TwoEscapes", TCursorKeys::WordStar, "\x1b\x1b[A", "\x1b\x05"},
        TDecodeCase{"CutOffSequenceAsTyped", TCursorKeys::WordStar, "\x1b[1", "\x1b[1"},
        TDecodeCase{"FunctionKeyDropped", TCursorKeys::WordStar, "a\x1b[15~b", "ab"},
        TDecodeCase{"EndlessParametersDropped", TCursorKeys::WordStar,
                    "\x1b[" + std::string(40, '1') + "A", std::string(26, '1') + "A"}),
    [](const auto& info) { return info.param.name; });

TEST(HostKeyDecoder, KeepsASequenceSplitAcrossReads) {
  THostKeyDecoder decoder;
  EXPECT_EQ(decoder.Feed("x\x1b"), "x");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Feed("["), "");
  EXPECT_EQ(decoder.Feed("Ay"), "\x05y");
  EXPECT_FALSE(decoder.Pending());
}

TEST(CursorKeysNames, RoundTrip) {
  for (int i = 0; i < CursorKeysCount; ++i) {
    const auto keys = static_cast<TCursorKeys>(i);
    TCursorKeys parsed = TCursorKeys::None;
    ASSERT_TRUE(ParseCursorKeysName(CursorKeysArgumentName(keys), parsed));
    EXPECT_EQ(parsed, keys);
  }
  TCursorKeys keys = TCursorKeys::VT52;
  EXPECT_FALSE(ParseCursorKeysName("wordstar2", keys));
  EXPECT_FALSE(ParseCursorKeysName("", keys));
  EXPECT_EQ(keys, TCursorKeys::VT52);
}

}  // namespace
