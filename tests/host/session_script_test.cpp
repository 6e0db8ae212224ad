// Session scripts (parsing, keys handed over only when the program waits for
// one, failures that name their text), pz80-run --script, a key ending the
// wait of CONST polled in a loop, and Ctrl-C reaching a program.
#include "host/session_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace {

// ---- parsing -------------------------------------------------------------------------

struct TDecodeCase {
  const char* Text;
  std::string Decoded;  // when good
  bool Good;
};

TEST(ScriptText, EscapesAndControlKeys) {
  const TDecodeCase cases[] = {
      {"abc", "abc", true},
      {"^C", "\x03", true},
      {"^c", "\x03", true},
      {"^[", "\x1b", true},
      {"^@x", std::string("\0x", 2), true},
      {"^_", "\x1f", true},
      {"\\r\\n\\e\\t\\b", "\r\n\x1b\t\b", true},
      {"\\\\ \\^", "\\ ^", true},
      {"\\x41\\x7f", "A\x7f", true},
      {"a b ", "a b ", true},
      {"^", "", false},
      {"^1", "", false},
      {"^a^", "", false},
      {"\\", "", false},
      {"\\q", "", false},
      {"\\x4", "", false},
      {"\\xG0", "", false},
  };
  for (const TDecodeCase& c : cases) {
    std::string decoded;
    const std::string error = DecodeScriptText(c.Text, decoded);
    EXPECT_EQ(error.empty(), c.Good) << c.Text << ": " << error;
    if (c.Good) {
      EXPECT_EQ(decoded, c.Decoded) << c.Text;
    }
  }
}

TEST(ScriptParse, StepsCommentsAndBlankLines) {
  std::vector<TScriptStep> steps;
  ASSERT_EQ(ParseSessionScript("# a session\r\n\n  expect   Command: \nsend F^C\\r\nlimit 5000\n\t# more\nexpect x", steps),
            "");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].Kind, TScriptStep::Expect);
  EXPECT_EQ(steps[0].Text, "Command: ");  // trailing blanks count
  EXPECT_EQ(steps[0].Line, 3);
  EXPECT_EQ(steps[1].Kind, TScriptStep::Send);
  EXPECT_EQ(steps[1].Text, "F\x03\r");
  EXPECT_EQ(steps[2].Kind, TScriptStep::Limit);
  EXPECT_EQ(steps[2].Value, 5000u);
  EXPECT_EQ(steps[3].Line, 7);
}

TEST(ScriptParse, BadLinesAreNamed) {
  const struct {
    const char* Script;
    const char* Error;
  } cases[] = {
      {"expect a\ntype b\n", "line 2: unknown command \"type\" (expect, send, limit, #)"},
      {"send\n", "line 1: send wants a text"},
      {"\n\nexpect \\z", "line 3: unknown escape \\z (\\r \\n \\e \\t \\b \\\\ \\^ \\xHH)"},
      {"limit\n", "line 1: limit wants a number of T-states above 0"},
      {"limit 0\n", "line 1: limit wants a number of T-states above 0"},
      {"limit 12x\n", "line 1: limit wants a number of T-states above 0"},
      {"limit 99999999999999999999\n", "line 1: limit wants a number of T-states above 0"},
  };
  for (const auto& c : cases) {
    std::vector<TScriptStep> steps;
    EXPECT_EQ(ParseSessionScript(c.Script, steps), c.Error) << c.Script;
  }
}

// ---- running -------------------------------------------------------------------------

// Patches a JP/CALL placeholder's address once the target is known.
void Patch(TZ80Program& p, size_t at, uint16_t address) {
  p.Bytes[at] = static_cast<uint8_t>(address);
  p.Bytes[at + 1] = static_cast<uint8_t>(address >> 8);
}

// Prints "NAME? ", then reads keys, flushing type-ahead before each one as
// the p-System does at its prompts, echoing them until CR, then prints
// " BYE" and ends by warm boot.
TZ80Program NameProgram() {
  TZ80Program p;
  p.LdDE(0).Bdos(9);
  const size_t promptAt = 1;
  const uint16_t flush = p.Here();
  p.Bios(1).Raw({0xB7});  // CONST; OR A
  p.Raw({0xCA, 0, 0});    // JP Z,read
  const size_t toRead = p.Bytes.size() - 2;
  p.Bios(2).Jp(flush);  // CONIN (thrown away)
  Patch(p, toRead, p.Here());
  p.Bios(2).Raw({0xFE, 0x0D});  // CONIN; CP CR
  p.Raw({0xCA, 0, 0});          // JP Z,done
  const size_t toDone = p.Bytes.size() - 2;
  p.Raw({0x4F}).Bios(3).Jp(flush);  // LD C,A; CONOUT
  Patch(p, toDone, p.Here());
  p.LdDE(0).Bdos(9).WarmBoot();
  const size_t byeAt = p.Bytes.size() - 3 - 2 - 3 - 2;  // LD DE's operand
  Patch(p, promptAt, p.Here());
  for (char c : std::string("NAME? $")) p.Raw({uint8_t(c)});
  Patch(p, byeAt, p.Here());
  for (char c : std::string(" BYE$")) p.Raw({uint8_t(c)});
  return p;
}

