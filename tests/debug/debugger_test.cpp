// The debugger on the machine: whole-instruction steps, watchpoints,
// conditions, hit counts, logpoints, run to, step out, history and step back,
// the trace. Small Z80 programs, driven through the fake platform's waits as
// the window's buttons drive them.
#include "debug/debugger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "debug/debug_texts.h"
#include "tests/debug/same_registers.h"
#include "tests/host/machine_fixture.h"
#include "text/text.h"

namespace {

const std::string Fixtures = std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/";

// What a pause looked like.
struct TSeen {
  uint16_t PC;
  std::string Status;
};

class DebuggerTest : public MachineTest {
 protected:
  TDebugger d{m};

  TSeen Seen() const { return {m.State.PC, m.Output.Status}; }

  void LoadFile(const std::string& name) {
    WriteCpmVectors(m);
    ASSERT_EQ(LoadProgramFile(m, Fixtures + name, 0x0100), "");
    reset_Z80(m.State);
    m.State.PC = 0x0100;
    m.State.SP = 0xF000;
  }

  int Break(uint16_t address, const char* condition = "", uint32_t hits = 0) {
    TExprError error;
    const int id = d.AddBreakpoint(address, condition, error, hits);
    EXPECT_NE(id, 0) << error.Message;
    return id;
  }
  int WatchOn(TWatchKind kind, uint16_t first, uint16_t last, const char* condition = "", uint32_t hits = 0) {
    TExprError error;
    const int id = d.AddWatchpoint(kind, first, last, condition, error, hits);
    EXPECT_NE(id, 0) << error.Message;
    return id;
  }
};

bool operator==(const TSeen& a, const TSeen& b) {
  return a.PC == b.PC && a.Status == b.Status;
}
std::ostream& operator<<(std::ostream& out, const TSeen& s) {
  return out << std::hex << s.PC << " \"" << s.Status << "\"";
}

// ---- whole-instruction stepping ---------------------------------------------------------

// LD IX,2000h; RLC B; IM 1; LD (IX+1),5; RLC (IX+1); NOP; JP 0
TZ80Program PrefixProgram() {
  TZ80Program p;
  p.Raw({0xDD, 0x21, 0x00, 0x20}).Raw({0xCB, 0x00}).Raw({0xED, 0x56}).Raw({0xDD, 0x36, 0x01, 0x05})
      .Raw({0xDD, 0xCB, 0x01, 0x06}).Nop().WarmBoot();
  return p;
}

TEST_F(DebuggerTest, SingleSteppingPausesOnlyAtWholeInstructions) {
  Load(PrefixProgram());
  ToggleSingleStep(m);
  std::vector<TSeen> seen;
  std::vector<std::string> listed;
  auto step = [&] {
    seen.push_back(Seen());
    listed.push_back(m.AssemblerCRT.RowText(2));
    Step(m);
  };
  Script({step, step, step, step, step, step, [&] { seen.push_back(Seen()); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x0100, "Single stepping at $0100"},
                                      {0x0104, "Single stepping at $0104"},
                                      {0x0106, "Single stepping at $0106"},
                                      {0x0108, "Single stepping at $0108"},
                                      {0x010C, "Single stepping at $010C"},
                                      {0x0110, "Single stepping at $0110"},
                                      {0x0111, "Single stepping at $0111"}}));
  // The listing at each pause decodes the instruction from its first byte.
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_NE(listed[0].find("LD   IX,$2000"), std::string::npos) << listed[0];
  EXPECT_NE(listed[1].find("RLC  B"), std::string::npos) << listed[1];
  EXPECT_NE(listed[2].find("IM   1"), std::string::npos) << listed[2];
  EXPECT_EQ(m.Z80Memory[0x2001], 0x0A) << "RLC (IX+1) of 05h ran whole";
  EXPECT_EQ(m.State.IM, 1);
}

TEST_F(DebuggerTest, DebuggerStepAndStepOverAreWholeInstructionsToo) {
  LoadFile("nested.bin");
  Break(0x0106);  // CALL outer
  std::vector<TSeen> seen;
  Script({[&] { seen.push_back(Seen()); d.StepOver(); },       // over CALL outer
          [&] { seen.push_back(Seen()); d.StepInstruction(); },  // LD B,3
          [&] { seen.push_back(Seen()); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x0106, "Status: At breakpoint $0106"},
                                      {0x0109, "Status: Stepped to $0109"},
                                      {0x010B, "Status: Stepped to $010B"}}));
  EXPECT_EQ(m.Z80Memory[0x012E], 5) << "the call ran";
  EXPECT_EQ(m.State.B, 3);
}

// ---- watchpoints ------------------------------------------------------------------------------

// LD HL,2000h; LD A,7; LD (HL),A; INC (HL); LD A,(HL); JP 0
TZ80Program WriteProgram() {
  TZ80Program p;
  p.LdHL(0x2000).LdA(7).Raw({0x77}).Raw({0x34}).Raw({0x7E}).WarmBoot();
  return p;
}

TEST_F(DebuggerTest, WriteWatchpointStopsAfterTheInstructionThatWrote) {
  Load(WriteProgram());
  m.Z80Memory[0x2000] = 0x33;
  const int id = WatchOn(TWatchKind::Write, 0x2000, 0x2000);
  std::vector<TDebugStop> stops;
  std::vector<uint8_t> memoryAtStop;
  Script({[&] { stops.push_back(d.LastStop); memoryAtStop.push_back(m.Z80Memory[0x2000]); Step(m); },
          [&] { stops.push_back(d.LastStop); memoryAtStop.push_back(m.Z80Memory[0x2000]); Step(m); }});
  RunToEnd();
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].Kind, TDebugStopKind::Watchpoint);
  EXPECT_EQ(stops[0].Id, id);
  EXPECT_EQ(stops[0].InstructionPC, 0x0105) << "LD (HL),A";
  EXPECT_EQ(stops[0].PC, 0x0106) << "paused before the next instruction";
  EXPECT_EQ(stops[0].Address, 0x2000);
  EXPECT_EQ(stops[0].OldValue, 0x33);
  EXPECT_EQ(stops[0].NewValue, 0x07);
  EXPECT_EQ(stops[0].Text, "Status: Watchpoint 1: write $2000 $33 -> $07 by $0105");
  EXPECT_EQ(stops[1].InstructionPC, 0x0106) << "INC (HL)";
  EXPECT_EQ(stops[1].Text, "Status: Watchpoint 1: write $2000 $07 -> $08 by $0106");
  EXPECT_EQ(memoryAtStop, (std::vector<uint8_t>{0x07, 0x08}));
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

TEST_F(DebuggerTest, ReadWatchpointSeesDataReadsNotTheInstructionsOwnBytes) {
  Load(WriteProgram());
  // The watched range holds the program's own bytes and the data at 2000h:
  // fetching LD HL,2000h reads 0101h and 0102h, which are no data reads.
  WatchOn(TWatchKind::Read, 0x0100, 0x0110);
  WatchOn(TWatchKind::Read, 0x2000, 0x2000);
  std::vector<std::string> statuses;
  Script({[&] { statuses.push_back(m.Output.Status); Step(m); },
          [&] { statuses.push_back(m.Output.Status); Step(m); }});
  RunToEnd();
  EXPECT_EQ(statuses, (std::vector<std::string>{"Status: Watchpoint 2: read $2000 = $07 by $0106",
                                                "Status: Watchpoint 2: read $2000 = $08 by $0107"}));
}

