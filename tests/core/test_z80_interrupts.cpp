// NMI and maskable interrupts in modes 0, 1 and 2, EI's one-instruction
// delay, HALT, and the daisy chain of devices.
#include "core/z80daisy.h"
#include "tests/core/z80_machine.h"

// HALT leaves PC on itself, so both steps run it and Halted is set. The NMI then pushes 0101h, the
// address past the HALT. It copies IFF1 into IFF2 before clearing IFF1, which gives IFF1=0 and
// IFF2=1.
TEST(Z80Interrupts, NmiWhileHaltedReturnsPastTheHalt) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=1 IFF2=1");
  m->load(0x100, {0x76});
  m->run(2);
  ASSERT_EQ(m->State.Halted, 1);
  m->State.NmiRequest = 1;
  unsigned t = m->run(1);
  // The pushed return address sits low byte first at SP: 01 at 2FFEh and 01 at 2FFFh, which is
  // 0101h.
  EXPECT_EQ(m->differences("PC=0067 SP=2FFE (2FFE)=01,01 IFF1=0 IFF2=1 Halted=0 NmiRequest=0"), "");
  EXPECT_EQ(t, 11u + 4u);  // acceptance and the handler's first instruction in one step
}

// The NMI is taken in the step right after EI, even though maskable interrupts are off. The EI's
// one-instruction delay does not hold it back.
TEST(Z80Interrupts, NmiIgnoresDisabledInterruptsAndEi) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=0 IFF2=0");
  m->load(0x100, {0xFB, 0x00});
  m->run(1);
  m->State.NmiRequest = 1;
  m->run(1);
  // EI had set IFF1 to 1. The NMI copies that into IFF2 and clears IFF1. The pushed 0101h is the
  // address past the EI.
  EXPECT_EQ(m->differences("PC=0067 (2FFE)=01,01 IFF1=0 IFF2=1"), "");
}

// The request is accepted before the NOP at 0100h runs, so the pushed return address is 0100h
// (00,01). The handler's first instruction at 0038h then runs in the same step, which gives PC
// 0039h and 13+4 T-states.
TEST(Z80Interrupts, Mode1PushesTheNextInstructionAndJumpsTo38) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=1 IFF2=1 IM=1 IntRequest=1");
  m->load(0x100, {0x00});
  unsigned t = m->run(1);
  EXPECT_EQ(m->differences("PC=0039 SP=2FFE (2FFE)=00,01 IFF1=0 IFF2=0 IntRequest=0"), "");
  EXPECT_EQ(t, 13u + 4u);
  // IntAcks counts acknowledge callbacks: one acceptance, one call.
  EXPECT_EQ(m->IntAcks, 1);
}

// With IFF1 clear, the request still wakes the HALT. PC moves past it and the INC A at 0101h runs
// in that step (PC 0102h, A 01). Nothing is pushed, nothing is acknowledged, and IntRequest stays
// up.
TEST(Z80Interrupts, RefusedRequestEndsHaltButStaysPending) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=0 IM=1");
  m->load(0x100, {0x76, 0x3C});
  m->run(1);
  m->State.IntRequest = 1;
  m->run(1);
  EXPECT_EQ(m->differences("PC=0102 A=01 SP=3000 Halted=0 IntRequest=1"), "");
  EXPECT_EQ(m->accesses('W').size(), 0u);
  EXPECT_EQ(m->IntAcks, 0);
}

// EI sets AfterEI, so the request is not looked at until the instruction after EI is done.
TEST(Z80Interrupts, InstructionAfterEiRunsBeforeTheInterrupt) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=0 IM=1 IntRequest=1");
  m->load(0x100, {0xFB, 0x3C, 0x3C});
  m->run(2);  // EI, then INC A although the line is up
  EXPECT_EQ(m->differences("PC=0102 A=01 IntRequest=1 AfterEI=0"), "");
  // Now AfterEI is clear and the request is accepted. The pushed 0102h is the address of the
  // second INC A, which has not run, so A stays 01.
  m->run(1);
  EXPECT_EQ(m->differences("PC=0039 (2FFE)=02,01 IntRequest=0 A=01"), "");
}

