// The terminal runner's debugger: its options and exit statuses, run as a
// user runs pz80-run, and the monitor's commands, fed through a pipe.
#include "session/runner_debug.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug/monitor.h"
#include "platform/terminal_platform.h"
#include "terminal/host_screen.h"
#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace {

namespace fs = std::filesystem;

const std::string Fixtures = std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/";

const std::string Nested = Fixtures + "nested.bin";
const std::string Labels = Fixtures + "nested.z80asm.lbl";
const std::string PasmoSymbols = Fixtures + "nested.pasmo.sym";

// What the runner writes for a person at an 80-column terminal fits it:
// the monitor's help, pz80-run --help, and the note of a terminal smaller
// than the machine's screen, whole at 80 columns.
TEST(RunnerDebugTest, TextsForATerminalFitEightyColumns) {
  TFakePlatform platform;
  TMachine machine(platform);
  TDebugger debugger(machine);
  const TMonitor monitor(debugger);
  const TRunResult help = RunPz80({"--help"});
  ASSERT_EQ(help.ExitCode, 0);
  const std::string note = THostScreen::SmallNote(80, 20, 80, 25);
  EXPECT_EQ(note, "pz80-run: terminal 80x20, screen 80x25: part of it is shown");
  for (const auto& [what, text] : {std::pair{"the monitor's help", monitor.Help()},
                                   std::pair{"pz80-run --help", help.Out}, std::pair{"the note", note}}) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u) << what << ": " << line;
  }
}

TEST(RunnerDebugTest, ABreakpointOnAPipeReportsTheStopAndExitsWithSix) {
  const TRunResult r = RunPz80({"--symbols", Labels, "--break", "inner", Nested});
  EXPECT_EQ(r.ExitCode, 8);
  EXPECT_EQ(r.Out, "") << "stopped before the program printed";
  EXPECT_NE(r.Err.find("Status: At breakpoint $011E\n"
                       "AF=0040 BC=0000 DE=0000 HL=012A IX=FFFF IY=FFFF SP=014B PC=011E\n"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("=>011E  DD 77 00     inner:       LD  (IX+$00),A\n"), std::string::npos) << r.Err;
}

TEST(RunnerDebugTest, ConditionsWatchesAndLogs) {
  // A condition that never holds: the program runs to its end.
  TRunResult r = RunPz80({"--break", "010B:B==7", Nested});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "OK");
  // One that holds on the second pass of the loop.
  r = RunPz80({"--symbols", PasmoSymbols, "--break", "loop:B==2", Nested});
  EXPECT_EQ(r.ExitCode, 8);
  EXPECT_NE(r.Err.find("Status: At breakpoint $010B if B==2\n"), std::string::npos) << r.Err;
  // A write watch on a range by symbols, with a condition on the value.
  r = RunPz80({"--symbols", Labels, "--watch", "w:table-counter:VALUE==4", Nested});
  EXPECT_EQ(r.ExitCode, 8);
  EXPECT_NE(r.Err.find("Status: Watchpoint 1: write $012A $03 -> $04 by $010B\n"), std::string::npos) << r.Err;
  // Logpoints write to stderr and go on.
  r = RunPz80({"--symbols", Labels, "--log", "loop:B={B:d} (HL)={(HL)}", Nested});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "OK");
  EXPECT_NE(r.Err.find("B=3 (HL)=01\nB=2 (HL)=02\nB=1 (HL)=03\n"), std::string::npos) << r.Err;
}

