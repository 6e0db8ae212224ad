// The runner's break key (Ctrl-], 1Dh): at a terminal it stops the program
// wherever it is and opens the monitor; in piped input it is a key like any
// other. pz80-run runs on a pseudo-terminal as a user runs it, with --raw
// so that the program's output comes as it is written; the terminal shows
// the program's CR LF as CR CR LF.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "host/run_control.h"
#include "tests/host/machine_fixture.h"
#include "tests/pty_process.h"
#include "tests/run_process.h"

namespace {

const std::string BreakKey = "\x1d";

// ---- the machine's look and the debugger's break-in, without a terminal -------------------

// The machine as the runner has it: no window.
class BreakInTest : public MachineTest {
 protected:
  BreakInTest() { m.WindowAttached = false; }
  TDebugger d{m};
};

TEST_F(BreakInTest, TheLookComesEveryLookSliceAndTheBreakPausesBeforeTheNextInstruction) {
  TZ80Program program;
  program.Raw({0x23}).Raw({0x18, 0xFD});  // 0100 INC HL (6 T-states), 0101 JR 0100 (12)
  Load(program);
  m.CountInstructions = true;
  m.LookSlice = 1000;
  int looks = 0;
  m.OnLook = [&] {
    if (++looks == 5) StopZ80(m);
  };
  RunZ80(m);
  EXPECT_EQ(looks, 5);
  // Each slice ends with the instruction that reaches its length.
  EXPECT_GE(m.TStates, 5u * 1000u);
  EXPECT_LT(m.TStates, 5u * (1000u + 12u));
  const TZ80State before = m.State;
  EXPECT_EQ(before.HL, (m.TStates + 6) / 18) << "stopped between two whole instructions";

  // The next run pauses before it executes anything.
  std::vector<TDebugStop> stops;
  d.OnStop = [&](const TDebugStop& stop) { stops.push_back(stop); };
  d.OnPause = [&] { StopZ80(m); };
  d.BreakIn();
  RunZ80(m);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].Kind, TDebugStopKind::BrokeIn);
  EXPECT_EQ(stops[0].PC, before.PC);
  EXPECT_EQ(stops[0].Text, "Status: Broke in at $" + std::string(before.PC == 0x0100 ? "0100" : "0101"));
  EXPECT_EQ(m.State.PC, before.PC);
  EXPECT_EQ(m.State.HL, before.HL);
  EXPECT_EQ(m.State.R, before.R);
  EXPECT_EQ(m.Debugger, nullptr) << "nothing is left armed";
}

TEST_F(BreakInTest, WithoutALookTheSliceIsUnchanged) {
  m.LookSlice = 1000;
  const uint32_t without = m.NextSliceLength();
  m.OnLook = [] {};
  EXPECT_EQ(m.NextSliceLength(), 1000u);
  m.OnLook = nullptr;
  EXPECT_EQ(m.NextSliceLength(), without);
  EXPECT_GT(without, 1000u);
}

// ---- pz80-run at a terminal ------------------------------------------------------------------

// Prints "spin", then loops on itself at 0109h with no call at all (with
// interrupts enabled: with them disabled the loop would end the run).
const std::vector<uint8_t> Spin = {
    0x11, 0x0B, 0x01,  // 0100  LD   DE,msg
    0x0E, 0x09,        // 0103  LD   C,9
    0xCD, 0x05, 0x00,  // 0105  CALL 5
    0xFB,              // 0108  EI
    0x18, 0xFE,        // 0109  JR   $
    's', 'p', 'i', 'n', '\r', '\n', '$',  // 010B msg
};