class SessionScriptTest : public MachineTest {
 protected:
  TSessionScript::TOutcome Run(const std::string& text, std::string* failure = nullptr) {
    std::vector<TScriptStep> steps;
    EXPECT_EQ(ParseSessionScript(text, steps), "");
    TSessionScript script(m, std::move(steps));
    const TSessionScript::TOutcome outcome = script.Run();
    if (failure) *failure = script.Failure;
    return outcome;
  }
};

TEST_F(SessionScriptTest, KeysArriveOneByOneWhenTheProgramAsksEvenThoughItFlushes) {
  Load(NameProgram());
  std::string failure;
  EXPECT_EQ(Run("expect NAME?\nsend BOB\\r\nexpect BYE\n", &failure), TSessionScript::TOutcome::Done) << failure;
  EXPECT_EQ(m.CRT.RowText(1).substr(0, 13), "NAME? BOB BYE");
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
}

TEST_F(SessionScriptTest, AScriptThatEndsAtAKeyWaitLeavesTheWaitForTheNextRun) {
  Load(NameProgram());
  EXPECT_EQ(Run("expect NAME?\nsend BO\n"), TSessionScript::TOutcome::Done);
  EXPECT_EQ(m.StopReason, TStopReason::Stopped);
  EXPECT_EQ(m.State.PC, 0xFF09);  // back at CONIN, registers as the program set them
  EXPECT_EQ(m.State.L, 0x09);
  EXPECT_EQ(Run("send B\\r\nexpect BYE\n"), TSessionScript::TOutcome::Done);
  EXPECT_EQ(m.CRT.RowText(1).substr(0, 13), "NAME? BOB BYE");
}

TEST_F(SessionScriptTest, FailuresNameTheLineAndTheText) {
  const struct {
    const char* Script;
    const char* Failure;
  } cases[] = {
      {"expect NAME?\nexpect WHO?\n", "line 2: \"WHO?\" is not on the screen, and the program waits for a key"},
      {"expect NAME?\nsend X\\r\nsend Y\\r\n",
       "line 3: the program ended by warm boot before it took the keys sent"},
      {"expect NAME?\nsend A\\r\nexpect HELLO\n", "line 3: the program ended by warm boot before \"HELLO\" appeared"},
      {"limit 20\nexpect NAME?\n", "line 2: \"NAME?\" did not appear within 20 T-states"},
  };
  for (const auto& c : cases) {
    Load(NameProgram());
    m.CRT.ClearScreen();
    std::string failure;
    EXPECT_EQ(Run(c.Script, &failure), TSessionScript::TOutcome::Failed) << c.Script;
    EXPECT_EQ(failure, c.Failure) << c.Script;
  }
}

// A program that polls CONST and never stops until it has a key.
TZ80Program PollForKey() {
  TZ80Program p;
  const uint16_t loop = p.Here();
  p.Bios(1).Raw({0xB7}).Word(0xCA, loop);  // CONST; OR A; JP Z,loop
  p.Bios(2).Raw({0x32, 0x00, 0x90});        // CONIN; LD (9000h),A
  p.WarmBoot();
  return p;
}

TEST_F(SessionScriptTest, APollingProgramGetsItsKeyWhenItIdlesAndOtherwiseTheLimitEndsTheExpect) {
  Load(PollForKey());
  EXPECT_EQ(Run("send Q\n"), TSessionScript::TOutcome::Done);
  EXPECT_EQ(m.Z80Memory[0x9000], 'Q');
  EXPECT_TRUE(platform.TimedWaits.empty());  // the script's keys stand for the waits

  Load(PollForKey());
  std::string failure;
  EXPECT_EQ(Run("limit 200000\nexpect NEVER\n", &failure), TSessionScript::TOutcome::Failed);
  EXPECT_EQ(failure, "line 2: \"NEVER\" did not appear within 200000 T-states");

  // The machine's own limit bounds the whole script, and is put back after.
  Load(PollForKey());
  m.TStateLimit = 30000;
  EXPECT_EQ(Run("expect NEVER\n", &failure), TSessionScript::TOutcome::Failed);
  EXPECT_EQ(failure, "line 1: the run reached its limit of 30000 T-states");
  EXPECT_EQ(m.TStateLimit, 30000u);
}

