// The BDOS console functions, called at 0005h as CP/M programs call them.
#include <gtest/gtest.h>

#include "tests/host/machine_fixture.h"

namespace {

class BdosTest : public MachineTest {
 protected:
  BdosTest() {
    m.OnConsoleOutput = [this](std::string_view text) { tapped += text; };
  }
  std::string tapped;
};

TEST_F(BdosTest, OutputOfOneCharacter) {
  TZ80Program p;
  p.LdA(0x77).LdDE(0x1200 | 'A').Bdos(2);
  p.LdE('b').Bdos(2);
  const uint16_t after = LoadEndingInWarmBoot(p);
  TZ80State at = RunTo(after);
  EXPECT_EQ(tapped, "Ab");
  EXPECT_EQ(m.CRT.RowText(1).substr(0, 2), "Ab");
  EXPECT_EQ(m.Output.TraceText, "Ab");
  EXPECT_EQ(at.A, 0x77) << "A is left alone";
  EXPECT_EQ(at.D, 0x12);
  EXPECT_EQ(at.SP, 0xF000) << "back after the CALL";
}

TEST_F(BdosTest, PrintStringStopsAtTheDollar) {
  const std::string text = "Hello,\r\nworld$not this";
  std::copy(text.begin(), text.end(), m.Z80Memory.begin() + 0x2000);
  TZ80Program p;
  p.LdDE(0x2000).Bdos(9);
  const uint16_t after = LoadEndingInWarmBoot(p);
  RunTo(after);
  EXPECT_EQ(tapped, "Hello,\r\nworld");
  // CR and LF are the console's own business, under any emulation.
  EXPECT_EQ(m.CRT.RowText(1).substr(0, 6), "Hello,");
  EXPECT_EQ(m.CRT.RowText(2).substr(0, 5), "world");
  // The trace page makes each CR and each LF a line break of its own.
  EXPECT_EQ(m.Output.TraceText, "Hello,\r\n\r\nworld");
}

// The terminal runner keeps no trace page (its output is on stdout): the
// text still reaches the console and the page's listener, and a program that
// prints for ever does not make the process grow for ever.
TEST_F(BdosTest, TraceThatIsNotKeptStillReachesTheListener) {
  struct TTraceLog : TOutputListener {
    std::string Text;
    void TraceChanged(const std::string& appended) override { Text += appended; }
  } listener;
  m.Output.Listener = &listener;
  m.Output.KeepTraceText = false;
  const std::string text = "one\r\ntwo$";
  std::copy(text.begin(), text.end(), m.Z80Memory.begin() + 0x2000);
  TZ80Program p;
  p.LdDE(0x2000).Bdos(9).LdE('!').Bdos(2);
  const uint16_t after = LoadEndingInWarmBoot(p);
  RunTo(after);
  m.Output.Listener = nullptr;
  EXPECT_EQ(m.Output.TraceText, "");
  EXPECT_EQ(listener.Text, "one\r\n\r\ntwo!");
  EXPECT_EQ(tapped, "one\r\ntwo!");
  EXPECT_EQ(m.CRT.RowText(2).substr(0, 4), "two!");
}

TEST_F(BdosTest, PrintStringAtADollarPrintsNothing) {
  m.Z80Memory[0x2000] = '$';
  TZ80Program p;
  p.LdDE(0x2000).Bdos(9);
  const uint16_t after = LoadEndingInWarmBoot(p);
  RunTo(after);
  EXPECT_EQ(tapped, "");
  EXPECT_EQ(m.Output.TraceText, "");
}

TEST_F(BdosTest, PrintStringWrapsAtTheTopOfMemory) {
  const std::string tail = "xyz";
  std::copy(tail.begin(), tail.end(), m.Z80Memory.begin() + 0xFFFD);
  TZ80Program p(0x0200);
  p.LdDE(0xFFFD).Bdos(9);
  const uint16_t after = LoadEndingInWarmBoot(p);
  m.Z80Memory[0x0000] = 'J';  // over the warm boot jump; the run stops at the breakpoint
  m.Z80Memory[0x0001] = '$';
  RunTo(after);
  EXPECT_EQ(tapped, "xyzJ");
}

// Memory without a "$" anywhere: the string ends after one pass over all of
// it instead of running for ever.
TEST_F(BdosTest, PrintStringWithNoDollarStopsAfter65536Bytes) {
  TZ80Program p;
  // C = 9 made without a 09h byte: a TAB in memory would print as blanks.
  p.LdDE(0x4000).LdA('0').Raw({0xD6, 0x27, 0x4F}).Call(0x0005);  // SUB 27h; LD C,A
  const uint16_t after = LoadEndingInWarmBoot(p);
  for (int a = 0x0200; a < 0x10000; ++a) m.Z80Memory[a] = uint8_t('a' + a % 26);
  for (int a = 0; a < 0x10000; ++a) ASSERT_NE(m.Z80Memory[a], '$') << a;
  for (int a = 0; a < 0x10000; ++a) ASSERT_NE(m.Z80Memory[a], '\t') << a;
  RunTo(after);
  ASSERT_EQ(tapped.size(), 65536u);
  EXPECT_EQ(m.Output.TraceText.size(), 65536u);
  EXPECT_EQ(uint8_t(tapped[0]), m.Z80Memory[0x4000]);
  EXPECT_EQ(uint8_t(tapped[65535]), m.Z80Memory[0x3FFF]);
}

// BDOS 1 echoes as CP/M's BDOS does: a graphic character, CR, LF, TAB
// (expanded) and backspace; other control characters are not shown.
TEST_F(BdosTest, ConsoleInputReturnsTheKeyInAAndLWithCpmsEcho) {
  const struct {
    std::string Key, Echo;
    uint8_t Column;
  } cases[] = {{"k", "k", 0},      {"\t", "        ", 0}, {"\t", "   ", 5}, {"\x01", "", 0},
               {"\x1a", "", 0},   {"\r", "\r", 0},      {"\b", "\b", 3}, {"\x7f", "\x7f", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Key[0]));
    tapped.clear();
    m.ConsoleColumn = c.Column;
    Type(c.Key);
    TZ80Program p;
    p.LdBC(0x3301).LdDE(0x4455).LdHL(0x6677).Bdos(1);
    const uint16_t after = LoadEndingInWarmBoot(p);
    TZ80State at = RunTo(after);
    EXPECT_EQ(at.A, uint8_t(c.Key[0]));
    EXPECT_EQ(at.L, uint8_t(c.Key[0]));
    EXPECT_EQ(at.H, 0x66);
    EXPECT_EQ(at.B, 0x33);
    EXPECT_EQ(at.DE, 0x4455);
    EXPECT_EQ(tapped, c.Echo);
    EXPECT_EQ(m.CRT.KeyCount, 0);
  }
}

