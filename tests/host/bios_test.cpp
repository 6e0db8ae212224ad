// The BIOS as a program sees it: functions chosen by L, the return
// convention, the console functions, the warm boot and the unimplemented ones.
#include <gtest/gtest.h>

#include "tests/host/machine_fixture.h"
#include "text/text.h"

namespace {

using BiosTest = MachineTest;

struct TTailCase {
  const char* Name;
  int Function;
  uint8_t A;
  uint16_t BC;
  uint8_t Result;          // A = C = L afterwards
  const char* DebugLine;   // what the debug page shows with "Show Debug Out" ticked
  bool Always;             // shown even with the box unticked
};

// Every function but SELDSK ends with A = L = result, B = H; the fetch trap
// puts the result into C as well. H is FFh: the program called FFxxh with
// that address in HL.
TEST_F(BiosTest, CommonTailAndDebugLines) {
  const TTailCase cases[] = {
      {"LIST", 4, 0x55, 0x0000, 0x00, "CPM LIST", true},
      {"PUNCH keeps A", 5, 0x55, 0x0000, 0x55, "CPM PUNCH", true},
      {"READER keeps A", 6, 0x66, 0x0000, 0x66, "CPM READER", true},
      {"HOME keeps A", 7, 0x77, 0x0000, 0x77, "CPM HOME", true},
      {"SETTRK ignores B", 9, 0x99, 0x0102, 0x00, "CPM SETTRK $02", false},
      {"SETSEC ignores B", 10, 0x99, 0x0305, 0x00, "CPM SETSEC $05", false},
      {"SETDMA", 11, 0x99, 0x8000, 0x00, "CPM SETDMA $8000", false},
  };
  for (bool showDebug : {true, false}) {
    for (const TTailCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (showDebug ? " (debug shown)" : " (debug hidden)"));
      m.Output.DebugLines.clear();
      m.Output.ShowDebugOut = showDebug;
      m.CurrentTrack = 5;
      TZ80Program p;
      p.LdA(c.A).LdBC(c.BC).Bios(c.Function);
      const uint16_t after = LoadEndingInWarmBoot(p);
      TZ80State at = RunTo(after);

      EXPECT_EQ(at.A, c.Result);
      EXPECT_EQ(at.C, c.Result);
      EXPECT_EQ(at.L, c.Result);
      EXPECT_EQ(at.H, 0xFF);
      EXPECT_EQ(at.B, 0xFF) << "B takes H";
      EXPECT_EQ(at.SP, 0xF000) << "the RET took the return address off the stack";
      std::vector<std::string> expected;
      if (showDebug || c.Always) expected.push_back(c.DebugLine);
      if (showDebug) expected.push_back(RunEndedLine);
      EXPECT_EQ(m.Output.DebugLines, expected);
    }
  }
  EXPECT_EQ(m.CurrentTrack, 5) << "the last case left the track alone";
}

TEST_F(BiosTest, PositioningFunctionsSetTheDiscState) {
  TZ80Program p;
  p.LdBC(0x0107).Bios(9);   // SETTRK: B ignored
  p.LdBC(0x0219).Bios(10);  // SETSEC
  p.LdBC(0xC000).Bios(11);  // SETDMA: all of BC
  const uint16_t beforeHome = p.Here();
  p.Bios(7);                // HOME
  const uint16_t end = LoadEndingInWarmBoot(p);
  RunTo(beforeHome);
  EXPECT_EQ(m.CurrentTrack, 7);
  EXPECT_EQ(m.CurrentSector, 0x19);
  EXPECT_EQ(m.DmaAddress, 0xC000);
  Load(p);
  m.State.PC = beforeHome;
  RunTo(end);
  EXPECT_EQ(m.CurrentTrack, 0);
}

struct TWarmBootCase {
  const char* Name;
  uint16_t HL;     // HL (so L) when the jump is made
  uint16_t Entry;  // where the program goes
};

// L = 3, 4 and 5 all select WBOOT; the entry FF03h is WBOOT whatever L holds,
// which is how a program's JP 0000h ends it.
TEST_F(BiosTest, WarmBootEndsTheRun) {
  const TWarmBootCase cases[] = {
      {"L=3 at FF03", 0xFF03, 0xFF03},
      {"L=4 at FF04", 0xFF04, 0xFF04},
      {"L=5 at FF05", 0xFF05, 0xFF05},
      {"JP 0000h with L=27h (READ)", 0x1227, 0x0000},
      {"JP 0000h with L=00h", 0x0000, 0x0000},
  };
  for (const TWarmBootCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform.Messages.clear();
    TZ80Program p;
    p.LdHL(c.HL).Jp(c.Entry);
    Load(p);
    RunToEnd();
    EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
    EXPECT_EQ(platform.Messages, (std::vector<std::string>{"CP/M Warm re-boot detected, emulation will stop"}));
    EXPECT_EQ(m.Output.Status, "Status: CPU Stopped");
    EXPECT_EQ(m.State.Running, 0);
  }
}

