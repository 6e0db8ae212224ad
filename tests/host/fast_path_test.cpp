// The core reads and writes mapped pages itself and counts T-states by
// slices; with HookEveryPage every byte goes through the hooks and every
// page is looked at, which is the reference. These tests run the instruction
// exerciser on both and compare the whole machine (registers, flags, memory,
// T-states, instructions, output) at short intervals, so that any shortcut
// that changes a result shows where it first did.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/loader.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "platform/fake_platform.h"

namespace {

// FNV-1a over everything a program or a user can see of the machine.
class TChecksum {
 public:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
      Value ^= p[i];
      Value *= 0x100000001B3ULL;
    }
  }
  template <typename T>
  void Add(const T& value) {
    Add(&value, sizeof value);
  }
  uint64_t Value = 0xCBF29CE484222325ULL;
};

uint64_t MachineChecksum(const TMachine& m) {
  const TZ80State& s = m.State;
  TChecksum c;
  // Field by field: the record has padding, and Cycles holds the run's
  // argument once run_Z80 has returned.
  for (uint16_t w : {s.OpcodePC, s.SP, s.PC, s.BC, s.DE, s.HL, s.AltBC, s.AltDE, s.AltHL, s.IX, s.IY}) c.Add(w);
  for (uint8_t b : {s.IFF1, s.IFF2, s.Halted, s.IntRequest, s.NmiRequest, s.A, s.AltA, s.I, s.R, s.IM, s.AfterEI})
    c.Add(b);
  c.Add(s.Flags, sizeof s.Flags);
  c.Add(s.AltFlags, sizeof s.AltFlags);
  c.Add(m.Z80Memory.data(), m.Z80Memory.size());
  c.Add(m.TStates);
  c.Add(m.Instructions);
  return c.Value;
}

std::string Describe(const TMachine& m) {
  char text[200];
  std::snprintf(text, sizeof text,
                "PC=%04X OpcodePC=%04X SP=%04X AF=%02X%02X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X R=%02X "
                "T=%llu I=%llu",
                m.State.PC, m.State.OpcodePC, m.State.SP, m.State.A, z80_pack_flags(m.State.Flags), m.State.BC,
                m.State.DE, m.State.HL, m.State.IX, m.State.IY, m.State.R,
                static_cast<unsigned long long>(m.TStates), static_cast<unsigned long long>(m.Instructions));
  return text;
}

// One machine with ZEXDOC loaded, counting, its output kept.
struct TExerciserRun {
  TFakePlatform Platform;
  std::unique_ptr<TMachine> Machine = std::make_unique<TMachine>(Platform);
  std::string Output;

  // Loads the exerciser to start with its test group number group (0 the
  // first): the pointer into its table of groups is moved on.
  TExerciserRun(const std::string& path, int group) {
    TMachine& m = *Machine;
    m.OnConsoleOutput = [this](std::string_view text) { Output += text; };
    m.CountInstructions = true;
    m.Output.KeepTraceText = false;
    WriteCpmVectors(m);
    const std::string error = LoadProgramFile(m, path, 0x0100);
    EXPECT_EQ(error, "");
    // LD HL,table; LD A,(HL); INC HL; OR (HL): the loop over the groups.
    for (unsigned a = 0x0103; a < 0x0400; ++a) {
      if (m.Z80Memory[a] == 0x7E && m.Z80Memory[a + 1] == 0x23 && m.Z80Memory[a + 2] == 0xB6 &&
          m.Z80Memory[a - 3] == 0x21) {
        const unsigned table = m.Z80Memory[a - 2] | m.Z80Memory[a - 1] << 8;
        const unsigned start = table + 2 * static_cast<unsigned>(group);
        m.Z80Memory[a - 2] = static_cast<uint8_t>(start);
        m.Z80Memory[a - 1] = static_cast<uint8_t>(start >> 8);
        Found = true;
        break;
      }
    }
    reset_Z80(m.State);
    m.State.PC = 0x0100;
  }
  bool Found = false;