TEST_F(DebuggerTest, PortWatchpointsOnInAndOut) {
  TZ80Program p;
  p.LdA(0x41).Raw({0xD3, 0x10}).Raw({0xDB, 0x12}).Raw({0xD3, 0x30}).WarmBoot();  // OUT (10h),A; IN A,(12h); OUT (30h),A
  Load(p);
  WatchOn(TWatchKind::PortOut, 0x10, 0x1F);
  WatchOn(TWatchKind::PortIn, 0x12, 0x12);
  std::vector<std::string> statuses;
  Script({[&] { statuses.push_back(m.Output.Status); Step(m); },
          [&] { statuses.push_back(m.Output.Status); Step(m); }});
  RunToEnd();
  EXPECT_EQ(statuses, (std::vector<std::string>{"Status: Watchpoint 1: port out $10 = $41 by $0102",
                                                "Status: Watchpoint 2: port in $12 = $12 by $0104"}));
}

// LD HL,table; LD B,4; loop: LD A,(HL); INC HL; DJNZ loop; JP 0
// table: 01 02 03 04
TZ80Program TableLoop() {
  TZ80Program p;
  p.LdHL(0x0200).Raw({0x06, 0x04}).Raw({0x7E}).Raw({0x23}).Raw({0x10, 0xFC}).WarmBoot();
  p.Bytes.resize(0x100);
  p.Raw({1, 2, 3, 4});
  return p;
}

TEST_F(DebuggerTest, ConditionOnTheByteAtHL) {
  Load(TableLoop());
  Break(0x0105, "(HL)==3");
  std::vector<uint16_t> hl;
  std::string status;
  Script({[&] { hl.push_back(m.State.HL); status = m.Output.Status; Step(m); }});
  RunToEnd();
  EXPECT_EQ(hl, std::vector<uint16_t>{0x0202});
  EXPECT_EQ(status, "Status: At breakpoint $0105 if (HL)==3");
}

TEST_F(DebuggerTest, HitCountOfThreePausesFromTheThirdHitOn) {
  Load(TableLoop());
  const int id = Break(0x0105, "", 3);
  std::vector<uint8_t> b;
  Script({[&] { b.push_back(m.State.B); Step(m); }, [&] { b.push_back(m.State.B); Step(m); }});
  RunToEnd();
  EXPECT_EQ(b, (std::vector<uint8_t>{2, 1})) << "passes 3 and 4 of the loop (B counts down from 4)";
  EXPECT_EQ(d.Breakpoints().front().Id, id);
  EXPECT_EQ(d.Breakpoints().front().Hits, 4u);
  ASSERT_NE(d.FindBreakpoint(id), nullptr);
  EXPECT_EQ(d.FindBreakpoint(id)->HitCount, 3u);
  EXPECT_EQ(d.FindWatchpoint(id), nullptr);
}

TEST_F(DebuggerTest, LogpointsWriteTheirLinesAndGoOn) {
  Load(TableLoop());
  TExprError error;
  ASSERT_NE(d.AddLogpoint(0x0105, "pass B={B:d} byte={(HL)} at {HL}", "", error), 0) << error.Message;
  TExprError watchError;
  ASSERT_NE(d.AddLogWatchpoint(TWatchKind::Read, 0x0202, 0x0203, "read {ADDRESS}={VALUE}", "VALUE>3", watchError),
            0)
      << watchError.Message;
  RunToEnd();  // any pause fails
  EXPECT_EQ(m.Output.TraceText,
            "pass B=4 byte=01 at 0200\r\n"
            "pass B=3 byte=02 at 0201\r\n"
            "pass B=2 byte=03 at 0202\r\n"
            "pass B=1 byte=04 at 0203\r\n"
            "read 0203=04\r\n");
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

// A value of a log line outside 0..FFFFh is written whole, in hexadecimal
// or in decimal.
TEST_F(DebuggerTest, LogValuesOutsideSixteenBitsAreWrittenWhole) {
  TZ80Program p;
  p.LdHL(0x3000).Nop().WarmBoot();
  Load(p);
  TExprError error;
  ASSERT_NE(d.AddLogpoint(0x0103,
                          "{HL+#65536} {HL+#65536:d} {HL} {L} {0FFFFh} {HL-3001h} {0-1:d} {0-12345h} {7FFFFFFFh}"
                          " {80000000h}",
                          "", error),
            0)
      << error.Message;
  RunToEnd();
  EXPECT_EQ(m.Output.TraceText, "13000 77824 3000 00 FFFF -01 -1 -12345 7FFFFFFF -80000000\r\n");
}

TEST_F(DebuggerTest, BadConditionsAndFormatsAreRefusedWithThePosition) {
  TExprError error;
  EXPECT_EQ(d.AddBreakpoint(0x0100, "A ==", error), 0);
  EXPECT_EQ(error.Message, "position 5: expected a number, register, flag, symbol or (");
  EXPECT_EQ(d.AddLogpoint(0x0100, "A={A} B={B +}", "", error), 0);
  EXPECT_EQ(error.Message, "position 13: expected a number, register, flag, symbol or (");
  EXPECT_EQ(d.AddLogpoint(0x0100, "A={A", "", error), 0);
  EXPECT_EQ(error.Message, "position 3: missing )");
  EXPECT_TRUE(d.Breakpoints().empty());
  EXPECT_EQ(m.Debugger, nullptr) << "nothing armed";
}

// ---- run to, step out --------------------------------------------------------------------------

TEST_F(DebuggerTest, StepOutOfNestedCalls) {
  LoadFile("nested.bin");
  d.Symbols.ReadFile(Fixtures + "nested.z80asm.lbl");
  uint16_t inner = 0;
  TExprError error;
  ASSERT_TRUE(d.ParseAddress("inner", inner, error));
  Break(inner);
  std::vector<TSeen> seen;
  Script({[&] { seen.push_back(Seen()); d.StepOut(); },   // inner -> outer
          [&] { seen.push_back(Seen()); d.StepOut(); },   // outer -> start
          [&] { seen.push_back(Seen()); Step(m); }});
  RunToEnd();
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x011E, "Status: At breakpoint $011E"},
                                      {0x011C, "Status: Stepped out to $011C"},
                                      {0x0109, "Status: Stepped out to $0109"}}));
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

TEST_F(DebuggerTest, RunToCursorOverALoopComesRoundOnce) {
  LoadFile("nested.bin");
  Break(0x010B);  // loop: INC (HL)
  std::vector<uint8_t> b;
  Script({[&] { b.push_back(m.State.B); d.Remove(1); d.RunTo(0x010B); },
          [&] { b.push_back(m.State.B); d.RunTo(0x010B); },
          [&] { b.push_back(m.State.B); EXPECT_EQ(m.Output.Status, "Status: Reached $010B"); d.RunTo(0x0111); },
          [&] { b.push_back(m.State.B); Step(m); }});
  RunToEnd();
  EXPECT_EQ(b, (std::vector<uint8_t>{3, 2, 1, 0}));
}

