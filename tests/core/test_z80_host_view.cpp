// What a host sees of the state record while the core runs: the loop keeps
// the main registers, the flags, PC, R and the clock in locals of its own,
// and every call into the host must find the record exact and take back
// what the host changed. Each case runs on the path that reads and writes
// mapped pages by itself and on the one that sends every byte to the hooks,
// with and without a call after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/z80_machine.h"

namespace {

// The record as a hook sees it.
struct TView {
  uint16_t PC, OpcodePC, BC, DE, HL, SP;
  uint8_t A, F, R;
  int32_t Cycles;
  bool operator==(const TView&) const = default;
};

TView ViewOf(const TZ80State& s) {
  return {s.PC, s.OpcodePC, s.BC, s.DE, s.HL, s.SP, s.A, z80_pack_flags(s.Flags), s.R, s.Cycles};
}

std::ostream& operator<<(std::ostream& os, const TView& v) {
  char text[120];
  std::snprintf(text, sizeof text, "PC=%04X OpcodePC=%04X BC=%04X DE=%04X HL=%04X SP=%04X A=%02X F=%02X R=%02X T=%d",
                v.PC, v.OpcodePC, v.BC, v.DE, v.HL, v.SP, v.A, v.F, v.R, v.Cycles);
  return os << text;
}

enum class TPath { Mapped, Hooked, MappedEveryStep, Flat };

struct THostViewMachine : Z80Machine {
  TZ80PageMaps Maps{};
  std::vector<TView> Seen;  // at each OUT, before the hook's changes