// Prints "ready", keeps busy for D passes of a loop that calls nothing (436
// million T-states each, about a tenth of a second in an optimised build),
// prints "go", then echoes the keys read with BDOS 1 until a '.', which ends
// it with a warm boot (BDOS 1 echoes a graphic key itself too, as CP/M's
// does: "a" typed shows "aa", the '.' shows).
constexpr size_t BusyPassesAt = 0x0109 - 0x0100;
const std::vector<uint8_t> Echo = {
    0x11, 0x34, 0x01,  // 0100  LD   DE,ready
    0x0E, 0x09,        // 0103  LD   C,9
    0xCD, 0x05, 0x00,  // 0105  CALL 5
    0x16, 0x01,        // 0108  LD   D,passes
    0x1E, 0x00,        // 010A  outer: LD E,0
    0x01, 0x00, 0x00,  // 010C  busy:  LD BC,0
    0x0B,              // 010F  inner: DEC BC
    0x78,              // 0110  LD   A,B
    0xB1,              // 0111  OR   C
    0x20, 0xFB,        // 0112  JR   NZ,inner
    0x1D,              // 0114  DEC  E
    0x20, 0xF5,        // 0115  JR   NZ,busy
    0x15,              // 0117  DEC  D
    0x20, 0xF0,        // 0118  JR   NZ,outer
    0x11, 0x3C, 0x01,  // 011A  LD   DE,go
    0x0E, 0x09,        // 011D  LD   C,9
    0xCD, 0x05, 0x00,  // 011F  CALL 5
    0x0E, 0x01,        // 0122  next: LD C,1
    0xCD, 0x05, 0x00,  // 0124  CALL 5
    0xFE, '.',         // 0127  CP   '.'
    0xCA, 0x00, 0x00,  // 0129  JP   Z,0
    0x5F,              // 012C  LD   E,A
    0x0E, 0x02,        // 012D  LD   C,2
    0xCD, 0x05, 0x00,  // 012F  CALL 5
    0x18, 0xEE,        // 0132  JR   next
    'r', 'e', 'a', 'd', 'y', '\r', '\n', '$',  // 0134 ready
    'g', 'o', '\r', '\n', '$',                 // 013C go
};
constexpr int BusyFirst = 0x010A, BusyLast = 0x0118;

std::vector<uint8_t> EchoAfterBusyPasses(uint8_t passes) {
  std::vector<uint8_t> program = Echo;
  program[BusyPassesAt] = passes;
  return program;
}

// The address of the last "Broke in at $XXXX" after from; -1 if none.
int BrokeInAt(const std::string& out, size_t from = 0) {
  const std::string status = "Status: Broke in at $";
  const size_t at = out.rfind(status);
  if (at == std::string::npos || at < from) return -1;
  return std::stoi(out.substr(at + status.size(), 4), nullptr, 16);
}

TEST(RunnerBreakTest, BreaksIntoALoopThatCallsNothingContinuesAndQuits) {
  TTempFile program("spin.com");
  program.Write(Spin);
  TPtyRun run({"--raw", program.Path});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor("spin")) << run.Out;

  run.Type(BreakKey);
  ASSERT_TRUE(run.WaitFor("(pz80) ")) << run.Out;
  EXPECT_NE(run.Out.find("Status: Broke in at $0109\r\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("PC=0109\r\n"), std::string::npos) << "the registers" << run.Out;
  EXPECT_NE(run.Out.find("=>0109  18 FE"), std::string::npos) << "the listing at PC" << run.Out;
  EXPECT_EQ(run.Out.find("Z80 emulation has stopped"), std::string::npos) << "the run goes on for the user";

  // c goes on: the loop runs again, and a second break finds it there.
  size_t mark = run.Out.size();
  run.Type("c\n");
  ASSERT_TRUE(run.WaitFor("c\r\n", mark)) << "the monitor echoes the command";
  mark = run.Out.size();
  run.Type(BreakKey);
  ASSERT_TRUE(run.WaitFor("(pz80) ", mark)) << run.Out;
  EXPECT_EQ(BrokeInAt(run.Out, mark), 0x0109) << run.Out;

  run.Type("q\n");
  EXPECT_EQ(run.Finish(), 8) << run.Out;
  EXPECT_EQ(run.Count("Status: Broke in"), 2u) << run.Out;
}

TEST(RunnerBreakTest, KeysTypedBeforeTheBreakKeyReachTheProgramAndTheOnesAfterItTheMonitor) {
  TTempFile program("echo.com");
  // The keys come while the loop runs (about a second of it, longer in the
  // slower sanitizer build), and only the look at the terminal reads them.
#ifdef PZ80_SANITIZE_BUILD
  program.Write(EchoAfterBusyPasses(1));
#else
  program.Write(EchoAfterBusyPasses(10));
#endif
  TPtyRun run({"--raw", program.Path});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor("ready")) << run.Out;

  // Typed ahead in one go: "x 0100 2" and Enter are the monitor's command
  // (single-key mode gives Enter as CR).
  run.Type("ab" + BreakKey + "x 0100 2\r");
  ASSERT_TRUE(run.WaitFor("(pz80) ")) << run.Out;
  const int at = BrokeInAt(run.Out);
  EXPECT_GE(at, BusyFirst) << "broke into the busy loop" << run.Out;
  EXPECT_LE(at, BusyLast) << "broke into the busy loop" << run.Out;
  EXPECT_EQ(run.Out.find("go"), std::string::npos) << "the loop had not ended";
  ASSERT_TRUE(run.WaitFor("0100  11 34")) << "the monitor ran the command typed ahead" << run.Out;

  size_t mark = run.Out.size();
  run.Type("c\n");
  ASSERT_TRUE(run.WaitFor("go\r\r\n", mark)) << run.Out;
  run.Type("d.");
  EXPECT_EQ(run.Finish(), 0) << run.Out;
  // Then the warm boot's message: the monitor's keys never reached it.
  EXPECT_NE(run.Out.find("go\r\r\naabbdd.CP/M"), std::string::npos) << run.Out;
}