struct TUnimplementedCase {
  const char* Name;
  uint16_t HL;
};

TEST_F(BiosTest, UnimplementedFunctionStopsWithTheTailApplied) {
  const TUnimplementedCase cases[] = {{"L=2", 0xFF02}, {"L=52", 0xFF34}, {"L=FF", 0xFFFF}};
  for (const TUnimplementedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform.Messages.clear();
    m.Output.DebugLines.clear();
    m.Output.ShowDebugOut = true;
    TZ80Program p;
    p.LdA(0x12).LdHL(c.HL).Call(c.HL);
    const uint16_t after = LoadEndingInWarmBoot(p);
    RunToEnd();

    const std::string l = HexByte(uint8_t(c.HL)), address = HexWord(c.HL);
    EXPECT_EQ(m.Output.DebugLines,
              (std::vector<std::string>{"UNIMPLEMENTED CP/M BIOS FUNCTION  L=" + l + " SP=$EFFE A=$0012 Address=" +
                                            address,
                                        RunEndedLine}));
    ASSERT_EQ(platform.Messages.size(), 1u);
    EXPECT_EQ(platform.Messages[0], "UNIMPLEMENTED CP/M BIOS FUNCTION L=" + l + " Address=" + address + " SP=$EFFE");
    EXPECT_EQ(m.StopReason, TStopReason::UnimplementedBios);
    EXPECT_EQ(m.State.PC, after) << "the RET still ran";
    EXPECT_EQ(m.State.A, 0x12);
    EXPECT_EQ(m.State.C, 0x12);
    EXPECT_EQ(m.State.L, 0x12);
    EXPECT_EQ(m.State.B, 0xFF);
  }
}

TEST_F(BiosTest, UnimplementedDebugLineOnlyWithTheBoxTicked) {
  TZ80Program p;
  p.LdHL(0xFF02).Call(0xFF02);
  Load(p);
  RunToEnd();
  EXPECT_TRUE(m.Output.DebugLines.empty());
  EXPECT_EQ(platform.Messages.front(), "UNIMPLEMENTED CP/M BIOS FUNCTION L=02 Address=FF02 SP=$EFFE");
}

// CONST answers from the terminal's key queue and leaves the key there.
TEST_F(BiosTest, ConsoleStatusAnswersFromTheKeyQueue) {
  m.Output.ShowDebugOut = true;
  for (bool keyQueued : {false, true}) {
    SCOPED_TRACE(keyQueued ? "key queued" : "no key");
    m.CRT.KeyCount = 0;
    if (keyQueued) Type("k");
    TZ80Program p;
    p.LdA(0x42).Raw({0xB7});  // OR A: Z clear beforehand
    p.Bios(1);
    const uint16_t after = LoadEndingInWarmBoot(p);
    TZ80State at = RunTo(after);
    EXPECT_EQ(at.A, keyQueued ? 0xFF : 0x00);
    EXPECT_EQ(at.C, at.A);
    EXPECT_EQ(at.Flags[FlagZ], keyQueued ? 0 : 1);
    EXPECT_EQ(m.CRT.KeyCount, keyQueued ? 1 : 0) << "CONST does not take the key";
  }
  EXPECT_EQ(m.Output.DebugLines, (std::vector<std::string>{"CPM CONST", RunEndedLine, "CPM CONST", RunEndedLine}));
}

// A program that polls CONST until a key comes, then reads it with CONIN.
TEST_F(BiosTest, PollingLoopSeesAKeyTypedWhileItRuns) {
  TZ80Program p;
  const uint16_t loop = p.Here();
  p.Bios(1);
  p.Raw({0x28, uint8_t(loop - (p.Here() + 2))});  // JR Z,loop
  p.Bios(2);
  const uint16_t after = LoadEndingInWarmBoot(p);
  int polls = 0;
  platform.OnProcessMessages = [&] {
    if (++polls == 500) Type("q");
  };
  TZ80State at = RunTo(after);
  EXPECT_EQ(at.A, 'q');
  EXPECT_EQ(at.Flags[FlagZ], 0);
  EXPECT_GE(polls, 500);
}