TEST_F(DebuggerTest, RunToBetweenRunsStartsARunAndSteppingComesBackAfterThePause) {
  LoadFile("nested.bin");
  m.SingleStepEnabled = true;
  m.State.Running = 0;
  std::vector<TSeen> seen;
  bool steppingInPause = true;
  Script({[&] { seen.push_back(Seen()); steppingInPause = m.SingleStepEnabled; StopZ80(m); }});
  d.RunTo(0x0111);
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x0111, "Status: Reached $0111"}}));
  EXPECT_TRUE(steppingInPause) << "single stepping is as it was once the debugger paused";
  EXPECT_FALSE(m.RunInProgress);
}

// ---- history and step back -------------------------------------------------------------------------

// LD HL,3000h; LD B,0; loop: LD (HL),B; INC HL; PUSH HL; POP DE; DJNZ loop;
// EX AF,AF'; EXX; JP 0. 256 passes of five instructions.
TZ80Program HistoryProgram() {
  TZ80Program p;
  p.LdHL(0x3000).Raw({0x06, 0x00}).Raw({0x70, 0x23, 0xE5, 0xD1, 0x10, 0xFA}).Raw({0x08, 0xD9}).WarmBoot();
  return p;
}

TEST_F(DebuggerTest, StepBackOverMoreThanAThousandInstructionsRestoresEverything) {
  Load(HistoryProgram());
  m.CountInstructions = true;
  d.SetHistory(TDebugger::DefaultHistory);
  const int first = Break(0x0105);
  Break(0x010B);  // EX AF,AF' after the loop
  TZ80State atFirst{}, atEnd{};
  uint64_t tstatesAtFirst = 0, tstatesAtEnd = 0;
  auto memoryAtFirst = std::make_unique<std::array<uint8_t, 65536>>();
  auto memoryAtEnd = std::make_unique<std::array<uint8_t, 65536>>();
  size_t steps = 0;
  TZ80State afterBack{};
  auto memoryAfterBack = std::make_unique<std::array<uint8_t, 65536>>();
  uint64_t tstatesAfterBack = 0;
  int reachedEnd = 0;
  Script({
      [&] {  // first pass of the loop
        atFirst = m.State;
        *memoryAtFirst = m.Z80Memory;
        tstatesAtFirst = m.TStates;
        d.Remove(first);
        Step(m);
      },
      [&] {  // after the loop: back to the first pass
        ++reachedEnd;
        atEnd = m.State;
        *memoryAtEnd = m.Z80Memory;
        tstatesAtEnd = m.TStates;
        while (m.State.PC != 0x0105 || m.State.B != 0) {
          ASSERT_TRUE(d.StepBack());
          ++steps;
        }
        afterBack = m.State;
        *memoryAfterBack = m.Z80Memory;
        tstatesAfterBack = m.TStates;
        Step(m);  // and run forward again
      },
      [&] {
        ++reachedEnd;
        ExpectSameRegisters(m.State, atEnd);
        EXPECT_TRUE(m.Z80Memory == *memoryAtEnd) << "the run forward again writes the same";
        EXPECT_EQ(m.TStates, tstatesAtEnd);
        Step(m);
      },
  });
  RunToEnd();
  EXPECT_EQ(reachedEnd, 2);
  EXPECT_EQ(steps, 256u * 5u);
  ExpectSameRegisters(afterBack, atFirst);
  EXPECT_TRUE(*memoryAfterBack == *memoryAtFirst) << "every byte the loop wrote is back";
  EXPECT_EQ(tstatesAfterBack, tstatesAtFirst);
  EXPECT_NE(m.Z80Memory[0x30FF], 0) << "the loop did write";
}

// Every register, the alternate set, IX, IY, I, the interrupt state and
// the stack included. A first run steps one instruction at a time and takes
// a snapshot at each pause; a second runs with history straight to the end,
// then steps back to the start: each step back must give the snapshot of
// that instruction exactly, memory too.
TEST_F(DebuggerTest, EachStepBackGivesTheStateBeforeThatInstruction) {
  TZ80Program p;
  p.Raw({0xDD, 0x21, 0x34, 0x12})    // LD IX,1234h
      .Raw({0xFD, 0x21, 0x78, 0x56})  // LD IY,5678h
      .LdBC(0x1111)
      .Raw({0xD9})                    // EXX
      .LdBC(0x2222)
      .LdA(0x33)
      .Raw({0x08})                    // EX AF,AF'
      .LdA(0x44)
      .Raw({0xED, 0x47})              // LD I,A
      .Raw({0xED, 0x5E})              // IM 2
      .Raw({0xFB})                    // EI
      .Raw({0xF3})                    // DI
      .Raw({0xDD, 0x23})              // INC IX
      .Raw({0xDD, 0x77, 0x01})        // LD (IX+1),A
      .Raw({0xFD, 0xE3})              // EX (SP),IY
      .Raw({0xDD, 0xE5})              // PUSH IX
      .Raw({0x37})                    // SCF
      .WarmBoot();
  constexpr int Instructions = 17;
  const uint16_t end = 0x0100 + 36;  // the JP 0
  auto start = [&] {
    m.Z80Memory.fill(0);
    Load(p);
    m.State.SP = 0xF000;
    m.Z80Memory[0xF000] = 0xAA;
    m.Z80Memory[0xF001] = 0xBB;
  };

  start();
  const int first = Break(0x0100);
  std::vector<TZ80State> states;
  std::vector<std::array<uint8_t, 65536>> memories;
  std::vector<std::function<void()>> actions;
  for (int k = 0; k < Instructions; ++k)
    actions.push_back([&] {
      states.push_back(m.State);
      memories.push_back(m.Z80Memory);
      d.StepInstruction();
    });
  actions.push_back([&] { StopZ80(m); });
  Script(actions);
  RunZ80(m);
  ASSERT_EQ(states.size(), size_t(Instructions));
  d.Remove(first);

  start();
  d.SetHistory(100);
  Break(end);
  size_t stepsBack = 0;
  std::vector<std::string> mismatches;
  Script({[&] {
    while (!states.empty()) {
      if (!d.StepBack()) break;
      ++stepsBack;
      ::testing::ScopedTrace trace(__FILE__, __LINE__, "stepping back to " + HexWord(m.State.PC));
      ExpectSameRegisters(m.State, states.back());
      EXPECT_EQ(m.State.IFF2, states.back().IFF2);
      EXPECT_EQ(m.State.Halted, states.back().Halted);
      if (m.Z80Memory != memories.back()) mismatches.push_back(HexWord(m.State.PC));
      states.pop_back();
      memories.pop_back();
    }
    StopZ80(m);
  }});
  RunZ80(m);
  EXPECT_EQ(stepsBack, size_t(Instructions));
  EXPECT_TRUE(mismatches.empty()) << "memory differs after stepping back to " << mismatches.front();
  EXPECT_EQ(m.State.PC, 0x0100);
  EXPECT_EQ(m.State.IX, 0xFFFF);
}