TEST(RunnerBreakTest, BreaksIntoAWaitForAKeyAndTheWaitGoesOn) {
  TTempFile program("echo.com");
  program.Write(EchoAfterBusyPasses(1));
  TPtyRun run({"--raw", program.Path});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor("go\r\r\n")) << run.Out;

  // The x is echoed, and the program waits for the next key in BDOS 1 when
  // the break key comes. The call is made again after c.
  run.Type("x");
  ASSERT_TRUE(run.WaitFor("go\r\r\nx")) << run.Out;
  run.Type(BreakKey);
  ASSERT_TRUE(run.WaitFor("(pz80) ")) << run.Out;
  EXPECT_EQ(BrokeInAt(run.Out), 0x0005) << run.Out;
  EXPECT_NE(run.Out.find("BC=0001"), std::string::npos) << "the call's registers are untouched" << run.Out;

  size_t mark = run.Out.size();
  run.Type("c\n");
  ASSERT_TRUE(run.WaitFor("c\r\n", mark)) << run.Out;
  mark = run.Out.size();
  run.Type("y.");
  EXPECT_EQ(run.Finish(), 0) << run.Out;
  EXPECT_EQ(run.Out.substr(mark, 1), "y") << run.Out;
}

// A step at a wait for a key cannot end before the key: the monitor says so
// and asks again, at the same entry; c runs on to the wait.
TEST(RunnerBreakTest, AStepAtAWaitForAKeySaysSo) {
  TTempFile program("echo.com");
  program.Write(EchoAfterBusyPasses(1));
  TPtyRun run({"--raw", program.Path});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor("go\r\r\n")) << run.Out;
  run.Type(BreakKey);
  ASSERT_TRUE(run.WaitFor("(pz80) ")) << run.Out;
  ASSERT_EQ(BrokeInAt(run.Out), 0x0005) << run.Out;

  for (const char* step : {"s\n", "n\n", "o\n"}) {
    SCOPED_TRACE(step);
    const size_t mark = run.Out.size();
    run.Type(step);
    ASSERT_TRUE(run.WaitFor("the program waits for a key: type it, or c to go on\r\n", mark)) << run.Out;
    ASSERT_TRUE(run.WaitFor("(pz80) ", mark)) << run.Out;
    EXPECT_EQ(BrokeInAt(run.Out, mark), 0x0005) << run.Out;
  }
  size_t mark = run.Out.size();
  run.Type("c\n");
  ASSERT_TRUE(run.WaitFor("c\r\n", mark)) << run.Out;
  mark = run.Out.size();
  run.Type("y.");
  EXPECT_EQ(run.Finish(), 0) << run.Out;
  EXPECT_EQ(run.Out.substr(mark, 1), "y") << "the monitor's s, n and o never reached the program" << run.Out;
}

struct TEnding {
  const char* What;
  std::string Keys;     // typed while the loop runs
  std::string Monitor;  // typed at the monitor's prompt, if it is to open
  int ExitCode;
};

TEST(RunnerBreakTest, EndingARunThatCallsNothing) {
  const TEnding cases[] = {
      {"quit", BreakKey, "q\n", 8},
      {"the end of the monitor's input (Ctrl-D)", BreakKey, "\x04", 8},
      // The program reads no key: the console's queue of 128 is full long
      // before the break key comes.
      {"behind more keys than the console holds", std::string(300, 'k') + BreakKey, "q\n", 8},
      // The look at the terminal reads the quit key too.
      {"Ctrl-\\ in the loop", "\x1c", "", 7},
  };
  for (const TEnding& c : cases) {
    TTempFile program("spin.com");
    program.Write(Spin);
    TPtyRun run({"--raw", program.Path});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor("spin")) << c.What << run.Out;
    run.Type(c.Keys);
    if (!c.Monitor.empty()) {
      ASSERT_TRUE(run.WaitFor("(pz80) ")) << c.What << run.Out;
      run.Type(c.Monitor);
    }
    EXPECT_EQ(run.Finish(), c.ExitCode) << c.What << run.Out;
  }
}