// Text printed in one piece (BDOS 9) and followed by more output is found
// even when it has scrolled out of view by the time the program waits.
TEST_F(SessionScriptTest, TextIsSeenAsItIsDrawnNotOnlyWhenTheProgramWaits) {
  TZ80Program p;
  p.LdDE(0).Bdos(9);
  const size_t messageAt = 1;
  // Then 30 line feeds through CONOUT, which scroll it away, and a key wait.
  p.Raw({0x06, 30});  // LD B,30
  const uint16_t loop = p.Here();
  p.Raw({0xC5}).LdC('\n').Bios(3).Raw({0xC1});                     // PUSH BC; CONOUT LF; POP BC
  p.Raw({0x10, static_cast<uint8_t>(loop - (p.Here() + 2))});         // DJNZ loop
  p.Bios(2).WarmBoot();
  Patch(p, messageAt, p.Here());
  for (char c : std::string("READY (1) NOW$")) p.Raw({uint8_t(c)});
  Load(p);
  std::string failure;
  EXPECT_EQ(Run("expect READY (1)\nsend x\n", &failure), TSessionScript::TOutcome::Done) << failure;
  EXPECT_FALSE(TSessionScript::OnScreen(m.CRT, "READY"));
}

// An expect right after keys looks at the screen with their echo drawn:
// the last key's echo too, so text that the echo has overwritten or pushed
// on is not found.
TEST_F(SessionScriptTest, AnExpectAfterKeysSeesTheScreenWithTheirEchoDrawn) {
  const struct {
    const char* Script;
    bool Done;
    const char* Failure;
  } cases[] = {
      {"expect NAME?\nsend ab\nexpect NAME? ab\n", true, ""},
      {"expect NAME?\nsend ab\nexpect b\n", true, ""},
      {"expect NAME?\nsend ab\nexpect a  \n", false,
       "line 3: \"a  \" is not on the screen, and the program waits for a key"},
      {"expect NAME?\nsend a\nexpect ?  \n", false,
       "line 3: \"?  \" is not on the screen, and the program waits for a key"},
  };
  for (const auto& c : cases) {
    Load(NameProgram());
    m.CRT.ClearScreen();
    std::string failure;
    EXPECT_EQ(Run(c.Script, &failure), c.Done ? TSessionScript::TOutcome::Done : TSessionScript::TOutcome::Failed)
        << c.Script << ": " << failure;
    EXPECT_EQ(failure, c.Failure) << c.Script;
  }
}

// Reads a key, then works for about 21,000 T-states before it wants the next.
TZ80Program SlowReader() {
  TZ80Program p;
  const uint16_t loop = p.Here();
  p.Bios(2).LdBC(800);
  const uint16_t delay = p.Here();
  p.Raw({0x0B, 0x78, 0xB1}).Raw({0x20, static_cast<uint8_t>(delay - (p.Here() + 2))});  // DEC BC; LD A,B; OR C; JR NZ
  p.Jp(loop);
  return p;
}

// ---- pz80-run --script -------------------------------------------------------------------

struct TRun {
  int ExitCode = -1;
  std::string Out, Err;
};

TRun RunScript(const std::vector<uint8_t>& program, const std::string& script) {
  TTempFile com("prog.com"), file("script.txt"), out("out"), err("err");
  com.Write(program);
  file.WriteText(script);
  const std::string command = std::string("'") + PZ80_RUN_PATH + "' --script '" + file.Path + "' '" + com.Path +
                              "' < /dev/null > '" + out.Path + "' 2> '" + err.Path + "'";
  const int status = std::system(command.c_str());
  TRun r;
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<uint8_t> o = out.Read(), e = err.Read();
  r.Out.assign(o.begin(), o.end());
  r.Err.assign(e.begin(), e.end());
  return r;
}

// A script that is no regular file, or is larger than any script, is
// refused at once: read, /dev/zero would fill memory and a FIFO would wait
// for a writer for ever.
TEST(RunnerScript, OnlyARegularFileOfAtMost16MBIsAScript) {
  TTempFile com("prog.com"), fifo("script.fifo"), big("big.txt"), out("out"), err("err");
  com.Write(NameProgram().Bytes);
  ASSERT_EQ(::mkfifo(fifo.Path.c_str(), 0600), 0);
  big.WriteText("");
  ASSERT_EQ(::truncate(big.Path.c_str(), 17 * 1024 * 1024), 0);
  const struct {
    std::string Path, Reason;
  } cases[] = {
      {"/dev/zero", "not a regular file (a device, FIFO or socket is not read)"},
      {fifo.Path, "not a regular file (a device, FIFO or socket is not read)"},
      {big.Path, "larger than 16 MB, the most a text file may hold"},
  };
  for (const auto& c : cases) {
    const std::string command = std::string("'") + PZ80_RUN_PATH + "' --script '" + c.Path + "' '" + com.Path +
                                "' < /dev/null > '" + out.Path + "' 2> '" + err.Path + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.Path;
    const std::vector<uint8_t> e = err.Read();
    EXPECT_EQ(std::string(e.begin(), e.end()), "pz80-run: cannot read script " + c.Path + ": " + c.Reason + "\n");
  }
}