// History turned on in a pause keeps the instructions from there on; turned
// off during a run, the run goes on without it.
TEST_F(DebuggerTest, HistoryTurnedOnAndOffDuringARun) {
  Load(HistoryProgram());
  const int first = Break(0x0105);
  Break(0x010B);
  uint16_t hlAtFirst = 0;
  size_t kept = 0;
  uint16_t pcAfterBack = 0;
  Script({
      [&] {
        d.SetHistory(10000);
        hlAtFirst = m.State.HL;
        d.Remove(first);
        Step(m);
      },
      [&] {
        kept = d.HistoryCount();
        while (d.StepBack()) {
        }
        pcAfterBack = m.State.PC;
        EXPECT_EQ(m.State.HL, hlAtFirst);
        d.SetHistory(0);
        Step(m);
      },
      [&] { Step(m); },  // 010B again after the loop ran once more
  });
  RunToEnd();
  EXPECT_EQ(kept, 256u * 5u) << "the loop's instructions from the pause on";
  EXPECT_EQ(pcAfterBack, 0x0105);
  EXPECT_EQ(d.HistoryCount(), 0u);
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

// A size past the most history can hold is refused, and what was kept stays.
TEST_F(DebuggerTest, AHistoryTooLargeIsRefusedAndTheOldOneKept) {
  TZ80Program p;
  p.LdA(1).Raw({0x3C}).Raw({0x3C}).Nop().WarmBoot();
  Load(p);
  ASSERT_TRUE(d.SetHistory(10));
  Break(0x0104);
  bool refused = true;
  size_t keptBefore = 0, keptAfter = 0;
  Script({[&] {
    keptBefore = d.HistoryCount();
    refused = !d.SetHistory(TDebugger::MostHistory + 1);
    keptAfter = d.HistoryCount();
    EXPECT_TRUE(d.StepBack());
    EXPECT_EQ(m.State.A, 2);
    StopZ80(m);
  }});
  RunZ80(m);
  EXPECT_TRUE(refused);
  EXPECT_EQ(keptBefore, 3u);
  EXPECT_EQ(keptAfter, 3u);
  EXPECT_EQ(d.HistoryCapacity(), 10u);
}

// After a step back the user goes on from the restored place: a step runs
// the instruction there, and a breakpoint there does not pause again first.
TEST_F(DebuggerTest, GoingOnAfterAStepBackRunsTheRestoredInstruction) {
  TZ80Program p;
  p.LdA(1).Raw({0x3C}).Raw({0x3C}).Raw({0x3C}).WarmBoot();  // LD A,1; INC A x3
  Load(p);
  d.SetHistory(10);
  Break(0x0103);
  std::vector<TSeen> seen;
  std::vector<uint8_t> a;
  Script({[&] { d.StepInstruction(); },                                        // at 0103
          [&] { d.StepBack(); d.StepBack(); seen.push_back(Seen()); a.push_back(m.State.A); d.StepInstruction(); },
          [&] { seen.push_back(Seen()); a.push_back(m.State.A); d.StepInstruction(); },
          [&] { seen.push_back(Seen()); a.push_back(m.State.A); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x0102, "Status: Stepped back to $0102"},
                                      {0x0103, "Status: Stepped to $0103"},
                                      {0x0104, "Status: Stepped to $0104"}}));
  EXPECT_EQ(a, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(DebuggerTest, StepBackBetweenRunsAndAtTheStartOfHistory) {
  TZ80Program p;
  p.LdA(1).Raw({0x3C}).Raw({0x32, 0x00, 0x40}).Nop().WarmBoot();  // LD A,1; INC A; LD (4000h),A; NOP
  Load(p);
  d.SetHistory(10);
  Break(0x0106);  // NOP
  Script({[&] { StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(m.State.PC, 0x0106);
  EXPECT_EQ(m.Z80Memory[0x4000], 2);
  const uint8_t r = m.State.R;
  EXPECT_EQ(r, 3) << "three instructions ran; the stop left R as it was";
  EXPECT_TRUE(d.StepBack());
  EXPECT_EQ(m.State.PC, 0x0103);
  EXPECT_EQ(m.Z80Memory[0x4000], 0);
  EXPECT_EQ(m.Output.Status, "Status: Stepped back to $0103");
  EXPECT_TRUE(d.StepBack());
  EXPECT_TRUE(d.StepBack());
  EXPECT_EQ(m.State.PC, 0x0100);
  EXPECT_EQ(m.State.A, 0);
  EXPECT_EQ(m.Output.Status, "Status: Stepped back to $0100 (start of history)");
  EXPECT_FALSE(d.StepBack());
  EXPECT_EQ(m.Output.Status, "No history to step back into");
  // The next run starts where the machine was put back.
  d.RemoveAll();
  RunToEnd();
  EXPECT_EQ(m.Z80Memory[0x4000], 2);
}

TEST_F(DebuggerTest, StepBackOverACpmCallSaysItsEffectsStay) {
  TZ80Program p;
  p.LdE('x').LdC(2).Call(0x0005).Nop().WarmBoot();  // BDOS 2 prints x
  Load(p);
  d.SetHistory(100);
  Break(0x0107);
  std::string status;
  Script({[&] {
            d.StepBack();  // the RET of the BDOS call (the fetch at 0005h)
            status = m.Output.Status;
            StopZ80(m);
          }});
  RunZ80(m);
  EXPECT_EQ(status,
            "Status: Stepped back to $0005; the disc and console effects of the CP/M call at $0005 are not undone");
  EXPECT_EQ(m.State.PC, 0x0005);
}

// A table breakpoint on a CB instruction's second byte pauses inside it:
// there is no instruction start to step back from.
TEST_F(DebuggerTest, NoStepBackFromInsideAnInstruction) {
  TZ80Program p;
  p.Nop().Raw({0xCB, 0x00}).WarmBoot();  // NOP; RLC B
  Load(p);
  d.SetHistory(10);
  AddBreakpoint(m, 0x0102);
  bool stepped = true;
  std::string status;
  Script({[&] { stepped = d.StepBack(); status = m.Output.Status; Step(m); }});
  RunToEnd();
  EXPECT_FALSE(stepped);
  EXPECT_EQ(status, "Cannot step back from inside an instruction");
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

TEST_F(DebuggerTest, RunBackStopsAtThePreviousBreakpoint) {
  Load(HistoryProgram());
  d.SetHistory(5000);
  AddBreakpoint(m, 0x0103);  // the table's breakpoint, at LD B,0
  Break(0x010B);
  std::vector<TSeen> seen;
  Script({[&] { Step(m); },
          [&] {
            ASSERT_TRUE(d.RunBack());
            seen.push_back(Seen());
            StopZ80(m);
          }});
  RunZ80(m);
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x0103, "Status: Ran back to $0103"}}));
  EXPECT_EQ(m.State.PC, 0x0103);
  EXPECT_EQ(m.Z80Memory[0x3000], 0) << "nothing the loop wrote is left";
  EXPECT_EQ(m.State.HL, 0x3000);
}

// Run back passes what a forward run passes: logpoints, disabled breakpoints
// and breakpoints whose condition does not hold there.
TEST_F(DebuggerTest, RunBackStopsWhereAForwardRunWould) {
  Load(HistoryProgram());
  d.SetHistory(5000);
  AddBreakpoint(m, 0x0103);  // the table's breakpoint, at LD B,0
  TExprError error;
  ASSERT_NE(d.AddLogpoint(0x0105, "at {HL}", "", error), 0);       // LD (HL),B
  Break(0x0106, "L==#16");                                         // INC HL, on one pass only
  d.SetEnabled(Break(0x0107), false);                              // PUSH HL, disabled
  Break(0x0108, "B==#300");                                        // POP DE, never
  Break(0x010B);
  std::vector<TSeen> seen;
  uint16_t hl = 0;
  Script({[&] { Step(m); },  // the table's breakpoint
          [&] { Step(m); },  // 0106 on the one pass where L is 10h
          [&] {
            ASSERT_TRUE(d.RunBack());
            seen.push_back(Seen());
            hl = m.State.HL;
            ASSERT_TRUE(d.RunBack());
            seen.push_back(Seen());
            StopZ80(m);
          }});
  RunZ80(m);
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x0106, "Status: Ran back to $0106"}, {0x0103, "Status: Ran back to $0103"}}));
  EXPECT_EQ(hl, 0x3010);
}