TEST_F(BiosTest, ConsoleInputWaitsForAKey) {
  m.Output.ShowDebugOut = true;
  struct {
    uint8_t Key;
    uint8_t Z;
  } const cases[] = {{'x', 0}, {0x00, 1}, {0x0D, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(int(c.Key));
    m.Output.DebugLines.clear();
    TZ80Program p;
    p.Bios(2);
    const uint16_t after = LoadEndingInWarmBoot(p);
    ASSERT_EQ(AddBreakpoint(m, after), TBreakpointAdd::Added);
    TZ80State at{};
    Script({[&] { m.CRT.KeyPressed(c.Key); },  // the wait inside CONIN
            [&] {
              at = m.State;  // the pause at the breakpoint
              StopZ80(m);
            }});
    RunZ80(m);
    RemoveBreakpoint(m, after);
    EXPECT_EQ(at.A, c.Key);
    EXPECT_EQ(at.C, c.Key);
    EXPECT_EQ(at.L, c.Key);
    EXPECT_EQ(at.Flags[FlagZ], c.Z);
    EXPECT_EQ(m.Output.DebugLines.front(), "CPM CONIN");
  }
}

// "Stop Z80 CPU" during a wait for a key stops the run at once: the call is
// undone, and made again (waiting again) when the run goes on.
TEST_F(BiosTest, StopEndsAWaitForAKey) {
  TZ80Program p;
  p.Bios(2);
  const uint16_t after = LoadEndingInWarmBoot(p);
  const TZ80State before = m.State;
  Script({[&] { StopZ80(m); }});  // the wait inside CONIN
  RunZ80(m);
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  EXPECT_EQ(m.State.PC, 0xFF09) << "at the service's entry, to be called again";
  EXPECT_EQ(m.State.SP, before.SP - 2) << "the return address is kept";
  EXPECT_FALSE(m.CRT.Waiting);

  ASSERT_EQ(AddBreakpoint(m, after), TBreakpointAdd::Added);
  uint8_t a = 0;
  Script({[&] { m.CRT.KeyPressed('k'); },  // the wait, again
          [&] {
            a = m.State.A;  // the pause at the breakpoint
            StopZ80(m);
          }});
  RunZ80(m);
  EXPECT_EQ(a, 'k') << "the call, made again, returned with the key";
}

// A stop made by the look for keys itself (the terminal runner reads its
// break key there) ends the wait before it sleeps: the wait looks at Running
// after the look, not before it, or it would sleep on with the run stopped.
TEST_F(BiosTest, AStopMadeWhileTheWaitLooksForKeysEndsItBeforeItSleeps) {
  TZ80Program p;
  p.Bios(2);
  LoadEndingInWarmBoot(p);
  platform.OnProcessMessages = [&] {
    if (m.CRT.Waiting) StopZ80(m);
  };
  int sleeps = 0;
  platform.OnWaitMessage = [&] {
    ++sleeps;
    StopZ80(m);
  };
  RunZ80(m);
  platform.OnProcessMessages = nullptr;
  platform.OnWaitMessage = nullptr;
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  EXPECT_EQ(m.State.PC, 0xFF09) << "at the service's entry, to be called again";
}

// "Enable single step" during a wait for a key pauses at the waiting call at
// once; a step goes on waiting, and the next pause is after the call.
TEST_F(BiosTest, SingleStepTakesEffectDuringAWaitForAKey) {
  TZ80Program p;
  p.Bios(2);
  const uint16_t after = LoadEndingInWarmBoot(p);
  std::vector<std::string> statuses;
  uint16_t secondPause = 0;
  Script({[&] { m.SingleStepEnabled = true; },           // the wait inside CONIN
          [&] {                                          // the pause, at once
            statuses.push_back(m.Output.Status);
            EXPECT_TRUE(m.CRT.Waiting);
            m.StepCounter = 1;
          },
          [&] { m.CRT.KeyPressed('s'); },                // waiting again
          [&] {                                          // the step's pause
            secondPause = m.State.PC;
            statuses.push_back(m.Output.Status);
            m.SingleStepEnabled = false;
            StopZ80(m);
          }});
  RunZ80(m);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].find("FF09"), statuses[0].size() - 4) << statuses[0];
  EXPECT_EQ(secondPause, after) << "after the CALL, with the key";
  EXPECT_EQ(m.State.A, 's');
}

// CONOUT goes through the terminal emulation to the console, and raw to the
// output tap; it is not traced.
TEST_F(BiosTest, ConsoleOutputReachesTheTerminal) {
  std::string tapped;
  m.OnConsoleOutput = [&](std::string_view text) { tapped += text; };
  TZ80Program p;
  p.LdA(0x33);
  for (char c : std::string("Hi!")) p.LdC(uint8_t(c)).Bios(3);
  const uint16_t after = LoadEndingInWarmBoot(p);
  TZ80State at = RunTo(after);
  EXPECT_EQ(tapped, "Hi!");
  EXPECT_EQ(m.CRT.RowText(1).substr(0, 3), "Hi!");
  EXPECT_EQ(m.Output.TraceText, "");
  EXPECT_EQ(at.A, 0x33) << "CONOUT leaves A";
  EXPECT_EQ(at.C, 0x33);
}

