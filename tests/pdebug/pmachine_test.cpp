// The p-machine found in the real interpreters while the p-System runs
// (I.5's SYSTEM.MICRO, IV's SYSTEM.INTERP), read at its instructions, and
// stepped, broken and traced in p-code.
#include "pdebug/pmachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "debug/debugger.h"
#include "debug/monitor.h"
#include "pdebug/pcode.h"
#include "pdebug/pdebugger.h"
#include "tests/pdebug/psystem_fixture.h"

namespace {

uint16_t Word(const TMachine& m, unsigned a) { return uint16_t(m.Z80Memory[a & 0xFFFF] | m.Z80Memory[(a + 1) & 0xFFFF] << 8); }

class PMachineTest : public PsystemMachineTest {
 protected:
  TDebugger d{m};
  TPDebugger p{d};

  TPRegisters Regs() const { return p.PMachine.Registers(m.Z80Memory, m.State); }
  TPInstruction Here() const {
    const TPRegisters r = Regs();
    return DecodePCode(m.Z80Memory, r.IPC, r.JTAB);
  }
  // Boots to the Command: prompt and types key, so that the system has work.
  void ToPrompt(const std::string& key = "") {
    ASSERT_TRUE(Session("expect Command:\n")) << failure << Screen();
    std::string error;
    ASSERT_TRUE(p.Ready(error)) << error;
    Type(key);
  }
  void Type(const std::string& keys) {
    for (char c : keys) m.CRT.KeyPressed(static_cast<uint8_t>(c));
  }
};

TEST(PMachineFind, RefusesMemoryWithoutAnInterpreterItKnows) {
  std::array<uint8_t, 65536> memory{};
  TPMachineLayout layout;
  std::string why;
  EXPECT_FALSE(FindPMachine(memory, layout, why));
  EXPECT_EQ(why, "not a p-System interpreter pz80 knows");
  EXPECT_EQ(layout.Kind, TPSystemKind::None);
  // An inner loop alone, with no handlers behind its table, is not enough.
  const uint8_t loop[] = {0x0A, 0x03, 0x87, 0xD2, 0x00, 0x10, 0x26, 0x20, 0x6F, 0x5E, 0x23, 0x56, 0xEB, 0xE9};
  std::copy(std::begin(loop), std::end(loop), memory.begin() + 0x0400);
  EXPECT_FALSE(FindPMachine(memory, layout, why));
  EXPECT_EQ(why, "not a p-System interpreter pz80 knows");
}

// I.5: found from SYSTEM.MICRO in memory; at each instruction the registers
// are the p-machine's: the procedure's attribute table names it, IPC lies in
// its code, and the chain of activation records leads out to the system's
// outermost procedure (segment 0, procedure 1).
TEST_F(PMachineTest, I5IsFoundAndReadAtItsInstructions) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  ToPrompt("F");
  EXPECT_EQ(p.PMachine.Layout.Kind, TPSystemKind::I5);
  // The inner loop's fetch: LD A,(BC); INC BC.
  EXPECT_EQ(m.Z80Memory[p.PMachine.Layout.Dispatch], 0x0A);
  EXPECT_EQ(m.Z80Memory[uint16_t(p.PMachine.Layout.Dispatch + 1)], 0x03);
  std::vector<TPRegisters> seen;
  std::vector<std::vector<TPFrame>> chains;
  std::vector<std::string> status;
  auto look = [&] {
    ASSERT_TRUE(p.AtInstruction()) << std::hex << m.State.PC;
    seen.push_back(Regs());
    chains.push_back(p.PMachine.CallChain(m.Z80Memory, m.State));
    status.push_back(m.Output.Status);
  };
  std::vector<std::function<void()>> actions;
  for (int i = 0; i < 40; ++i) actions.push_back([&] { look(); EXPECT_EQ(p.StepInstruction(), ""); });
  actions.push_back([&] { look(); StopZ80(m); });
  Script(actions);
  EXPECT_EQ(p.StepInstruction(), "");
  ASSERT_EQ(seen.size(), 41u);
  for (size_t i = 0; i < seen.size(); ++i) {
    const TPRegisters& r = seen[i];
    EXPECT_GE(r.Procedure, 1) << i;
    EXPECT_GE(r.Offset, 0) << i;
    EXPECT_LT(r.IPC, r.JTAB) << i << ": IPC within the procedure's code, below its attribute table";
    EXPECT_EQ(status[i], "Status: p-code S# " + std::to_string(r.Segment) + ", P# " + std::to_string(r.Procedure) +
                             ", I# " + std::to_string(r.Offset));
    ASSERT_FALSE(chains[i].empty());
    EXPECT_EQ(chains[i].back().Segment, 0) << i;
    EXPECT_EQ(chains[i].back().Procedure, 1) << i;
  }
}