// The machine where a pause or a run back left it: the registers the loop
// of HistoryProgram changes, and what it wrote.
struct TPlace {
  uint16_t PC, BC, DE, HL, SP;
  uint32_t Written;
  bool operator==(const TPlace&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TPlace& p) {
  return out << std::hex << "PC=" << p.PC << " BC=" << p.BC << " DE=" << p.DE << " HL=" << p.HL << " SP=" << p.SP
             << " written=" << p.Written;
}

// Run back from the end of HistoryProgram stops at each place a forward run
// from the start pauses at, in the other order, with the machine as it was
// there. Watchpoints stop it just after the instruction whose write they
// see. Hits are not counted going back: an entry whose hits have reached its
// count stops run back wherever its condition holds, as a forward run with
// no count would (one not yet reached stops nowhere). Reads are not kept:
// read watchpoints and the read half of read/write ones do not stop it.
TEST_F(DebuggerTest, RunBackStopsAtTheWatchpointsAndBreakpointsAForwardRunStopsAt) {
  struct TEntry {
    uint16_t BreakAt;  // a breakpoint there; 0: a watchpoint
    TWatchKind Kind;
    uint16_t First, Last;
    const char* Condition;
    uint32_t HitCount;
    bool Log;
  };
  const TEntry never{0, TWatchKind::Write, 0x8000, 0x8000, "", 0, false};
  const struct {
    const char* Name;
    TEntry Entry;
    size_t Stops;    // how many
    TEntry Forward;  // the entry whose forward pauses run back is to stop at
  } cases[] = {
      {"one byte written once", {0, TWatchKind::Write, 0x3010, 0x3010, "", 0, false}, 1, {}},
      {"the byte written", {0, TWatchKind::Write, 0x3000, 0x30FF, "VALUE<#3", 0, false}, 3, {}},
      {"two bytes pushed, on one pass", {0, TWatchKind::Write, 0xEFFE, 0xEFFF, "L==#80", 0, false}, 1, {}},
      {"the stack's writes, not its reads", {0, TWatchKind::Access, 0xEFFE, 0xEFFF, "L==#80", 0, false}, 1,
       {0, TWatchKind::Write, 0xEFFE, 0xEFFF, "L==#80", 0, false}},
      {"a hit count reached", {0, TWatchKind::Write, 0x3000, 0x30FF, "VALUE<#3", 3, false}, 3,
       {0, TWatchKind::Write, 0x3000, 0x30FF, "VALUE<#3", 0, false}},
      {"a hit count never reached", {0, TWatchKind::Write, 0x3000, 0x30FF, "VALUE<#3", 4, false}, 0, {}},
      {"a breakpoint's hit count reached", {0x0106, TWatchKind::Write, 0, 0, "L==#10 || L==#20 || L==#30", 2, false}, 3,
       {0x0106, TWatchKind::Write, 0, 0, "L==#10 || L==#20 || L==#30", 0, false}},
      {"a logging watchpoint", {0, TWatchKind::Write, 0x3000, 0x30FF, "", 0, true}, 0, never},
      {"reads", {0, TWatchKind::Read, 0xEFFE, 0xEFFF, "", 0, false}, 0, never},
  };
  d.OnLogLine = [](const std::string&) {};
  auto place = [&] {
    uint32_t written = 0;
    for (uint32_t a = 0x3000; a < 0x3100; ++a) written += m.Z80Memory[a] * (a - 0x2FFF);
    written += m.Z80Memory[0xEFFE] * 7u + m.Z80Memory[0xEFFF] * 11u;
    return TPlace{m.State.PC, m.State.BC, m.State.DE, m.State.HL, m.State.SP, written};
  };
  auto start = [&](const TEntry& e, size_t history) {
    d.RemoveAll();
    d.SetHistory(0);
    m.Z80Memory.fill(0);
    Load(HistoryProgram());
    d.SetHistory(history);
    TExprError error;
    int id = 0;
    if (e.BreakAt != 0) id = d.AddBreakpoint(e.BreakAt, e.Condition, error, e.HitCount);
    else if (e.Log) id = d.AddLogWatchpoint(e.Kind, e.First, e.Last, "{VALUE}", e.Condition, error);
    else id = d.AddWatchpoint(e.Kind, e.First, e.Last, e.Condition, error, e.HitCount);
    EXPECT_NE(id, 0) << error.Message;
    Break(0x010B);  // EX AF,AF' after the loop
    return id;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TEntry& like = c.Forward.Condition ? c.Forward : c.Entry;

    // Forward from the start, through every pause.
    start(like, 0);
    std::vector<TPlace> forward;
    platform.OnWaitMessage = [&] {
      if (m.State.PC == 0x010B) return StopZ80(m);
      forward.push_back(place());
      Step(m);
    };
    RunZ80(m);
    std::reverse(forward.begin(), forward.end());
    EXPECT_EQ(forward.size(), c.Stops);

    // The same run with history, through the same pauses, then back.
    const int id = start(c.Entry, 5000);
    std::vector<TPlace> back;
    std::vector<std::string> statuses;
    uint32_t hitsAtEnd = 0, hitsAfter = 0;
    std::string last;
    platform.OnWaitMessage = [&] {
      if (m.State.PC != 0x010B) return Step(m);
      hitsAtEnd = c.Entry.BreakAt ? d.FindBreakpoint(id)->Hits : d.FindWatchpoint(id)->Hits;
      for (int k = 0; k < 300 && d.RunBack(); ++k) {
        last = m.Output.Status;
        if (last.ends_with("(start of history)")) break;
        back.push_back(place());
        statuses.push_back(last);
      }
      hitsAfter = c.Entry.BreakAt ? d.FindBreakpoint(id)->Hits : d.FindWatchpoint(id)->Hits;
      StopZ80(m);
    };
    RunZ80(m);
    platform.OnWaitMessage = nullptr;
    EXPECT_EQ(back, forward);
    for (size_t k = 0; k < back.size(); ++k) EXPECT_EQ(statuses[k], "Status: Ran back to $" + HexWord(back[k].PC));
    EXPECT_EQ(last, "Status: Ran back to $0100 (start of history)");
    EXPECT_EQ(hitsAfter, hitsAtEnd) << "run back counts no hits";
  }
}

// A loop of every kind of instruction the history keeps apart: the main
// registers, IX and IY, EXX, EX AF,AF', DI and EI, I, and writes through IX,
// IY, HL and the stack. Three instructions before it, twenty in it.
constexpr uint16_t EveryKindLoopAt = 0x010B;
constexpr int EveryKindPass = 20;
TZ80Program EveryKindLoop() {
  TZ80Program p;
  p.Raw({0xDD, 0x21, 0x00, 0x20})   // LD IX,2000h
      .Raw({0xFD, 0x21, 0x00, 0x30})  // LD IY,3000h
      .LdHL(0x4000);
  EXPECT_EQ(p.Here(), EveryKindLoopAt);
  p.Raw({0xDD, 0x23})               // INC IX
      .Raw({0xDD, 0x77, 0x00})      // LD (IX+0),A
      .Raw({0xFD, 0x70, 0x01})      // LD (IY+1),B
      .Raw({0xFD, 0x23})            // INC IY
      .Raw({0xD9})                  // EXX
      .Raw({0x03})                  // INC BC
      .Raw({0xD9})                  // EXX
      .Raw({0x08})                  // EX AF,AF'
      .Raw({0xC6, 0x03})            // ADD A,3
      .Raw({0x08})                  // EX AF,AF'
      .Raw({0xF3})                  // DI
      .Raw({0x3C})                  // INC A
      .Raw({0xFB})                  // EI
      .Raw({0x77})                  // LD (HL),A
      .Raw({0x23})                  // INC HL
      .Raw({0xF5})                  // PUSH AF
      .Raw({0xD1})                  // POP DE
      .Raw({0x04})                  // INC B
      .Raw({0xED, 0x47})            // LD I,A
      .Jp(EveryKindLoopAt);
  return p;
}

// The machine as a user can see it at one moment.
struct TSnapshot {
  TZ80State State;
  std::vector<uint8_t> Memory;
  uint64_t TStates;
};

// Each step back gives the machine as it was before that instruction, taken
// going forward one step at a time, back to the oldest of the instructions
// the history says it keeps; one more step back is refused. The rings wrap
// many times over (the records of IX, IY and the rest too), and the pause
// comes after a run straight through.
TEST_F(DebuggerTest, StepBackReachesExactlyTheKeptInstructionsOfAWrappedHistory) {
  const struct {
    size_t Capacity;
    uint32_t Passes;
  } cases[] = {{16, 10}, {3, 4}, {33, 7}, {1, 2}, {100, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("history of " + std::to_string(c.Capacity) + ", " + std::to_string(c.Passes) + " passes");
    const size_t instructions = 3 + (c.Passes - 1) * EveryKindPass;
    auto start = [&] {
      m.Z80Memory.fill(0);
      Load(EveryKindLoop());
      m.TStates = 0;
    };

    // Going forward, one instruction at a time.
    start();
    d.SetHistory(0);
    int first = Break(0x0100);
    std::vector<TSnapshot> forward;
    std::vector<std::function<void()>> actions;
    for (size_t k = 0; k <= instructions; ++k)
      actions.push_back([&] {
        forward.push_back({m.State, {m.Z80Memory.begin(), m.Z80Memory.end()}, m.TStates});
        if (forward.size() <= instructions) d.StepInstruction();
        else StopZ80(m);
      });
    Script(actions);
    RunZ80(m);
    d.Remove(first);
    ASSERT_EQ(forward.size(), instructions + 1);
    ASSERT_EQ(forward.back().State.PC, EveryKindLoopAt);

    // With history, straight to the same place, then back.
    start();
    ASSERT_TRUE(d.SetHistory(c.Capacity));
    first = Break(EveryKindLoopAt, "", c.Passes);
    size_t kept = 0, steppedBack = 0;
    std::string lastStatus, refusedStatus;
    bool refused = false;
    Script({[&] {
      ExpectSameRegisters(m.State, forward.back().State);
      kept = d.HistoryCount();
      while (d.StepBack()) {
        ++steppedBack;
        ASSERT_LE(steppedBack, instructions) << "stepped back past the start of the run";
        const TSnapshot& was = forward[instructions - steppedBack];
        ::testing::ScopedTrace trace(__FILE__, __LINE__, "step back " + std::to_string(steppedBack));
        ExpectSameRegisters(m.State, was.State);
        EXPECT_EQ(m.State.IFF2, was.State.IFF2);
        EXPECT_EQ(m.State.AfterEI, was.State.AfterEI);
        EXPECT_TRUE(std::equal(m.Z80Memory.begin(), m.Z80Memory.end(), was.Memory.begin()));
        EXPECT_EQ(m.TStates, was.TStates);
        lastStatus = m.Output.Status;
      }
      refusedStatus = m.Output.Status;
      refused = !d.StepBack();
      StopZ80(m);
    }});
    RunZ80(m);
    d.Remove(first);
    const size_t expected = std::min(c.Capacity, instructions);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(steppedBack, expected);
    EXPECT_TRUE(refused);
    EXPECT_EQ(refusedStatus, "No history to step back into");
    EXPECT_EQ(lastStatus, "Status: Stepped back to $" + HexWord(forward[instructions - expected].State.PC) +
                              " (start of history)");
  }
}

// Run back with no breakpoint on the way stops at the oldest instruction
// kept: with a history of 3, three instructions back.
TEST_F(DebuggerTest, RunBackGoesToTheStartOfASmallHistory) {
  TZ80Program p;
  for (int k = 0; k < 48; ++k) p.Nop();
  const uint16_t end = p.Here();
  p.WarmBoot();
  Load(p);
  d.SetHistory(3);
  Break(end);
  std::vector<TSeen> seen;
  bool more = true;
  Script({[&] {
    EXPECT_EQ(d.HistoryCount(), 3u);
    EXPECT_TRUE(d.RunBack());
    seen.push_back(Seen());
    more = d.StepBack();
    seen.push_back(Seen());
    StopZ80(m);
  }});
  RunZ80(m);
  EXPECT_EQ(seen, (std::vector<TSeen>{{0x012D, "Status: Ran back to $012D (start of history)"},
                                      {0x012D, "No history to step back into"}}));
  EXPECT_FALSE(more);
}

// A program that calls into the host every few steps (here a loop polling
// a status port, three steps an IN) keeps as many steps as the history
// holds, like any other: the user asked for that many. With the desktop's
// stride, as the window runs, and with a turn of the window every slice.
TEST_F(DebuggerTest, AProgramCallingTheHostEveryFewStepsKeepsTheWholeHistory) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Loop;
  } cases[] = {
      {"LD L,6; CALL FF06h (CONST); JR", {0x2E, 0x06, 0xCD, 0x06, 0xFF, 0x18, 0xF9}},
      {"IN A,(0); AND 1; JR Z", {0xDB, 0x00, 0xE6, 0x01, 0x28, 0xFA}},
  };
  const struct {
    uint32_t Stride;
    size_t Capacity;
  } sizes[] = {{2048, 1000}, {2048, 7000}, {1, 1000}};
  for (const auto& c : cases) {
    for (const auto& [stride, capacity] : sizes) {
      SCOPED_TRACE(std::string(c.Name) + ", a history of " + std::to_string(capacity) + ", stride " +
                   std::to_string(stride));
      TZ80Program p;
      p.Bytes = c.Loop;
      d.SetHistory(0);
      m.Z80Memory.fill(0);
      Load(p);
      platform.MessageStride = platform.MessageCountdown = stride;
      ASSERT_TRUE(d.SetHistory(capacity));
      m.TStates = 0;
      m.TStateLimit = 20 * capacity * 8;
      RunZ80(m);
      ASSERT_EQ(m.StopReason, TStopReason::TStateLimit);
      EXPECT_EQ(d.HistoryCount(), capacity);
      size_t back = 0;
      while (d.StepBack()) ++back;
      EXPECT_EQ(back, capacity);
    }
  }
}

