// The code view's lines: which instructions, their marks and names, scrolling
// both ways by whole instructions, following PC; the margin's toggle; and the
// changes between two pauses that the register and memory views highlight.
#include "debug/code_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "debug/debugger.h"
#include "debug/pause_changes.h"
#include "tests/host/machine_fixture.h"

namespace {

// 0100 LD SP,F000h / LD IX,1234h / LD A,5 / NOP / CALL 0200h / JR 0100h /
// RLC (IX+2) / EX DE,HL. Starts of instructions of one to four bytes, each
// prefix page, and an indexed CB instruction whose displacement sits before
// its opcode.
const std::vector<uint8_t> Code = {
    0x31, 0x00, 0xF0,        // 0100
    0xDD, 0x21, 0x34, 0x12,  // 0103
    0x3E, 0x05,              // 0107
    0x00,                    // 0109
    0xCD, 0x00, 0x02,        // 010A
    0x18, 0xF1,              // 010D
    0xDD, 0xCB, 0x02, 0x06,  // 010F
    0xEB,                    // 0113
};
const std::vector<uint16_t> Starts = {0x0100, 0x0103, 0x0107, 0x0109, 0x010A, 0x010D, 0x010F, 0x0113, 0x0114};

class CodeViewTest : public MachineTest {
 protected:
  TDebugger d{m};
  TCodeView view;
  TSymbolTable names;

  CodeViewTest() {
    m.Z80Memory.fill(0);
    for (size_t i = 0; i < Code.size(); ++i) m.Z80Memory[0x0100 + i] = Code[i];
  }
};

TEST_F(CodeViewTest, InstructionLengthsAndPreviousStartsFollowTheCode) {
  for (size_t i = 0; i + 1 < Starts.size(); ++i) {
    EXPECT_EQ(InstructionLength(m.Z80Memory, Starts[i]), Starts[i + 1] - Starts[i]) << std::hex << Starts[i];
    EXPECT_EQ(PreviousInstruction(m.Z80Memory, Starts[i + 1]), Starts[i]) << std::hex << Starts[i + 1];
  }
}

TEST_F(CodeViewTest, ScrollingDownAndBackUpLandsOnTheSameInstructions) {
  view.Top = 0x0100;
  view.Scroll(m.Z80Memory, 4);
  EXPECT_EQ(view.Top, 0x010A);
  view.Scroll(m.Z80Memory, -3);
  EXPECT_EQ(view.Top, 0x0103);
  view.Scroll(m.Z80Memory, -1);
  EXPECT_EQ(view.Top, 0x0100);
  // Below 0100h are NOPs, one byte each, and the view wraps through 0000h.
  view.Scroll(m.Z80Memory, -2);
  EXPECT_EQ(view.Top, 0x00FE);
  view.Top = 0x0001;
  view.Scroll(m.Z80Memory, -2);
  EXPECT_EQ(view.Top, 0xFFFF);
}

TEST_F(CodeViewTest, FollowsPCOnlyWhenItLeavesTheLinesShown) {
  view.LineCount = 5;  // 0100 0103 0107 0109 010A
  view.Top = 0x0100;
  struct TCase {
    uint16_t PC;
    bool Moves;
    uint16_t Top;
  };
  const TCase cases[] = {
      {0x0100, false, 0x0100},  // first line
      {0x0109, false, 0x0100},  // fourth
      {0x010A, true, 0x0107},   // the last line: the next instruction would be hidden
      {0x0113, true, 0x010D},   // out of sight: two lines of context above it
  };
  for (const TCase& c : cases) {
    view.Top = 0x0100;
    EXPECT_EQ(view.FollowPC(m.Z80Memory, c.PC), c.Moves) << std::hex << c.PC;
    EXPECT_EQ(view.Top, c.Top) << std::hex << c.PC;
    // Once moved, PC is in sight and the view stays.
    EXPECT_FALSE(view.FollowPC(m.Z80Memory, c.PC));
  }
}

TEST_F(CodeViewTest, LinesCarryBytesTextNamesAndEveryKindOfMark) {
  names.Add("start", 0x0100);
  names.Add("sub", 0x0200);
  ASSERT_TRUE(m.Breakpoints.BreakpointAdd(0x0103));
  TExprError error;
  ASSERT_NE(d.AddBreakpoint(0x0107, "", error), 0);
  ASSERT_NE(d.AddBreakpoint(0x0109, "A==5", error), 0);
  ASSERT_NE(d.AddLogpoint(0x010A, "A={A}", "", error), 0);
  const int disabled = d.AddBreakpoint(0x010D, "", error);
  ASSERT_TRUE(d.SetEnabled(disabled, false));
  ASSERT_NE(d.AddBreakpoint(0x010F, "", error, 3), 0);  // a hit count
  // A disabled breakpoint beside an enabled one: the enabled one shows.
  ASSERT_TRUE(d.SetEnabled(d.AddBreakpoint(0x0107, "", error), false));

  view.Top = 0x0100;
  view.LineCount = 8;
  const std::vector<TCodeLine> lines = view.Lines(m.Z80Memory, 0x0107, m.Breakpoints, &d, names);
  ASSERT_EQ(lines.size(), 8u);
  struct TExpect {
    uint16_t Address;
    const char* Label;
    const char* Bytes;
    const char* Text;
    bool Current, Table;
    TCodeMark Mark;
  };
  const TExpect expected[] = {
      {0x0100, "start", "31 00 F0", "LD   SP,$F000", false, false, TCodeMark::None},
      {0x0103, "", "DD 21 34 12", "LD   IX,$1234", false, true, TCodeMark::None},
      {0x0107, "", "3E 05", "LD   A,$05", true, false, TCodeMark::Breakpoint},
      {0x0109, "", "00", "NOP", false, false, TCodeMark::Conditional},
      {0x010A, "", "CD 00 02", "CALL sub", false, false, TCodeMark::Logpoint},
      {0x010D, "", "18 F1", "JR   start", false, false, TCodeMark::Disabled},
      {0x010F, "", "DD CB 02 06", "RLC  (IX+$02)", false, false, TCodeMark::Conditional},
      {0x0113, "", "EB", "EX   DE,HL", false, false, TCodeMark::None},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].Address, expected[i].Address);
    EXPECT_EQ(lines[i].Label, expected[i].Label);
    EXPECT_EQ(lines[i].Bytes, expected[i].Bytes);
    EXPECT_EQ(lines[i].Text, expected[i].Text);
    EXPECT_EQ(lines[i].Current, expected[i].Current);
    EXPECT_EQ(lines[i].TableBreakpoint, expected[i].Table);
    EXPECT_EQ(lines[i].Mark, expected[i].Mark);
    EXPECT_EQ(lines[i].BreakpointId != 0, expected[i].Mark != TCodeMark::None);
  }
}