TEST(Z80Interrupts, Mode2ReadsTheVectorAsOpcodeFetches) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=1 IFF2=1 IM=2 I=12 IM2Vector=FF IntRequest=1 (12FF)=34,12 (1234)=00");
  m->load(0x100, {0x00});
  unsigned t = m->run(1);
  EXPECT_EQ(m->differences("PC=1235 (2FFE)=00,01"), "");
  EXPECT_EQ(t, 19u + 4u);
  std::vector<BusAccess> reads = m->accesses('R');
  // There are three reads: 12FFh, 1300h and the handler's fetch at 1234h. The NOP at 0100h is
  // never fetched. Both table reads carry the opcode-fetch mark.
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0], (BusAccess{'R', 0x12FF, 0x34, true}));
  EXPECT_EQ(reads[1], (BusAccess{'R', 0x1300, 0x12, true}));
}

// With I=FF and vector FF the table starts at FFFFh, and its high byte comes from 0000h after the
// wrap. That gives 2000h, and the zero byte there leaves PC at 2001h.
TEST(Z80Interrupts, Mode2TableWrapsAtFFFF) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=1 IM=2 I=FF IM2Vector=FF IntRequest=1 (FFFF)=00 (0000)=20 (2000)=00");
  m->run(1);
  EXPECT_EQ(m->State.PC, 0x2001);
}

TEST(Z80Interrupts, Mode0RestartsAndReportsWhatItCannotRun) {
  // A mode 0 case: the byte on the bus, the PC expected after one step, and the one expected
  // message, or nullptr for none.
  struct Case {
    uint8_t Opcode;
    uint16_t Pc;  // after the step: the handler's NOP ran
    const char* Message;
  };
  // FFh, D7h and CFh restart at 38h, 10h and 08h. C7h and 00h are reported, and then the zero byte
  // at 0100h runs. The message carries the opcode in decimal (C7h is 199).
  const Case cases[] = {
      {0xFF, 0x0039, nullptr},
      {0xD7, 0x0011, nullptr},
      {0xCF, 0x0009, nullptr},
      {0xC7, 0x0101, "Mierda!!! IM0 desconocido...199"},
      {0x00, 0x0101, "Mierda!!! IM0 desconocido...0"},
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<Z80Machine>();
    m->apply("SP=3000 IFF1=1 IFF2=1 IM=0 IntRequest=1");
    // IM0Opcode is the byte taken as the interrupting instruction in mode 0.
    m->State.IM0Opcode = c.Opcode;
    unsigned t = m->run(1);
    EXPECT_EQ(m->State.PC, c.Pc) << int(c.Opcode);
    // Every case pushes 0100h and clears both flip-flops, the reported ones included.
    EXPECT_EQ(m->differences("SP=2FFE (2FFE)=00,01 IFF1=0 IFF2=0"), "") << int(c.Opcode);
    EXPECT_EQ(t, 13u + 4u);
    if (c.Message) {
      ASSERT_EQ(m->Messages.size(), 1u);
      EXPECT_EQ(m->Messages[0], c.Message);
    } else {
      EXPECT_TRUE(m->Messages.empty());
    }
  }
}

// An unknown mode pushes 0100h, clears both flip-flops and adds no T-states. Only the 4 T-states
// of the zero byte at 0100h count, which leaves PC at 0101h.
TEST(Z80Interrupts, UnknownModeStillPushesAndDisables) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=1 IFF2=1 IM=3 IntRequest=1");
  unsigned t = m->run(1);
  EXPECT_EQ(m->differences("PC=0101 SP=2FFE IFF1=0 IFF2=0 IntRequest=0"), "");
  EXPECT_EQ(t, 4u);
}

