// Breakpoints, single stepping, Stop, Reset and "Do call", driven through the
// fake platform's waits the way the window's buttons drive them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/host/machine_fixture.h"
#include "text/text.h"

namespace {

using RunControlTest = MachineTest;

// NOP; NOP; RLC B; INC A; JP 0000h
TZ80Program StepProgram() {
  TZ80Program p;
  p.Nop().Nop().Raw({0xCB, 0x00}).Raw({0x3C}).WarmBoot();
  return p;
}

TEST_F(RunControlTest, RunReportsItsStatusAndTheEnd) {
  TZ80Program p;
  p.WarmBoot();
  Load(p);
  std::vector<std::string> statuses;
  struct TStatusLog : TOutputListener {
    std::vector<std::string>* Log;
    void StatusChanged(const std::string& text) override { Log->push_back(text); }
  } listener;
  listener.Log = &statuses;
  m.Output.Listener = &listener;
  EXPECT_TRUE(RunZ80(m));
  EXPECT_EQ(statuses, (std::vector<std::string>{"Status: Running", "Status: CPU Stopped"}));
  // One box per stop: the warm boot's. The end of the run is a line of the
  // Debug page, there while "Show Debug Out" is ticked.
  EXPECT_EQ(platform.Messages, std::vector<std::string>{"CP/M Warm re-boot detected, emulation will stop"});
  EXPECT_TRUE(m.Output.DebugLines.empty());
  m.Output.ShowDebugOut = true;
  Load(p);
  platform.Messages.clear();
  EXPECT_TRUE(RunZ80(m));
  EXPECT_EQ(platform.Messages.size(), 1u);
  ASSERT_FALSE(m.Output.DebugLines.empty());
  EXPECT_EQ(m.Output.DebugLines.back(), "Z80 emulation has stopped. Back from run_Z80()");
  EXPECT_FALSE(m.RunInProgress);
  m.Output.Listener = nullptr;
}

// HALT with interrupts disabled can never go on: the run ends there, in the
// window as in the runner, and says where. With interrupts enabled the
// processor waits as it should (here until the T-state limit).
TEST_F(RunControlTest, AHaltThatNothingCanEndStopsTheRun) {
  struct TCase {
    uint8_t InterruptOp;  // DI or EI before the HALT
    TStopReason Reason;
    const char* Status;
  };
  const TCase cases[] = {
      {0xF3, TStopReason::HaltedForEver, "Status: HALT at $0102 with interrupts disabled"},
      {0xFB, TStopReason::TStateLimit, "Status: CPU Stopped"},
  };
  for (const TCase& c : cases) {
    TZ80Program p;
    p.Nop().Raw({c.InterruptOp, 0x76}).WarmBoot();  // NOP; DI or EI; HALT
    Load(p);
    platform.Messages.clear();
    m.TStateLimit = 20'000'000;
    RunZ80(m);
    EXPECT_EQ(m.StopReason, c.Reason) << int(c.InterruptOp);
    EXPECT_EQ(m.Output.Status, c.Status);
    EXPECT_EQ(m.State.PC, 0x0102) << "on the HALT";
    const bool said = std::find(platform.Messages.begin(), platform.Messages.end(),
                                "HALT at $0102 with interrupts disabled") != platform.Messages.end();
    EXPECT_EQ(said, c.Reason == TStopReason::HaltedForEver);
  }
}

// A jump to itself with interrupts disabled can never go on either: the run
// ends there as at a dead HALT. A conditional jump whose condition holds is
// as dead (a jump changes no flag); one whose condition fails, one with
// interrupts enabled, and DJNZ go on.
TEST_F(RunControlTest, AJumpToItselfThatNothingCanEndStopsTheRun) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Code;  // from 0101h, after a DI (or EI at 0100h)
    uint16_t Jump;              // where the jump is
    bool Enabled;               // EI instead of DI
    TStopReason Reason;
  };
  const auto dead = TStopReason::JumpedToItself;
  const TCase cases[] = {
      {"JP $", {0xC3, 0x01, 0x01}, 0x0101, false, dead},
      {"JR $", {0x18, 0xFE}, 0x0101, false, dead},
      {"JP Z,$ with Z set", {0xAF, 0xCA, 0x02, 0x01}, 0x0102, false, dead},             // XOR A
      {"JR NC,$ with carry clear", {0xB7, 0x30, 0xFE}, 0x0102, false, dead},           // OR A
      {"JP PE,$ with parity even", {0xAF, 0xEA, 0x02, 0x01}, 0x0102, false, dead},      // XOR A
      {"JP M,$ with sign set", {0x3E, 0x80, 0xB7, 0xFA, 0x04, 0x01}, 0x0104, false, dead},  // LD A,80h; OR A
      {"JP (HL)", {0x21, 0x04, 0x01, 0xE9}, 0x0104, false, dead},                      // LD HL,0104h
      {"JP (IX)", {0xDD, 0x21, 0x05, 0x01, 0xDD, 0xE9}, 0x0105, false, dead},          // LD IX,0105h
      {"JP (IY)", {0xFD, 0x21, 0x05, 0x01, 0xFD, 0xE9}, 0x0105, false, dead},          // LD IY,0105h
      {"interrupts enabled", {0xC3, 0x01, 0x01}, 0x0101, true, TStopReason::TStateLimit},
      {"JR NZ,$ with Z set", {0xAF, 0x20, 0xFE}, 0x0102, false, TStopReason::WarmBoot},
      {"JP NC,$ with carry set", {0x37, 0xD2, 0x02, 0x01}, 0x0102, false, TStopReason::WarmBoot},  // SCF
      {"JP (HL) elsewhere", {0x21, 0x00, 0x00, 0xE9}, 0x0104, false, TStopReason::WarmBoot},     // LD HL,0
      {"DJNZ $", {0x10, 0xFE}, 0x0101, false, TStopReason::WarmBoot},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZ80Program p;
    p.Raw({uint8_t(c.Enabled ? 0xFB : 0xF3)});
    for (uint8_t b : c.Code) p.Raw({b});
    p.WarmBoot();
    Load(p);
    platform.Messages.clear();
    m.TStates = 0;  // the limit counts over all runs
    m.TStateLimit = 2'000'000;
    RunZ80(m);
    EXPECT_EQ(m.StopReason, c.Reason);
    const std::string text = "jump to itself at $" + HexWord(c.Jump) + " with interrupts disabled";
    if (c.Reason == dead) {
      EXPECT_EQ(m.State.PC, c.Jump) << "on the jump";
      EXPECT_EQ(m.Output.Status, "Status: " + text);
      EXPECT_EQ(platform.Messages, std::vector<std::string>{text});
    } else {
      EXPECT_EQ(std::count(platform.Messages.begin(), platform.Messages.end(), text), 0);
    }
  }
}