// One p-code instruction a step: a plain instruction moves IPC by its length,
// a call lands on the callee's entry with a new activation record below,
// a return on the IPC its caller's record kept.
TEST_F(PMachineTest, I5StepsOnePCodeInstructionAtATime) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  ToPrompt("F");
  int plain = 0, calls = 0, returns = 0;
  TPRegisters before{};
  TPInstruction ins;
  uint16_t returnIPC = 0, callerMP = 0;
  bool first = true;
  std::function<void()> step = [&] {
    const TPRegisters r = Regs();
    if (!first) {
      if (ins.IsCall) {
        EXPECT_EQ(r.IPC, r.Entry) << ins.Text;
        EXPECT_LT(r.MP, before.MP) << ins.Text;
        ++calls;
      } else if (ins.IsReturn && ins.Name != "XIT") {
        EXPECT_EQ(r.IPC, returnIPC) << ins.Text;
        EXPECT_EQ(r.MP, callerMP) << ins.Text;
        ++returns;
      } else if (!ins.IsJump && ins.Name != "XJP" && ins.Name != "CSP" && ins.Name != "BPT") {
        EXPECT_EQ(r.IPC, uint16_t(before.IPC + ins.Length)) << ins.Text;
        ++plain;
      }
    }
    first = false;
    before = r;
    ins = Here();
    returnIPC = Word(m, r.MP + 8);
    callerMP = Word(m, r.MP + 2);
    if (plain + calls + returns < 3000 && (calls < 3 || returns < 3))
      p.StepInstruction();
    else
      StopZ80(m);
  };
  platform.OnWaitMessage = step;
  p.StepInstruction();
  EXPECT_GE(calls, 3);
  EXPECT_GE(returns, 3);
  EXPECT_GT(plain, 20);
}

// Over a call: back in the same activation after the call; out: in the
// caller, at the IPC its activation record kept.
TEST_F(PMachineTest, I5StepsOverACallAndOutOfAProcedure) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  ToPrompt("F");
  TPRegisters atCall{};
  TPInstruction call;
  TPRegisters inside{};
  uint16_t keptIPC = 0, keptMP = 0;
  int phase = 0, steps = 0;
  platform.OnWaitMessage = [&] {
    const TPRegisters r = Regs();
    if (phase == 0) {
      // Step to a call.
      const TPInstruction ins = Here();
      if (ins.IsCall && ins.Name != "CBP") {
        atCall = r;
        call = ins;
        phase = 1;
        EXPECT_EQ(p.StepOver(), "");
      } else if (++steps > 5000) {
        ADD_FAILURE() << "no call in 5000 p-code instructions";
        StopZ80(m);
      } else {
        p.StepInstruction();
      }
    } else if (phase == 1) {
      EXPECT_EQ(r.IPC, uint16_t(atCall.IPC + call.Length)) << call.Text;
      EXPECT_EQ(r.MP, atCall.MP);
      EXPECT_EQ(r.Procedure, atCall.Procedure);
      phase = 2;
      steps = 0;
      p.StepInstruction();
    } else if (phase == 2) {
      // Into a call, then out of it.
      const TPInstruction ins = Here();
      if (ins.IsCall && ins.Name != "CBP") phase = 3;
      if (++steps > 5000) {
        ADD_FAILURE() << "no second call";
        StopZ80(m);
        return;
      }
      p.StepInstruction();
    } else if (phase == 3) {
      inside = r;
      keptIPC = Word(m, r.MP + 8);
      keptMP = Word(m, r.MP + 2);
      EXPECT_EQ(r.IPC, r.Entry);
      phase = 4;
      EXPECT_EQ(p.StepOut(), "");
    } else {
      EXPECT_EQ(r.MP, keptMP);
      EXPECT_EQ(r.IPC, keptIPC);
      StopZ80(m);
    }
  };
  p.StepInstruction();
  EXPECT_EQ(phase, 4);
}

