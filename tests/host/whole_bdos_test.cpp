// The machine's BDOS with a folder drive attached: the console functions
// 3-11 (BDOS 10's line editing, status and direct input, reader, punch,
// list, IOBYTE), the registers every function returns, the trace page's
// line for each file call, and CP/M's own R/O error ending the run.
#include <gtest/gtest.h>

#include "tests/host/folder_fixture.h"
#include "tests/host/machine_fixture.h"

namespace {

class WholeBdosTest : public MachineTest {
 protected:
  WholeBdosTest() : folder("a") {
    m.OnConsoleOutput = [this](std::string_view text) { echo += text; };
    m.BdosFiles.Folders[0].Path = folder.Path;
    m.BdosFiles.Start();
  }
  TTempFolder folder;
  std::string echo;
};

// Functions that only answer: the result in A and L (H = B = 0), or a word
// in HL (A = L, B = H).
TEST_F(WholeBdosTest, FunctionResultsInAAndHL) {
  struct TCase {
    const char* Name;
    uint8_t Function;
    uint16_t DE;
    uint16_t HL;
  };
  const TCase cases[] = {
      {"version", 12, 0, 0x0022},          {"reader: nothing there, ^Z", 3, 0, 0x001A},
      {"set IOBYTE", 8, 0x0095, 0x0000},   {"get IOBYTE", 7, 0, 0x0095},
      {"list", 5, 'x', 0x0000},            {"punch", 4, 'y', 0x0000},
      {"current drive", 25, 0, 0x0000},    {"past 40: CP/M 2.2's 0", 45, 0, 0x0000},
      {"past 40 again", 60, 0, 0x0000},    {"past 40, a third time", 45, 0, 0x0000},
      {"CP/M 3's return code, none set", 108, 0xFFFF, 0x0000},
      {"set", 108, 0x1234, 0x0000},        {"got back", 108, 0x00FF, 0x1234},
  };
  m.Output.ShowDebugOut = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZ80Program p;
    p.LdBC(0x7700).LdHL(0x5555).LdA(0x66).LdDE(c.DE).Bdos(c.Function);
    const uint16_t after = LoadEndingInWarmBoot(p);
    const TZ80State at = RunTo(after);
    EXPECT_EQ(at.HL, c.HL);
    EXPECT_EQ(at.A, at.L);
    EXPECT_EQ(at.B, at.H);
  }
  EXPECT_EQ(m.Z80Memory[0x0003], 0x95);
  EXPECT_EQ(std::count(m.Output.DebugLines.begin(), m.Output.DebugLines.end(),
                       "BDOS: function 45 is not CP/M 2.2: A = 00h, HL = 0000h"),
            1);
  EXPECT_EQ(std::count(m.Output.DebugLines.begin(), m.Output.DebugLines.end(),
                       "BDOS: function 60 is not CP/M 2.2: A = 00h, HL = 0000h"),
            1);
  EXPECT_EQ(platform.Messages, std::vector<std::string>{}) << "nothing stopped the run";
}

