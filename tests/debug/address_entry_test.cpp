// One table of typed addresses through every reader of the logic: the
// window's fields, the debugger's address reader (Go to, the dock's form),
// conditions, the runner's --break, --watch and --log, and the monitor.
#include <gtest/gtest.h>

#include <cctype>

#include "debug/monitor.h"
#include "session/runner_debug.h"
#include "tests/address_cases.h"
#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"
#include "ui/mem_view.h"
#include "text/text.h"

namespace {

class AddressEntryTest : public MachineTest {
 protected:
  AddressEntryTest() {
    d.Symbols.Add("start", StartSymbol);
    d.Symbols.Add("add", AddSymbol);
  }
  TDebugger d{m};
};

TEST_F(AddressEntryTest, EveryReaderTakesATextToTheSameAddressOrRefusesIt) {
  for (const TAddressCase& c : AddressCases) {
    SCOPED_TRACE(c.Text);
    const std::string text = c.Text;

    // The window's address fields (program counter, listing, breakpoint table).
    const THexField field = ParseHexField(text, 0xFFFF, StartLookup);
    EXPECT_EQ(field.Ok(), c.Fits());
    EXPECT_EQ(field.Ok() ? field.Value : 0u, c.Fits() ? c.Means : 0u);
    if (!c.Fits()) {
      EXPECT_EQ(field.Error, THexFieldError::OutOfRange);
    }

    // The memory patcher's address.
    m.Z80Memory.fill(0);
    const TPatchResult patch = PatchMemory(m.Z80Memory, text, "00", "5A", StartLookup);
    EXPECT_EQ(patch.Changed, c.Fits()) << patch.Message;
    if (c.Fits()) {
      EXPECT_EQ(m.Z80Memory[c.Means], 0x5A);
    } else {
      EXPECT_NE(patch.Message.find("Patch address: \"" + text + "\" is out of range"), std::string::npos)
          << patch.Message;
    }
    for (size_t a = 0; a < 0x10000; ++a)
      if (a != c.Means) {
        ASSERT_EQ(m.Z80Memory[a], 0) << "patched " << a;
      }

    // The debugger's reader: Go to and the dock's breakpoint form.
    uint16_t address = 0x7777;
    TExprError error;
    EXPECT_EQ(d.ParseAddress(text, address, error), c.Fits()) << error.Message;
    EXPECT_EQ(address, c.Fits() ? c.Means : 0x7777);
    if (!c.Fits()) {
      EXPECT_NE(error.Message.find("is out of range"), std::string::npos) << error.Message;
    }

    // A condition: a number is the same number there (32 bits, not cut). A
    // word there that starts with a letter is a name (FFFF; 0FFFF is the number, 0FFFFh too).
    TExpression condition;
    const std::string number = std::isalpha(static_cast<unsigned char>(text[0])) && !c.Named() ? "0" + text : text;
    ASSERT_TRUE(d.ParseCondition(number, condition, error)) << error.Message;
    EXPECT_EQ(uint32_t(condition.Evaluate(TEvalContext{m.State, m.Z80Memory})), c.Means);

    // --break, --watch and --log, as the runner adds them.
    d.RemoveAll();
    for (const char* option : {"--break", "--watch", "--log"}) {
      TRunnerDebugOptions options;
      const std::string value = std::string(option) == "--break"   ? text
                                : std::string(option) == "--watch" ? "w:" + text
                                                                   : text + ":at {PC}";
      EXPECT_EQ(TakeRunnerDebugOption(option, value, options), "");
      const std::string message = SetUpRunnerDebugger(d, options);
      if (c.Fits()) {
        EXPECT_EQ(message, "") << option;
      } else {
        EXPECT_EQ(message.rfind(option + std::string(" "), 0), 0u) << message;
        EXPECT_NE(message.find("is out of range: the value must lie between 0 and FFFFh"), std::string::npos)
            << message;
      }
    }
    if (c.Fits()) {
      ASSERT_EQ(d.Breakpoints().size(), 2u);
      EXPECT_EQ(d.Breakpoints()[0].Address, c.Means);
      EXPECT_EQ(d.Breakpoints()[1].Address, c.Means) << "the logpoint";
      ASSERT_EQ(d.Watchpoints().size(), 1u);
      EXPECT_EQ(d.Watchpoints()[0].First, c.Means);
    } else {
      EXPECT_TRUE(d.Breakpoints().empty());
      EXPECT_TRUE(d.Watchpoints().empty());
    }

    // The monitor's b and u.
    d.RemoveAll();
    TMonitor monitor(d);
    const std::string said = monitor.Execute("b " + text);
    if (c.Fits()) {
      EXPECT_EQ(said.rfind("breakpoint ", 0), 0u) << said;
      ASSERT_EQ(d.Breakpoints().size(), 1u);
      EXPECT_EQ(d.Breakpoints()[0].Address, c.Means);
    } else {
      EXPECT_NE(said.find("is out of range"), std::string::npos) << said;
      EXPECT_TRUE(d.Breakpoints().empty());
      const std::string until = monitor.Execute("u " + text);
      EXPECT_NE(until.find("is out of range"), std::string::npos) << until;
      EXPECT_FALSE(monitor.Resumed);
    }
    d.RemoveAll();
  }
}

// One breakpoint an address: a second one, by any spelling of the address, is
// refused with a message; a logpoint there is no breakpoint and may be added.
TEST_F(AddressEntryTest, ASecondBreakpointAtOneAddressIsRefused) {
  TMonitor monitor(d);
  EXPECT_EQ(monitor.Execute("b 0110"), "breakpoint 1\n");
  EXPECT_EQ(monitor.Execute("b #272:A==1"), "#272: breakpoint 1 is at $0110 already; change or remove that one\n");
  EXPECT_EQ(monitor.Execute("l 0110:at {PC}"), "logpoint 2\n");
  TRunnerDebugOptions options;
  options.Breaks = {"start", "$0100"};
  EXPECT_EQ(SetUpRunnerDebugger(d, options), "--break $0100: breakpoint 3 is at $0100 already; change or remove that one");
  EXPECT_EQ(d.Breakpoints().size(), 3u);
}

TEST(AddressEntryRunnerTest, TheRunnerRefusesAnAddressPastFFFFWithStatusTwo) {
  const TRunResult r = RunPz80({"--break", "12345", std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/nested.bin"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("--break 12345: position 1: 12345h is out of range"), std::string::npos) << r.Err;
}

}  // namespace