TEST_F(CodeViewTest, MarginToggleAddsAPlainBreakpointAndRemovesWhateverIsThere) {
  EXPECT_TRUE(ToggleCodeBreakpoint(d, 0x0107));
  ASSERT_EQ(d.Breakpoints().size(), 1u);
  EXPECT_EQ(d.Breakpoints()[0].Address, 0x0107);
  EXPECT_TRUE(d.Breakpoints()[0].Condition.Empty());
  EXPECT_FALSE(ToggleCodeBreakpoint(d, 0x0107));
  EXPECT_TRUE(d.Breakpoints().empty());

  // A conditional breakpoint and a logpoint at one line go with one click;
  // the table's entry there stays.
  TExprError error;
  d.AddBreakpoint(0x0109, "A==5", error);
  d.AddLogpoint(0x0109, "x", "", error);
  d.AddBreakpoint(0x010A, "", error);
  ASSERT_TRUE(m.Breakpoints.BreakpointAdd(0x0109));
  EXPECT_FALSE(ToggleCodeBreakpoint(d, 0x0109));
  ASSERT_EQ(d.Breakpoints().size(), 1u);
  EXPECT_EQ(d.Breakpoints()[0].Address, 0x010A);
  EXPECT_GT(m.Breakpoints.BreakpointLookup(0x0109), 0);
}

TEST_F(CodeViewTest, AMarginBreakpointPausesTheRun) {
  Load(TZ80Program().LdA(1).LdA(2).LdA(3).WarmBoot());
  ASSERT_TRUE(ToggleCodeBreakpoint(d, 0x0104));
  std::vector<uint16_t> pauses;
  d.OnStop = [&](const TDebugStop& stop) { pauses.push_back(stop.PC); };
  d.OnPause = [&] { m.StepCounter = 1; };
  RunZ80(m);
  EXPECT_EQ(pauses, std::vector<uint16_t>{0x0104});
  EXPECT_EQ(m.State.A, 3);
}

// ---- changes between pauses --------------------------------------------------------