// The acceptors return 11 for NMI and 19 for mode 2. With IFF1 clear, accept_INT refuses and
// returns 0.
TEST(Z80Interrupts, AcceptorsReturnTheirTStates) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=1 IM=1");
  EXPECT_EQ(accept_NMI(m->State, m->Callbacks), 11);
  m->apply("IFF1=1 IM=2");
  EXPECT_EQ(accept_INT(m->State, m->Callbacks), 19);
  m->apply("IFF1=0");
  EXPECT_EQ(accept_INT(m->State, m->Callbacks), 0);
}

// --- daisy chain ------------------------------------------------------------------------

namespace {

// Two simulated peripherals: bit 0 of Requesting / UnderService per device.
struct Peripherals {
  // Bit 0 of State is Requesting; UnderService is shifted into bit 1.
  uint8_t Requesting[2] = {};
  uint8_t UnderService[2] = {};
  // Ack returns Vector[k]: 10h for device 0 and 20h for device 1.
  uint8_t Vector[2] = {0x10, 0x20};
  // The names of the callbacks in the order they were made, with the device number appended.
  std::vector<std::string> Calls;
};
// The callbacks are lambdas without captures that receive only Param, so they reach the current
// peripherals through this pointer.
Peripherals* devices;

// Clears every chain entry, then puts device k at entry 2k+1 (entries 1 and 3) with Param k.
void installChain(Peripherals& p) {
  devices = &p;
  for (TDaisyDevice& d : DaisyDevices) d = TDaisyDevice{};
  for (uint8_t k = 0; k < 2; ++k) {
    TDaisyDevice& d = DaisyDevices[k * 2 + 1];  // empty entries between them are skipped
    d.Param = k;
    d.Reset = [](uint8_t k) {
      devices->Calls.push_back("reset" + std::to_string(k));
      devices->Requesting[k] = devices->UnderService[k] = 0;
    };
    d.Ack = [](uint8_t k) {
      devices->Calls.push_back("ack" + std::to_string(k));
      devices->Requesting[k] = 0;
      devices->UnderService[k] = 1;
      return devices->Vector[k];
    };
    d.Reti = [](uint8_t k) {
      devices->Calls.push_back("reti" + std::to_string(k));
      devices->UnderService[k] = 0;
    };
    d.State = [](uint8_t k) { return uint8_t(devices->Requesting[k] | devices->UnderService[k] << 1); };
  }
}

struct DaisyFixture : testing::Test {
  Peripherals P;
  void SetUp() override { installChain(P); }
  // Clears the chain again so that no later test finds entries whose callbacks reach a destroyed
  // P.
  void TearDown() override {
    for (TDaisyDevice& d : DaisyDevices) d = TDaisyDevice{};
  }
};

}  // namespace

// Device 0 comes first in the chain. While it is under service, device 1's request is not reported
// as pending.
TEST_F(DaisyFixture, PendingFollowsPriorityAndServiceBlocksThoseBehind) {
  EXPECT_FALSE(daisy_int_pending());
  P.Requesting[1] = 1;
  EXPECT_TRUE(daisy_int_pending());
  P.UnderService[0] = 1;
  EXPECT_FALSE(daisy_int_pending());
  EXPECT_EQ(daisy_vector(), 0x20);  // the vector walk does not stop at a device under service
  // Device 1's Ack cleared its request and put it under service, so nothing is pending.
  EXPECT_FALSE(daisy_int_pending());
}

// Only the first device under service, device 0, gets the RETI. Device 1 keeps its service bit.
TEST_F(DaisyFixture, RetiGoesToTheFirstDeviceUnderService) {
  P.UnderService[0] = 1;
  P.UnderService[1] = 1;
  daisy_reti();
  EXPECT_EQ(P.Calls, (std::vector<std::string>{"reti0"}));
  EXPECT_EQ(P.UnderService[1], 1);
}

// No device requests, so no Ack is made and the walk yields 0.
TEST_F(DaisyFixture, VectorIsZeroWhenNobodyRequests) { EXPECT_EQ(daisy_vector(), 0); }