  // Runs on to the end of the instruction that reaches tstates.
  void RunTo(uint64_t tstates) {
    Machine->TStateLimit = tstates;
    RunZ80(*Machine);
  }
};

const std::string ExerciserPath = std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com";

// About 100,000 instructions of the exerciser per comparison, in eight of
// its groups spread over the whole table, about 4 million instructions in
// all: short enough for the sanitizer build.
constexpr uint64_t TStatesPerCheck = 800'000;
constexpr int ChecksPerGroup = 5;
constexpr int Groups[] = {0, 9, 18, 27, 36, 45, 54, 63};

}  // namespace

TEST(FastPath, ExerciserMatchesTheReferencePathThroughout) {
  if (std::FILE* f = std::fopen(ExerciserPath.c_str(), "rb")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << "no " << ExerciserPath;
  }
  uint64_t instructions = 0;
  for (int group : Groups) {
    SCOPED_TRACE("group " + std::to_string(group));
    // The runner's set-up: no window, every page plain but the service pages.
    TExerciserRun runner(ExerciserPath, group);
    ASSERT_TRUE(runner.Found);
    runner.Machine->WindowAttached = false;
    // The window's set-up, with a debugger's marks on a scattering of pages,
    // so that fetches, reads and writes switch between map and hook all the
    // time, and a breakpoint the program never reaches.
    TExerciserRun window(ExerciserPath, group);
    window.Platform.MessageStride = window.Platform.MessageCountdown = 2048;
    for (unsigned p = 0; p < 256; ++p) {
      window.Machine->DebugFetchPages[p] = p % 7 == 3;
      window.Machine->DebugReadPages[p] = p % 3 == 1;
      window.Machine->DebugWritePages[p] = p % 5 == 2;
    }
    ASSERT_EQ(AddBreakpoint(*window.Machine, 0xEFFF), TBreakpointAdd::Added);
    // The runner's set-up with a history kept from marks (its steps worked
    // out as each run ends).
    TExerciserRun recording(ExerciserPath, group);
    recording.Machine->WindowAttached = false;
    constexpr uint64_t Entries = 4096;
    std::vector<TZ80HistoryStep> steps(Entries);
    std::vector<TZ80HistoryCold> colds(Entries);
    std::vector<TZ80HistoryWrite> writes(Entries * 4);
    std::vector<TZ80HistoryMark> marks(Entries / 4);
    TZ80History history;
    history.Steps = steps.data();
    history.StepMask = Entries - 1;
    history.Colds = colds.data();
    history.ColdMask = Entries - 1;
    history.Writes = writes.data();
    history.WriteMask = Entries * 4 - 1;
    history.Marks = marks.data();
    history.MarkMask = Entries / 4 - 1;
    history.Memory = recording.Machine->Z80Memory.data();
    recording.Machine->Callbacks.History = &history;
    // Every byte through the hooks.
    TExerciserRun reference(ExerciserPath, group);
    reference.Machine->WindowAttached = false;
    reference.Machine->HookEveryPage = true;

    uint64_t lastInstructions = 0;
    for (int check = 1; check <= ChecksPerGroup; ++check) {
      const uint64_t limit = TStatesPerCheck * static_cast<uint64_t>(check);
      runner.RunTo(limit);
      window.RunTo(limit);
      recording.RunTo(limit);
      reference.RunTo(limit);
      // The runner ran on flat memory, the window through the page maps.
      ASSERT_EQ(runner.Machine->PageMaps.Flat, runner.Machine->Z80Memory.data());
      ASSERT_EQ(recording.Machine->PageMaps.Flat, recording.Machine->Z80Memory.data());
      ASSERT_EQ(window.Machine->PageMaps.Flat, nullptr);
      ASSERT_EQ(reference.Machine->PageMaps.Flat, nullptr);
      SCOPED_TRACE("at check " + std::to_string(check) + ", reference " + Describe(*reference.Machine));
      ASSERT_EQ(reference.Machine->StopReason, TStopReason::TStateLimit);
      ASSERT_EQ(Describe(*runner.Machine), Describe(*reference.Machine));
      ASSERT_EQ(Describe(*window.Machine), Describe(*reference.Machine));
      ASSERT_EQ(Describe(*recording.Machine), Describe(*reference.Machine));
      ASSERT_EQ(MachineChecksum(*runner.Machine), MachineChecksum(*reference.Machine));
      ASSERT_EQ(MachineChecksum(*window.Machine), MachineChecksum(*reference.Machine));
      ASSERT_EQ(MachineChecksum(*recording.Machine), MachineChecksum(*reference.Machine));
      // Its steps can all be worked out, and none had to be given up.
      EXPECT_TRUE(z80_history_fill(history));
      EXPECT_EQ(history.FilledTo, history.StepCount);
      EXPECT_EQ(history.FillFloor, 0u);
      EXPECT_EQ(history.StepCount, recording.Machine->Instructions);
      ASSERT_EQ(runner.Output, reference.Output);
      ASSERT_EQ(window.Output, reference.Output);
      ASSERT_EQ(recording.Output, reference.Output);
      // The run stops at the end of the instruction that reaches the limit.
      EXPECT_GE(reference.Machine->TStates, limit);
      EXPECT_LT(reference.Machine->TStates, limit + 23);
      EXPECT_GT(reference.Machine->Instructions, lastInstructions);
      lastInstructions = reference.Machine->Instructions;
    }
    // The exerciser printed its banner and the name of the group it started.
    EXPECT_EQ(reference.Output.rfind("Z80 instruction exerciser", 0), 0u) << reference.Output;
    EXPECT_NE(reference.Output.find("...."), std::string::npos) << reference.Output;
    // The window had its turns, slice by slice.
    EXPECT_GT(window.Platform.ProcessMessagesCount, ChecksPerGroup);
    instructions += lastInstructions;
  }
  // What the test ran: a few million instructions.
  EXPECT_GT(instructions, 3'000'000u);
}