TEST(PauseChanges, TheFirstPauseHighlightsNothingAndEachLaterOneItsDifferences) {
  auto memory = std::make_unique<std::array<uint8_t, 65536>>();
  memory->fill(0);
  TZ80State state{};
  TPauseChanges changes;
  changes.Pause(state, *memory);
  for (size_t r = 0; r < size_t(TRegisterName::Count); ++r) EXPECT_FALSE(changes.RegisterChanged(TRegisterName(r)));
  EXPECT_EQ(changes.ChangedByteCount(), 0u);

  state.A = 7;
  state.HL = 0x1234;
  state.Flags[6] = 1;  // Z
  state.AltFlags[0] = 1;
  (*memory)[0x0200] = 0x55;
  (*memory)[0xFFFF] = 1;
  changes.Pause(state, *memory);
  EXPECT_EQ(changes.ChangedRegisterText(), "A F HL AF'");
  EXPECT_TRUE(changes.FlagChanged(6));
  EXPECT_FALSE(changes.FlagChanged(0));
  EXPECT_FALSE(changes.FlagChanged(8));  // no such flag
  EXPECT_TRUE(changes.ByteChanged(0x0200));
  EXPECT_TRUE(changes.ByteChanged(0xFFFF));
  EXPECT_FALSE(changes.ByteChanged(0x0201));
  EXPECT_EQ(changes.ChangedByteCount(), 2u);

  // Nothing ran between: nothing is highlighted any more.
  changes.Pause(state, *memory);
  EXPECT_EQ(changes.ChangedRegisterText(), "");
  EXPECT_EQ(changes.ChangedByteCount(), 0u);
  EXPECT_FALSE(changes.ByteChanged(0x0200));

  // A byte written back to what it was is no change.
  (*memory)[0x0300] = 9;
  (*memory)[0x0300] = 0;
  state.SP = 0xEFFE;
  changes.Pause(state, *memory);
  EXPECT_EQ(changes.ChangedRegisterText(), "SP");
  EXPECT_EQ(changes.ChangedByteCount(), 0u);

  changes.Clear();
  state.SP = 0;
  changes.Pause(state, *memory);
  EXPECT_EQ(changes.ChangedRegisterText(), "");
}

TEST(PauseChanges, RegisterTextsHaveTheWidthOfTheirRegister) {
  TZ80State state{};
  state.A = 0x0A;
  state.IX = 0xBEEF;
  state.IFF1 = 1;
  state.AltA = 0x12;
  state.AltFlags[0] = 1;
  EXPECT_EQ(RegisterValueText(state, TRegisterName::A), "0A");
  EXPECT_EQ(RegisterValueText(state, TRegisterName::IX), "BEEF");
  EXPECT_EQ(RegisterValueText(state, TRegisterName::IFF), "02");
  EXPECT_EQ(RegisterValueText(state, TRegisterName::AltAF), "1201");
  EXPECT_STREQ(RegisterNameText(TRegisterName::AltHL), "HL'");
}

TEST(BranchTarget, JumpsCallsAndRestartsGoWhereTheyPointTheRestNowhere) {
  struct TCase {
    std::vector<uint8_t> Bytes;  // at 8000h
    int Target;                  // -1: none
  };
  const TCase cases[] = {
      {{0xC3, 0x34, 0x12}, 0x1234},  // JP 1234h
      {{0xCA, 0x00, 0x90}, 0x9000},  // JP Z,9000h
      {{0xFA, 0xFF, 0xFF}, 0xFFFF},  // JP M,FFFFh
      {{0xCD, 0x05, 0x00}, 0x0005},  // CALL 0005h
      {{0xD4, 0x10, 0x80}, 0x8010},  // CALL NC,8010h
      {{0xFC, 0x00, 0x01}, 0x0100},  // CALL M,0100h
      {{0x18, 0xFE}, 0x8000},        // JR $ (to itself)
      {{0x20, 0x10}, 0x8012},        // JR NZ,+10h
      {{0x38, 0x80}, 0x7F82},        // JR C,-80h
      {{0x10, 0xFC}, 0x7FFE},        // DJNZ -4
      {{0xC7}, 0x0000},              // RST 00h
      {{0xFF}, 0x0038},              // RST 38h
      {{0xE9}, -1},                  // JP (HL)
      {{0xDD, 0xE9}, -1},            // JP (IX)
      {{0xC9}, -1},                  // RET
      {{0xC0}, -1},                  // RET NZ
      {{0xED, 0x4D}, -1},            // RETI
      {{0x00}, -1},                  // NOP
      {{0x21, 0x34, 0x12}, -1},      // LD HL,1234h
      {{0xDD, 0xCD, 0x34, 0x12}, -1},  // a DD before CALL: no jump of its own
  };
  for (const TCase& c : cases) {
    auto memory = std::make_unique<TCodeMemory>();
    memory->fill(0);
    for (size_t i = 0; i < c.Bytes.size(); ++i) (*memory)[0x8000 + i] = c.Bytes[i];
    const std::optional<uint16_t> target = BranchTarget(*memory, 0x8000);
    if (c.Target < 0) EXPECT_FALSE(target.has_value()) << std::hex << int{c.Bytes[0]};
    else EXPECT_EQ(target, std::optional<uint16_t>(static_cast<uint16_t>(c.Target))) << std::hex << int{c.Bytes[0]};
  }
  // A relative jump at the top of memory wraps round to the bottom.
  auto memory = std::make_unique<TCodeMemory>();
  memory->fill(0);
  (*memory)[0xFFFE] = 0x18;
  (*memory)[0xFFFF] = 0x05;
  EXPECT_EQ(BranchTarget(*memory, 0xFFFE), std::optional<uint16_t>(0x0005));
  // Its displacement byte read past the top is the byte at 0000h.
  (*memory)[0xFFFF] = 0x18;
  (*memory)[0x0000] = 0x02;
  EXPECT_EQ(BranchTarget(*memory, 0xFFFF), std::optional<uint16_t>(0x0003));
}

}  // namespace