TEST_F(DebuggerTest, HistoryListingShowsBytesMnemonicsAndChanges) {
  LoadFile("nested.bin");
  d.Symbols.ReadFile(Fixtures + "nested.z80asm.lbl");
  d.SetHistory(5);
  Break(0x010B);
  std::vector<THistoryLine> lines;
  Script({[&] { lines = d.HistoryListing(10); StopZ80(m); }});
  RunZ80(m);
  ASSERT_EQ(lines.size(), 5u) << "only the last five are kept";
  EXPECT_EQ(lines[0].Address, 0x0123);
  EXPECT_EQ(lines[0].Bytes, "32 2E 01");
  EXPECT_EQ(lines[0].Text, "LD   (counter),A");
  EXPECT_EQ(lines[0].Changes, "");
  EXPECT_EQ(lines[1].Text, "RET");
  EXPECT_EQ(lines[1].Changes, "SP=014D");
  EXPECT_EQ(lines[2].Address, 0x011C);
  EXPECT_EQ(lines[2].Text, "LD   A,(HL)");
  EXPECT_EQ(lines[2].Changes, "A=01");
  EXPECT_EQ(lines[4].Address, 0x0109);
  EXPECT_EQ(lines[4].Bytes, "06 03");
  EXPECT_EQ(lines[4].Text, "LD   B,$03");
  EXPECT_EQ(lines[4].Changes, "BC=0300");
  EXPECT_FALSE(lines[4].CpmCall);
}

