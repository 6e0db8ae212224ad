// A Pascal program of a few procedures compiled on the I.5 system by its own
// compiler, with its listing, then run under the debugger: it stops at a
// line inside a procedure, the call chain names the lines, the variables
// show their values by name, and steps by line land where they should.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "disc/psystem_text.h"
#include "disc/psystem_volume.h"
#include "host/run_control.h"
#include "pdebug/pdebugger.h"
#include "tests/pdebug/psystem_fixture.h"

namespace {

constexpr char Program[] =
    "(*$L #5:LIST.TEXT*)\n"                  // 1
    "program prog;\n"                         // 2
    "var total: integer;\n"                   // 3
    "    flag: boolean;\n"                    // 4
    "    name: string;\n"                     // 5
    "    c: char;\n"                          // 6
    "    a: array[1..3] of integer;\n"        // 7
    "\n"                                      // 8
    "procedure add(n: integer);\n"            // 9
    "var twice: integer;\n"                   // 10
    "begin\n"                                 // 11
    "  twice := n * 2;\n"                     // 12
    "  total := total + twice\n"              // 13
    "end;\n"                                  // 14
    "\n"                                      // 15
    "function square(x: integer): integer;\n" // 16
    "begin\n"                                 // 17
    "  square := x * x\n"                     // 18
    "end;\n"                                  // 19
    "\n"                                      // 20
    "begin\n"                                 // 21
    "  total := 0;\n"                         // 22
    "  name := 'pz80';\n"                     // 23
    "  c := 'Q';\n"                           // 24
    "  flag := true;\n"                       // 25
    "  a[1] := 7; a[2] := 8; a[3] := 9;\n"    // 26
    "  add(5);\n"                             // 27
    "  total := total + square(3);\n"         // 28
    "  writeln('total ', total)\n"            // 29
    "end.\n";                                 // 30

class PascalDebugTest : public PsystemMachineTest {
 protected:
  TDebugger d{m};
  TPDebugger p{d};
  TTempFile listing{"list.lst"};

  // PROG.TEXT onto the second disc, compiled with its listing there (the
  // code goes to the work file, SYSTEM.WRK.CODE on the system disc).
  void Compile(const char* program = Program) {
    std::vector<uint8_t> image = ReadWholeFile(disc2.Path);
    std::string error;
    auto volume = psys::TVolume::Open(image, std::nullopt, error);
    ASSERT_TRUE(volume) << error;
    std::vector<uint8_t> text;
    ASSERT_TRUE(psys::TextFileFromPlainText(program, text, error)) << error;
    psys::TImageChange change;
    ASSERT_EQ(volume->Put("PROG.TEXT", psys::kindText, text, psys::PackDate(17, 9, 7), change), "");
    disc2.Write(volume->Image());
    ASSERT_TRUE(Session("expect Command: E(dit\n"
                        "send C\n"
                        "expect Compile what text?\n"
                        "limit 1000000000\n"
                        "send #5:PROG\\r\n"
                        "expect Command: E(dit\n"))
        << failure << Screen();
    image = ReadWholeFile(disc2.Path);
    volume = psys::TVolume::Open(image, std::nullopt, error);
    ASSERT_TRUE(volume) << error;
    const psys::TEntry* list = volume->Find("LIST.TEXT");
    ASSERT_TRUE(list) << Screen();
    const std::string plain = psys::PlainTextFromFile(volume->ReadFile(*list));
    listing.WriteText(plain);
    ASSERT_TRUE(p.LoadListing(listing.Path, error)) << error << "\n" << plain;
  }