TEST(RunnerScript, DrivesTheProgramAndEndsWithTheScript) {
  const TRun r = RunScript(NameProgram().Bytes, "expect NAME?\nsend ANN\\r\nexpect BYE\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "NAME? ANN BYE");
}

TEST(RunnerScript, AFailedStepNamesItsTextAndShowsTheScreen) {
  const TRun r = RunScript(NameProgram().Bytes, "expect NAME?\nsend AB\nexpect GOODBYE\n");
  EXPECT_EQ(r.ExitCode, 6);
  EXPECT_NE(r.Err.find("line 3: \"GOODBYE\" is not on the screen, and the program waits for a key\n"
                       "The screen:\nNAME? AB\n"),
            std::string::npos)
      << r.Err;
}

// A limit counts from the moment each key is handed over, however long the
// run has gone on: a program that takes every key at once passes whatever
// their number, one that takes longer than the limit to come back fails.
TEST(RunnerScript, TheLimitForKeysCountsFromEachKey) {
  const std::string keys(300, 'k');
  TRun r = RunScript(NameProgram().Bytes, "expect NAME?\nlimit 10000\nsend " + keys + "\\r\nexpect BYE\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "NAME? " + keys + " BYE");

  r = RunScript(SlowReader().Bytes, "limit 50000\nsend abcde\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  r = RunScript(SlowReader().Bytes, "limit 10000\nsend abcde\n");
  EXPECT_EQ(r.ExitCode, 6);
  EXPECT_NE(r.Err.find("line 2: the program did not take the keys sent within 10000 T-states"), std::string::npos)
      << r.Err;
}

TEST(RunnerScript, ABadScriptIsRefusedBeforeTheRun) {
  TRun r = RunScript(NameProgram().Bytes, "expect NAME?\nwait 5\n");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("line 2: unknown command \"wait\""), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
}

// After the end of stdin no key can come: a program polling for one runs on
// to the T-state limit instead of waiting between its polls. Run as a
// command (no image on A:, so the current folder is A:), it finds the ^Z
// that ends the input waiting, once, and ends.
TEST(RunnerIdle, APollingProgramAfterTheEndOfInputRunsOnToItsLimit) {
  TTempFile com("poll.com"), out("out"), image("a.dsk");
  com.Write(PollForKey().Bytes);
  image.Write(std::vector<uint8_t>(128, 0xE5));
  for (const bool command : {false, true}) {
    const std::string run = std::string("'") + PZ80_RUN_PATH + "' --max-tstates 20000000 " +
                            (command ? "" : "--drive 'A=" + image.Path + "' ") + "'" + com.Path + "' < /dev/null > '" +
                            out.Path + "' 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), command ? 0 : 3) << ReadAll(out.Path);
  }
}

// ---- CONST polled in a loop -------------------------------------------------------------

// (How long the polls wait is in pacing_test.cpp.)
class IdleConstTest : public MachineTest {};

TEST_F(IdleConstTest, AKeyTypedDuringTheWaitIsAnsweredAtOnce) {
  Load(PollForKey());
  platform.OnProcessMessages = [&] {
    if (platform.TimedWaits.size() == 3 && m.CRT.KeyCount == 0) Type("k");
  };
  RunToEnd();
  EXPECT_EQ(m.Z80Memory[0x9000], 'k');
  EXPECT_EQ(platform.TimedWaits.size(), 3u);
}

// ---- Ctrl-C ---------------------------------------------------------------------------

TEST_F(IdleConstTest, CtrlCReachesTheProgramThroughConinAndBdos1) {
  TZ80Program p;
  p.Bios(2).Raw({0x32, 0x00, 0x90});  // CONIN; LD (9000h),A
  p.Bdos(1).Raw({0x32, 0x01, 0x90});  // BDOS 1; LD (9001h),A
  p.WarmBoot();
  Load(p);
  Type("\x03\x03");
  RunToEnd();
  EXPECT_EQ(m.Z80Memory[0x9000], 3);
  EXPECT_EQ(m.Z80Memory[0x9001], 3);
}

}  // namespace