// A CP/M entry the machine serves is listed as the trace shows it, not as
// the bytes that lie there (the loader's JP F406h at 0005h, whatever is in
// the BIOS page); the monitor's hist and the window's History tab show
// these lines.
TEST_F(DebuggerTest, HistoryListsServedEntriesAsCalls) {
  TZ80Program p;
  p.LdE('x').Bdos(2);        // 0100 LD E; 0102 LD C,2; 0104 CALL 0005h
  p.LdC('y').Bios(3);        // 0107 LD C; 0109 LD HL,FF0Ch; 010C CALL FF0Ch
  const uint16_t end = p.Here();
  p.WarmBoot();
  Load(p);
  m.Z80Memory[0xFF0C] = 0x3C;  // INC A: what the listing would show if it decoded the BIOS page
  d.SetHistory(20);
  Break(end);
  std::vector<THistoryLine> lines;
  Script({[&] { lines = d.HistoryListing(20); StopZ80(m); }});
  RunZ80(m);
  struct TCase {
    uint16_t Address;
    const char* Bytes;
    const char* Text;
    bool CpmCall;
  };
  const TCase expected[] = {
      {0x0100, "1E 78", "LD   E,$78", false},   {0x0102, "0E 02", "LD   C,$02", false},
      {0x0104, "CD 05 00", "CALL $0005", false}, {0x0005, "", "BDOS call", true},
      {0x0107, "0E 79", "LD   C,$79", false},   {0x0109, "21 0C FF", "LD   HL,$FF0C", false},
      {0x010C, "CD 0C FF", "CALL $FF0C", false}, {0xFF0C, "", "BIOS call", true},
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(lines[k].Address, expected[k].Address);
    EXPECT_EQ(lines[k].Bytes, expected[k].Bytes);
    EXPECT_EQ(lines[k].Text, expected[k].Text);
    EXPECT_EQ(lines[k].CpmCall, expected[k].CpmCall);
  }
}

// ---- trace ---------------------------------------------------------------------------------------------

TEST_F(DebuggerTest, TraceFileOfAShortProgram) {
  TZ80Program p;
  p.LdHL(0x1234).LdA(5).Raw({0xDD, 0x21, 0x00, 0x20}).Raw({0x3C}).WarmBoot();
  Load(p);
  TTempFile trace("trace.txt");
  std::string error;
  ASSERT_TRUE(d.OpenTrace(trace.Path, error)) << error;
  RunToEnd();
  d.CloseTrace();
  const std::vector<uint8_t> bytes = trace.Read();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "         0 0100  21 34 12     LD   HL,$1234      AF=0040 BC=0000 DE=0000 HL=0000 IX=FFFF IY=FFFF SP=F000\n"
            "        10 0103  3E 05        LD   A,$05         AF=0040 BC=0000 DE=0000 HL=1234 IX=FFFF IY=FFFF SP=F000\n"
            "        17 0105  DD 21 00 20  LD   IX,$2000      AF=0540 BC=0000 DE=0000 HL=1234 IX=FFFF IY=FFFF SP=F000\n"
            "        31 0109  3C           INC  A             AF=0540 BC=0000 DE=0000 HL=1234 IX=2000 IY=FFFF SP=F000\n"
            "        35 010A  C3 00 00     JP   $0000         AF=0600 BC=0000 DE=0000 HL=1234 IX=2000 IY=FFFF SP=F000\n"
            "        45 0000  C3 03 FF     JP   $FF03         AF=0600 BC=0000 DE=0000 HL=1234 IX=2000 IY=FFFF SP=F000\n"
            "        55 FF03               BIOS call          AF=0600 BC=0000 DE=0000 HL=1234 IX=2000 IY=FFFF SP=F000\n");
}

// The trace's lines go to the file in blocks, each instruction's text made
// once for its address and bytes: code that changes itself is traced as it
// runs, and a trace of many blocks holds every line once, in order.
TEST_F(DebuggerTest, TraceOfCodeThatChangesItselfOverSeveralBlocks) {
  TZ80Program p;
  // 0100: LD B,0; 0102: NOP (an INC A once the loop has written it);
  // LD HL,0102h; LD (HL),3Ch; DJNZ 0102h; JP 0000h.
  p.Raw({0x06, 0x00, 0x00}).LdHL(0x0102).Raw({0x36, 0x3C, 0x10, 0xF8}).WarmBoot();
  Load(p);
  TTempFile trace("trace.txt");
  std::string error;
  ASSERT_TRUE(d.OpenTrace(trace.Path, error)) << error;
  RunToEnd();
  d.CloseTrace();
  const std::vector<uint8_t> bytes = trace.Read();
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_GT(text.size(), 2 * TDebugger::TraceBlock) << "the trace fills more than two blocks";
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line ends with its line break";
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // LD B,0, 256 rounds of four, JP 0000h, JP FF03h and the BIOS call.
  ASSERT_EQ(lines.size(), 1u + 256 * 4 + 3);
  uint64_t before = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    const uint64_t tstates = std::stoull(lines[k].substr(0, 10));
    if (k != 0) {
      EXPECT_GT(tstates, before) << lines[k];
    }
    before = tstates;
    static constexpr uint16_t Round[4] = {0x0102, 0x0103, 0x0106, 0x0108};
    static constexpr uint16_t End[3] = {0x010A, 0x0000, 0xFF03};
    const uint16_t expectedPC = k == 0 ? 0x0100 : k <= 1024 ? Round[(k - 1) % 4] : End[k - 1025];
    EXPECT_EQ(lines[k].substr(11, 4), HexWord(expectedPC)) << "line " << k << ": " << lines[k];
  }
  // The instruction's bytes in 12 columns, a blank, its text.
  auto code = [](std::string bytes, std::string text) {
    bytes.resize(12, ' ');
    text.resize(17, ' ');
    return bytes + " " + text;
  };
  EXPECT_EQ(lines[1].substr(17, 30), code("00", "NOP"));
  for (size_t round = 1; round < 256; ++round)
    ASSERT_EQ(lines[1 + 4 * round].substr(17, 30), code("3C", "INC  A")) << "round " << round;
  EXPECT_EQ(lines.back().substr(17, 30), code("", "BIOS call"));
}

