// Step back across BDOS file calls on a folder drive: a program run as a
// command reads three records of a file into its DMA record, sums each
// there, and writes a file of its own. Run with a history to its end and
// stepped back to its first instruction, every step gives the state a run
// one instruction at a time saw; the DMA record, the FCBs and the host
// files keep what the calls did (they are not undone).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "debug/debug_texts.h"
#include "debug/debugger.h"
#include "tests/debug/same_registers.h"
#include "tests/host/folder_fixture.h"
#include "tests/host/machine_fixture.h"
#include "text/text.h"

namespace {

constexpr uint16_t Dma = 0x2000, Results = 0x3000, OutFcb = 0x3100;

// The program; End is its last instruction (JP 0000h).
struct TSumProgram {
  TZ80Program P;
  uint16_t End = 0;
  TSumProgram() {
    P.LdDE(Dma).Bdos(26);
    P.LdDE(0x005C).Bdos(15);
    P.Raw({0xDD, 0x21}).Raw({uint8_t(Results), uint8_t(Results >> 8)});  // LD IX,Results
    P.Raw({0x06, 3});                                                     // LD B,3
    const uint16_t loop = P.Here();
    P.Raw({0xC5}).LdDE(0x005C).Bdos(20);                                  // PUSH BC; read
    P.LdHL(0).LdDE(Dma).Raw({0x06, 128});                                 // sum the record into HL
    P.Raw({0x1A, 0x85, 0x6F, 0x30, 0x01, 0x24, 0x13, 0x10, 0xF7});
    P.Raw({0xDD, 0x75, 0x00, 0xDD, 0x74, 0x01, 0xDD, 0x23, 0xDD, 0x23});  // (IX) := HL; IX += 2
    P.Raw({0xC1, 0x10, uint8_t(loop - (P.Here() + 3))});                  // POP BC; DJNZ loop
    P.LdDE(OutFcb).Bdos(22).LdDE(OutFcb).Bdos(21).LdDE(OutFcb).Bdos(16);  // make, write, close OUT.DAT
    End = P.Here();
    P.WarmBoot();
  }
};

// A machine with the program run as a command on its own folder.
struct TSession {
  explicit TSession(const std::string& name) : folder(name) {
    std::string data;
    for (int k = 0; k < 3 * 128; ++k) data += static_cast<char>(k * 7 + k / 128);
    folder.Write("data.dat", data);
    platform.MessageStride = platform.MessageCountdown = 2048;
    m.CountInstructions = true;
    m.TStateLimit = 10'000'000;
    m.BdosFiles.Folders[0].Path = folder.Path;
    reset_Z80(m.State);
    WriteCpmVectors(m);
    TCommandTail tail;
    EXPECT_EQ(MakeCommandTail({"DATA.DAT"}, tail), "");
    StartCpmCommand(m, tail);
    for (size_t k = 0; k < program.P.Bytes.size(); ++k) m.Z80Memory[0x0100 + k] = program.P.Bytes[k];
    const std::string out = std::string(1, '\0') + "OUT     DAT";
    for (size_t k = 0; k < 36; ++k) m.Z80Memory[OutFcb + k] = k < out.size() ? uint8_t(out[k]) : 0;
    m.State.PC = 0x0100;
    m.State.SP = 0xF3FE;
  }
  TTempFolder folder;
  TSumProgram program;
  TFakePlatform platform;
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  TDebugger d{m};
};

struct TBefore {
  TZ80State State;
  uint64_t TStates;
  std::shared_ptr<std::array<uint8_t, 65536>> Memory;
};

// Memory the calls wrote (page zero's FCB, the DMA record, OUT.DAT's FCB)
// is as the last call left it, not as it was: it is not compared.
bool WrittenByACall(size_t a) {
  return (a >= 0x005C && a < 0x0080) || (a >= Dma && a < Dma + 128) || (a >= OutFcb && a < OutFcb + 36);
}

TEST(FolderHistory, StepBackAcrossFileCallsGivesEveryStateOfTheForwardRun) {
  std::vector<TBefore> forward;
  {
    TSession s("forward");
    s.platform.OnWaitMessage = [&] {
      forward.push_back({s.m.State, s.m.TStates,
                         forward.size() % 64 == 0 ? std::make_shared<std::array<uint8_t, 65536>>(s.m.Z80Memory)
                                                  : nullptr});
      if (s.m.State.PC == s.program.End) StopZ80(s.m);
      else s.d.StepInstruction();
    };
    s.d.StepInstruction();
    ASSERT_FALSE(forward.empty());
    ASSERT_EQ(forward.back().State.PC, s.program.End) << "the forward run did not reach the end";
    EXPECT_EQ(s.folder.Read("out.dat").size(), 128u);
  }
  const size_t steps = forward.size() - 1;
  ASSERT_GT(steps, 2000u) << "three records summed byte by byte";

  TSession s("back");
  ASSERT_TRUE(s.d.SetHistory(steps + 1000));
  TExprError error;
  ASSERT_NE(s.d.AddBreakpoint(s.program.End, "", error), 0) << error.Message;
  size_t steppedBack = 0, memoryCompared = 0, fileCalls = 0;
  s.platform.OnWaitMessage = [&] {
    ExpectSameRegisters(s.m.State, forward[steps].State);
    ASSERT_EQ(s.m.TStates, forward[steps].TStates);
    ASSERT_GE(s.d.HistoryCount(), steps);
    // The sums the program stored: the records as the file holds them.
    for (int k = 0; k < 3; ++k) {
      unsigned sum = 0;
      for (int b = 0; b < 128; ++b) sum += uint8_t((k * 128 + b) * 7 + k);
      EXPECT_EQ(s.m.Z80Memory[Results + 2 * k] | s.m.Z80Memory[Results + 2 * k + 1] << 8, sum & 0xFFFF) << k;
    }
    for (size_t k = steps; k-- > 0;) {
      ASSERT_TRUE(s.d.StepBack()) << "at step " << k;
      ++steppedBack;
      const TBefore& was = forward[k];
      SCOPED_TRACE("step back to $" + HexWord(was.State.PC));
      ExpectSameRegisters(s.m.State, was.State);
      ASSERT_EQ(s.m.TStates, was.TStates);
      if (was.State.PC == 0x0005) {
        ++fileCalls;
        EXPECT_NE(s.m.Output.Status.find(debug_text::StatusNotUndone), std::string::npos) << s.m.Output.Status;
      }
      if (!was.Memory) continue;
      ++memoryCompared;
      for (size_t a = 0; a < 65536; ++a) {
        if (WrittenByACall(a)) continue;
        ASSERT_EQ(s.m.Z80Memory[a], (*was.Memory)[a]) << "memory at $" << HexWord(uint16_t(a));
      }
    }
    StopZ80(s.m);
  };
  RunZ80(s.m);
  EXPECT_EQ(steppedBack, steps);
  EXPECT_GT(memoryCompared, steps / 64);
  EXPECT_EQ(fileCalls, 8u) << "set DMA, open, three reads, make, write, close";
  // What the calls did to the host files stays.
  EXPECT_EQ(s.folder.Read("out.dat").size(), 128u);
  EXPECT_EQ(s.m.State.PC, forward.front().State.PC) << "back where the forward run began";
}

}  // namespace