// A jump to itself that something watches is no dead end: a breakpoint of
// the table there pauses at every pass, single stepping steps it, and a
// jump the fetch trap serves instead (the BDOS entry) is the machine's.
TEST_F(RunControlTest, AWatchedJumpToItselfGoesOn) {
  TZ80Program p;
  p.Raw({0xF3}).Jp(0x0101);  // DI; JP $
  Load(p);
  AddBreakpoint(m, 0x0101);
  int pauses = 0;
  Script({[&] { ++pauses; Step(m); }, [&] { ++pauses; Step(m); }, [&] { ++pauses; StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  RemoveBreakpoint(m, 0x0101);

  // Single stepping, turned on at a breakpoint on the DI.
  Load(p);
  AddBreakpoint(m, 0x0100);
  std::vector<uint16_t> pausedAt;
  platform.OnWaitMessage = [&] {
    pausedAt.push_back(m.State.OpcodePC);
    if (pausedAt.size() == 1) {
      RemoveBreakpoint(m, 0x0100);
      ToggleSingleStep(m);
    } else if (pausedAt.size() == 6) {
      StopZ80(m);
    } else {
      Step(m);
    }
  };
  RunZ80(m);
  platform.OnWaitMessage = nullptr;
  ToggleSingleStep(m);
  EXPECT_EQ(pausedAt, (std::vector<uint16_t>{0x0100, 0x0100, 0x0101, 0x0101, 0x0101, 0x0101}));
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);

  // Where the fetch trap serves a call, the bytes there never run: JR $ at
  // the BDOS entry (no JP there: the machine's BDOS), in the BIOS page, at
  // the stray entry.
  m.State.IFF1 = 0;
  for (const uint16_t at : {uint16_t(0x0005), uint16_t(0xFF09), uint16_t(0xFE03), uint16_t(0x0200)}) {
    m.Z80Memory[at] = 0x18;
    m.Z80Memory[uint16_t(at + 1)] = 0xFE;
    m.State.PC = at;
    EXPECT_EQ(m.AtDeadJump(), at == 0x0200) << HexWord(at);
  }
}

TEST_F(RunControlTest, BreakpointPausesWithTheDisplaysDrawn) {
  TZ80Program p = StepProgram();
  Load(p);
  ASSERT_EQ(AddBreakpoint(m, 0x0101), TBreakpointAdd::Added);
  TZ80State at{};
  std::string status, listing;
  uint16_t listedTo = 0;
  Script({[&] {
    at = m.State;
    status = m.Output.Status;
    listing = m.AssemblerCRT.RowText(2);
    listedTo = m.ListAddress;
    Step(m);
  }});
  RunToEnd();
  EXPECT_EQ(at.PC, 0x0101);
  EXPECT_EQ(status, "Status: At breakpoint $0101");
  EXPECT_EQ(listing.substr(0, 7), "**$0101") << listing;
  // NOP, RLC B, INC A, JP 0000h (7 bytes), then sixteen NOPs of empty memory.
  EXPECT_EQ(listedTo, 0x0101 + 7 + 16) << "twenty lines were listed";
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot) << "Step let it run on to the end";
  EXPECT_EQ(m.Output.Status, "Status: CPU Stopped");
}

// From a breakpoint with single stepping on, the first Step only turns the
// pause into a single-step pause at the same address.
TEST_F(RunControlTest, TwoStepsFromABreakpointWithSingleSteppingOn) {
  Load(StepProgram());
  ASSERT_EQ(AddBreakpoint(m, 0x0100), TBreakpointAdd::Added);
  m.SingleStepEnabled = true;
  std::vector<std::pair<uint16_t, std::string>> pauses;
  auto note = [&] { pauses.emplace_back(m.State.PC, m.Output.Status); };
  Script({[&] { note(); Step(m); },
          [&] { note(); Step(m); },
          [&] { note(); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(pauses, (std::vector<std::pair<uint16_t, std::string>>{
                        {0x0100, "Status: At breakpoint $0100"},
                        {0x0100, "Single stepping at $0100"},
                        {0x0101, "Single stepping at $0101"},
                    }));
}

// A CB instruction makes two opcode fetches, but stepping pauses only at
// whole instructions: at its first byte, not at its second.
TEST_F(RunControlTest, SingleSteppingPausesOnceForACbInstruction) {
  Load(StepProgram());
  EXPECT_TRUE(ToggleSingleStep(m)) << "after a reset Running is 1: the next fetch pauses";
  EXPECT_EQ(m.StepCounter, 1);
  std::vector<uint16_t> pcs;
  std::vector<std::string> leaving;
  Script({[&] { pcs.push_back(m.State.PC); Step(m); },
          [&] { pcs.push_back(m.State.PC); leaving.push_back(m.Output.Status); Step(m); },
          [&] { pcs.push_back(m.State.PC); Step(m); },
          [&] { pcs.push_back(m.State.PC); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(pcs, (std::vector<uint16_t>{0x0100, 0x0101, 0x0102, 0x0104}));
  EXPECT_EQ(leaving, std::vector<std::string>{"Single stepping at $0101"});
  EXPECT_EQ(m.State.PC, 0x0104) << "INC A at 0104h was not executed";
  EXPECT_EQ(m.State.A, 0);
}

TEST_F(RunControlTest, StepLeavingAPauseShowsTheLeavingStatus) {
  Load(StepProgram());
  ToggleSingleStep(m);
  std::string afterStep;
  Script({[&] { Step(m); },
          [&] { afterStep = m.Output.Status; StopZ80(m); }});
  struct TStatusLog : TOutputListener {
    std::vector<std::string> Log;
    void StatusChanged(const std::string& text) override { Log.push_back(text); }
  } listener;
  m.Output.Listener = &listener;
  RunZ80(m);
  m.Output.Listener = nullptr;
  EXPECT_EQ(listener.Log, (std::vector<std::string>{"Status: Running", "Single stepping at $0100",
                                                    "Single stepping leaving $0100", "Single stepping at $0101",
                                                    "Status: stopping CPU", "Status: CPU Stopped"}));
}

// Turned on between runs, with Running cleared by the last stop, single
// stepping waits for a breakpoint.
TEST_F(RunControlTest, SingleSteppingTurnedOnWhileStoppedWaitsForABreakpoint) {
  TZ80Program p;
  p.Nop().Nop().Nop().WarmBoot();
  Load(p);
  m.State.Running = 0;
  EXPECT_TRUE(ToggleSingleStep(m));
  EXPECT_EQ(m.StepCounter, 0);
  ASSERT_EQ(AddBreakpoint(m, 0x0102), TBreakpointAdd::Added);
  std::vector<uint16_t> pcs;
  Script({[&] { pcs.push_back(m.State.PC); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(pcs, std::vector<uint16_t>{0x0102});
}

// Left on from before the run, single stepping counts every opcode fetch
// further below zero; however long the run, the count must never come round
// to zero again and pause the program out of nowhere.
TEST_F(RunControlTest, SingleSteppingLeftOnNeverCountsRoundToAPause) {
  TZ80Program p;
  p.Nop().Nop().Nop().WarmBoot();
  Load(p);
  m.SingleStepEnabled = true;
  m.StepCounter = INT32_MIN + 2;  // where 2^31 - 2 fetches leave it
  RunToEnd();                     // a pause would fail here
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_LT(m.StepCounter, 0) << "wrapped round: a pause would follow some 2^31 fetches later";
}

TEST_F(RunControlTest, StepWithSingleSteppingOffRunsToTheNextBreakpoint) {
  TZ80Program p;
  p.Nop().Nop().Nop().Nop().WarmBoot();
  Load(p);
  AddBreakpoint(m, 0x0101);
  AddBreakpoint(m, 0x0103);
  std::vector<uint16_t> pcs;
  std::string stepStatus;
  Script({[&] { pcs.push_back(m.State.PC); Step(m); stepStatus = m.Output.Status; },
          [&] { pcs.push_back(m.State.PC); Step(m); }});
  RunToEnd();
  EXPECT_EQ(pcs, (std::vector<uint16_t>{0x0101, 0x0103}));
  EXPECT_EQ(stepStatus, "Running");
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

// "Run Z80" (and the debugger's Continue) in a pause: the run goes on to the
// next breakpoint, single stepping off, whatever stopped it.
TEST_F(RunControlTest, ContinueFromAPauseRunsToTheNextBreakpoint) {
  TZ80Program p;
  p.Nop().Nop().Nop().Nop().WarmBoot();
  Load(p);
  AddBreakpoint(m, 0x0101);
  AddBreakpoint(m, 0x0103);
  ToggleSingleStep(m);
  std::vector<uint16_t> pcs;
  std::vector<std::string> statuses;
  std::vector<bool> continued;
  auto go = [&] {
    pcs.push_back(m.State.PC);
    continued.push_back(ContinueZ80(m));
  };
  // The first pause is single stepping's, at the first instruction.
  Script({[&] { go(); statuses.push_back(m.Output.Status); }, go, go});
  RunToEnd();
  EXPECT_EQ(pcs, (std::vector<uint16_t>{0x0100, 0x0101, 0x0103})) << "no pause at 0102: single stepping went off";
  EXPECT_EQ(continued, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(statuses, std::vector<std::string>{"Status: Running"});
  EXPECT_FALSE(m.SingleStepEnabled);
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(m.State.PC, 0x0000);

  // Between runs it starts one.
  Load(p);
  RemoveBreakpoint(m, 0x0101);
  pcs.clear();
  Script({[&] { pcs.push_back(m.State.PC); StopZ80(m); }});
  EXPECT_TRUE(ContinueZ80(m));
  EXPECT_EQ(pcs, std::vector<uint16_t>{0x0103});
}

// Stop ends a pause; the paused instruction is not executed, and Run later
// starts again at it.
TEST_F(RunControlTest, StopEndsAPause) {
  TZ80Program p;
  p.Raw({0x3C, 0x3C, 0x3C}).WarmBoot();  // INC A x3
  Load(p);
  AddBreakpoint(m, 0x0101);
  Script({[&] { StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(m.State.PC, 0x0101);
  EXPECT_EQ(m.State.A, 1) << "only the INC A before the breakpoint ran";
  EXPECT_EQ(m.State.R, 1) << "R counts the one instruction that ran, not the stop";
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  EXPECT_EQ(m.Output.Status, "Status: CPU Stopped");
  EXPECT_TRUE(platform.Messages.empty()) << "a stop the user asked for needs no box";

  // Same with a single-step pause.
  Load(p);
  ToggleSingleStep(m);
  Script({[&] { Step(m); }, [&] { StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(m.State.PC, 0x0101);
  EXPECT_EQ(m.State.A, 1);
}

// Stopped in the pause at the second byte of a CB instruction, the
// instruction is finished: it cannot be split.
TEST_F(RunControlTest, StopInsideAPrefixedInstructionFinishesIt) {
  TZ80Program p;
  p.LdBC(0x8000).Raw({0xCB, 0x00}).WarmBoot();  // RLC B
  Load(p);
  AddBreakpoint(m, 0x0104);
  Script({[&] { StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(m.State.B, 0x01);
  EXPECT_EQ(m.State.PC, 0x0105);
}

TEST_F(RunControlTest, NoNestedRun) {
  TZ80Program p;
  p.Nop().WarmBoot();
  Load(p);
  AddBreakpoint(m, 0x0100);
  bool nested = true;
  Script({[&] {
    nested = RunZ80(m);
    Step(m);
  }});
  RunToEnd();
  EXPECT_FALSE(nested);
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(platform.Messages.size(), 1u) << "one warm boot";
}

TEST_F(RunControlTest, ResetKeepsMemoryBreakpointsAndStepping) {
  TZ80Program p;
  p.WarmBoot();
  Load(p);
  m.State.A = 0x12;
  m.State.PC = 0x4321;
  AddBreakpoint(m, 0x0200);
  m.SingleStepEnabled = true;
  m.StepCounter = 7;
  ResetZ80(m);
  EXPECT_EQ(m.State.PC, 0);
  EXPECT_EQ(m.State.A, 0);
  EXPECT_EQ(m.State.Running, 1);
  EXPECT_EQ(m.Output.Status, "Status: CPU stopped");
  EXPECT_EQ(m.Breakpoints.BreakpointLookup(0x0200), 1);
  EXPECT_TRUE(m.SingleStepEnabled);
  EXPECT_EQ(m.StepCounter, 7);
  EXPECT_EQ(m.Z80Memory[0x0100], 0xC3);
  EXPECT_EQ(m.AssemblerCRT.RowText(2).substr(0, 7), "  $0000") << "the listing starts at the new PC";
}

// ---- breakpoints ---------------------------------------------------------------------

TEST_F(RunControlTest, BreakpointTableRules) {
  EXPECT_EQ(m.Breakpoints.BreakpointLookup(0x0000), 0) << "an empty slot holds no breakpoint";
  EXPECT_EQ(AddBreakpoint(m, 0x0000), TBreakpointAdd::Added);
  EXPECT_EQ(AddBreakpoint(m, 0x0000), TBreakpointAdd::AlreadyPresent);
  for (uint16_t a = 1; a < 10; ++a) EXPECT_EQ(AddBreakpoint(m, uint16_t(a * 0x100)), TBreakpointAdd::Added);
  EXPECT_EQ(AddBreakpoint(m, 0x5555), TBreakpointAdd::TableFull);
  for (uint16_t a = 1; a < 10; ++a) EXPECT_EQ(m.Breakpoints.BreakpointLookup(uint16_t(a * 0x100)), a + 1);
  EXPECT_EQ(m.Breakpoints.BreakpointLookup(0x5555), 0);

  EXPECT_TRUE(RemoveBreakpoint(m, 0x0300));
  EXPECT_FALSE(RemoveBreakpoint(m, 0x0300));
  EXPECT_EQ(AddBreakpoint(m, 0x5555), TBreakpointAdd::Added);
  EXPECT_EQ(m.Breakpoints.BreakpointLookup(0x5555), 4) << "the freed slot is used again";
  EXPECT_EQ(m.Breakpoints.Count, 10);
}

TEST_F(RunControlTest, JumpToZeroWithNoBreakpointsIsAWarmBootNotAPause) {
  TZ80Program p;
  p.WarmBoot();
  Load(p);
  RunToEnd();
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(platform.WaitMessageCount, 0);
}

TEST_F(RunControlTest, BreakpointAtZeroAndAtTheBdosPause) {
  TZ80Program p;
  p.LdC(2).LdE('x').Call(0x0005).WarmBoot();
  Load(p);
  AddBreakpoint(m, 0x0005);
  AddBreakpoint(m, 0x0000);
  std::string printedAtPause = "?";
  std::string tapped;
  m.OnConsoleOutput = [&](std::string_view text) { tapped += text; };
  std::vector<uint16_t> pcs;
  Script({[&] { pcs.push_back(m.State.PC); printedAtPause = tapped; Step(m); },
          [&] { pcs.push_back(m.State.PC); Step(m); }});
  RunToEnd();
  EXPECT_EQ(pcs, (std::vector<uint16_t>{0x0005, 0x0000}));
  EXPECT_EQ(printedAtPause, "") << "the pause comes before the BDOS call";
  EXPECT_EQ(tapped, "x");
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

TEST_F(RunControlTest, BreakpointInTheBiosPageNeverPauses) {
  TZ80Program p;
  p.LdBC(7).Bios(9).WarmBoot();
  Load(p);
  AddBreakpoint(m, 0xFF1E);
  AddBreakpoint(m, 0xFF03);
  RunToEnd();
  EXPECT_EQ(m.CurrentTrack, 7);
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

TEST_F(RunControlTest, DataReadInTheBiosPageIsPlainMemory) {
  TZ80Program p;
  p.LdHL(0xFF03).Raw({0x3A, 0x09, 0xFF});  // LD A,(FF09h)
  const uint16_t after = LoadEndingInWarmBoot(p);
  m.Z80Memory[0xFF09] = 0x99;
  TZ80State at = RunTo(after);
  EXPECT_EQ(at.A, 0x99);
  EXPECT_TRUE(platform.Messages.empty()) << "no warm boot, and no box for the end of the run";
}

TEST_F(RunControlTest, ArrivalAtFE03IsReportedAndRunsOn) {
  m.Z80Memory[0xFE03] = 0xC3;  // JP 0000h
  m.Z80Memory[0xFE04] = 0x00;
  m.Z80Memory[0xFE05] = 0x00;
  TZ80Program p;
  p.Jp(0xFE03);
  Load(p);
  RunToEnd();
  EXPECT_EQ(platform.Messages.front(), "Unexpected arrival at $FE03");
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

// ---- Do call ----------------------------------------------------------------------

struct TDoCallCase {
  const char* Name;
  std::vector<uint8_t> Instruction;  // at 0100h
  uint16_t Return;
};

TEST_F(RunControlTest, DoCallRunsTheRoutineAndPausesOnReturn) {
  const TDoCallCase cases[] = {
      {"CALL nn", {0xCD, 0x00, 0x03}, 0x0103},
      {"CALL NZ,nn taken", {0xC4, 0x00, 0x03}, 0x0103},
      {"CALL Z,nn not taken", {0xCC, 0x00, 0x03}, 0x0103},
      {"RST 08h", {0xCF}, 0x0101},
  };
  for (bool singleStep : {false, true}) {
    for (const TDoCallCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (singleStep ? ", single stepping" : ""));
      TZ80Program p;
      p.Raw({0xB7});  // OR A with A = 1: Z clear
      for (uint8_t b : c.Instruction) p.Raw({b});
      p.WarmBoot();
      Load(p);
      m.State.A = 1;
      m.Z80Memory[0x0008] = 0x3C;  // RST 08h: INC A; RET
      m.Z80Memory[0x0009] = 0xC9;
      m.Z80Memory[0x0300] = 0x3C;  // INC A; RET
      m.Z80Memory[0x0301] = 0xC9;
      m.SingleStepEnabled = singleStep;
      AddBreakpoint(m, 0x0101);
      const uint16_t back = uint16_t(c.Return + 1);  // the instruction follows the OR A
      std::vector<std::pair<uint16_t, std::string>> pauses;
      bool breakpointGone = false, steppingBack = false;
      Script({[&] { DoCall(m); },
              [&] {
                pauses.emplace_back(m.State.PC, m.Output.Status);
                breakpointGone = m.Breakpoints.BreakpointLookup(back) == 0;
                steppingBack = m.SingleStepEnabled == singleStep;
                StopZ80(m);
              }});
      RunZ80(m);
      RemoveBreakpoint(m, 0x0101);
      ASSERT_EQ(pauses.size(), 1u);
      EXPECT_EQ(pauses[0].first, back);
      EXPECT_EQ(pauses[0].second, "Status: At breakpoint $" + std::string(back == 0x0104 ? "0104" : "0102"));
      EXPECT_TRUE(breakpointGone);
      EXPECT_TRUE(steppingBack);
      EXPECT_EQ(m.Breakpoints.Count, 0);
      const bool ran = c.Instruction[0] != 0xCC;
      EXPECT_EQ(m.State.A, ran ? 2 : 1);
    }
  }
}

TEST_F(RunControlTest, DoCallOnAnythingElseIsAStep) {
  TZ80Program p;
  p.Nop().Nop().WarmBoot();
  Load(p);
  ToggleSingleStep(m);
  std::vector<uint16_t> pcs;
  Script({[&] { pcs.push_back(m.State.PC); DoCall(m); },
          [&] { pcs.push_back(m.State.PC); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(pcs, (std::vector<uint16_t>{0x0100, 0x0101}));
  EXPECT_TRUE(m.SingleStepEnabled);
  EXPECT_EQ(m.Breakpoints.Count, 0);
}

TEST_F(RunControlTest, DoCallWithAFullTableIsAStep) {
  TZ80Program p;
  p.Call(0x0300).WarmBoot();
  Load(p);
  m.Z80Memory[0x0300] = 0xC9;
  ToggleSingleStep(m);
  for (uint16_t a = 0; a < 10; ++a) AddBreakpoint(m, uint16_t(0x8000 + a));
  std::vector<uint16_t> pcs;
  Script({[&] { pcs.push_back(m.State.PC); DoCall(m); },
          [&] { pcs.push_back(m.State.PC); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(pcs, (std::vector<uint16_t>{0x0100, 0x0300})) << "one step, into the routine";
  EXPECT_EQ(m.Breakpoints.Count, 10);
}

// A breakpoint the user already had at the return address stays.
TEST_F(RunControlTest, DoCallKeepsAUserBreakpointAtTheReturnAddress) {
  TZ80Program p;
  p.Call(0x0300).Nop().WarmBoot();
  Load(p);
  m.Z80Memory[0x0300] = 0xC9;
  AddBreakpoint(m, 0x0100);
  AddBreakpoint(m, 0x0103);
  std::vector<uint16_t> pcs;
  Script({[&] { DoCall(m); },
          [&] { pcs.push_back(m.State.PC); StopZ80(m); }});
  RunZ80(m);
  EXPECT_EQ(pcs, std::vector<uint16_t>{0x0103});
  EXPECT_EQ(m.Breakpoints.BreakpointLookup(0x0103), 2);
}

// The run ends inside the called routine: the temporary breakpoint goes and
// single stepping comes back all the same.
TEST_F(RunControlTest, DoCallCleansUpWhenTheRunEndsFirst) {
  TZ80Program p;
  p.Call(0x0300).WarmBoot();
  Load(p);
  m.Z80Memory[0x0300] = 0xC3;  // JP 0000h: the routine never returns
  m.Z80Memory[0x0301] = 0x00;
  m.Z80Memory[0x0302] = 0x00;
  ToggleSingleStep(m);
  Script({[&] { DoCall(m); }});
  RunZ80(m);
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(m.Breakpoints.Count, 0);
  EXPECT_TRUE(m.SingleStepEnabled);
  EXPECT_FALSE(m.DoCallActive);
}

// ---- without a window ------------------------------------------------------------

// The runner's machine: no messages per fetch, the services all the same, and
// a breakpoint set before the run still pauses it.
TEST_F(RunControlTest, WithoutAWindowOnlyTheServicesAreLookedFor) {
  m.WindowAttached = false;
  std::string tapped;
  m.OnConsoleOutput = [&](std::string_view text) { tapped += text; };
  TZ80Program p;
  p.Nop().Nop().LdE('w').Bdos(2).LdBC(9).Bios(9).Nop().WarmBoot();
  Load(p);
  RunToEnd();
  EXPECT_EQ(tapped, "w");
  EXPECT_EQ(m.CurrentTrack, 9);
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(platform.ProcessMessagesCount, 2) << "one for each BIOS call (SETTRK, WBOOT), none per fetch";
  EXPECT_EQ(m.Callbacks.FetchHook, &FetchHookWithoutWindow);

  Load(p);
  AddBreakpoint(m, 0x0101);
  std::vector<uint16_t> pcs;
  Script({[&] { pcs.push_back(m.State.PC); Step(m); }});
  RunToEnd();
  EXPECT_EQ(pcs, std::vector<uint16_t>{0x0101});
  EXPECT_EQ(m.Callbacks.FetchHook, &FetchHook);
}

// ---- counting ---------------------------------------------------------------------

TEST_F(RunControlTest, CountsInstructionsAndTStates) {
  TZ80Program p;
  p.Nop().Nop().Raw({0xCB, 0x00}).LdA(1).WarmBoot();
  m.CountInstructions = true;
  Load(p);
  RunToEnd();
  // NOP, NOP, RLC B, LD A,n, JP 0000h, JP FF03h, and the RET handed back at FF03h.
  EXPECT_EQ(m.Instructions, 7u);
  EXPECT_EQ(m.TStates, 4u + 4 + 8 + 7 + 10 + 10 + 10);

  // Not counted when nobody asks; counted again, on top, when asked.
  m.CountInstructions = false;
  m.TStateLimit = 0;
  Load(p);
  RunToEnd();
  EXPECT_EQ(m.Instructions, 7u);
  m.CountInstructions = true;
  Load(p);
  RunToEnd();
  EXPECT_EQ(m.Instructions, 14u);
}

// The run ends with the instruction that reaches the limit.
TEST_F(RunControlTest, TStateLimitStopsTheRun) {
  TZ80Program p;
  const uint16_t loop = p.Here();
  p.Raw({0x3C}).Jp(loop);  // INC A; JP loop: 14 T-states a turn
  Load(p);
  m.CountInstructions = false;  // the limit counts all the same
  m.TStateLimit = 1000;
  RunZ80(m);
  EXPECT_EQ(m.StopReason, TStopReason::TStateLimit);
  EXPECT_GE(m.TStates, 1000u);
  EXPECT_LT(m.TStates, 1000u + 10);
  EXPECT_EQ(m.State.A, uint8_t(m.TStates / 14 + (m.TStates % 14 >= 4 ? 1 : 0)));
  EXPECT_EQ(m.State.PC, m.TStates % 14 == 0 ? loop : loop + 1);
}

// The limit does not hide how a run ended when the instruction that reaches
// it ended the run anyway: JP 0000h, JP FF03h and the RET of the warm boot
// take 10 T-states each.
TEST_F(RunControlTest, TStateLimitKeepsTheReasonTheRunEndedFor) {
  struct {
    uint64_t Limit;
    TStopReason Reason;
  } const cases[] = {
      {10, TStopReason::TStateLimit},  // after JP 0000h
      {20, TStopReason::TStateLimit},  // after JP FF03h, before the BIOS
      {25, TStopReason::WarmBoot},     // the warm boot's RET crosses the limit
      {30, TStopReason::WarmBoot},     // ... or lands on it
      {31, TStopReason::WarmBoot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    TZ80Program p;
    p.WarmBoot();
    Load(p);
    m.TStates = 0;
    m.TStateLimit = c.Limit;
    RunZ80(m);
    EXPECT_EQ(m.StopReason, c.Reason);
  }
}

// ---- the panes follow the machine ----------------------------------------------------

// When a run ends, the register, flag, stack and code panes show where it
// ended without "Show CPU state".
TEST_F(RunControlTest, RunEndShowsTheStateWithoutAsking) {
  TZ80Program p;
  p.LdA(0x42).LdDE(0x1234).Raw({0x37}).WarmBoot();  // SCF
  Load(p);
  RunToEnd();
  ASSERT_EQ(m.StopReason, TStopReason::WarmBoot);
  // The values (the captions beside them are the window's).
  EXPECT_EQ(m.RegisterCRT.RowText(1).substr(7, 2), "42") << m.RegisterCRT.RowText(1);
  EXPECT_EQ(m.RegisterCRT.RowText(3).substr(5, 4), "1234");
  EXPECT_EQ(m.RegisterCRT.RowText(9).substr(11, 7), "Carry=1");
  EXPECT_EQ(m.RegisterCRT.RowText(8).substr(5, 4), HexWord(m.State.PC));
  EXPECT_EQ(m.StackCRT.RowText(18).substr(0, 6), ">>" + HexWord(m.State.SP));
  EXPECT_NE(m.AssemblerCRT.RowText(2).find("$" + HexWord(m.State.PC)), std::string::npos)
      << m.AssemblerCRT.RowText(2);

  // Stopped by the user, the same.
  TZ80Program loop;
  loop.LdA(0x99).Raw({0xFB, 0x18, 0xFE});  // EI; JR $ (a loop with interrupts enabled goes on)
  Load(loop);
  platform.OnProcessMessages = [&] {
    if (m.State.A == 0x99) StopZ80(m);
  };
  RunZ80(m);
  platform.OnProcessMessages = nullptr;
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  EXPECT_EQ(m.RegisterCRT.RowText(1).substr(7, 2), "99");
  EXPECT_EQ(m.RegisterCRT.RowText(8).substr(5, 4), "0103");
}

// A reset during a run does not end it: the status says so instead of
// "stopped", paused or not, and the panes show the reset state.
TEST_F(RunControlTest, ResetDuringARunSaysTheRunGoesOn) {
  TZ80Program p;
  p.Nop().Nop().WarmBoot();
  Load(p);
  AddBreakpoint(m, 0x0101);
  std::string pausedStatus, registers;
  Script({[&] {
    ResetZ80(m);
    pausedStatus = m.Output.Status;
    registers = m.RegisterCRT.RowText(8);
    StopZ80(m);
  }});
  RunZ80(m);
  EXPECT_EQ(pausedStatus, "Status: CPU reset, run still paused");
  EXPECT_EQ(registers.substr(5, 4), "0000");

  // Running freely.
  RemoveBreakpoint(m, 0x0101);
  TZ80Program loop;
  loop.Raw({0xFB, 0x18, 0xFE});  // EI; JR $ (a loop with interrupts enabled goes on)
  Load(loop);
  std::string runningStatus;
  platform.OnProcessMessages = [&] {
    if (runningStatus.empty() && m.Instructions > 100) {
      ResetZ80(m);
      runningStatus = m.Output.Status;
      StopZ80(m);
    }
  };
  m.CountInstructions = true;
  RunZ80(m);
  platform.OnProcessMessages = nullptr;
  EXPECT_EQ(runningStatus, "Status: CPU reset, run goes on");
  // Between runs a reset still says "stopped".
  ResetZ80(m);
  EXPECT_EQ(m.Output.Status, "Status: CPU stopped");
}

}  // namespace