// The page holds CP/M's jump vector: a JP at each of the 17 entries, each
// to a target of its own, and the entries and targets are their functions
// whatever L holds (XYBASIC calls FF0Ch with anything in L; MBASIC calls
// the targets it takes out of the vector).
TEST_F(BiosTest, VectorEntriesAndTargetsAreTheirFunctions) {
  WriteBiosVector(m.Z80Memory);
  for (int e = 0; e < BiosEntryCount; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(m.Z80Memory[0xFF00 + 3 * e], 0xC3);
    const uint16_t target = uint16_t(m.Z80Memory[0xFF01 + 3 * e] | m.Z80Memory[0xFF02 + 3 * e] << 8);
    EXPECT_EQ(BiosEntryOf(target), e);
    EXPECT_EQ(BiosEntryOf(uint16_t(0xFF00 + 3 * e)), e);
  }
  EXPECT_EQ(BiosEntryOf(0xFF01), -1);
  EXPECT_EQ(BiosEntryOf(0xFF33), -1);
  EXPECT_EQ(BiosEntryOf(0xFF51), -1);
  const struct {
    const char* Name;
    uint16_t Address;
  } conouts[] = {{"CONOUT's entry", 0xFF0C}, {"CONOUT's target", uint16_t(BiosTargets + 4)}};
  for (const auto& c : conouts) {
    SCOPED_TRACE(c.Name);
    std::string tapped;
    m.OnConsoleOutput = [&](std::string_view text) { tapped += text; };
    TZ80Program p;
    p.LdC('Z').LdA(0x44).LdHL(0xFF06).Call(c.Address);
    const uint16_t after = LoadEndingInWarmBoot(p);
    RunTo(after);
    EXPECT_EQ(tapped, "Z");
  }
  // LISTST: the printer is ready; SECTRAN: no skew.
  TZ80Program p;
  p.LdBC(0x0107).LdDE(0x1234).LdHL(0).Call(0xFF2D);
  uint16_t after = LoadEndingInWarmBoot(p);
  TZ80State at = RunTo(after);
  EXPECT_EQ(at.A, 0xFF);
  TZ80Program q;
  q.LdBC(0x0107).LdDE(0).LdHL(0).Call(0xFF30);
  after = LoadEndingInWarmBoot(q);
  at = RunTo(after);
  EXPECT_EQ(at.HL, 0x0107);
}

// A program that puts a JP of its own at an entry (as XSUB does at WBOOT)
// gets it run: the machine's function is only at the target then.
TEST_F(BiosTest, APatchedEntryRunsTheProgramsJump) {
  std::string tapped;
  m.OnConsoleOutput = [&](std::string_view text) { tapped += text; };
  TZ80Program p;
  p.LdC('Z').Call(0xFF0C);
  const uint16_t after = LoadEndingInWarmBoot(p);
  // 0200h: LD C,'P'; JP CONOUT's target (the program's own CONOUT passes on)
  TZ80Program own(0x0200);
  own.LdC('P').Jp(uint16_t(BiosTargets + 4));
  for (size_t k = 0; k < own.Bytes.size(); ++k) m.Z80Memory[0x0200 + k] = own.Bytes[k];
  m.Z80Memory[0xFF0C] = 0xC3;
  m.Z80Memory[0xFF0D] = 0x00;
  m.Z80Memory[0xFF0E] = 0x02;
  RunTo(after);
  EXPECT_EQ(tapped, "P");
}

// SELDSK of a folder drive gives CP/M's disc parameter header, which leads
// to the folder disc's parameters (those BDOS 31 gives).
TEST_F(BiosTest, SeldskOfAFolderDriveGivesADiscParameterHeader) {
  m.BdosFiles.Folders[2].Path = "/";
  TZ80Program p;
  p.LdC(2).Raw({0x2E, 27}).Call(0xFF1B);
  const uint16_t after = LoadEndingInWarmBoot(p);
  const TZ80State at = RunTo(after);
  EXPECT_EQ(at.HL, FolderDphAddress);
  auto word = [&](int k) { return uint16_t(m.Z80Memory[FolderDphAddress + 2 * k] | m.Z80Memory[FolderDphAddress + 2 * k + 1] << 8); };
  EXPECT_EQ(word(0), 0x0000) << "no skew";
  EXPECT_EQ(word(5), FolderDpbAddress);
  EXPECT_EQ(word(7), FolderAlvAddress);
  EXPECT_EQ(m.Z80Memory[FolderDpbAddress + 2], 4) << "BSH of 2 KB blocks";
  m.BdosFiles.Folders[2].Path.clear();
}

}  // namespace