// A line made without printf reads as printf made it, the count of
// T-states in ten columns or more.
TEST(TraceLine, ReadsAsPrintfMadeIt) {
  std::array<uint8_t, 65536> memory{};
  memory[0x1234] = 0xDD;  // LD (IX-2),7Fh
  memory[0x1235] = 0x36;
  memory[0x1236] = 0xFE;
  memory[0x1237] = 0x7F;
  memory[0xFF03] = 0xC3;
  TZ80State s{};
  s.A = 0xA5;
  s.Flags[0] = 1;
  s.BC = 0x0102;
  s.DE = 0xFEDC;
  s.HL = 0x8000;
  s.IX = 0xFFFF;
  s.IY = 0x0000;
  s.SP = 0xF000;
  struct TCase {
    uint64_t TStates;
    uint16_t PC;
  };
  for (const TCase& c : {TCase{0, 0x1234}, TCase{9876543210, 0x0000}, TCase{12345678901234567890u, 0xFF03}}) {
    s.PC = c.PC;
    std::string bytes, text = CpmCallText(c.PC);
    if (!IsCpmEntry(c.PC, memory)) {
      const TDecodedInstruction decoded = DecodeInstruction(memory, c.PC);
      bytes = decoded.Bytes;
      text = decoded.Text;
    }
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "%10llu %04X  %-12s %-18s AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X",
                  static_cast<unsigned long long>(c.TStates), unsigned(c.PC), bytes.c_str(), text.c_str(),
                  unsigned(s.A << 8 | z80_pack_flags(s.Flags)), unsigned(s.BC), unsigned(s.DE), unsigned(s.HL),
                  unsigned(s.IX), unsigned(s.IY), unsigned(s.SP));
    EXPECT_EQ(TDebugger::TraceLine(c.TStates, s, memory), expected);
  }
}

// With a BDOS of the program's own behind 0005h the trace shows the JP there
// as an instruction, and the history and step out treat it as one.
TEST_F(DebuggerTest, AnUntrappedBdosEntryIsAnOrdinaryInstruction) {
  TZ80Program p;
  p.LdC(2).Call(0x0005).WarmBoot();
  Load(p);
  m.Z80Memory[0x0006] = 0x00;  // JP 3000h, where a RET waits
  m.Z80Memory[0x0007] = 0x30;
  m.Z80Memory[0x3000] = 0xC9;
  TTempFile trace("trace.txt");
  std::string error;
  ASSERT_TRUE(d.OpenTrace(trace.Path, error)) << error;
  d.SetHistory(10);
  std::vector<THistoryLine> lines;
  Break(0x0105);
  Script({[&] { lines = d.HistoryListing(10); Step(m); }});
  RunToEnd();
  d.CloseTrace();
  const std::vector<uint8_t> bytes = trace.Read();
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find(" 0005  C3 00 30     JP   $3000 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 3000  C9           RET "), std::string::npos) << text;
  EXPECT_EQ(text.find("BDOS call"), std::string::npos) << text;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].Address, 0x0005);
  EXPECT_FALSE(lines[2].CpmCall);
  EXPECT_EQ(lines[2].Text, "JP   $3000");
  EXPECT_TRUE(IsCpmEntry(0xFF03, m.Z80Memory)) << "the BIOS is served wherever 0005h leads";
  EXPECT_FALSE(IsCpmEntry(0x0005, m.Z80Memory));
  m.Z80Memory[0x0007] = 0xF4;
  EXPECT_TRUE(IsCpmEntry(0x0005, m.Z80Memory));
}

// ---- nothing armed ------------------------------------------------------------------------------------

TEST_F(DebuggerTest, WithNothingArmedTheMachineDoesNotSeeTheDebugger) {
  using TRange = TMachine::TTrapRange;
  auto trapsOfDebugger = [this] { return m.DebugTraps; };
  EXPECT_EQ(m.Debugger, nullptr);
  const int id = WatchOn(TWatchKind::Write, 0x1234, 0x1300);
  EXPECT_EQ(m.Debugger, &d);
  // The watched addresses alone reach the hooks, and only their writes: the
  // rest of their pages, and every other page, stay plain memory.
  EXPECT_EQ(trapsOfDebugger(), (std::vector<TRange>{{0x1234, 0x1300, TrapWrite}}));
  EXPECT_EQ(m.AddressTraps[0x1233], 0);
  EXPECT_EQ(m.AddressTraps[0x1234], TrapWrite);
  EXPECT_EQ(m.AddressTraps[0x1300], TrapWrite);
  EXPECT_EQ(m.AddressTraps[0x1301], 0);
  EXPECT_EQ(m.PageMaps.Flat, m.Z80Memory.data());
  EXPECT_FALSE(m.HookEveryPage);
  Break(0x0500);
  EXPECT_EQ(m.AddressTraps[0x0500], TrapFetch);
  EXPECT_EQ(m.AddressTraps[0x0501], 0);
  EXPECT_EQ(m.PageMaps.Fetch[0x05], m.Z80Memory.data() + 0x500);
  // The processor keeps the history itself: no page goes through a hook for it.
  d.SetHistory(10);
  EXPECT_NE(m.Callbacks.History, nullptr);
  EXPECT_FALSE(m.HookEveryPage);
  EXPECT_EQ(m.DebugFetchPages[0x77], 0);
  EXPECT_EQ(m.DebugWritePages[0x77], 0);
  EXPECT_EQ(m.DebugReadPages[0x77], 0);
  d.SetHistory(0);
  EXPECT_EQ(m.Callbacks.History, nullptr);
  EXPECT_EQ(m.AddressTraps[0x1234], TrapWrite) << "the watchpoint's addresses stay";
  d.RemoveAll();
  EXPECT_EQ(m.Debugger, nullptr);
  EXPECT_TRUE(m.DebugTraps.empty());
  EXPECT_EQ(m.AddressTraps[0x1234], 0);
  EXPECT_EQ(m.AddressTraps[0x0500], 0);
  EXPECT_FALSE(d.Remove(id));
}

}  // namespace