// BDOS 10: the keys typed, edited as CP/M 2.2's BDOS edits them, the
// line's length and text in the buffer, and what the console showed. Its
// column counts: backspace takes back as many columns as the character took
// (two for ^A, up to eight for a TAB), and ^U and ^R start the new line at
// the column the line started at. DEL erases as backspace does.
TEST_F(WholeBdosTest, ReadConsoleBufferEditsTheLine) {
  struct TCase {
    const char* Name;
    std::string Keys;
    uint8_t Most;
    std::string Line;
    std::string Echo;
    std::string Left = "";  // keys still queued after the call
    uint8_t Column = 0;     // the console's column when the call is made
  };
  const std::string back = "\b \b";
  auto backs = [&](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += back;
    return text;
  };
  const TCase cases[] = {
      {"a line", "abc\r", 80, "abc", "abc\r"},
      {"LF ends it too", "ab\n", 80, "ab", "ab\r"},
      {"an empty line", "\r", 80, "", "\r"},
      {"backspace", "ab\bc\r", 80, "ac", "ab\b \bc\r"},
      {"delete erases as backspace does", "ab\x7f\x7f\x7fz\r", 80, "z", "ab" + backs(2) + "z\r"},
      {"backspace over a TAB", "a\tb\b\b\r", 80, "a", "a       b" + backs(8) + "\r"},
      {"backspace over ^A", "a\x01\b\r", 80, "a", "a^A" + backs(2) + "\r"},
      {"a TAB from column 3", "\tx\r", 80, "\tx", "     x\r", "", 3},
      {"^U at column 2", "ab\x15" "cd\r", 80, "cd", "ab#\r\n  cd\r", "", 2},
      {"^X back to column 2", "a\tb\x18" "c\r", 80, "c", "a     b" + backs(7) + "c\r", "", 2},
      {"^R at column 2", "a\x01\x12\r", 80, "a\x01", "a^A#\r\n  a^A\r", "", 2},
      {"^X drops the line", "abc\x18" "d\r", 80, "d", "abc\b \b\b \b\b \bd\r"},
      {"^U drops the line on a new one", "ab\x15" "cd\r", 80, "cd", "ab#\r\ncd\r"},
      {"^R types the line again", "ab\x12" "c\r", 80, "abc", "ab#\r\nabc\r"},
      {"^E: a new line on the screen only", "a\x05" "b\r", 80, "ab", "a\r\nb\r"},
      {"a control key is kept and shown with ^", "a\x01" "b\r", 80, "a\x01" "b", "a^Ab\r"},
      {"^C after the first key is kept", "x\x03\r", 80, "x\x03", "x^C\r"},
      {"^P is no key of the line", "a\x10" "b\x10\r", 80, "ab", "ab\r"},
      {"a full buffer ends the line", "abcdef", 4, "abcd", "abcd\r", "ef"},
      {"no room at all", "q", 0, "", "\r", "q"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    echo.clear();
    m.ConsoleColumn = c.Column;
    m.Z80Memory[0x2000] = c.Most;
    for (int k = 1; k < 100; ++k) m.Z80Memory[0x2000 + k] = 0xEE;
    TZ80Program p;
    p.LdDE(0x2000).Bdos(10);
    const uint16_t after = LoadEndingInWarmBoot(p);
    Type(c.Keys);
    RunTo(after);
    EXPECT_EQ(m.Z80Memory[0x2001], c.Line.size());
    EXPECT_EQ(std::string(m.Z80Memory.begin() + 0x2002, m.Z80Memory.begin() + 0x2002 + long(c.Line.size())), c.Line);
    EXPECT_EQ(m.Z80Memory[0x2002 + c.Line.size()], 0xEE) << "nothing stored past the line";
    EXPECT_EQ(echo, c.Echo);
    std::string left;
    while (m.CRT.KeyAvailable()) left += static_cast<char>(m.CRT.GetKey());
    EXPECT_EQ(left, c.Left);
    EXPECT_FALSE(m.PrinterEcho);
  }
}

// ^C as the first key is CP/M's warm boot: the program ends.
TEST_F(WholeBdosTest, ControlCFirstEndsTheProgram) {
  TZ80Program p;
  p.LdDE(0x2000).Bdos(10);
  LoadEndingInWarmBoot(p);
  m.Z80Memory[0x2000] = 80;
  Type("\x03");
  RunToEnd();
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(echo, "^C");
  EXPECT_EQ(platform.Messages, (std::vector<std::string>{"CP/M Warm re-boot detected, emulation will stop"}));
}

// A wait for a key given up in the middle of a line (Stop, a script's end)
// undoes the call; made again, it goes on with the line typed so far.
TEST_F(WholeBdosTest, ALineGivenUpGoesOnWhenTheCallIsMadeAgain) {
  TZ80Program p;
  p.LdDE(0x2000).Bdos(10);
  const uint16_t after = LoadEndingInWarmBoot(p);
  m.Z80Memory[0x2000] = 80;
  Type("ab");
  Script({[&] { StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(m.State.PC, 0x0005) << "back at the call";
  EXPECT_EQ(echo, "ab");
  Type("c\r");
  RunTo(after);
  EXPECT_EQ(m.Z80Memory[0x2001], 3);
  EXPECT_EQ(std::string(m.Z80Memory.begin() + 0x2002, m.Z80Memory.begin() + 0x2005), "abc");
  EXPECT_EQ(echo, "abc\r");
}

// Status (11) and direct input (6): a key typed is seen and taken; keys
// from a pipe only by a program that waits for one in a loop of polls.
TEST_F(WholeBdosTest, ConsoleStatusAndDirectInput) {
  TZ80Program p;
  p.Bdos(11).Raw({0x32, 0x00, 0x30});              // LD (3000h),A
  p.LdE(0xFF).Bdos(6).Raw({0x32, 0x01, 0x30});     // direct input
  p.LdE(0xFF).Bdos(6).Raw({0x32, 0x02, 0x30});     // none left
  p.LdE('!').Bdos(6);                              // direct output
  const uint16_t after = LoadEndingInWarmBoot(p);
  Type("k");
  RunTo(after);
  EXPECT_EQ(m.Z80Memory[0x3000], 0xFF);
  EXPECT_EQ(m.Z80Memory[0x3001], 'k');
  EXPECT_EQ(m.Z80Memory[0x3002], 0x00);
  EXPECT_EQ(echo, "!");

  m.KeysTypedWhenAwaited = true;
  // One poll between outputs sees no key; a loop of polls does.
  TZ80Program q;
  q.LdE('.').Bdos(2).Bdos(11).Raw({0x32, 0x00, 0x30});
  const uint16_t poll = q.Here();
  q.Bdos(11).Raw({0xB7, 0xCA}).Raw({uint8_t(poll), uint8_t(poll >> 8)});  // OR A; JP Z,poll
  q.Raw({0x32, 0x01, 0x30}).Bdos(1).Raw({0x32, 0x02, 0x30});
  const uint16_t end = LoadEndingInWarmBoot(q);
  Type("z");
  RunTo(end);
  EXPECT_EQ(m.Z80Memory[0x3000], 0x00) << "the poll between outputs";
  EXPECT_EQ(m.Z80Memory[0x3001], 0xFF) << "the loop of polls";
  EXPECT_EQ(m.Z80Memory[0x3002], 'z');
}

// The trace page has a line for each file call, on a line of its own after
// the console output.
TEST_F(WholeBdosTest, TheTracePageNamesEachFileCall) {
  folder.Write("hello.txt", std::string(130, 'h'));
  TZ80Program p;
  p.LdE('>').Bdos(2);
  p.LdDE(0x005C).Bdos(15).LdDE(0x005C).Bdos(20).LdDE(0x005C).Bdos(20).LdDE(0x005C).Bdos(20);
  p.LdDE(0x005C).Bdos(16);
  const uint16_t after = LoadEndingInWarmBoot(p);
  TCommandTail tail;
  ASSERT_EQ(MakeCommandTail({"hello.txt"}, tail), "");
  StartCpmCommand(m, tail);
  RunTo(after);
  EXPECT_EQ(m.Output.TraceText,
            ">\r\n"
            "BDOS 15 open A:HELLO.TXT -> 00\r\n"
            "BDOS 20 read A:HELLO.TXT record 0 -> 00\r\n"
            "BDOS 20 read A:HELLO.TXT record 1 -> 00\r\n"
            "BDOS 20 read A:HELLO.TXT record 2 -> 01\r\n"
            "BDOS 16 close A:HELLO.TXT -> 00\r\n");
}

// A write to a read-only drive: CP/M's error on the console, a box, and the
// run's end; nothing on the host.
TEST_F(WholeBdosTest, CpmsReadOnlyErrorEndsTheRun) {
  m.BdosFiles.Folders[0].ReadOnly = true;
  TZ80Program p;
  p.LdDE(0x005C).Bdos(22);
  const uint16_t after = LoadEndingInWarmBoot(p);
  TCommandTail tail;
  ASSERT_EQ(MakeCommandTail({"new.txt"}, tail), "");
  StartCpmCommand(m, tail);
  RunToEnd();
  EXPECT_EQ(m.StopReason, TStopReason::BdosError);
  EXPECT_EQ(echo, "\r\nBdos Err On A: R/O\r\n");
  EXPECT_EQ(platform.Messages, (std::vector<std::string>{"CP/M error, emulation will stop: Bdos Err On A: R/O"}));
  EXPECT_EQ(m.State.PC, after) << "the call returned, then the run ended";
  EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

// Page zero as a program run as a command finds it.
TEST_F(WholeBdosTest, PageZeroOfACommand) {
  m.Z80Memory[0x0003] = 0x77;
  m.Z80Memory[0x0004] = 0x35;
  TCommandTail tail;
  ASSERT_EQ(MakeCommandTail({"b:one.c", "two"}, tail), "");
  StartCpmCommand(m, tail);
  EXPECT_EQ(m.Z80Memory[0x0003], 0x00) << "IOBYTE";
  EXPECT_EQ(m.Z80Memory[0x0004], 0x00) << "A:, user 0";
  EXPECT_EQ(m.Z80Memory[0x005C], 2);
  EXPECT_EQ(m.Z80Memory[0x0080], 12) << " B:ONE.C TWO";
  EXPECT_EQ(m.BdosFiles.Dma, 0x0080);
  EXPECT_EQ(m.BdosFiles.CurrentDrive, 0);
  // A program that calls the BDOS's page itself (the address at 0006h) gets
  // there too.
  WriteCpmVectors(m);
  TZ80Program p;
  p.LdC(12).Call(0xF406);
  const uint16_t after = LoadEndingInWarmBoot(p);
  const TZ80State at = RunTo(after);
  EXPECT_EQ(at.HL, 0x0022);
}

// A program that takes 0005h over and passes the calls on to the address
// 0006h gave it, as DDT and SID do, reaches the machine's BDOS there.
TEST_F(WholeBdosTest, ACallPassedOnToTheBdosPageReachesTheBdos) {
  TCommandTail tail;
  StartCpmCommand(m, tail);
  TZ80Program p;
  p.Bytes.reserve(64);  // (GCC 12 takes the empty vector's insert for a copy from null)
  // Its own entry at 3000h: count the call, then JP to the old address.
  p.Raw({0x2A, 0x06, 0x00, 0x22, 0x01, 0x30});  // LD HL,(0006h); LD (3001h),HL: JP's operand
  p.Raw({0x21, 0x03, 0x30, 0x22, 0x06, 0x00});  // LD HL,3003h; LD (0006h),HL: 0005h leads to 3003h
  p.LdC(12).Call(0x0005).Raw({0x22, 0x10, 0x30});  // version, by the new 0005h; LD (3010h),HL
  const uint16_t after = LoadEndingInWarmBoot(p);
  // 3000h: JP old; 3003h: LD HL,3012h; INC (HL); JP 3000h
  const uint8_t own[] = {0xC3, 0x00, 0x00, 0x21, 0x12, 0x30, 0x34, 0xC3, 0x00, 0x30};
  std::copy(std::begin(own), std::end(own), m.Z80Memory.begin() + 0x3000);
  m.Z80Memory[0x3012] = 0;
  const TZ80State at = RunTo(after);
  EXPECT_EQ(m.Z80Memory[0x3012], 1) << "the program's own entry saw the call";
  EXPECT_EQ(m.Z80Memory[0x3010] | m.Z80Memory[0x3011] << 8, 0x0022) << "and the machine's BDOS served it";
  EXPECT_EQ(at.HL, 0x0022);
}

}  // namespace