TEST(RunnerDebugTest, TraceFileOfTheProgram) {
  TTempFile trace("trace.txt");
  const TRunResult r = RunPz80({"--trace", trace.Path, Nested});
  EXPECT_EQ(r.ExitCode, 0);
  std::istringstream lines(ReadAll(trace.Path));
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 24u);
  EXPECT_EQ(all[0], "         0 0100  31 4F 01     LD   SP,$014F      AF=0040 BC=0000 DE=0000 HL=0000 IX=FFFF IY=FFFF SP=F3FE");
  EXPECT_EQ(all[4], "        54 011E  DD 77 00     LD  (IX+$00),A     AF=0040 BC=0000 DE=0000 HL=012A IX=FFFF IY=FFFF SP=014B");
  EXPECT_EQ(all[20], "       228 0005               BDOS call          AF=0100 BC=0009 DE=0127 HL=012A IX=FFFF IY=FFFF SP=014D");
  EXPECT_EQ(all[21], "       238 0116  C3 00 00     JP   $0000         AF=0100 BC=0009 DE=0127 HL=012A IX=FFFF IY=FFFF SP=014F");
  EXPECT_EQ(all[23], "       258 FF03               BIOS call          AF=0100 BC=0009 DE=0127 HL=012A IX=FFFF IY=FFFF SP=014F");
}

