// The core's profile (TZ80Profile): every step counted at its first address
// with its T-states, whichever kind of loop runs it, compared with a run
// that sees every step through the hooks; the events of a call graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/z80.h"

namespace {

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The history tests' program (every page, interrupts in modes 1 and 2, NMI,
// HALT, a trapped service at F000h) on a host whose slices raise
// interrupts, change a register and end the run after Limit T-states.
struct THost {
  uint8_t Memory[65536]{};
  TZ80State State{};
  TZ80PageMaps Maps{};
  TZ80Callbacks Callbacks{};
  TZ80History History{};
  std::vector<TZ80HistoryStep> Steps;
  std::vector<TZ80HistoryCold> Colds;
  std::vector<TZ80HistoryWrite> Writes;
  TZ80Profile Profile{};
  std::vector<TZ80ProfileCount> Counts = std::vector<TZ80ProfileCount>(65536);
  std::vector<uint64_t> Packed = std::vector<uint64_t>(65536);
  // An address's counts: those folded and those still packed.
  uint64_t Executions(unsigned a) const { return Counts[a].Executions + ProfilePackedExecutions(Packed[a]); }
  uint64_t TStates(unsigned a) const { return Counts[a].TStates + ProfilePackedTStates(Packed[a]); }
  std::vector<TZ80ProfileEvent> Events;
  // Calls whose return address was not the one after the call, as memory
  // held it when the event came.
  unsigned WrongReturns = 0;
  // The reference's next opcode fetch begins a step.
  bool StepBegins = true;
  uint32_t Random = 12345;
  uint64_t Total = 0, Limit = 0;
  unsigned Slices = 0;
  // The reference: every step's first address (its first opcode fetch) and
  // its T-states (the InstructionDoneHook's).
  std::vector<uint16_t> StepPCs;
  std::vector<uint16_t> StepT;
  // Profile turned on by the host at this many services (0: from the start).
  unsigned ProfileAtService = 0;
  unsigned Services = 0;

