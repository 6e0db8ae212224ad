// A history of marks only, worked out afterwards by z80_history_fill, must
// give the steps, writes and registers a history that notes every step
// gives: the same program, host and hooks run both ways and are compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/z80.h"

namespace {

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The machine around the program: flat memory but for page F0h, whose
// opcode fetches reach the hook (a service that changes A, IX and memory
// and answers with a RET); ports that answer with a pseudo-random byte and
// raise interrupts; slices that raise interrupts, change a register and
// write memory, and end the run after Limit T-states.
struct THost {
  uint8_t Memory[65536]{};
  TZ80State State{};
  TZ80PageMaps Maps{};
  TZ80Callbacks Callbacks{};
  TZ80History History{};
  std::vector<TZ80HistoryStep> Steps;
  std::vector<TZ80HistoryCold> Colds;
  std::vector<TZ80HistoryWrite> Writes;
  std::vector<TZ80HistoryMark> Marks;
  std::vector<uint8_t> Inputs;
  uint32_t Random = 12345;
  uint64_t Total = 0;
  uint64_t Limit = 0;
  unsigned Slices = 0;
  unsigned Services = 0;
  // A host that writes memory without telling the history first.
  bool BehindItsBack = false;
  bool Refused = false;
  uint64_t StepsAtRefusal = 0;
  // The history is looked at now and then during the run, as a debugger
  // in a pause would.
  bool LookDuringTheRun = false;

