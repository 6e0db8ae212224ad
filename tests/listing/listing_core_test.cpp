// The listing and the processor decode instructions from two separate
// tables. This runs every opcode of every page through both and compares how
// many bytes each takes, so neither table can drift from the other unseen.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/z80.h"
#include "listing/listing.h"

namespace {

constexpr uint16_t Start = 0x1000;
constexpr uint16_t Far = 0x8000;  // HL, IX, IY, SP: where a jump through them lands

// A machine just big enough for one instruction: memory, silent ports, and a
// stop after the first step.
class OneStep : public testing::Test {
 protected:
  void SetUp() override {
    callbacks.FetchHook = [](void* context, uint16_t address) -> uint8_t {
      return static_cast<OneStep*>(context)->memory->at(address);
    };
    callbacks.MemoryWriteHook = [](void* context, uint8_t value, uint16_t address) {
      static_cast<OneStep*>(context)->memory->at(address) = value;
    };
    callbacks.PortOutHook = [](void*, uint16_t, uint8_t) {};
    callbacks.PortInHook = [](void*, uint16_t) -> uint8_t { return 0xFF; };
    callbacks.InstructionDoneHook = [](void* context, uint16_t) { static_cast<OneStep*>(context)->state.Running = 0; };
    // Undefined DD CB / FD CB opcodes and INDR / OTDR are reported; the
    // report does not matter here.
    callbacks.MessageHook = [](void*, const char*) {};
    callbacks.Context = this;
  }

  struct Lengths {
    int Listing;
    int Core;  // 0 when the instruction jumped, halted or repeated
  };

  // Lengths of the instruction whose bytes start at Start (the bytes after
  // them are zero), run with every flag clear and with every flag set, so
  // that a conditional branch is not taken in one of the runs; and with
  // BC = 0001h and with B = 1, so that a block instruction counting BC or B
  // ends at once in one of the runs (as DJNZ falls through).
  std::vector<Lengths> Measure(const std::vector<uint8_t>& bytes) {
    std::vector<Lengths> runs;
    for (const auto& [flagValue, bc] : {std::pair<uint8_t, uint16_t>{0, 0x0001}, {1, 0x0001}, {0, 0x0100}, {1, 0x0100}}) {
      memory = std::make_unique<std::array<uint8_t, 65536>>();
      for (std::size_t k = 0; k < bytes.size(); ++k) (*memory)[Start + k] = bytes[k];
      (*memory)[Far] = 0x00;  // a RET pops 9000h
      (*memory)[Far + 1] = 0x90;

      const TLabelList noLabels;
      const int listed = static_cast<uint16_t>(ListingText(*memory, Start, noLabels).Next - Start);

      state = TZ80State{};
      reset_Z80(state);
      state.PC = Start;
      state.SP = Far;
      state.HL = state.IX = state.IY = state.DE = Far;
      state.BC = bc;
      for (uint8_t& flag : state.Flags) flag = flagValue;
      state.Running = 1;
      run_Z80(state, callbacks, std::numeric_limits<int32_t>::max());
      const int consumed = static_cast<uint16_t>(state.PC - Start);
      runs.push_back({listed, consumed >= 1 && consumed <= 4 ? consumed : 0});
    }
    return runs;
  }

  // Checks one instruction; expectedCore is the core's length where it is
  // meant to differ from the listing's (0: the same).
  void Check(const std::vector<uint8_t>& bytes, const std::set<int>& jumps, int op, int expectedCore = 0) {
    SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op);
    bool measured = false;
    for (const Lengths& run : Measure(bytes)) {
      if (run.Core == 0) continue;
      measured = true;
      EXPECT_EQ(run.Core, expectedCore ? expectedCore : run.Listing) << "listing takes " << run.Listing;
    }
    // Only the instructions that always jump (or stay put) go unmeasured.
    EXPECT_EQ(!measured, jumps.count(op) == 1);
  }

  TZ80Callbacks callbacks;
  TZ80State state{};
  std::unique_ptr<std::array<uint8_t, 65536>> memory;
};

bool ListedAsUnassigned(const std::vector<uint8_t>& bytes) {
  auto memory = std::make_unique<std::array<uint8_t, 65536>>();
  for (std::size_t k = 0; k < bytes.size(); ++k) (*memory)[Start + k] = bytes[k];
  const TLabelList noLabels;
  return ListingText(*memory, Start, noLabels).Text.starts_with("????");
}

const std::set<int> NoJumps;

TEST_F(OneStep, MainPage) {
  // JP n, RET, CALL n, JP (HL), the eight restarts; HALT stays on itself.
  const std::set<int> jumps = {0xC3, 0xC9, 0xCD, 0xE9, 0x76, 0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF, 0xF7, 0xFF};
  for (int op = 0; op < 256; ++op) {
    if (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD) continue;
    Check({static_cast<uint8_t>(op)}, jumps, op);
  }
}

TEST_F(OneStep, CbPage) {
  for (int op = 0; op < 256; ++op) Check({0xCB, static_cast<uint8_t>(op)}, NoJumps, op);
}

TEST_F(OneStep, EdPage) {
  // RETN, RETI and their mirrors (the listing shows the mirrors as "????").
  const std::set<int> jumps = {0x45, 0x4D, 0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D};
  for (int op = 0; op < 256; ++op) Check({0xED, static_cast<uint8_t>(op)}, jumps, op);
}

// A DD or FD in front of an opcode without an index form: the listing shows
// the two bytes as one "????", the processor runs the prefix as a step of its
// own. The forms on the index register's halves (IXH, IXL) are index forms
// the processor knows and the listing does not name: it lists them as
// "????" of two bytes, which is their length but for LD IXH,n and LD IXL,n.
TEST_F(OneStep, IndexPages) {
  const std::set<int> halfRegisterForms = {
      0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x44, 0x45, 0x4C, 0x4D, 0x54, 0x55, 0x5C, 0x5D, 0x60, 0x61,
      0x62, 0x63, 0x64, 0x65, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x7C, 0x7D, 0x84, 0x85,
      0x8C, 0x8D, 0x94, 0x95, 0x9C, 0x9D, 0xA4, 0xA5, 0xAC, 0xAD, 0xB4, 0xB5, 0xBC, 0xBD};
  const std::set<int> jumps = {0xE9};  // JP (IX) / JP (IY)
  for (uint8_t prefix : {0xDD, 0xFD}) {
    SCOPED_TRACE(testing::Message() << "prefix " << std::hex << int{prefix});
    for (int op = 0; op < 256; ++op) {
      if (op == 0xCB) continue;
      const std::vector<uint8_t> bytes = {prefix, static_cast<uint8_t>(op)};
      if (!ListedAsUnassigned(bytes)) {
        Check(bytes, jumps, op);
        continue;
      }
      for (const Lengths& run : Measure(bytes)) EXPECT_EQ(run.Listing, 2) << std::hex << op;
      int core = 1;
      if (halfRegisterForms.count(op)) core = (op == 0x26 || op == 0x2E) ? 3 : 2;
      Check(bytes, NoJumps, op, core);
    }
  }
}

TEST_F(OneStep, IndexBitPages) {
  for (uint8_t prefix : {0xDD, 0xFD}) {
    SCOPED_TRACE(testing::Message() << "prefix " << std::hex << int{prefix});
    for (int op = 0; op < 256; ++op) Check({prefix, 0xCB, 0x05, static_cast<uint8_t>(op)}, NoJumps, op);
  }
}

}  // namespace