// The reference path itself: marks and HookEveryPage take pages off the maps
// and give them back.
TEST(FastPath, PageMapsFollowServicesBreakpointsSteppingAndMarks) {
  TFakePlatform platform;
  auto machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  auto page = [&m](unsigned p) { return m.Z80Memory.data() + p * 256; };
  m.UpdatePageMaps();
  // The BIOS page in full; the BDOS entry and the stray entry alone.
  EXPECT_EQ(m.PageMaps.Fetch[0xFF], nullptr);
  for (unsigned p : {0x00u, 0xFEu, 0xFFu}) {
    EXPECT_EQ(m.PageMaps.Read[p], page(p)) << p;
    EXPECT_EQ(m.PageMaps.Write[p], page(p)) << p;
  }
  for (unsigned p : {0x00u, 0x01u, 0x80u, 0xFDu, 0xFEu}) EXPECT_EQ(m.PageMaps.Fetch[p], page(p)) << p;
  ASSERT_EQ(m.PageMaps.Traps, m.AddressTraps.data());
  for (unsigned a = 0; a < 0x10000; ++a)
    ASSERT_EQ(m.PageMaps.Traps[a], a == 0x0005 || a == 0xFE03 ? TrapFetch : 0) << a;
  EXPECT_EQ(m.PageMaps.TrapPages[0x00], TrapFetch);
  EXPECT_EQ(m.PageMaps.TrapPages[0xFE], TrapFetch);
  EXPECT_EQ(m.PageMaps.TrapPages[0x01], 0);

  // A breakpoint traps its address, and its page stays plain memory; the
  // core is told of the change.
  const uint32_t version = m.PageMaps.Version;
  ASSERT_EQ(AddBreakpoint(m, 0x1234), TBreakpointAdd::Added);
  EXPECT_EQ(m.PageMaps.Fetch[0x12], page(0x12));
  EXPECT_EQ(m.PageMaps.Traps[0x1234], TrapFetch);
  EXPECT_EQ(m.PageMaps.Traps[0x1233], 0);
  EXPECT_EQ(m.PageMaps.TrapPages[0x12], TrapFetch);
  EXPECT_NE(m.PageMaps.Version, version);
  EXPECT_TRUE(RemoveBreakpoint(m, 0x1234));
  EXPECT_EQ(m.PageMaps.Traps[0x1234], 0);
  EXPECT_EQ(m.PageMaps.TrapPages[0x12], 0);

  ToggleSingleStep(m);
  for (unsigned p = 0; p < 256; ++p) ASSERT_EQ(m.PageMaps.Fetch[p], nullptr) << p;
  ToggleSingleStep(m);
  EXPECT_EQ(m.PageMaps.Fetch[0x12], page(0x12));

  m.DebugFetchPages[0x40] = 1;
  m.DebugReadPages[0x41] = 1;
  m.DebugWritePages[0x42] = 1;
  m.UpdatePageMaps();
  EXPECT_EQ(m.PageMaps.Fetch[0x40], nullptr);
  EXPECT_EQ(m.PageMaps.Read[0x40], page(0x40));
  EXPECT_EQ(m.PageMaps.Read[0x41], nullptr);
  EXPECT_EQ(m.PageMaps.Fetch[0x41], page(0x41));
  EXPECT_EQ(m.PageMaps.Write[0x42], nullptr);
  EXPECT_EQ(m.PageMaps.Read[0x42], page(0x42));

  EXPECT_EQ(m.PageMaps.Flat, nullptr);
  m.DebugReadPages[0x41] = 0;
  m.UpdatePageMaps();
  EXPECT_EQ(m.PageMaps.Flat, nullptr);
  m.DebugWritePages[0x42] = 0;
  m.UpdatePageMaps();
  EXPECT_EQ(m.PageMaps.Flat, m.Z80Memory.data());

  m.HookEveryPage = true;
  m.UpdatePageMaps();
  EXPECT_EQ(m.PageMaps.Flat, nullptr);
  for (unsigned p = 0; p < 256; ++p) {
    ASSERT_EQ(m.PageMaps.Fetch[p], nullptr) << p;
    ASSERT_EQ(m.PageMaps.Read[p], nullptr) << p;
    ASSERT_EQ(m.PageMaps.Write[p], nullptr) << p;
  }
}

// A breakpoint set by a window handler in the middle of a run, in a page the
// core had been fetching from by itself, stops the run there.
TEST(FastPath, BreakpointSetDuringARunIsSeenInAMappedPage) {
  TFakePlatform platform;
  auto machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  WriteCpmVectors(m);
  // 2000h: INC HL; JR 2000h - forever, in a page with no service.
  const uint8_t loop[] = {0x23, 0x18, 0xFD};
  for (size_t i = 0; i < sizeof loop; ++i) m.Z80Memory[0x2000 + i] = loop[i];
  reset_Z80(m.State);
  m.State.PC = 0x2000;
  m.TStateLimit = 10'000'000;  // a fault ends at the limit, not in a hang
  int turns = 0;
  std::string pausedAt;
  platform.OnProcessMessages = [&] {
    // Straight into the table, as a handler that knows no better might.
    if (++turns == 50) m.Breakpoints.BreakpointAdd(0x2001);
  };
  platform.OnWaitMessage = [&] {
    pausedAt = m.Output.Status;
    StopZ80(m);
  };
  RunZ80(m);
  EXPECT_EQ(pausedAt, "Status: At breakpoint $2001");
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  EXPECT_LT(m.TStates, 10'000'000u);
}