// BDOS 2 and 9 expand TAB to the next multiple of 8 columns, counting
// columns as CP/M does (LF goes back to 0, CR does not, backspace one back).
TEST_F(BdosTest, TabsGoToTheNextMultipleOfEightColumns) {
  const struct {
    std::string Text, Out;
    uint8_t Column;
  } cases[] = {{"\t|", "        |", 0},         {"ab\t|", "ab      |", 0},      {"\t", "  ", 6},
               {"12345678\t|", "12345678        |", 0}, {"ab\r\t|", "ab\r      |", 0},
               {"ab\r\n\t|", "ab\r\n        |", 0}, {"abc\b\t|", "abc\b      |", 0},
               {"a\x01\t|", "a\x01       |", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    for (bool string : {false, true}) {
      tapped.clear();
      m.ConsoleColumn = c.Column;
      TZ80Program p;
      if (string) {
        p.LdDE(0x3000).Bdos(9);
        for (size_t k = 0; k < c.Text.size(); ++k) m.Z80Memory[0x3000 + k] = uint8_t(c.Text[k]);
      } else {
        for (char ch : c.Text) p.LdE(uint8_t(ch)).Bdos(2);
      }
      const uint16_t after = LoadEndingInWarmBoot(p);
      if (string) {
        for (size_t k = 0; k < c.Text.size(); ++k) m.Z80Memory[0x3000 + k] = uint8_t(c.Text[k]);
        m.Z80Memory[0x3000 + c.Text.size()] = '$';
      }
      RunTo(after);
      EXPECT_EQ(tapped, c.Out) << (string ? "BDOS 9" : "BDOS 2");
    }
  }
}

TEST_F(BdosTest, ConsoleInputWaitsUntilAKeyIsTyped) {
  TZ80Program p;
  p.Bdos(1);
  const uint16_t after = LoadEndingInWarmBoot(p);
  ASSERT_EQ(AddBreakpoint(m, after), TBreakpointAdd::Added);
  TZ80State at{};
  Script({[] {},  // nothing typed yet: the wait goes on
          [&] { Type("Q"); },
          [&] {
            at = m.State;
            StopZ80(m);
          }});
  RunZ80(m);
  EXPECT_EQ(at.A, 'Q');
  EXPECT_EQ(platform.WaitMessageCount, 3);
}

TEST_F(BdosTest, SystemResetStopsTheRun) {
  TZ80Program p;
  p.LdA(0x5A).Bdos(0);
  const uint16_t after = LoadEndingInWarmBoot(p);
  RunToEnd();
  EXPECT_EQ(m.StopReason, TStopReason::SystemReset);
  EXPECT_EQ(platform.Messages, (std::vector<std::string>{"System reset BDOS Call ($0005) C=0"}));
  EXPECT_EQ(m.State.PC, after);
  EXPECT_EQ(m.State.A, 0x5A);
}

TEST_F(BdosTest, OtherFunctionsAreUnhandledAndStop) {
  for (uint8_t function : {uint8_t(3), uint8_t(10), uint8_t(0xFF)}) {
    SCOPED_TRACE(int(function));
    platform.Messages.clear();
    TZ80Program p;
    p.Bdos(function);
    const uint16_t after = LoadEndingInWarmBoot(p);
    RunToEnd();
    EXPECT_EQ(m.StopReason, TStopReason::UnimplementedBdos);
    ASSERT_EQ(platform.Messages.size(), 1u);
    static const char* const hex = "0123456789ABCDEF";
    EXPECT_EQ(platform.Messages[0],
              std::string(" Unhandled bdos ($0005) call :") + hex[function >> 4] + hex[function & 15]);
    EXPECT_EQ(m.State.PC, after) << "the RET ran: PC is back at the caller";
  }
}

// Only the opcode fetch at 0005h is the BDOS; reading it as data is not.
TEST_F(BdosTest, DataReadOf0005IsPlainMemory) {
  TZ80Program p;
  p.Raw({0x3A, 0x05, 0x00});  // LD A,(0005h)
  p.Raw({0x2A, 0x06, 0x00});  // LD HL,(0006h)
  const uint16_t after = LoadEndingInWarmBoot(p);
  TZ80State at = RunTo(after);
  EXPECT_EQ(at.A, 0xC3);
  EXPECT_EQ(at.HL, 0xF406);
  EXPECT_EQ(tapped, "");
}

// A long string lets the window's messages run while it is printed, and a
// Stop pressed meanwhile ends the output there: the rest of the string is
// neither printed nor traced.
TEST_F(BdosTest, StopDuringALongStringEndsItAtOnce) {
  constexpr int Length = 0x8000;
  for (int i = 0; i < Length; ++i) m.Z80Memory[0x4000 + i] = uint8_t('a' + i % 26);
  m.Z80Memory[0x4000 + Length] = '$';
  TZ80Program p;
  p.LdDE(0x4000).Bdos(9);
  LoadEndingInWarmBoot(p);
  int turnsDuringOutput = 0;
  platform.OnProcessMessages = [&] {
    if (tapped.empty()) return;
    ++turnsDuringOutput;
    if (tapped.size() >= 1000) StopZ80(m);
  };
  RunZ80(m);
  platform.OnProcessMessages = nullptr;
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  EXPECT_GE(tapped.size(), 1000u);
  EXPECT_LT(tapped.size(), 1000u + 256u) << "the output ended within a piece of the Stop";
  EXPECT_EQ(m.Output.TraceText, tapped);
  EXPECT_EQ(m.CRT.RowText(1).substr(0, 3), "abc");
  EXPECT_EQ(turnsDuringOutput, 4) << "the messages ran every 256 characters";
  EXPECT_EQ(m.State.PC, 0x0108) << "back after the CALL";
}

// A program that puts a jump to a BDOS of its own at 0005h (as CP/M's own
// boot does) gets an ordinary fetch there: its BDOS runs, the machine's does
// not. The loader's jump back in place brings the machine's BDOS back.
TEST_F(BdosTest, TheTrapStepsAsideForABdosOfTheProgramsOwn) {
  // The program's BDOS at 3000h: LD A,C; LD (3100h),A; LD A,42h; RET
  TZ80Program own(0x3000);
  own.Raw({0x79, 0x32, 0x00, 0x31, 0x3E, 0x42, 0xC9});
  TZ80Program p;
  p.LdE('a').Bdos(2);                            // the machine's: prints a
  p.Raw({0x21, 0x00, 0x30, 0x22, 0x06, 0x00});  // LD HL,3000h; LD (0006h),HL
  p.LdE('b').Bdos(2);                            // the program's: prints nothing
  p.Raw({0x32, 0x01, 0x31});                     // LD (3101h),A: what it returned
  p.Raw({0x21, 0x06, 0xF4, 0x22, 0x06, 0x00});  // LD HL,F406h; LD (0006h),HL
  p.LdE('c').Bdos(2);                            // the machine's again
  const uint16_t after = LoadEndingInWarmBoot(p);
  for (size_t i = 0; i < own.Bytes.size(); ++i) m.Z80Memory[own.Origin + i] = own.Bytes[i];
  RunTo(after);
  EXPECT_EQ(tapped, "ac");
  EXPECT_EQ(m.Z80Memory[0x3100], 2) << "the program's BDOS saw function 2";
  EXPECT_EQ(m.Z80Memory[0x3101], 0x42);
}

// The machine's BDOS is served unless 0005h holds a JP out of its page: a
// JP into it (whatever the low byte) or no jump at all keeps it.
TEST(BdosTrapRule, OnlyAJumpElsewhereTakesTheMachinesBdosAway) {
  struct TCase {
    uint8_t Op, Low, High;
    bool Trapped;
  };
  const TCase cases[] = {
      {0xC3, 0x00, 0xF4, true},  {0xC3, 0x06, 0xF4, true},   // the loader's, or a lowered TPA top
      {0xC3, 0x06, 0xEC, false}, {0xC3, 0x00, 0xF5, false},  // a CP/M BDOS, another page
      {0x00, 0x00, 0x00, true},  {0xC9, 0x00, 0x30, true},   // no jump: code poked into a fresh machine
  };
  std::array<uint8_t, 65536> memory{};
  for (const TCase& c : cases) {
    memory[5] = c.Op;
    memory[6] = c.Low;
    memory[7] = c.High;
    EXPECT_EQ(BdosTrapped(memory), c.Trapped) << std::hex << int(c.Op) << " " << int(c.High) << int(c.Low);
  }
}

}  // namespace