  int Line() const {
    const pascal::TListingLine* line = p.CurrentLine();
    return line ? line->Number : -1;
  }
  TPRegisters Regs() const { return p.PMachine.Registers(m.Z80Memory, m.State); }
  std::string Value(const std::string& name) {
    for (const auto& [v, value] : p.Variables())
      if (v.Name == name) return value;
    return "(none)";
  }
};

TEST_F(PascalDebugTest, I5StopsAtALineStepsByLineAndShowsVariables) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  Compile();
  if (HasFatalFailure()) return;
  std::string error;
  ASSERT_TRUE(p.Ready(error)) << error;
  int id = 0;
  ASSERT_EQ(p.BreakAtLine(12, id), "");
  ASSERT_TRUE(d.SetHistory(200000));
  std::vector<std::string> chainAt12;
  std::vector<int> lines;
  std::vector<std::string> status;
  Script({
      [&] {  // the breakpoint, inside add
        status.push_back(m.Output.Status);
        lines.push_back(Line());
        chainAt12.push_back(p.CallChainText());
        EXPECT_EQ(Value("n"), "5");
        EXPECT_EQ(p.StepLine(false), "");
      },
      [&] {  // line 13: twice is set; back to line 12's start, where it was not yet
        lines.push_back(Line());
        EXPECT_EQ(Value("twice"), "10");
        EXPECT_EQ(p.StepBack(true), "");
        lines.push_back(Line());
        EXPECT_EQ(Regs().IPC, Regs().Entry);
        EXPECT_EQ(Value("twice"), "5") << "the word it held before";
        EXPECT_EQ(p.StepLine(false), "");
      },
      [&] {  // line 13 again
        lines.push_back(Line());
        EXPECT_EQ(p.StepLine(false), "");
      },
      [&] {  // the procedure's end (its return); one p-code instruction back is in line 13
        lines.push_back(Line());
        EXPECT_EQ(p.StepBack(false), "");
        lines.push_back(Line());
        EXPECT_EQ(p.StepLine(false), "");
      },
      [&] {  // the end again
        lines.push_back(Line());
        EXPECT_EQ(p.StepLine(false), "");
      },
      [&] {  // back in the program, the next line
        lines.push_back(Line());
        EXPECT_EQ(Value("total"), "10");
        EXPECT_EQ(Value("name"), "'pz80'");
        EXPECT_EQ(Value("c"), "'Q'");
        EXPECT_EQ(Value("flag"), "true");
        EXPECT_EQ(Value("a"), "[7, 8, 9]");
        EXPECT_EQ(p.StepLine(true), "");
      },
      [&] {  // into square
        lines.push_back(Line());
        EXPECT_EQ(Value("x"), "3");
        EXPECT_EQ(p.StepOut(), "");
      },
      [&] {  // out again, in line 28 still
        lines.push_back(Line());
        EXPECT_EQ(p.StepLine(false), "");
      },
      [&] {
        lines.push_back(Line());
        d.RemoveAll();
        Step(m);  // on to the end
      },
  });
  ASSERT_TRUE(Session("send X\nexpect Execute what file\nsend SYSTEM.WRK\\r\nlimit 1000000000\nexpect total 19\n"))
      << failure << Screen();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0], "Status: breakpoint at line 12");
  EXPECT_EQ(lines, (std::vector<int>{12, 13, 12, 13, 14, 13, 14, 28, 18, 28, 29}));
  ASSERT_EQ(chainAt12.size(), 1u);
  EXPECT_NE(chainAt12[0].find("#0 S# 1, P# 2"), std::string::npos) << chainAt12[0];
  EXPECT_NE(chainAt12[0].find("line 12\n"), std::string::npos) << chainAt12[0];
  EXPECT_NE(chainAt12[0].find("line 27\n"), std::string::npos) << chainAt12[0];
}

constexpr char Divide[] =
    "(*$L #5:LIST.TEXT*)\n"       // 1
    "program oops;\n"              // 2
    "var n, d: integer;\n"         // 3
    "procedure divide;\n"          // 4
    "begin\n"                      // 5
    "  n := 100 div d;\n"          // 6
    "  writeln('after')\n"         // 7
    "end;\n"                       // 8
    "begin\n"                      // 9
    "  d := 0;\n"                  // 10
    "  divide;\n"                  // 11
    "  writeln('never')\n"         // 12
    "end.\n";                      // 13

// A run-time error stops at its line, in the place the system's own message
// then names.
TEST_F(PascalDebugTest, I5ARunTimeErrorStopsAtItsLine) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  Compile(Divide);
  if (HasFatalFailure()) return;
  std::string error;
  ASSERT_TRUE(p.Ready(error)) << error;
  int id = 0;
  ASSERT_EQ(p.BreakAtErrors(id), "");
  std::string status, chain, place;
  Script({[&] {
    status = m.Output.Status;
    chain = p.CallChainText();
    const TPRegisters r = p.ErrorPlace();
    place = "S# " + std::to_string(r.Segment) + ", P# " + std::to_string(r.Procedure) + ", I# " +
            std::to_string(r.Offset);
    d.RemoveAll();
    Step(m);
  }});
  ASSERT_TRUE(Session("send X\nexpect Execute what file\nsend SYSTEM.WRK\\r\nlimit 1000000000\nexpect I# \n"))
      << failure << Screen();
  EXPECT_EQ(status, "Status: run-time error 6 at line 6 (" + place + ")");
  EXPECT_EQ(place.rfind("S# 1, P# 2, I# ", 0), 0u) << place;
  EXPECT_NE(Screen().find(place), std::string::npos) << "the system's own message: " << Screen();
  EXPECT_NE(chain.find("line 11\n"), std::string::npos) << chain;
}

constexpr char Reals[] =
    "(*$L #5:LIST.TEXT*)\n"             // 1
    "program r;\n"                       // 2
    "var x, y, z: real;\n"               // 3
    "    i, j: integer;\n"               // 4
    "begin\n"                            // 5
    "  x := 1.5; y := -2.25; z := 100.0;\n"  // 6
    "  i := 1; j := 2;\n"                // 7
    "  writeln('done')\n"                // 8
    "end.\n";                            // 9

// Reals read as the p-machine keeps them, and the names of one list in the
// places the compiler gives them (the last name first).
TEST_F(PascalDebugTest, I5RealsAndTheNamesOfOneList) {
  if (!BootI5()) GTEST_SKIP() << "the I.5 discs are not at hand";
  Compile(Reals);
  if (HasFatalFailure()) return;
  std::string error;
  ASSERT_TRUE(p.Ready(error)) << error;
  int id = 0;
  ASSERT_EQ(p.BreakAtLine(8, id), "");
  std::vector<std::string> values;
  Script({[&] {
    for (const char* name : {"x", "y", "z", "i", "j"}) values.push_back(Value(name));
    d.RemoveAll();
    Step(m);
  }});
  ASSERT_TRUE(Session("send X\nexpect Execute what file\nsend SYSTEM.WRK\\r\nlimit 1000000000\nexpect done\n"))
      << failure << Screen();
  EXPECT_EQ(values, (std::vector<std::string>{"1.5", "-2.25", "100", "1", "2"}));
}

}  // namespace