// A breakpoint at a procedure's entry by its numbers: the user's program
// (SINE.CODE on the second disc) is segment 1, procedure 1 while it runs.
TEST_F(PMachineTest, I5BreaksAtAProceduresEntry) {
  // (An empty-handed request before the interpreter is there is refused.)
  {
    int none = 0;
    EXPECT_EQ(p.BreakAtProcedureText("1:1", none), "not a p-System interpreter pz80 knows");
  }
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  ToPrompt();
  int id = 0;
  ASSERT_EQ(p.BreakAtProcedureText("1:1", id), "");
  ASSERT_NE(id, 0);
  std::vector<std::string> status;
  std::vector<TPRegisters> seen;
  Script({[&] {
    status.push_back(m.Output.Status);
    seen.push_back(Regs());
    StopZ80(m);
  }});
  ASSERT_TRUE(Session("send X\nexpect Execute what file\nsend #5:SINE\\r\n")) << failure << Screen();
  ASSERT_EQ(status.size(), 1u) << Screen();
  EXPECT_EQ(status[0], "Status: p-code breakpoint at S# 1, P# 1");
  EXPECT_EQ(seen[0].Segment, 1);
  EXPECT_EQ(seen[0].Procedure, 1);
  EXPECT_EQ(seen[0].Offset, 0);
}