  explicit THostViewMachine(TPath path) {
    if (path != TPath::Hooked) {
      for (unsigned p = 0; p < 256; ++p) Maps.Fetch[p] = Maps.Read[p] = Maps.Write[p] = Memory + p * 256;
      Callbacks.Pages = &Maps;
    }
    // One block the core reads and writes by itself, with no step's first
    // PC kept as it runs.
    if (path == TPath::Flat) Maps.Flat = Memory;
    if (path != TPath::MappedEveryStep) Callbacks.InstructionDoneHook = nullptr;
    // OUT (10h): look; IN (20h): change registers; OUT (30h): look and stop.
    Callbacks.PortOutHook = [](void* c, uint16_t port, uint8_t) {
      auto* m = static_cast<THostViewMachine*>(c);
      m->Seen.push_back(ViewOf(m->State));
      if ((port & 0xFF) == 0x30) m->State.Running = 0;
    };
    Callbacks.PortInHook = [](void* c, uint16_t) -> uint8_t {
      auto* m = static_cast<THostViewMachine*>(c);
      m->State.B = 0x77;
      m->State.HL = 0x1111;
      m->State.SP = 0x9000;
      m->State.E = 0x01;
      z80_unpack_flags(m->State.Flags, 0x00);
      m->State.R = 0x80 | 0x50;  // bit 7 and the count both as set here
      m->State.Cycles = 1000;
      return 0x99;
    };
  }
};

// 0100 LD BC,1234h / LD DE,5678h / LD HL,9ABCh / LD SP,8000h / LD A,42h / SCF
// 010F OUT (10h),A
// 0111 IN A,(20h)
// 0113 LD (HL),B / INC E / PUSH AF / ADD A,A
// 0117 OUT (30h),A
// 0119 JR 0119h (never reached)
const std::vector<uint8_t> Program = {0x01, 0x34, 0x12, 0x11, 0x78, 0x56, 0x21, 0xBC, 0x9A, 0x31, 0x00, 0x80,
                                      0x3E, 0x42, 0x37, 0xD3, 0x10, 0xDB, 0x20, 0x70, 0x1C, 0xF5, 0x87, 0xD3,
                                      0x30, 0x18, 0xFE};

class HostView : public ::testing::TestWithParam<TPath> {};

TEST_P(HostView, HooksSeeTheRecordExactAndTheirChangesCount) {
  auto m = std::make_unique<THostViewMachine>(GetParam());
  m->load(0x0100, Program);
  m->State.Cycles = 0;
  m->State.R = 0;
  m->run(1000);

  ASSERT_EQ(m->Seen.size(), 2u);
  // At OUT (10h),A: six instructions done (10+10+10+10+7+4 T-states), the
  // seventh fetched (R), PC past its operand. SCF: C set, Z kept from the
  // reset, Y and X from A.
  EXPECT_EQ(m->Seen[0], (TView{0x0111, 0x010F, 0x1234, 0x5678, 0x9ABC, 0x8000, 0x42, 0x41, 7, 51}));
  // At OUT (30h),A: the changes of the IN's hook counted. LD (HL),B wrote
  // 77h at 1111h; INC E made 02h; PUSH AF pushed 99h and F (00h) under
  // 9000h; ADD A,A: 99h + 99h = 32h, carry, half carry, overflow, Y. The
  // clock went on from the 1000 the hook set: the IN's own 11, then
  // 7 + 4 + 11 + 4.
  EXPECT_EQ(m->Seen[1], (TView{0x0119, 0x0117, 0x7734, 0x5602, 0x1111, 0x8FFE, 0x32, 0x35, 0x80 | 0x55, 1037}));
  EXPECT_EQ(m->Memory[0x1111], 0x77);
  EXPECT_EQ(m->Memory[0x8FFF], 0x99);
  EXPECT_EQ(m->Memory[0x8FFE], 0x00);

  // After the stop: the registers as the last hook saw them, the run over
  // at the end of the OUT, between two steps: OpcodePC is the next one's.
  const TView after = ViewOf(m->State);
  EXPECT_EQ(after.PC, 0x0119);
  EXPECT_EQ(after.OpcodePC, 0x0119);
  EXPECT_EQ(after.BC, 0x7734);
  EXPECT_EQ(after.DE, 0x5602);
  EXPECT_EQ(after.HL, 0x1111);
  EXPECT_EQ(after.SP, 0x8FFE);
  EXPECT_EQ(after.A, 0x32);
  EXPECT_EQ(after.F, 0x35);
  EXPECT_EQ(after.R, 0x80 | 0x55);
  if (GetParam() == TPath::MappedEveryStep) {
    // The InstructionDoneHook saw every step with its T-states.
    const std::vector<unsigned> want = {10, 10, 10, 10, 7, 4, 11, 11, 7, 4, 11, 4, 11};
    EXPECT_EQ(m->StepTStates, want);
  }
}

// A data read that reaches a hook in the middle of an instruction sees the
// registers as the instruction left them so far, and the step's own PC.
TEST_P(HostView, ReadHookInsideAnInstructionSeesTheStepSoFar) {
  auto m = std::make_unique<THostViewMachine>(GetParam());
  // Page 40h is not mapped: its reads reach the hook on every path (and
  // memory is no longer one flat block).
  m->Maps.Read[0x40] = nullptr;
  m->Maps.Flat = nullptr;
  // 0100 LD HL,4000h / LD A,5 / ADD A,(HL) / OUT (30h),A
  m->load(0x0100, {0x21, 0x00, 0x40, 0x3E, 0x05, 0x86, 0xD3, 0x30});
  m->Memory[0x4000] = 0x10;
  std::vector<TView> atRead;
  m->OnRead = [&](Z80Machine& z, uint16_t address) -> std::optional<uint8_t> {
    if (address == 0x4000) {
      atRead.push_back(ViewOf(z.State));
      z.State.A = 0x20;  // the hook changes A before the add reads it
    }
    return std::nullopt;
  };
  m->State.Cycles = 0;
  m->State.R = 0;
  m->run(1000);
  ASSERT_EQ(atRead.size(), 1u);
  EXPECT_EQ(atRead[0], (TView{0x0106, 0x0105, 0x0000, 0x0000, 0x4000, 0x0000, 0x05, 0x40, 3, 17}));
  ASSERT_EQ(m->Seen.size(), 1u);
  EXPECT_EQ(m->Seen[0].A, 0x30);
}

// Instructions at the top of memory, whose bytes run on past FFFFh into
// 0000h: the same on every path (on flat memory the core reads an
// instruction's bytes past PC without wrapping round, and hands those in
// the last bytes of memory to the other kind of loop).
TEST_P(HostView, InstructionsAtTheTopOfMemoryWrapRound) {
  auto m = std::make_unique<THostViewMachine>(GetParam());
  // 0100 LD SP,8000h / JP FFFBh
  // FFFB NOP / LD A,55h / LD HL,1234h (its operand at FFFFh and 0000h)
  // 0001 CALL 0200h / PUSH HL / OUT (30h),A
  // 0200 RET
  m->load(0x0100, {0x31, 0x00, 0x80, 0xC3, 0xFB, 0xFF});
  m->load(0xFFFB, {0x00, 0x3E, 0x55, 0x21, 0x34});
  m->load(0x0000, {0x12, 0xCD, 0x00, 0x02, 0xE5, 0xD3, 0x30});
  m->load(0x0200, {0xC9});
  m->State.Cycles = 0;
  m->State.R = 0;
  m->run(1000);
  ASSERT_EQ(m->Seen.size(), 1u);
  // Nine steps, 10+10+4+7+10+17+10+11 T-states before the OUT; the CALL
  // pushed 0004h where PUSH HL then put HL.
  EXPECT_EQ(m->Seen[0], (TView{0x0007, 0x0005, 0x0000, 0x0000, 0x1234, 0x7FFE, 0x55, 0x40, 9, 79}));
  EXPECT_EQ(m->Memory[0x7FFF], 0x12);
  EXPECT_EQ(m->Memory[0x7FFE], 0x34);
}

// On flat memory (the maps' Flat set), a hook that takes a page off the Read
// map and clears Flat is obeyed from the next access on, and one that gives
// the page back and sets Flat again lets the core read it by itself again:
// in a port hook, and in the opcode fetch of the very instruction that reads.
TEST(FlatMemory, HooksThatChangeTheMapsAreObeyedAtOnce) {
  struct TFlatMachine : Z80Machine {
    TZ80PageMaps Maps{};
    TFlatMachine() {
      z80_map_flat(Maps, Memory);
      Maps.Fetch[0x02] = nullptr;  // the fetch at 0200h reaches the hook
      Callbacks.Pages = &Maps;
      Callbacks.InstructionDoneHook = nullptr;
      Callbacks.PortOutHook = [](void* c, uint16_t port, uint8_t) {
        auto* m = static_cast<TFlatMachine*>(c);
        if ((port & 0xFF) == 0x10) m->Unmap();
        if ((port & 0xFF) == 0x11) m->Map();
        if ((port & 0xFF) == 0x30) m->State.Running = 0;
      };
      OnRead = [](Z80Machine& z, uint16_t address) -> std::optional<uint8_t> {
        auto& m = static_cast<TFlatMachine&>(z);
        if (address == 0x0200 && m.State.FetchingOpcode) m.Unmap();
        if (address == 0x4000) return uint8_t(0xA5);  // the hook's own answer
        return std::nullopt;
      };
    }
    void Unmap() {
      Maps.Read[0x40] = nullptr;
      Maps.Flat = nullptr;
    }
    void Map() {
      Maps.Read[0x40] = Memory + 0x4000;
      Maps.Flat = Memory;
    }
  };
  auto m = std::make_unique<TFlatMachine>();
  m->Memory[0x4000] = 0x11;
  // 0100 LD A,(4000h) / LD B,A / OUT (10h),A / LD A,(4000h) / LD C,A / OUT (11h),A
  // 010E LD A,(4000h) / LD D,A / JP 0200h
  // 0200 LD A,(4000h) / LD E,A / OUT (30h),A
  m->load(0x0100, {0x3A, 0x00, 0x40, 0x47, 0xD3, 0x10, 0x3A, 0x00, 0x40, 0x4F, 0xD3, 0x11, 0x3A, 0x00, 0x40, 0x57,
                   0xC3, 0x00, 0x02});
  m->load(0x0200, {0x3A, 0x00, 0x40, 0x5F, 0xD3, 0x30});
  m->run(1000);
  EXPECT_EQ(m->State.B, 0x11);  // flat: memory
  EXPECT_EQ(m->State.C, 0xA5);  // page taken off in the port hook: the hook
  EXPECT_EQ(m->State.D, 0x11);  // given back: memory again
  EXPECT_EQ(m->State.E, 0xA5);  // taken off in the instruction's own fetch
  EXPECT_EQ(m->State.PC, 0x0206);
}

// On flat memory the loop keeps its own table of the pages whose opcode
// fetches reach the hook; a hook that changes the Fetch map and says so
// (Version) is obeyed from the next fetch on, in a port hook and in
// the fetch hook itself. A loop of DJNZ in page 02h, run with that page
// mapped, taken off, mapped again: only the middle stretch reaches the hook.
TEST(FlatMemory, ChangesOfTheFetchMapAreObeyedAtTheNextFetch) {
  struct TFetchMachine : Z80Machine {
    TZ80PageMaps Maps{};
    std::vector<uint16_t> Hooked;  // opcode fetches that reached the hook
    TFetchMachine() {
      for (unsigned p = 0; p < 256; ++p) Maps.Fetch[p] = Maps.Read[p] = Maps.Write[p] = Memory + p * 256;
      Maps.Flat = Memory;
      Callbacks.Pages = &Maps;
      Callbacks.InstructionDoneHook = nullptr;
      Callbacks.PortOutHook = [](void* c, uint16_t port, uint8_t) {
        auto* m = static_cast<TFetchMachine*>(c);
        if ((port & 0xFF) == 0x10) m->SetFetch(false);
        if ((port & 0xFF) == 0x30) m->State.Running = 0;
      };
      OnRead = [](Z80Machine& z, uint16_t address) -> std::optional<uint8_t> {
        auto& m = static_cast<TFetchMachine&>(z);
        if (!m.State.FetchingOpcode) return std::nullopt;
        m.Hooked.push_back(address);
        // The third fetch through the hook gives the page back.
        if (m.Hooked.size() == 3) m.SetFetch(true);
        return std::nullopt;
      };
    }
    void SetFetch(bool mapped) {
      Maps.Fetch[0x02] = mapped ? Memory + 0x0200 : nullptr;
      ++Maps.Version;
    }
  };
  auto m = std::make_unique<TFetchMachine>();
  // 0100 LD B,3 / CALL 0200h / OUT (10h),A / LD B,3 / CALL 0200h / OUT (30h),A
  // 0200 DJNZ 0200h / RET
  m->load(0x0100, {0x06, 0x03, 0xCD, 0x00, 0x02, 0xD3, 0x10, 0x06, 0x03, 0xCD, 0x00, 0x02, 0xD3, 0x30});
  m->load(0x0200, {0x10, 0xFE, 0xC9});
  m->run(1000);
  // The first call ran on the table; after OUT (10h) the second call's
  // DJNZ, DJNZ and the DJNZ whose fetch gave the page back reached the
  // hook, and the rest (the last DJNZ, RET) did not.
  EXPECT_EQ(m->Hooked, (std::vector<uint16_t>{0x0200, 0x0200, 0x0200}));
  EXPECT_EQ(m->State.PC, 0x010E);
  EXPECT_EQ(m->State.B, 0);
}

// Traps of single addresses (TZ80PageMaps::Traps): in pages the core reads
// and writes by itself, the trapped fetches, reads and writes reach the
// hooks, and nothing else does; the same on flat memory and through the
// page maps, in the unprefixed page and the prefixed ones, a byte or a word
// at a time. A trap set in a hook (Version moved) counts from the next access.
class AddressTraps : public ::testing::TestWithParam<bool> {};

struct TTrapMachine : Z80Machine {
  TZ80PageMaps Maps{};
  uint8_t Traps[65536] = {};
  explicit TTrapMachine(bool flat) {
    z80_map_flat(Maps, Memory);
    if (!flat) Maps.Flat = nullptr;
    Maps.Traps = Traps;
    Callbacks.Pages = &Maps;
    Callbacks.InstructionDoneHook = nullptr;
    Callbacks.PortOutHook = [](void* c, uint16_t port, uint8_t) {
      auto* m = static_cast<TTrapMachine*>(c);
      if ((port & 0xFF) == 0x10) {
        m->Trap(0x5000, TrapWrite);
        ++m->Maps.Version;
      }
      if ((port & 0xFF) == 0x30) m->State.Running = 0;
    };
  }
  void Trap(uint16_t address, uint8_t bits) {
    Traps[address] |= bits;
    Maps.TrapPages[address >> 8] |= bits;
  }
};

TEST_P(AddressTraps, OnlyTheTrappedAccessesReachTheHooks) {
  auto m = std::make_unique<TTrapMachine>(GetParam());
  m->Trap(0x4000, TrapWrite);
  m->Trap(0x4001, TrapRead);
  m->Trap(0x0108, TrapFetch);
  // 0100 LD SP,9000h / LD HL,4000h / LD (HL),11h
  // 0108 INC HL (its fetch trapped) / LD (HL),22h / LD B,(HL)
  // 010C LD SP,4002h / LD DE,1234h / PUSH DE (lo byte at 4000h)
  // 0113 LD A,55h / LD IX,4000h / LD (IX+0),A / LD (IX+1),A / LD A,(IX+1)
  // 0122 LD (5000h),A / OUT (10h),A / LD (5000h),A / LD (5001h),A / OUT (30h),A
  m->load(0x0100, {0x31, 0x00, 0x90, 0x21, 0x00, 0x40, 0x36, 0x11, 0x23, 0x36, 0x22, 0x46, 0x31, 0x02, 0x40,
                   0x11, 0x34, 0x12, 0xD5, 0x3E, 0x55, 0xDD, 0x21, 0x00, 0x40, 0xDD, 0x77, 0x00, 0xDD, 0x77,
                   0x01, 0xDD, 0x7E, 0x01, 0x32, 0x00, 0x50, 0xD3, 0x10, 0x32, 0x00, 0x50, 0x32, 0x01, 0x50,
                   0xD3, 0x30});
  m->run(1000);
  const std::vector<BusAccess> want = {
      {'W', 0x4000, 0x11, false}, {'R', 0x0108, 0x23, true}, {'R', 0x4001, 0x22, false},
      {'W', 0x4000, 0x34, false}, {'W', 0x4000, 0x55, false}, {'R', 0x4001, 0x55, false},
      {'W', 0x5000, 0x55, false}};
  std::vector<BusAccess> hooked;
  for (const BusAccess& a : m->Log)
    if (a.Kind == 'R' || a.Kind == 'W') hooked.push_back(a);
  EXPECT_EQ(hooked, want);
  // Every write reached memory, and the registers are as without traps.
  EXPECT_EQ(m->Memory[0x4000], 0x55);
  EXPECT_EQ(m->Memory[0x4001], 0x55);
  EXPECT_EQ(m->Memory[0x5000], 0x55);
  EXPECT_EQ(m->Memory[0x5001], 0x55);
  EXPECT_EQ(m->State.B, 0x22);
  EXPECT_EQ(m->State.HL, 0x4001);
  EXPECT_EQ(m->State.SP, 0x4000);
  EXPECT_EQ(m->State.PC, 0x012F);
}

// Forms that each make a number of trapped accesses, each after the same
// set-up (HL, DE, BC, IX and IY 4000h, SP 4002h), as one program: the hook
// must see each access with the record showing the first PC of the
// instruction that made it (as a watchpoint reports it). The flat kind
// notes it only in the steps that may make a trapped kind of access, and
// must know every one of them.
struct TFirstPCCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  unsigned At;        // offset of the instruction in Bytes
  unsigned Accesses;  // trapped accesses it makes
};