  uint8_t NextRandom() {
    Random = Random * 1103515245u + 12345u;
    return uint8_t(Random >> 16);
  }
};

uint8_t hostFetch(void* c, uint16_t address) {
  THost& h = *static_cast<THost*>(c);
  // (An interrupt in mode 2 reads its table with FetchingOpcode set too,
  // before PC goes there.)
  if (h.State.FetchingOpcode && h.StepBegins && address == h.State.PC && h.Callbacks.InstructionDoneHook) {
    h.StepPCs.push_back(address);
    h.StepBegins = false;
  }
  if (h.State.FetchingOpcode && address == 0xF000) {
    ++h.Services;
    if (h.ProfileAtService != 0 && h.Services == h.ProfileAtService) h.Callbacks.Profile = &h.Profile;
    h.State.A = uint8_t(h.Services);
    for (unsigned k = 0; k < 16; ++k) h.Memory[0x4000 + k] = h.NextRandom();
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
  return 997;
}
void hostDone(void* c, uint16_t t) {
  THost& h = *static_cast<THost*>(c);
  h.StepT.push_back(t);
  h.StepBegins = true;
}
void hostEvent(void* c, const TZ80ProfileEvent& e) {
  THost& h = *static_cast<THost*>(c);
  h.Events.push_back(e);
  if (e.Kind == TZ80ProfileEventKind::Call) {
    const unsigned pushed = h.Memory[e.SP] | h.Memory[uint16_t(e.SP + 1)] << 8;
    if (pushed != unsigned(e.Pc + (h.Memory[e.Pc] == 0xCD ? 3 : 1))) ++h.WrongReturns;
  }
}

enum class TPages { Flat, Hooked, Reference };

std::unique_ptr<THost> makeHost(TPages pages, bool history, bool calls, uint64_t limit) {
  auto h = std::make_unique<THost>();
  const std::vector<uint8_t> program = readFile(PZ80_HISTMIX_COM);
  EXPECT_FALSE(program.empty()) << PZ80_HISTMIX_COM;
  std::memcpy(h->Memory + 0x100, program.data(), std::min<size_t>(program.size(), 0xEF00));
  z80_map_flat(h->Maps, h->Memory);
  h->Maps.Fetch[0xF0] = nullptr;
  if (pages == TPages::Hooked) {
    // Reads and writes of a page through the hooks: the loop of the maps.
    h->Maps.Read[0x40] = h->Maps.Write[0x40] = nullptr;
    h->Maps.Flat = nullptr;
  }
  TZ80Callbacks& cb = h->Callbacks;
  if (pages == TPages::Reference) {
    // Every access through the hooks, and a call after every step.
    cb.Pages = nullptr;
    cb.InstructionDoneHook = hostDone;
  } else {
    cb.Pages = &h->Maps;
  }
  if (history) {
    const uint64_t entries = 1024;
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
    cb.History = &r;
  }
  h->Profile.Counts = h->Counts.data();
  h->Profile.Packed = h->Packed.data();
  h->Profile.Calls = calls;
  h->Profile.Event = hostEvent;
  h->Profile.Context = h.get();
  if (pages != TPages::Reference) cb.Profile = &h->Profile;
  reset_Z80(h->State);
  h->State.PC = 0x100;
  h->State.IM2Vector = 0xFF;
  h->State.Running = 1;
  cb.FetchHook = hostFetch;
  cb.MemoryWriteHook = hostWrite;
  cb.PortInHook = hostIn;
  cb.PortOutHook = hostOut;
  cb.IntAckHook = hostIntAck;
  cb.SliceHook = hostSlice;
  cb.SliceLength = 997;
  cb.Context = h.get();
  h->Limit = limit;
  return h;
}

// Long enough that the loop folds its packed counts into Counts on the way
// (from ProfileFoldSteps on).
constexpr uint64_t RunLength = 40'000'000;

// The reference run's executions and T-states by address. A handler's
// first step carries the acknowledge's T-states in the InstructionDoneHook's
// count: those addresses are compared apart.
struct TReference {
  std::map<uint16_t, std::pair<uint64_t, uint64_t>> ByAddress;
  uint64_t TotalT = 0;
  uint64_t Steps = 0;
};
TReference reference() {
  auto h = makeHost(TPages::Reference, false, true, RunLength);
  run_Z80(h->State, h->Callbacks, 0);
  EXPECT_EQ(h->StepPCs.size(), h->StepT.size());
  TReference r;
  for (size_t k = 0; k < h->StepPCs.size() && k < h->StepT.size(); ++k) {
    auto& [n, t] = r.ByAddress[h->StepPCs[k]];
    ++n;
    t += h->StepT[k];
    r.TotalT += h->StepT[k];
  }
  r.Steps = h->StepPCs.size();
  return r;
}

// The handlers' first instructions (JP isr at 0038h, JP nmi at 0066h; the
// mode 2 table leads to isr itself).
bool handlerEntry(const THost& h, uint16_t a) {
  const uint16_t isr = uint16_t(h.Memory[0x0039] | h.Memory[0x003A] << 8);
  return a == 0x0038 || a == 0x0066 || a == isr;
}

struct TProfileCase {
  const char* Name;
  TPages Pages;
  bool History;
  bool Calls;
};

class CoreProfile : public testing::TestWithParam<TProfileCase> {};

TEST_P(CoreProfile, CountsEveryStepAtItsAddressAsTheHooksSeeIt) {
  const TProfileCase& c = GetParam();
  static const TReference ref = reference();
  // (More steps than the loop adds before it folds, and a budget more.)
  ASSERT_GT(ref.Steps, ProfileFoldSteps + (1u << 20) + 1);
  auto h = makeHost(c.Pages, c.History, c.Calls, RunLength);
  run_Z80(h->State, h->Callbacks, 0);
  EXPECT_GT(h->Profile.Interrupts.Executions, 0u);
  EXPECT_GT(h->Profile.Nmis.Executions, 0u);
  uint64_t steps = 0, handlerT = 0, handlerRefT = 0;
  for (unsigned a = 0; a < 65536; ++a) {
    steps += h->Executions(a);
    const auto found = ref.ByAddress.find(uint16_t(a));
    const uint64_t n = found == ref.ByAddress.end() ? 0 : found->second.first;
    const uint64_t t = found == ref.ByAddress.end() ? 0 : found->second.second;
    EXPECT_EQ(h->Executions(a), n) << "executions at " << std::hex << a;
    if (!c.Calls && !c.History) {
      EXPECT_EQ(h->TStates(a), 0u) << "executions only, at " << std::hex << a;
      continue;
    }
    if (handlerEntry(*h, uint16_t(a))) {
      handlerT += h->TStates(a);
      handlerRefT += t;
      continue;
    }
    EXPECT_EQ(h->TStates(a), t) << "T-states at " << std::hex << a;
  }
  EXPECT_EQ(steps, ref.Steps);
  if (c.Calls || c.History) {
    // The acknowledges' T-states, counted apart, are the rest of the
    // handlers' first steps.
    EXPECT_EQ(handlerT + h->Profile.Interrupts.TStates + h->Profile.Nmis.TStates, handlerRefT);
    EXPECT_EQ(h->Profile.Clock, ref.TotalT);
    EXPECT_EQ(h->Profile.Steps, ref.Steps);
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, CoreProfile,
                         testing::Values(TProfileCase{"Flat", TPages::Flat, false, true},
                                         TProfileCase{"FlatExecutionsOnly", TPages::Flat, false, false},
                                         TProfileCase{"Maps", TPages::Hooked, false, true},
                                         TProfileCase{"MapsExecutionsOnly", TPages::Hooked, false, false},
                                         TProfileCase{"FlatWithHistory", TPages::Flat, true, true},
                                         TProfileCase{"MapsWithHistory", TPages::Hooked, true, true}),
                         [](const testing::TestParamInfo<TProfileCase>& info) { return info.param.Name; });

// Events as the call graph needs them: every CALL and RST with where it
// went, every RET that rises above the watermark, the interrupts.
TEST(CoreProfileEvents, CallsReturnsAndInterruptsAreTold) {
  auto h = makeHost(TPages::Flat, false, true, 20'000);
  // A watermark just below the stack's top: every return to the main loop
  // rises above it.
  h->Profile.Watermark = 0x7FFD;
  run_Z80(h->State, h->Callbacks, 0);
  size_t calls = 0, rises = 0, interrupts = 0, nmis = 0;
  for (const TZ80ProfileEvent& e : h->Events) {
    switch (e.Kind) {
      case TZ80ProfileEventKind::Call:
        ++calls;
        // CALL sub, CALL trap, RST 28h: each pushed the address after it.
        EXPECT_TRUE(e.Target == 0xF000 || e.Target == 0x0028 || h->Memory[e.Pc] == 0xCD) << std::hex << e.Pc;
        break;
      case TZ80ProfileEventKind::Rise:
        ++rises;
        EXPECT_GT(uint16_t(e.SP - 1), 0x7FFDu);
        break;
      case TZ80ProfileEventKind::Interrupt:
        ++interrupts;
        EXPECT_TRUE(e.TStates == 13 || e.TStates == 19) << e.TStates;
        break;
      case TZ80ProfileEventKind::Nmi:
        ++nmis;
        EXPECT_EQ(e.TStates, 11);
        EXPECT_EQ(e.Target, 0x0066);
        break;
      case TZ80ProfileEventKind::Look:
        break;
    }
  }
  EXPECT_EQ(h->WrongReturns, 0u);
  EXPECT_GT(calls, 10u);
  EXPECT_GT(rises, 10u);
  EXPECT_EQ(interrupts, h->Profile.Interrupts.Executions);
  EXPECT_EQ(nmis, h->Profile.Nmis.Executions);
  EXPECT_GT(interrupts, 0u);
}

// A profile handed in by a hook during a run counts from the instruction
// that fetch made on; one taken away stops counting there.
TEST(CoreProfileEvents, TurnedOnDuringARunCountsFromThere) {
  auto whole = makeHost(TPages::Flat, false, true, 100'000);
  run_Z80(whole->State, whole->Callbacks, 0);
  auto later = makeHost(TPages::Flat, false, true, 100'000);
  later->Callbacks.Profile = nullptr;
  later->ProfileAtService = 3;
  run_Z80(later->State, later->Callbacks, 0);
  ASSERT_GE(later->Services, 3u);
  // The service's own RET is the first step counted.
  EXPECT_EQ(later->Executions(0xF000), later->Services - 2);
  uint64_t all = 0, some = 0;
  for (unsigned a = 0; a < 65536; ++a) {
    all += whole->Executions(a);
    some += later->Executions(a);
  }
  EXPECT_GT(some, 0u);
  EXPECT_LT(some, all);
  EXPECT_EQ(some, later->Profile.Steps);
}

// Every instruction that raises SP tells of a rise above the watermark,
// whichever page it is on and whichever kind of loop runs it; those that
// leave SP where it is tell nothing. One instruction at 0100h, a HALT
// after it and at the return address on the stack (0200h).
struct TRiseCase {
  const char* Name;
  std::vector<uint8_t> Code;
  uint16_t SPAfter;  // 0: no rise
};

struct TRiseHost {
  uint8_t Memory[65536]{};
  TZ80State State{};
  TZ80PageMaps Maps{};
  TZ80Callbacks Callbacks{};
  TZ80Profile Profile{};
  std::vector<TZ80ProfileCount> Counts = std::vector<TZ80ProfileCount>(65536);
  std::vector<uint64_t> Packed = std::vector<uint64_t>(65536);
  std::vector<TZ80ProfileEvent> Rises;
};

TEST(CoreProfileEvents, EveryInstructionThatRaisesSPIsTold) {
  const TRiseCase cases[] = {
      {"RET", {0xC9}, 0x7FF2},
      {"POP HL", {0xE1}, 0x7FF2},
      {"INC SP", {0x33}, 0x7FF1},
      {"LD SP,HL", {0xF9}, 0x8000},
      {"LD SP,nn", {0x31, 0x00, 0x90}, 0x9000},
      {"RETN", {0xED, 0x45}, 0x7FF2},
      {"RETI", {0xED, 0x4D}, 0x7FF2},
      {"RETN (ED 75)", {0xED, 0x75}, 0x7FF2},
      {"RETI (ED 7D)", {0xED, 0x7D}, 0x7FF2},
      {"LD SP,(nn)", {0xED, 0x7B, 0x00, 0x30}, 0x9000},
      {"POP IX", {0xDD, 0xE1}, 0x7FF2},
      {"POP IY", {0xFD, 0xE1}, 0x7FF2},
      {"LD SP,IX", {0xDD, 0xF9}, 0x8000},
      {"LD SP,IY", {0xFD, 0xF9}, 0x8000},
      {"RET after a DD prefix", {0xDD, 0xC9}, 0x7FF2},
      {"POP BC after an FD prefix", {0xFD, 0xC1}, 0x7FF2},
      {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, 0},
      {"EX (SP),IX", {0xDD, 0xE3}, 0},
      {"ADD IY,SP", {0xFD, 0x39}, 0},
      {"PUSH IX", {0xDD, 0xE5}, 0},
      {"LD (nn),SP", {0xED, 0x73, 0x00, 0x30}, 0},
      {"LDI", {0xED, 0xA0}, 0},
      {"RLC (IX+1)", {0xDD, 0xCB, 0x01, 0x06}, 0},
  };
  for (const bool flat : {true, false}) {
    for (const TRiseCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (flat ? ", flat" : ", through the maps"));
      auto h = std::make_unique<TRiseHost>();
      std::copy(c.Code.begin(), c.Code.end(), h->Memory + 0x100);
      h->Memory[0x100 + c.Code.size()] = 0x76;  // HALT
      h->Memory[0x200] = 0x76;
      h->Memory[0x7FF0] = 0x00;  // the return address, 0200h
      h->Memory[0x7FF1] = 0x02;
      h->Memory[0x3000] = 0x00;  // (nn) for LD SP,(nn): 9000h
      h->Memory[0x3001] = 0x90;
      z80_map_flat(h->Maps, h->Memory);
      if (!flat) h->Maps.Flat = nullptr;
      TZ80Callbacks& cb = h->Callbacks;
      cb.Pages = &h->Maps;
      cb.Profile = &h->Profile;
      cb.Context = h.get();
      cb.SliceLength = 40;
      cb.SliceHook = [](void* context, uint32_t, uint32_t) -> uint32_t {
        static_cast<TRiseHost*>(context)->State.Running = 0;
        return 40;
      };
      h->Profile.Counts = h->Counts.data();
      h->Profile.Packed = h->Packed.data();
      h->Profile.Calls = true;
      h->Profile.Context = h.get();
      h->Profile.Event = [](void* context, const TZ80ProfileEvent& e) {
        if (e.Kind == TZ80ProfileEventKind::Rise) static_cast<TRiseHost*>(context)->Rises.push_back(e);
      };
      // The innermost frame's return address at 7FF0h: SP above 7FF0h has
      // left it.
      h->Profile.Watermark = 0x7FEF;
      reset_Z80(h->State);
      h->State.PC = 0x100;
      h->State.SP = 0x7FF0;
      h->State.HL = h->State.IX = h->State.IY = 0x8000;
      h->State.Running = 1;
      run_Z80(h->State, cb, 0);
      EXPECT_TRUE(h->State.Halted);
      if (c.SPAfter == 0) {
        EXPECT_TRUE(h->Rises.empty());
      } else {
        ASSERT_EQ(h->Rises.size(), 1u);
        EXPECT_EQ(h->Rises[0].SP, c.SPAfter);
        EXPECT_EQ(h->State.SP, c.SPAfter);
      }
    }
  }
}

}  // namespace
