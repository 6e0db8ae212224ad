// Step back over real CP/M 2.2: the system booted by CPM.COM from a copy of
// the system disc, DIR typed at the prompt. The BDOS reads each directory
// sector into its one directory buffer through the BIOS and scans it between
// the reads, thousands of instructions on the buffer as each read left it;
// a history that is worked out afterwards by running the program again must
// see the buffer as the program saw it, not as a later read left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "debug/debug_texts.h"
#include "debug/debugger.h"
#include "tests/debug/same_registers.h"
#include "tests/host/machine_fixture.h"
#include "text/text.h"

namespace {

const std::string SystemDisc = std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";

// This disc's system is linked at E400h: CPM.COM puts its BIOS at E400h +
// 1600h, whose READ entry (the jump table's 14th) is FA27h; that passes the
// call on to the machine's BIOS READ at FF27h (L = 39), which writes the
// sector. The BDOS reads every directory sector into its buffer at FBDCh.
constexpr uint16_t BiosRead = 0xFA27;
constexpr uint16_t MachineRead = 0xFF27;
constexpr uint16_t DirectoryBuffer = 0xFBDC;
constexpr uint16_t SectorBytes = 128;
// Logging in drive A: at boot reads the 16 directory sectors; DIR reads
// them again, the 17th read on from the start, about 12,500 instructions
// apart (the names are listed between them).
constexpr uint32_t DirFirstRead = 17;

// CP/M booted from its own copy of the system disc, DIR waiting in the
// keyboard queue, the T-states counted.
struct TCpmSession {
  static constexpr uint64_t RunawayLimit = 50'000'000;  // a runaway ends the test