  uint8_t NextRandom() {
    Random = Random * 1103515245u + 12345u;
    return uint8_t(Random >> 16);
  }
  // What a host does before it changes memory itself.
  void BeforeWrite() {
    if (History.Marks && !BehindItsBack) z80_history_fill(History);
  }
};

uint8_t hostFetch(void* c, uint16_t address) {
  THost& h = *static_cast<THost*>(c);
  if (h.State.FetchingOpcode && address == 0xF000) {
    ++h.Services;
    if (h.LookDuringTheRun && h.History.Marks) z80_history_fill(h.History);
    // IX is one of the seldom changed registers: a host that changes one
    // notes them first (after the steps so far are worked out).
    if (!h.BehindItsBack) {
      if (h.History.Marks) z80_history_fill(h.History);
      z80_note_cold(h.History, h.State, h.History.StepCount - 1);
    }
    h.State.A = uint8_t(h.Services);
    h.State.IX = uint16_t(h.State.IX + 1);
    // Bytes the program copies with LDIR at the top of its loop.
    h.BeforeWrite();
    for (unsigned k = 0; k < 16; ++k) h.Memory[0x4000 + k] = h.NextRandom();
    // A debugger that looks after such a write finds steps it cannot work
    // out: the program read those bytes before.
    if (h.BehindItsBack && h.History.Marks && !h.Refused && !z80_history_fill(h.History)) {
      h.Refused = true;
      h.StepsAtRefusal = h.History.StepCount;
    }
    return 0xC9;  // RET
  }
  return h.Memory[address];
}
void hostWrite(void* c, uint8_t value, uint16_t address) { static_cast<THost*>(c)->Memory[address] = value; }
uint8_t hostIn(void* c, uint16_t) { return static_cast<THost*>(c)->NextRandom(); }
void hostOut(void* c, uint16_t port, uint8_t value) {
  THost& h = *static_cast<THost*>(c);
  if ((port & 0xFF) != 0x10) return;
  if ((value & 7) == 0) h.State.IntRequest = 1;
  if ((value & 63) == 1) h.State.NmiRequest = 1;
}
void hostIntAck(void* c) { static_cast<THost*>(c)->State.IntRequest = 0; }
uint32_t hostSlice(void* c, uint32_t tstates, uint32_t) {
  THost& h = *static_cast<THost*>(c);
  h.Total += tstates;
  ++h.Slices;
  if (h.Total >= h.Limit) h.State.Running = 0;
  if (h.Slices % 5 == 0) h.State.IntRequest = 1;
  if (h.Slices % 7 == 0) h.State.DE = uint16_t(h.State.DE + 0x101);
  if (h.Slices % 11 == 0) {
    h.BeforeWrite();
    h.Memory[0x4000 + h.Slices % 64] = h.NextRandom();
  }
  return 997;
}

std::unique_ptr<THost> makeHost(uint64_t entries, bool marks, uint64_t limit, bool hookedCode = false,
                                bool inputs = true) {
  auto h = std::make_unique<THost>();
  const std::vector<uint8_t> program = readFile(PZ80_HISTMIX_COM);
  EXPECT_FALSE(program.empty()) << PZ80_HISTMIX_COM;
  std::memcpy(h->Memory + 0x100, program.data(), std::min<size_t>(program.size(), 0xEF00));
  z80_map_flat(h->Maps, h->Memory);
  h->Maps.Fetch[0xF0] = nullptr;
  // As a page holding a breakpoint: every fetch of the program reaches the
  // hook, which only reads.
  if (hookedCode) h->Maps.Fetch[0x01] = nullptr;
  h->Steps.resize(entries);
  h->Colds.resize(entries);
  h->Writes.resize(entries * 4);
  TZ80History& r = h->History;
  r.Steps = h->Steps.data();
  r.StepMask = entries - 1;
  r.Colds = h->Colds.data();
  r.ColdMask = entries - 1;
  r.Writes = h->Writes.data();
  r.WriteMask = entries * 4 - 1;
  r.Memory = h->Memory;
  if (marks) {
    h->Marks.resize(std::max<uint64_t>(64, entries / 4));
    r.Marks = h->Marks.data();
    r.MarkMask = h->Marks.size() - 1;
    // The bytes of INs that change nothing else, read back by the replay
    // (without them every IN takes a mark).
    if (inputs) {
      h->Inputs.resize(entries);
      r.Inputs = h->Inputs.data();
      r.InputMask = entries - 1;
    }
  }
  reset_Z80(h->State);
  h->State.PC = 0x100;
  h->State.IM2Vector = 0xFF;
  h->State.Running = 1;
  TZ80Callbacks& cb = h->Callbacks;
  cb.FetchHook = hostFetch;
  cb.MemoryWriteHook = hostWrite;
  cb.PortInHook = hostIn;
  cb.PortOutHook = hostOut;
  cb.IntAckHook = hostIntAck;
  cb.SliceHook = hostSlice;
  cb.SliceLength = 997;
  cb.Context = h.get();
  cb.Pages = &h->Maps;
  cb.History = &h->History;
  h->Limit = limit;
  z80_note_cold(r, h->State, 0);
  return h;
}

std::string registers(const TZ80State& s);

// The registers before each step from oldest on, worked out from the rings
// as a debugger does: the step's own, and the seldom changed ones from the
// records for that step and later (none: as they are now).
std::vector<std::string> befores(const THost& h, uint64_t oldest) {
  const TZ80History& r = h.History;
  const uint64_t first = r.ColdCount > r.ColdMask + 1 ? r.ColdCount - r.ColdMask - 1 : 0;
  std::vector<std::string> out(r.StepCount - oldest);
  TZ80State cold = h.State;
  uint64_t k = r.ColdCount;
  for (uint64_t n = r.StepCount; n-- > oldest;) {
    for (; k > first && r.Colds[(k - 1) & r.ColdMask].Step >= n; --k) z80_restore_cold(cold, r.Colds[(k - 1) & r.ColdMask]);
    TZ80State s = cold;
    z80_restore_step(s, r.Steps[n & r.StepMask]);
    out[n - oldest] = registers(s);
  }
  return out;
}

// The oldest step both rings still restore.
uint64_t oldestKept(const THost& h) {
  const TZ80History& r = h.History;
  uint64_t oldest = r.StepCount > r.StepMask + 1 ? r.StepCount - r.StepMask - 1 : 0;
  if (r.ColdCount > r.ColdMask + 1) oldest = std::max(oldest, r.Colds[(r.ColdCount - r.ColdMask - 1) & r.ColdMask].Step);
  return std::max(oldest, r.FillFloor);
}

std::string registers(const TZ80State& s) {
  char text[200];
  std::snprintf(text, sizeof text,
                "PC=%04X BC=%04X DE=%04X HL=%04X SP=%04X A=%02X F=%02X R=%02X IX=%04X IY=%04X BC'=%04X DE'=%04X "
                "HL'=%04X A'=%02X F'=%02X I=%02X IFF=%d%d IM=%d Halted=%d",
                s.PC, s.BC, s.DE, s.HL, s.SP, s.A, z80_pack_flags(s.Flags), s.R, s.IX, s.IY, s.AltBC, s.AltDE,
                s.AltHL, s.AltA, z80_pack_flags(s.AltFlags), s.I, s.IFF1, s.IFF2, s.IM, s.Halted);
  return text;
}

struct TMarksCase {
  const char* Name;
  uint64_t Entries;
  bool LookDuringTheRun;
  bool HookedCode = false;
  bool NoInputs = false;
};

class HistoryMarks : public testing::TestWithParam<TMarksCase> {};

TEST_P(HistoryMarks, FillGivesWhatNotingEveryStepGives) {
  const TMarksCase& c = GetParam();
  constexpr uint64_t Limit = 1'500'000;
  auto every = makeHost(c.Entries, false, Limit, c.HookedCode);
  auto marks = makeHost(c.Entries, true, Limit, c.HookedCode, !c.NoInputs);
  marks->LookDuringTheRun = c.LookDuringTheRun;
  run_Z80(every->State, every->Callbacks, 0);
  run_Z80(marks->State, marks->Callbacks, 0);
  // The run leaves its last steps as marks: a host works them out before it
  // reads the rings.
  EXPECT_TRUE(z80_history_fill(marks->History));

  // The run itself is the same.
  ASSERT_EQ(registers(marks->State), registers(every->State));
  ASSERT_EQ(std::memcmp(marks->Memory, every->Memory, 65536), 0);
  ASSERT_GT(every->Services, 10u);
  const TZ80History& e = every->History;
  const TZ80History& m = marks->History;
  ASSERT_EQ(m.StepCount, e.StepCount);
  ASSERT_EQ(m.WriteCount, e.WriteCount);
  ASSERT_EQ(m.Clock, e.Clock);
  EXPECT_EQ(m.FilledTo, m.StepCount);
  // Every step the ring can hold is there.
  const uint64_t oldest = oldestKept(*marks);
  EXPECT_EQ(oldest, oldestKept(*every));

  int shown = 0;
  const std::vector<std::string> wanted = befores(*every, oldest);
  const std::vector<std::string> gotten = befores(*marks, oldest);
  for (uint64_t n = oldest; n < e.StepCount && shown < 5; ++n) {
    const TZ80HistoryStep& a = e.Steps[n & e.StepMask];
    const TZ80HistoryStep& b = m.Steps[n & m.StepMask];
    const std::string& want = wanted[n - oldest];
    const std::string& got = gotten[n - oldest];
    const bool same = want == got && a.ClockBefore == b.ClockBefore && a.Code == b.Code && a.WriteStart == b.WriteStart;
    EXPECT_TRUE(same) << "step " << n << "\n  every step: " << want << " clock " << a.ClockBefore << " code "
                      << a.Code << " writes " << a.WriteStart << "\n  marks:      " << got << " clock "
                      << b.ClockBefore << " code " << b.Code << " writes " << b.WriteStart;
    if (!same) ++shown;
  }
  const uint64_t firstWrite = e.Steps[oldest & e.StepMask].WriteStart;
  uint64_t w = e.WriteCount;
  while ((w & 0xFFFF) != firstWrite) --w;
  for (; w < e.WriteCount; ++w) {
    const TZ80HistoryWrite& a = e.Writes[w & e.WriteMask];
    const TZ80HistoryWrite& b = m.Writes[w & m.WriteMask];
    ASSERT_TRUE(a.Address == b.Address && a.Old == b.Old && a.New == b.New) << "write " << w;
  }
}

INSTANTIATE_TEST_SUITE_P(Rings, HistoryMarks,
                         testing::Values(TMarksCase{"Sixteen", 16, false}, TMarksCase{"AThousand", 1024, false},
                                         TMarksCase{"Large", 65536, false},
                                         TMarksCase{"LookedAtDuringTheRun", 1024, true},
                                         TMarksCase{"EveryFetchThroughTheHook", 1024, false, true},
                                         TMarksCase{"EveryInWithAMark", 1024, false, false, true}),
                         [](const testing::TestParamInfo<TMarksCase>& info) { return std::string(info.param.Name); });

TEST(HistoryMarksGuard, MemoryChangedBehindItsBackLosesTheStepsButNotTheMemory) {
  auto h = makeHost(1024, true, 200'000);
  h->BehindItsBack = true;
  run_Z80(h->State, h->Callbacks, 0);
  auto plain = makeHost(1024, false, 200'000);
  plain->BehindItsBack = true;
  run_Z80(plain->State, plain->Callbacks, 0);
  // The replay read bytes the host had changed unannounced: the fill says
  // so, and the steps before cannot be restored.
  ASSERT_TRUE(h->Refused);
  EXPECT_GE(h->History.FillFloor, h->StepsAtRefusal);
  // The run and the memory are as with no history at all: the replay's
  // own writes were all taken back.
  EXPECT_EQ(registers(h->State), registers(plain->State));
  EXPECT_EQ(std::memcmp(h->Memory, plain->Memory, 65536), 0);
}

}  // namespace