// Runs the cases on a machine whose hook notes State.OpcodePC into seen;
// fix fills in a case's addresses (at: where its bytes start).
template <class TMachineKind>
void ExpectFirstPCs(TMachineKind& m, const std::vector<uint16_t>& seen, const std::vector<TFirstPCCase>& cases,
                    const std::function<void(std::vector<uint8_t>&, uint16_t)>& fix) {
  // LD HL,4000h / LD DE,4000h / LD BC,4000h / LD IX,4000h / LD IY,4000h / LD SP,4002h
  const std::vector<uint8_t> setUp = {0x21, 0x00, 0x40, 0x11, 0x00, 0x40, 0x01, 0x00, 0x40, 0xDD,
                                      0x21, 0x00, 0x40, 0xFD, 0x21, 0x00, 0x40, 0x31, 0x02, 0x40};
  std::vector<uint8_t> program;
  std::vector<uint16_t> want;
  std::vector<std::string> names;
  for (const TFirstPCCase& c : cases) {
    program.insert(program.end(), setUp.begin(), setUp.end());
    const uint16_t at = uint16_t(0x0100 + program.size());
    std::vector<uint8_t> bytes = c.Bytes;
    fix(bytes, at);
    program.insert(program.end(), bytes.begin(), bytes.end());
    for (unsigned k = 0; k < c.Accesses; ++k) {
      want.push_back(uint16_t(at + c.At));
      names.push_back(c.Name);
    }
  }
  program.insert(program.end(), {0xD3, 0x30});  // OUT (30h),A: the end
  m.load(0x0100, program);
  m.run(100000);
  ASSERT_EQ(m.State.PC, 0x0100 + program.size()) << "the program ran to its end";
  ASSERT_EQ(seen.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(seen[k], want[k]) << "access " << k << ", " << names[k];
}

// Every form that writes; 4000h and 4001h trapped for writes.
TEST_P(AddressTraps, ATrappedWriteShowsTheWritingInstructionsFirstPC) {
  // CALL's and CALL cc's targets are the bytes after them (filled in).
  const std::vector<TFirstPCCase> cases = {
      {"LD (BC),A", {0x02}, 0, 1},
      {"LD (DE),A", {0x12}, 0, 1},
      {"LD (HL),A", {0x77}, 0, 1},
      {"LD (HL),B", {0x70}, 0, 1},
      {"LD (HL),n", {0x36, 0x5A}, 0, 1},
      {"INC (HL)", {0x34}, 0, 1},
      {"DEC (HL)", {0x35}, 0, 1},
      {"LD (nn),HL", {0x22, 0x00, 0x40}, 0, 2},
      {"LD (nn),A", {0x32, 0x01, 0x40}, 0, 1},
      {"PUSH BC", {0xC5, 0x33, 0x33}, 0, 2},
      {"PUSH AF", {0xF5, 0x33, 0x33}, 0, 2},
      {"CALL nn", {0xCD, 0, 0, 0x33, 0x33}, 0, 2},
      {"CALL NZ,nn", {0xF6, 0x01, 0xC4, 0, 0, 0x33, 0x33}, 2, 2},
      {"RST 38h", {0xFF}, 0, 2},
      {"EX (SP),HL", {0x31, 0x00, 0x40, 0xE3}, 3, 2},
      {"SET 0,(HL)", {0xCB, 0xC6}, 0, 1},
      {"RLC (HL)", {0xCB, 0x06}, 0, 1},
      {"LD (IX+d),A", {0xDD, 0x77, 0x00}, 0, 1},
      {"LD (IY+d),B", {0xFD, 0x70, 0x01}, 0, 1},
      {"LD (IX+d),n", {0xDD, 0x36, 0x00, 0x5A}, 0, 1},
      {"INC (IX+d)", {0xDD, 0x34, 0x01}, 0, 1},
      {"SET 0,(IX+d)", {0xDD, 0xCB, 0x00, 0xC6}, 0, 1},
      {"RLC (IY+d)", {0xFD, 0xCB, 0x01, 0x06}, 0, 1},
      {"PUSH IX", {0xDD, 0xE5, 0x33, 0x33}, 0, 2},
      {"EX (SP),IY", {0x31, 0x00, 0x40, 0xFD, 0xE3}, 3, 2},
      {"LD (nn),IX", {0xDD, 0x22, 0x00, 0x40}, 0, 2},
      {"LD (nn),BC", {0xED, 0x43, 0x00, 0x40}, 0, 2},
      {"LD (nn),SP", {0xED, 0x73, 0x00, 0x40}, 0, 2},
      {"ED LD (nn),HL", {0xED, 0x63, 0x00, 0x40}, 0, 2},
      {"LDI", {0xED, 0xA0}, 0, 1},
      {"LDIR", {0x01, 0x02, 0x00, 0xED, 0xB0}, 3, 2},
      {"RRD", {0xED, 0x67}, 0, 1},
      {"DD DD LD (IX+d),A", {0xDD, 0xDD, 0x77, 0x00}, 1, 1},
      {"DD RST 38h", {0xDD, 0xFF}, 1, 2},
  };
  struct TWriterMachine : TTrapMachine {
    std::vector<uint16_t> Seen;
    explicit TWriterMachine(bool flat) : TTrapMachine(flat) {
      Callbacks.MemoryWriteHook = [](void* c, uint8_t v, uint16_t a) {
        auto* m = static_cast<TWriterMachine*>(c);
        m->Memory[a] = v;
        m->Seen.push_back(m->State.OpcodePC);
      };
    }
  };
  auto m = std::make_unique<TWriterMachine>(GetParam());
  m->Trap(0x4000, TrapWrite);
  m->Trap(0x4001, TrapWrite);
  m->load(0x0038, {0xC9});  // RST 38h returns at once
  ExpectFirstPCs(*m, m->Seen, cases, [](std::vector<uint8_t>& bytes, uint16_t at) {
    for (size_t k = 0; k < bytes.size(); ++k)
      if ((bytes[k] == 0xCD || bytes[k] == 0xC4) && k + 2 < bytes.size() && bytes[k + 1] == 0 && bytes[k + 2] == 0) {
        const uint16_t next = uint16_t(at + k + 3);
        bytes[k + 1] = uint8_t(next);
        bytes[k + 2] = uint8_t(next >> 8);
      }
  });
}

// Every form that reads data; 4000h and 4001h trapped for reads. A RET's
// cases first store where it returns to (the bytes after it) at 4000h.
TEST_P(AddressTraps, ATrappedReadShowsTheReadingInstructionsFirstPC) {
  // LD HL,back / LD (4000h),HL / LD SP,4000h, back filled in.
  const std::vector<uint8_t> returnTo = {0x21, 0, 0, 0x22, 0x00, 0x40, 0x31, 0x00, 0x40};
  auto withReturn = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> bytes = returnTo;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  const std::vector<TFirstPCCase> cases = {
      {"LD A,(BC)", {0x0A}, 0, 1},
      {"LD A,(DE)", {0x1A}, 0, 1},
      {"LD A,(HL)", {0x7E}, 0, 1},
      {"LD B,(HL)", {0x46}, 0, 1},
      {"ADD A,(HL)", {0x86}, 0, 1},
      {"CP (HL)", {0xBE}, 0, 1},
      {"INC (HL)", {0x34}, 0, 1},
      {"LD HL,(nn)", {0x2A, 0x00, 0x40}, 0, 2},
      {"LD A,(nn)", {0x3A, 0x01, 0x40}, 0, 1},
      {"POP BC", {0x31, 0x00, 0x40, 0xC1}, 3, 2},
      {"POP AF", {0x31, 0x00, 0x40, 0xF1}, 3, 2},
      {"RET", withReturn({0xC9}), 9, 2},
      {"RET NZ", withReturn({0xF6, 0x01, 0xC0}), 11, 2},
      {"EX (SP),HL", {0x31, 0x00, 0x40, 0xE3}, 3, 2},
      {"BIT 0,(HL)", {0xCB, 0x46}, 0, 1},
      {"RLC (HL)", {0xCB, 0x06}, 0, 1},
      {"LD A,(IX+d)", {0xDD, 0x7E, 0x00}, 0, 1},
      {"ADD A,(IY+d)", {0xFD, 0x86, 0x01}, 0, 1},
      {"BIT 0,(IX+d)", {0xDD, 0xCB, 0x00, 0x46}, 0, 1},
      {"POP IX", {0x31, 0x00, 0x40, 0xDD, 0xE1}, 3, 2},
      {"LD IX,(nn)", {0xDD, 0x2A, 0x00, 0x40}, 0, 2},
      {"EX (SP),IX", {0x31, 0x00, 0x40, 0xDD, 0xE3}, 3, 2},
      {"LD BC,(nn)", {0xED, 0x4B, 0x00, 0x40}, 0, 2},
      {"LDI", {0xED, 0xA0}, 0, 1},
      {"CPI", {0xED, 0xA1}, 0, 1},
      {"LDIR", {0x01, 0x02, 0x00, 0xED, 0xB0}, 3, 2},
      {"RRD", {0xED, 0x67}, 0, 1},
      {"DD DD LD A,(IX+d)", {0xDD, 0xDD, 0x7E, 0x00}, 1, 1},
  };
  struct TReaderMachine : TTrapMachine {
    std::vector<uint16_t> Seen;
    explicit TReaderMachine(bool flat) : TTrapMachine(flat) {
      Callbacks.FetchHook = [](void* c, uint16_t a) -> uint8_t {
        auto* m = static_cast<TReaderMachine*>(c);
        if (!m->State.FetchingOpcode) m->Seen.push_back(m->State.OpcodePC);
        return m->Memory[a];
      };
    }
  };
  auto m = std::make_unique<TReaderMachine>(GetParam());
  m->Trap(0x4000, TrapRead);
  m->Trap(0x4001, TrapRead);
  ExpectFirstPCs(*m, m->Seen, cases, [&](std::vector<uint8_t>& bytes, uint16_t at) {
    if (bytes.size() > returnTo.size() && std::equal(returnTo.begin() + 3, returnTo.end(), bytes.begin() + 3)) {
      const uint16_t back = uint16_t(at + bytes.size());
      bytes[1] = uint8_t(back);
      bytes[2] = uint8_t(back >> 8);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Memory, AddressTraps, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Flat" : "Paged");
                         });

INSTANTIATE_TEST_SUITE_P(Paths, HostView,
                         ::testing::Values(TPath::Mapped, TPath::Hooked, TPath::MappedEveryStep, TPath::Flat),
                         [](const ::testing::TestParamInfo<TPath>& info) {
                           switch (info.param) {
                             case TPath::Mapped: return std::string("Mapped");
                             case TPath::Hooked: return std::string("Hooked");
                             case TPath::Flat: return std::string("Flat");
                             default: return std::string("MappedEveryStep");
                           }
                         });

}  // namespace