  TCpmSession() {
    std::ifstream in(SystemDisc, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    disc.Write(image);
    m.DiscDrives[0].ImagePath = disc.Path;
    m.TStateLimit = RunawayLimit;
    // The desktop's stride: the window looks at its clock every 2048
    // fetches. (The fake platform's own stride of one fetch ends a slice,
    // and so takes a mark, every 32 T-states.)
    platform.MessageStride = platform.MessageCountdown = 2048;
    m.CountInstructions = true;
    WriteCpmVectors(m);
    reset_Z80(m.State);
    Loaded = image.size() == 77 * 26 * 128 ? LoadMachineCode(m, PZ80_CPM_COM, 0x0100, 0x0100)
                                           : "no CP/M 2.2 system disc at " + SystemDisc;
    for (char c : std::string("DIR\r")) m.CRT.KeyPressed(static_cast<uint8_t>(c));
  }

  int Break(uint16_t address, uint32_t hits) {
    TExprError error;
    const int id = d.AddBreakpoint(address, "", error, hits);
    EXPECT_NE(id, 0) << error.Message;
    return id;
  }

  TTempFile disc{"cpm22.dsk"};
  TFakePlatform platform;
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  TDebugger d{m};
  std::string Loaded;  // what went wrong in loading, or ""
};

// The machine before one instruction, as the forward run saw it.
struct TBefore {
  TZ80State State;
  uint64_t TStates;
  std::shared_ptr<std::array<uint8_t, 65536>> Memory;  // now and then
};

// Going forward one instruction at a time with no history, from a little
// before one of the BDOS's directory reads to a little past the next, then
// the same session again with history, run straight to a point in that
// stretch: paused by a breakpoint with a hit count (the BIOS READ entry of
// that next read) or stopped at a T-state limit. Stepping back from there
// over thousands of instructions, across a sector read into the buffer the
// instructions before it had been reading, gives the forward run's
// registers and T-states at every step; the history's listing names the
// same instructions. Memory is compared now and then, the directory buffer
// only where no sector read lies between (the BIOS's writes are not undone).
// Two stretches: the drive logged in at boot (the BDOS builds its
// allocation vector from each entry), and DIR (each entry copied to the
// program's buffer and listed).
TEST(HistoryRealTest, StepBackOverCpmReadingItsDirectoryGivesEveryStateOfTheForwardRun) {
  const struct {
    const char* Name;
    uint32_t Read;     // the first read of the stretch, counted from the boot
    uint64_t BeforeT;  // T-states before it where the stretch starts
    size_t After;      // instructions run past the read after it
  } stretches[] = {{"logging in at boot", 3, 15000, 2000}, {"DIR", DirFirstRead + 1, 20000, 3000}};
  constexpr size_t MemoryEvery = 500;

  for (const auto& stretch : stretches) {
    SCOPED_TRACE(stretch.Name);
    // Where the reads come: a run straight through, paused at each READ.
    std::vector<uint64_t> readAt;  // T-states from the boot
    {
      TCpmSession s;
      ASSERT_EQ(s.Loaded, "");
      s.Break(BiosRead, 0);
      s.platform.OnWaitMessage = [&] {
        readAt.push_back(s.m.TStates);
        if (readAt.size() == stretch.Read) StopZ80(s.m);
        else Step(s.m);
      };
      RunZ80(s.m);
    }
    ASSERT_EQ(readAt.size(), stretch.Read);

    // Forward: straight to the start of the stretch, then one instruction
    // at a time.
    std::vector<TBefore> forward;
    std::vector<size_t> reads;  // the READ entries' indices in forward
    {
      TCpmSession s;
      ASSERT_EQ(s.Loaded, "");
      s.m.TStateLimit = readAt.back() - stretch.BeforeT;
      RunZ80(s.m);
      ASSERT_EQ(s.m.StopReason, TStopReason::TStateLimit);
      s.m.TStateLimit = TCpmSession::RunawayLimit;
      s.platform.OnWaitMessage = [&] {
        if (s.m.CRT.Waiting) {
          ADD_FAILURE() << "waiting for a key before the stretch ended";
          return StopZ80(s.m);
        }
        if (s.m.State.PC == BiosRead) reads.push_back(forward.size());
        const bool sample = forward.size() % MemoryEvery == 0;
        forward.push_back({s.m.State, s.m.TStates,
                           sample ? std::make_shared<std::array<uint8_t, 65536>>(s.m.Z80Memory) : nullptr});
        if (reads.size() == 2 && forward.size() > reads[1] + stretch.After) StopZ80(s.m);
        else s.d.StepInstruction();
      };
      s.d.StepInstruction();  // between runs: a run of one instruction, then the pauses
      ASSERT_NE(s.m.StopReason, TStopReason::TStateLimit) << "ran away";
    }
    ASSERT_EQ(reads.size(), 2u);
    const size_t nextRead = reads[0], lastRead = reads[1];
    ASSERT_EQ(forward[nextRead].TStates, readAt.back()) << "the step by step run is the straight one";
    ASSERT_GT(nextRead, 1500u);
    ASSERT_GT(lastRead, nextRead + 3000) << "the reads are thousands of instructions apart";
    const size_t oldest = 0;  // the oldest state stepped back to

    // The steps that wrote a sector into the buffer: before each, the
    // forward run's buffer held the older sector.
    std::vector<size_t> sectorWrites;
    for (size_t k = oldest; k < forward.size(); ++k)
      if (forward[k].State.PC == MachineRead) sectorWrites.push_back(k);
    ASSERT_EQ(sectorWrites.size(), 2u);

    const struct {
      const char* Name;
      bool AtTStateLimit;
    } stops[] = {{"paused by a breakpoint's hit count", false}, {"stopped at a T-state limit", true}};
    for (const auto& stop : stops) {
      SCOPED_TRACE(stop.Name);
      const size_t end = stop.AtTStateLimit ? forward.size() - 1 : lastRead;
      const size_t steps = end - oldest;
      size_t samples = 0;
      for (size_t k = oldest; k < end; ++k) samples += forward[k].Memory != nullptr;
      TCpmSession s;
      ASSERT_EQ(s.Loaded, "");
      ASSERT_TRUE(s.d.SetHistory(steps + 1000));
      size_t kept = 0, steppedBack = 0, memoryCompared = 0;
      std::vector<THistoryLine> listing;
      std::vector<std::string> notUndone;
      // Failures so far: stepping back stops at the first step that differs.
      auto failures = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      };
      const int failedBefore = failures();
      auto back = [&] {
        ExpectSameRegisters(s.m.State, forward[end].State);
        ASSERT_EQ(s.m.TStates, forward[end].TStates);
        kept = s.d.HistoryCount();
        ASSERT_GE(kept, steps) << "steps the history could not work out";
        listing = s.d.HistoryListing(steps);
        for (size_t k = end; k-- > oldest;) {
          ASSERT_TRUE(s.d.StepBack()) << "at step " << k;
          ++steppedBack;
          const TBefore& was = forward[k];
          ::testing::ScopedTrace trace(__FILE__, __LINE__,
                                       "step back " + std::to_string(end - k) + " to $" + HexWord(was.State.PC));
          ExpectSameRegisters(s.m.State, was.State);
          EXPECT_EQ(s.m.State.IFF2, was.State.IFF2);
          EXPECT_EQ(s.m.TStates, was.TStates);
          if (s.m.Output.Status.find(debug_text::StatusNotUndone) != std::string::npos)
            notUndone.push_back(s.m.Output.Status);
          if (failures() != failedBefore) return;
          if (!was.Memory) continue;
          ++memoryCompared;
          const bool bufferAsSeen = std::none_of(sectorWrites.begin(), sectorWrites.end(),
                                                 [&](size_t w) { return w >= k && w < end; });
          // The first byte that differs, outside the buffer unless it is as seen.
          const uint8_t* const now = s.m.Z80Memory.data();
          const uint8_t* const then = was.Memory->data();
          constexpr size_t AfterBuffer = DirectoryBuffer + SectorBytes;
          size_t differs = std::mismatch(now, now + 65536, then).first - now;
          if (!bufferAsSeen && differs >= DirectoryBuffer && differs < AfterBuffer)
            differs = std::mismatch(now + AfterBuffer, now + 65536, then + AfterBuffer).first - now;
          ASSERT_EQ(differs, 65536u) << "memory at $" << HexWord(uint16_t(differs)) << ": $" << HexByte(now[differs])
                                     << " where the forward run had $" << HexByte(then[differs]);
        }
      };
      if (stop.AtTStateLimit) {
        s.m.TStateLimit = forward[end].TStates;
        RunZ80(s.m);
        ASSERT_EQ(s.m.StopReason, TStopReason::TStateLimit);
        back();
      } else {
        s.Break(BiosRead, stretch.Read + 1);
        s.platform.OnWaitMessage = [&] {
          back();
          StopZ80(s.m);
        };
        RunZ80(s.m);
      }
      EXPECT_EQ(steppedBack, steps);
      EXPECT_EQ(memoryCompared, samples);
      EXPECT_EQ(listing.size(), steps);
      size_t listed = 0;  // lines that name the forward run's instruction
      while (listed < std::min(listing.size(), steps) && listing[listed].Address == forward[oldest + listed].State.PC)
        ++listed;
      EXPECT_EQ(listed, steps) << "the listing's line " << listed << " is not the forward run's instruction";
      // Once for each sector read stepped back over.
      const std::string overRead = "$" + HexWord(MachineRead) + debug_text::StatusNotUndone2;
      const auto overReads = std::count_if(notUndone.begin(), notUndone.end(),
                                           [&](const std::string& t) { return t.ends_with(overRead); });
      EXPECT_EQ(size_t(overReads), stop.AtTStateLimit ? 2u : 1u);
    }
  }
}

}  // namespace