// A trace that cannot be written is no success: the run stops at the
// first line lost, and the reason is told.
TEST(RunnerDebugTest, ATraceThatCannotBeWrittenFailsTheRun) {
  // Short: its lines are lost when they are flushed at the end.
  TRunResult r = RunPz80({"--trace", "/dev/full", Nested});
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_NE(r.Err.find("pz80-run: --trace /dev/full: No space left on device\n"), std::string::npos) << r.Err;

  // Long: LD B,0; DJNZ $; then BDOS 2 prints X, which the stopped run
  // never reaches.
  TTempFile com("loop.com");
  com.Write({0x06, 0x00, 0x10, 0xFE, 0x0E, 0x02, 0x1E, 'X', 0xCD, 0x05, 0x00, 0xC3, 0x00, 0x00});
  r = RunPz80({"--trace", "/dev/full", com.Path});
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_NE(r.Err.find("pz80-run: --trace /dev/full: No space left on device\n"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");

  TTempFile trace("trace.txt");
  r = RunPz80({"--trace", trace.Path, com.Path});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "X");
}

struct TBadOption {
  std::vector<std::string> Args;
  std::string Error;
};

// A file's option with no name is refused, as is one file for both the
// profile and the coverage (by any spelling of it): nothing would be read,
// or one output would be lost, with the run's status saying all was well.
TEST(RunnerDebugTest, AFileOptionWithNoNameOrOneFileForTwoOutputsIsRefused) {
  TTempFile out("out.info");
  const std::string again = fs::path(out.Path).parent_path().string() + "/./" + fs::path(out.Path).filename().string();
  const std::string noName = ": a file name is wanted, not \"\" (try --help)\n";
  const std::string oneFile = "pz80-run: --profile and --coverage name one file (each wants its own): ";
  const TBadOption cases[] = {
      {{"--profile", ""}, "pz80-run: --profile" + noName},
      {{"--coverage", ""}, "pz80-run: --coverage" + noName},
      {{"--list", ""}, "pz80-run: --list" + noName},
      {{"--trace", ""}, "pz80-run: --trace" + noName},
      {{"--script", ""}, "pz80-run: --script" + noName},
      {{"--symbols", ""}, "pz80-run: --symbols" + noName},
      {{"--cdb", ""}, "pz80-run: --cdb" + noName},
      {{"--profile", out.Path, "--coverage", out.Path}, oneFile + out.Path + " (try --help)\n"},
      {{"--coverage", out.Path, "--profile", again}, oneFile + again + " (try --help)\n"},
  };
  for (const TBadOption& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    std::vector<std::string> args = c.Args;
    args.push_back(Nested);
    const TRunResult r = RunPz80(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, c.Error);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(ReadAll(out.Path), "");
  }
}

TEST(RunnerDebugTest, ACProgramsNamesFromItsDebugFile) {
  const std::string built = PZ80_C_FIXTURE_DIR;
  if (built.empty()) GTEST_SKIP() << "sdcc was not found when the build was configured";
  const TRunResult r = RunPz80({"--cdb", built + "/cfix.cdb", "--break", "twice", built + "/cfix.com"});
  EXPECT_EQ(r.ExitCode, 8);
  EXPECT_NE(r.Err.find("Status: At breakpoint $"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("twice:"), std::string::npos) << r.Err;
  // A file that is no .cdb, and the assembler's symbol listing given as symbols.
  const TRunResult bad = RunPz80({"--cdb", built + "/cfix.ihx", built + "/cfix.com"});
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_EQ(bad.Err.rfind("pz80-run: --cdb " + built + "/cfix.ihx:1: not a record of SDCC's debug file", 0), 0u)
      << bad.Err;
  const TRunResult sym = RunPz80({"--symbols", built + "/cfix.sym", built + "/cfix.com"});
  EXPECT_EQ(sym.ExitCode, 2);
  EXPECT_NE(sym.Err.find("the symbol listing of SDCC's assembler (sdas)"), std::string::npos) << sym.Err;
}

// A name spelt as a hexadecimal number ("add", a C function of the
// fixture, is also 0ADDh) is the name wherever an address is read: the run
// stops in add, at add's first instruction; "$add" and "0xadd" are the number.
TEST(RunnerDebugTest, ANameSpeltAsANumberIsTheName) {
  const std::string built = PZ80_C_FIXTURE_DIR;
  if (built.empty()) GTEST_SKIP() << "sdcc was not found when the build was configured";
  TCdb cdb;
  ASSERT_EQ(cdb.ReadFile(built + "/cfix.cdb"), "");
  uint16_t add = 0;
  for (const TCFunction& f : cdb.Functions)
    if (f.Name == "add") add = f.Start;
  ASSERT_NE(add, 0);
  ASSERT_NE(add, 0x0ADD);
  char at[8];
  std::snprintf(at, sizeof at, "$%04X", add);
  for (const char* option : {"--break", "--log"}) {
    SCOPED_TRACE(option);
    const bool log = std::string(option) == "--log";
    const TRunResult r =
        RunPz80({"--cdb", built + "/cfix.cdb", option, log ? "add:in add at {PC}" : "add", built + "/cfix.com"});
    if (log) {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_NE(r.Err.find(std::string("in add at ") + (at + 1)), std::string::npos) << r.Err;
    } else {
      EXPECT_EQ(r.ExitCode, 8) << r.Err;
      EXPECT_NE(r.Err.find(std::string("Status: At breakpoint ") + at), std::string::npos) << r.Err;
    }
  }
}

TEST(RunnerDebugTest, BadDebuggerOptionsExitWithTwo) {
  const std::string missing = Fixtures + "missing.sym";
  // Files no symbol file can be: read, they would fill memory or wait for ever.
  TTempFile fifo("symbols.fifo"), big("big.sym");
  ASSERT_EQ(::mkfifo(fifo.Path.c_str(), 0600), 0);
  big.WriteText("");
  ASSERT_EQ(::truncate(big.Path.c_str(), 17 * 1024 * 1024), 0);
  const std::string notRegular = ": not a regular file (a device, FIFO or socket is not read) (try --help)\n";
  const TBadOption cases[] = {
      {{"--break", "nowhere"}, "pz80-run: --break nowhere: position 1: unknown name nowhere (try --help)\n"},
      {{"--break", "0100:A=="}, "pz80-run: --break A==: position 4: expected a number, register, flag, symbol or ( (try --help)\n"},
      {{"--watch", "x:0100"}, "pz80-run: --watch a watch wants KIND:ADDR[-END][:COND], KIND one of r w rw in out io: x:0100 (try --help)\n"},
      {{"--watch", "in:0100"}, "pz80-run: --watch 0100: a port is 00 to FF (try --help)\n"},
      {{"--log", "0100"}, "pz80-run: --log a logpoint wants ADDR:FORMAT: 0100 (try --help)\n"},
      {{"--log", "0100:A={A"}, "pz80-run: --log A={A: position 3: missing ) (try --help)\n"},
      {{"--history", "ten"}, "pz80-run: not a decimal number of instructions: ten (try --help)\n"},
      {{"--history", "999999999"}, "pz80-run: more than 10000000 instructions: 999999999 (try --help)\n"},
      {{"--symbols", missing}, "pz80-run: cannot open symbol file " + missing + ": No such file or directory (try --help)\n"},
      {{"--symbols", Fixtures}, "pz80-run: cannot open symbol file " + Fixtures + ": Is a directory (try --help)\n"},
      {{"--symbols", "/dev/zero"}, "pz80-run: cannot open symbol file /dev/zero" + notRegular},
      {{"--symbols", fifo.Path}, "pz80-run: cannot open symbol file " + fifo.Path + notRegular},
      {{"--symbols", big.Path},
       "pz80-run: cannot open symbol file " + big.Path + ": larger than 16 MB, the most a text file may hold (try --help)\n"},
      {{"--trace", "/nonexistent/dir/t"}, "pz80-run: --trace /nonexistent/dir/t: No such file or directory (try --help)\n"},
      {{"--break"}, "pz80-run: missing value after --break (try --help)\n"},
      // The p-machine's: its trace file, a line without a listing, numbers that are none.
      {{"--trace", "pcode:/nonexistent/dir/t"}, "pz80-run: --trace /nonexistent/dir/t: No such file or directory (try --help)\n"},
      {{"--pbreak", "12"}, "pz80-run: --pbreak 12: a line needs the listing (--plist FILE) (try --help)\n"},
      {{"--pbreak", "x:1"},
       "pz80-run: --pbreak x:1: expected SEG:PROC, a segment and a procedure number from 0 to 255 (try --help)\n"},
      {{"--pbreak", "1:256"},
       "pz80-run: --pbreak 1:256: expected SEG:PROC, a segment and a procedure number from 0 to 255 (try --help)\n"},
  };
  for (const TBadOption& c : cases) {
    std::vector<std::string> args = c.Args;
    if (c.Args.size() > 1) args.push_back(Nested);
    const TRunResult r = RunPz80(args);
    EXPECT_EQ(r.ExitCode, 2) << c.Args[0];
    EXPECT_EQ(r.Err, c.Error);
  }
}

TEST(RunnerDebugTest, HelpNamesTheOptionsAndTheStatus) {
  const TRunResult r = RunPz80({"--help"});
  EXPECT_EQ(r.ExitCode, 0);
  for (const char* text : {"--break ADDR[:COND]", "--watch KIND:ADDR[-END][:COND]", "--log ADDR:FORMAT",
                           "--trace FILE", "--symbols FILE", "--history N", "\n8 a breakpoint or watchpoint stopped"})
    EXPECT_NE(r.Out.find(text), std::string::npos) << text;
}

// ---- the monitor, fed through a pipe as if typed ------------------------------------------

class MonitorTest : public MachineTest {
 protected:
  // Runs nested.bin with a breakpoint at start, the commands as the
  // monitor's input; returns what the monitor wrote.
  std::string Session(const std::string& commands, size_t history = 100) {
    WriteCpmVectors(m);
    EXPECT_EQ(LoadProgramFile(m, Nested, 0x0100), "");
    reset_Z80(m.State);
    m.State.PC = 0x0100;
    TDebugger d(m);
    TRunnerDebugOptions options;
    options.Symbols = {Labels};
    options.Breaks = {"start"};
    options.History = history;
    EXPECT_EQ(SetUpRunnerDebugger(d, options), "");
    int input[2], output[2];
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(pipe(output), 0);
    EXPECT_EQ(write(input[1], commands.data(), commands.size()), ssize_t(commands.size()));
    close(input[1]);
    fcntl(output[1], F_SETFL, O_NONBLOCK);
    TTerminalPlatform terminal(input[0], output[1]);
    TRunnerStops stops(d, terminal, /*interactive=*/true, input[0], output[1]);
    RunZ80(m);
    close(output[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(output[0]);
    close(input[0]);
    Stopped = stops.Stopped;
    return text;
  }
  bool Stopped = false;
};

TEST_F(MonitorTest, StepNextRepeatBackAndContinue) {
  const std::string text = Session("s\nn\n\nback\nr\nc\n");
  EXPECT_NE(text.find("(pz80) Status: Stepped to $0103\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(pz80) Status: Stepped to $0106\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(pz80) Status: Stepped to $0109\n"), std::string::npos) << "the empty line is another next";
  // Back is one instruction: the RET of the routine the next stepped over.
  EXPECT_NE(text.find("(pz80) Status: Stepped back to $011D\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(pz80) AF=0140 BC=0000 DE=0000 HL=012A IX=FFFF IY=FFFF SP=014D PC=011D\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(Stopped);
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  EXPECT_EQ(m.State.A, 0x01) << "the RET stepped back over ran again, and the program to its end";
}

TEST_F(MonitorTest, BreakWatchInfoDeleteMemoryListingAndQuit) {
  const std::string text =
      Session("b inner:A==0\nw rw:counter\nl loop:B={B}\ni\ndel 3\ndel 9\nx table 4\ndis outer 2\nc\nq\n");
  EXPECT_NE(text.find("(pz80) breakpoint 2\n(pz80) watchpoint 3\n(pz80) logpoint 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1 break $0100 hits 1\n2 break $011E if A==0 hits 0\n4 log   $010B \"B={B}\" hits 0\n"
                      "3 watch rw $012E hits 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("(pz80) no breakpoint or watchpoint 9\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(pz80) 012A  01 02 03 04  ....\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(pz80)   0119  CD 1E 01     outer:       CALL inner\n"
                      "  011C  7E                        LD   A,(HL)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("(pz80) Status: At breakpoint $011E if A==0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Watchpoint 3"), std::string::npos) << "the watch was deleted";
  EXPECT_TRUE(Stopped) << "quit";
}

TEST_F(MonitorTest, BackWithoutHistoryAndUnknownCommands) {
  const std::string text = Session("back\nhist\nfoo\nx\nx zz\nu\nh\nq\n", 0);
  EXPECT_NE(text.find("(pz80) no history (start pz80-run with --history N)\n"
                      "(pz80) no history (start pz80-run with --history N)\n"
                      "(pz80) unknown command (h for help): foo\n"
                      "(pz80) x wants an address: \n"
                      "(pz80) zz: position 1: unknown name zz\n"
                      "(pz80) u wants an address: \n"
                      "(pz80)   s, step"),
            std::string::npos)
      << text;
}

TEST_F(MonitorTest, EndOfInputQuits) {
  const std::string text = Session("s\n");
  EXPECT_NE(text.find("Status: Stepped to $0103"), std::string::npos);
  EXPECT_TRUE(Stopped);
  EXPECT_EQ(m.State.PC, 0x0103);
}

}  // namespace

namespace {

// pz80-run under the I.5 p-System: a p-code breakpoint at the user program's
// entry stops the run (stdin no terminal) with the p-machine's place in the
// report, and the p-code trace has a line per instruction up to it.
TEST(RunnerDebugTest, APCodeBreakpointAndTraceUnderThePSystem) {
  const std::string folder = std::string(PZ80_TESTDATA_DIR) + "/psystem/";
  std::ifstream one(folder + "ucsd-i5-1.dsk", std::ios::binary), two(folder + "ucsd-i5-2.dsk", std::ios::binary);
  const std::vector<uint8_t> a((std::istreambuf_iterator<char>(one)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(two)), std::istreambuf_iterator<char>());
  if (a.size() != 256256 || b.size() != 256256) GTEST_SKIP() << "the I.5 discs are not at hand";
  TTempFile discA("a.dsk"), discB("b.dsk"), script("sine.txt"), trace("pcode.txt");
  discA.Write(a);
  discB.Write(b);
  script.WriteText("expect Command: E(dit\nsend X\nexpect Execute what file\nsend #5:SINE\\r\nexpect Command:\n");
  const TRunResult r = RunPz80({"--terminal", "vt100", "--drive", "A=" + discA.Path, "--drive", "B=" + discB.Path,
                                "--script", script.Path, "--pbreak", "1:1", "--trace", "pcode:" + trace.Path,
                                PZ80_PASCAL_COM},
                               std::string());
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Err.find("Status: p-code breakpoint at S# 1, P# 1\n"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("p-machine: S# 1, P# 1, I# 0 (level "), std::string::npos) << r.Err;
  std::ifstream in(trace.Path);
  std::string line, last;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    last = line;
  }
  EXPECT_GT(lines, 1000);
  EXPECT_EQ(last.rfind("S# 1, P# 1, I# 0  IPC=", 0), 0u) << last;
}

}  // namespace