// The figure after a --stats label ("T-states:", "instructions:"); -1 if none.
long long StatFigure(const std::string& out, const std::string& label) {
  const size_t at = out.rfind(label);
  if (at == std::string::npos) return -1;
  return std::stoll(out.substr(at + label.size()));
}

// Ctrl-\ ends the run the normal way: the counts of --stats are complete
// whether the program was busy or waiting for a key, the full-screen
// console gives the user's screen back, and the exit status is 7.
TEST(RunnerBreakTest, TheQuitKeyEndsTheRunWithEveryInstructionCounted) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Program;
    std::string ShownBeforeQuit;
    bool Raw;
    double LeastTStatesPerInstruction, MostTStatesPerInstruction;
  };
  // Prints "wait", then waits for a key with BDOS 1 before the end of the
  // first slice of the run.
  const std::vector<uint8_t> waits = {
      0x11, 0x0F, 0x01,  // 0100  LD   DE,msg
      0x0E, 0x09,        // 0103  LD   C,9
      0xCD, 0x05, 0x00,  // 0105  CALL 5
      0x0E, 0x01,        // 0108  LD   C,1
      0xCD, 0x05, 0x00,  // 010A  CALL 5
      0x18, 0xFE,        // 010D  JR   $
      'w', 'a', 'i', 't', '\r', '\n', '$',  // 010F msg
  };
  // The spin loop is JR $ (12 T-states) after a few instructions; the busy
  // loop before the key wait is DEC BC, LD A,B, OR C, JR NZ (26 for 4); the
  // few instructions before the first wait take 7 to 17 each.
  const TCase cases[] = {
      {"a wait for a key in the first slice", waits, "wait", true, 7.0, 17.0},
      {"a wait for a key in the first slice, full screen", waits, "wait", false, 7.0, 17.0},
      {"a loop that calls nothing", Spin, "spin", true, 11.9, 12.1},
      {"a loop that calls nothing, full screen", Spin, "spin", false, 11.9, 12.1},
      {"a wait for a key", EchoAfterBusyPasses(1), "go", true, 6.45, 6.55},
      {"a wait for a key, full screen", EchoAfterBusyPasses(1), "go", false, 6.45, 6.55},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTempFile program("quit.com");
    program.Write(c.Program);
    std::vector<std::string> args = {"--stats", program.Path};
    if (c.Raw) args.insert(args.begin(), "--raw");
    TPtyRun run(args);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor(c.ShownBeforeQuit)) << run.Out;
    run.Type("\x1c");
    EXPECT_EQ(run.Finish(), 7) << run.Out;
    const long long tstates = StatFigure(run.Out, "T-states:");
    const long long instructions = StatFigure(run.Out, "instructions:");
    ASSERT_GT(tstates, 0) << run.Out;
    ASSERT_GT(instructions, 0) << run.Out;
    const double perInstruction = double(tstates) / double(instructions);
    EXPECT_GE(perInstruction, c.LeastTStatesPerInstruction) << tstates << " / " << instructions;
    EXPECT_LE(perInstruction, c.MostTStatesPerInstruction) << tstates << " / " << instructions;
    if (!c.Raw) {
      const size_t left = run.Out.rfind("\x1b[?1049l");
      ASSERT_NE(left, std::string::npos) << "the user's screen is back" << run.Out;
      EXPECT_LT(left, run.Out.rfind("T-states:")) << "the figures are written on the user's screen";
    }
  }
}

TEST(RunnerBreakTest, APipedBreakKeyReachesTheProgram) {
  TTempFile program("echo.com");
  program.Write(EchoAfterBusyPasses(1));
  const TRunResult r = RunPz80({program.Path}, "a" + BreakKey + "b.");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "ready\r\ngo\r\naa" + BreakKey + "bb.");
  EXPECT_EQ(r.Err.find("Broke in"), std::string::npos) << r.Err;
}

TEST(RunnerBreakTest, HelpNamesTheBreakKey) {
  const TRunResult r = RunPz80({"--help"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.Out.find("Ctrl-] stops the program where it is and opens the debugger's monitor"), std::string::npos)
      << r.Out;
}

}  // namespace