// reset_Z80 calls Reset on every device in chain order, but only when DaisyChain is set.
TEST_F(DaisyFixture, ResetCallsEveryDeviceOnlyWhenTheChainIsOn) {
  auto m = std::make_unique<Z80Machine>();
  m->State.DaisyChain = 0;
  reset_Z80(m->State);
  EXPECT_TRUE(P.Calls.empty());
  m->State.DaisyChain = 1;
  reset_Z80(m->State);
  EXPECT_EQ(P.Calls, (std::vector<std::string>{"reset0", "reset1"}));
}

TEST_F(DaisyFixture, Mode2ServesTheSecondDeviceOnceTheFirstHasReturned) {
  auto m = std::make_unique<Z80Machine>();
  // Handler of device 0 at 4000h, of device 1 at 5000h; both end with EI; RETI.
  m->apply("SP=3000 IFF1=1 IFF2=1 IM=2 I=20 DaisyChain=1 (2010)=00,40 (2020)=00,50 "
           "(4000)=FB,ED,4D (5000)=FB,ED,4D");
  m->load(0x100, {0x00, 0x00, 0x00, 0x00});
  P.UnderService[0] = 1;  // device 0 is being served, device 1 asks
  P.Requesting[1] = 1;
  // The request is blocked, so the NOP at 0100h runs and PC is 0101h.
  m->run(1);
  EXPECT_EQ(m->State.PC, 0x0101) << "blocked behind the device under service";

  // The stack holds return address 0101h, just as device 0's interrupt would have left it.
  m->apply("SP=2FFE (2FFE)=01,01 PC=4000 IFF1=0 IFF2=0");  // as if inside device 0's handler
  m->run(2);  // EI; RETI ends device 0's service
  EXPECT_EQ(P.Calls, (std::vector<std::string>{"reti0"}));
  // RETI popped 0101h and left SP back at 3000h.
  EXPECT_EQ(m->State.PC, 0x0101);
  m->run(1);  // now device 1's request is seen and accepted
  // Vector 20h selects 2020h, which points to 5000h. The EI there ran in the accepting step, so PC
  // is 5001h and IFF1 is 1. The pushed return address is 0101h.
  EXPECT_EQ(m->differences("PC=5001 SP=2FFE (2FFE)=01,01 IFF1=1"), "");  // its EI ran in the same step
  EXPECT_EQ(P.Calls, (std::vector<std::string>{"reti0", "ack1"}));
  // Mode 2 with the chain gives no message, unlike mode 0 below.
  EXPECT_TRUE(m->Messages.empty());
}

TEST_F(DaisyFixture, Mode0WithTheChainComplainsFirst) {
  auto m = std::make_unique<Z80Machine>();
  // Device 0 requests while the chain is on and the mode is 0.
  m->apply("SP=3000 IFF1=1 IM=0 DaisyChain=1");
  P.Requesting[0] = 1;
  m->run(1);
  ASSERT_EQ(m->Messages.size(), 1u);
  EXPECT_EQ(m->Messages[0], "Mierda!!! Daisy chain en IM0!!");
  EXPECT_EQ(m->State.PC, 0x0039);  // IM0Opcode FF after reset: RST 38h
}

// Three HALT steps leave PC on 0100h. The mode 1 acceptance then pushes 0101h and runs the first
// instruction at 0038h, for 13+4 T-states.
TEST(Z80Interrupts, Mode1WhileHaltedReturnsPastTheHalt) {
  auto m = std::make_unique<Z80Machine>();
  m->apply("SP=3000 IFF1=1 IFF2=1 IM=1");
  m->load(0x100, {0x76});
  m->run(3);
  m->State.IntRequest = 1;
  unsigned t = m->run(1);
  EXPECT_EQ(m->differences("PC=0039 (2FFE)=01,01 Halted=0 IntRequest=0"), "");
  EXPECT_EQ(t, 13u + 4u);
}