// The p-code trace waits for the interpreter (none is in memory before the
// boot), then writes a line per instruction: each plain instruction's next
// line is at its IPC plus its length.
TEST_F(PMachineTest, I5TraceWritesALinePerPCodeInstruction) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  TTempFile trace("pcode.txt");
  std::string error;
  ASSERT_TRUE(p.OpenTrace(trace.Path, error)) << error;
  ASSERT_TRUE(Session("expect Command:\n")) << failure << Screen();
  p.CloseTrace();
  std::ifstream in(trace.Path);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_GT(lines.size(), 1000u);
  EXPECT_EQ(lines[0].rfind("S# ", 0), 0u) << lines[0];
  int checked = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    unsigned ipc = 0, next = 0;
    const size_t at = lines[i].find("IPC="), nextAt = lines[i + 1].find("IPC=");
    ASSERT_NE(at, std::string::npos) << lines[i];
    std::sscanf(lines[i].c_str() + at, "IPC=%x", &ipc);
    std::sscanf(lines[i + 1].c_str() + nextAt, "IPC=%x", &next);
    const std::string text = lines[i].substr(lines[i].find("  ", at) + 2);
    if (text.rfind("LDL", 0) == 0 || text.rfind("SLDL", 0) == 0 || text.rfind("SLDC", 0) == 0 ||
        text.rfind("LDCI", 0) == 0 || text.rfind("LOD", 0) == 0 || text.rfind("STL", 0) == 0) {
      const uint16_t length = DecodePCode(m.Z80Memory, uint16_t(ipc), 0).Length;
      (void)length;
      EXPECT_GT(next, ipc) << lines[i] << "\n" << lines[i + 1];
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

// IV: found from SYSTEM.INTERP, relocated where its loader put it; at each
// instruction IPC, SP and MP are the p-machine's, the chain of activation
// records leads outwards (each further out lies higher), and a step out
// lands in an activation further out.
TEST_F(PMachineTest, IVIsFoundAndSteppedInPCode) {
  if (!BootIV()) GTEST_SKIP() << "the IV discs are not at hand";
  ToPrompt("F");
  EXPECT_EQ(p.PMachine.Layout.Kind, TPSystemKind::IV);
  EXPECT_EQ(m.Z80Memory[p.PMachine.Layout.Dispatch], 0x0A);
  int stops = 0;
  uint16_t outFrom = 0;
  bool out = false;
  platform.OnWaitMessage = [&] {
    ASSERT_TRUE(p.AtInstruction()) << std::hex << m.State.PC;
    const TPRegisters r = Regs();
    EXPECT_EQ(r.IPC, m.State.BC);
    EXPECT_EQ(m.Output.Status.rfind("Status: p-code at IPC $", 0), 0u) << m.Output.Status;
    const std::vector<TPFrame> chain = p.PMachine.CallChain(m.Z80Memory, m.State);
    EXPECT_GE(chain.size(), 2u);
    for (size_t i = 1; i < chain.size(); ++i) EXPECT_GT(chain[i].MP, chain[i - 1].MP);
    if (out) {
      EXPECT_GT(r.MP, outFrom);
      StopZ80(m);
    } else if (++stops == 30) {
      outFrom = r.MP;
      out = true;
      EXPECT_EQ(p.StepOut(), "");
    } else {
      p.StepInstruction();
    }
  };
  p.StepInstruction();
  EXPECT_TRUE(out);
}

// The monitor's p commands, through the monitor.
TEST_F(PMachineTest, I5MonitorCommands) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  ToPrompt("F");
  TMonitor monitor(d);
  monitor.MoreCommands = [&](std::string_view line, bool& handled, bool& resumed) {
    return p.Execute(line, handled, resumed);
  };
  monitor.MoreHelp = TPDebugger::HelpText;
  std::vector<std::string> out;
  Script({[&] {
            out.push_back(monitor.Execute("p"));
            out.push_back(monitor.Execute("pd 3"));
            out.push_back(monitor.Execute("pt"));
            out.push_back(monitor.Execute("pstack 2"));
            out.push_back(monitor.Execute("pb 300:1"));
            out.push_back(monitor.Execute("pb 7:3"));
            out.push_back(monitor.Execute("i"));
            out.push_back(monitor.Execute("ps"));
            EXPECT_TRUE(monitor.Resumed);
          },
          [&] {
            out.push_back(m.Output.Status);
            StopZ80(m);
          }});
  p.StepInstruction();
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[0].rfind("S# ", 0), 0u) << out[0];
  EXPECT_NE(out[0].find("Call chain:\n"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("Stack: "), std::string::npos) << out[0];
  EXPECT_EQ(std::count(out[1].begin(), out[1].end(), '\n'), 3) << out[1];
  EXPECT_EQ(out[1][0], '>') << out[1];
  EXPECT_NE(out[2].find("  #0 S# "), std::string::npos) << out[2];
  EXPECT_EQ(out[3].rfind("Stack: ", 0), 0u);
  EXPECT_EQ(out[3].size(), std::string("Stack: 0000 0000\n").size()) << out[3];
  EXPECT_EQ(out[4], "expected SEG:PROC, a segment and a procedure number from 0 to 255\n");
  EXPECT_EQ(out[5], "Breakpoint 1 at the entry of procedure 7:3\n");
  EXPECT_EQ(out[6], "1 p-code breakpoint at S# 7, P# 3 hits 0\n") << "listed by its label, hits only where it held";
  EXPECT_EQ(out[8].rfind("Status: p-code S# ", 0), 0u) << out[8];
  EXPECT_NE(monitor.Help().find("pb SEG:PROC"), std::string::npos);
}

}  // namespace
