// The command processor on folder drives (host/ccp.h), the BIOS vector and
// the BDOS's console answers, checked against what CP/M 2.2 itself shows.
//
// The two .expected fixtures were recorded once from CP/M 2.2 running in
// pz80-run: CPM.COM booting a copy of the system disc (cpm22-1.dsk) in A:,
// the same files (and CONSOLE.COM) on a blank IBM 3740 disc in B: put there
// with cpmtools in the order of their names, and the .script fixture typed
// in with --script and --raw:
//
//   pz80-run --raw --drive A=sys.dsk --drive B=data.dsk
//            --script tests/host/fixtures/ccp_transcript.script CPM.COM
//
// Each expected file is stdout from the first "\r\nB>" to the script's last
// expected text (FOO?). Here the same keys go to pz80-run with no program and the
// files in folders for A: (SUBMIT.COM, taken off the system disc) and B:.
#include <unistd.h>

#include <string>
#include <vector>

#include "host/ccp.h"
#include "tests/host/folder_fixture.h"
#include "tests/run_process.h"

namespace {

const std::string SystemDisc = std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";
const std::string Fixtures = std::string(PZ80_SOURCE_DIR) + "/tests/host/fixtures/";

std::string Name11(const TCcpName& name) { return std::string(name.Name.begin(), name.Name.end()); }

// ---- the line's scan ------------------------------------------------------------------------

TEST(CcpScan, NamesAsCpmScansThem) {
  const struct {
    const char* Line;
    size_t At;
    uint8_t Drive;
    const char* Name;
    int Wildcards;
    bool Bad;
    size_t Start, Next;
  } cases[] = {
      {"DIR", 0, 0, "DIR        ", 0, false, 0, 3},
      {"  TYPE X.TXT", 0, 0, "TYPE       ", 0, false, 2, 6},
      {"TYPE X.TXT", 4, 0, "X       TXT", 0, false, 5, 10},
      {"B:*.COM", 0, 2, "????????COM", 8, false, 0, 7},
      {"*.*", 0, 0, "???????????", 11, false, 0, 3},
      {"A*B.C*", 0, 0, "A???????C??", 9, false, 0, 6},
      {"TOOLONGNAME.TYPEX", 0, 0, "TOOLONGNTYP", 0, false, 0, 17},
      {"NEW.TXT=OLD.TXT", 0, 0, "NEW     TXT", 0, false, 0, 7},
      {"X;Y", 0, 0, "X          ", 0, false, 0, 1},
      {"", 0, 0, "           ", 0, false, 0, 0},
      {"   ", 0, 0, "           ", 0, false, 3, 3},
      {"Q:", 0, 17, "           ", 0, false, 0, 2},
      {"A\x1A" "B", 0, 0, "A          ", 0, true, 0, 1},
      {"PIP B:=A:X[S\x1A]", 3, 2, "           ", 0, false, 4, 6},
      {"X", 9, 0, "           ", 0, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const TCcpName n = ScanCcpName(c.Line, c.At);
    EXPECT_EQ(n.Drive, c.Drive);
    EXPECT_EQ(n.Bad, c.Bad);
    if (c.Bad) continue;
    EXPECT_EQ(Name11(n), c.Name);
    EXPECT_EQ(n.Wildcards, c.Wildcards);
    EXPECT_EQ(n.Start, c.Start);
    EXPECT_EQ(n.Next, c.Next);
  }
}

TEST(CcpScan, BuiltinsAndNumbers) {
  const struct {
    const char* Line;
    TCcpBuiltin Builtin;
    int Number;
  } cases[] = {
      {"DIR", TCcpBuiltin::Dir, -1},   {"ERA", TCcpBuiltin::Era, -1},    {"TYPE", TCcpBuiltin::Type, -1},
      {"SAVE", TCcpBuiltin::Save, -1}, {"REN", TCcpBuiltin::Ren, -1},    {"USER", TCcpBuiltin::User, -1},
      {"EXIT", TCcpBuiltin::Exit, -1}, {"DIRX", TCcpBuiltin::None, -1},  {"TYPES", TCcpBuiltin::None, -1},
      {"DIR.X", TCcpBuiltin::Dir, -1}, {"0", TCcpBuiltin::None, 0},      {"255", TCcpBuiltin::None, 255},
      {"256", TCcpBuiltin::None, -1},  {"15", TCcpBuiltin::None, 15},    {"1X", TCcpBuiltin::None, -1},
      {"1.2", TCcpBuiltin::None, -1},  {"", TCcpBuiltin::None, 0},       {"007", TCcpBuiltin::None, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const TCcpName n = ScanCcpName(c.Line, 0);
    EXPECT_EQ(CcpBuiltinOf(n), c.Builtin);
    if (c.Number != -1 || c.Builtin == TCcpBuiltin::None) {
      EXPECT_EQ(CcpNumber(n), c.Number);
    }
  }
}

// ---- against CP/M 2.2 itself -------------------------------------------------------------------

int Shell(const std::string& command) { return std::system(command.c_str()); }

// stdout from the first prompt of drive B: to the last occurrence of the
// script's last expected text.
std::string FromFirstPrompt(const std::string& out, const std::string& last) {
  const size_t from = out.find("\r\nB>");
  const size_t to = out.rfind(last);
  if (from == std::string::npos || to == std::string::npos || to < from) return "(no transcript) " + out;
  return out.substr(from, to + last.size() - from);
}

class CcpAgainstCpm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Shell("cpmcp -f ibm-3740 " + Quote(SystemDisc) + " 0:submit.com " + Quote(a.Path) + "/"), 0)
        << "cpmcp (Debian package cpmtools)";
    b.Write("hello.txt", "Hello, world.\r\nA\ttab line\r\n\x1A");
    b.Write("job.sub", "DIR *.TXT\r\nTYPE OTHER.TXT\r\n");
    b.Write("other.txt", "Other file\r\n\x1A");
    b.Write("x.bak", "backup\r\n\x1A");
  }
  TRunResult Run(const std::string& script) {
    return RunPz80({"--raw", "--dir", "A=" + a.Path, "--dir", "B=" + b.Path, "--script", Fixtures + script});
  }
  TTempFolder a{"a"}, b{"b"};
};

// DIR, ERA (and "ALL (Y/N)?"), TYPE, REN ("FILE EXISTS"), "NO FILE", an
// unknown file and command echoed with '?', SAVE, USER, d: and ^C at the
// prompt: the same bytes as CP/M's own command processor.
TEST_F(CcpAgainstCpm, TranscriptMatchesCpmOwnCommandProcessor) {
  const TRunResult r = Run("ccp_transcript.script");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(FromFirstPrompt(r.Out, "FOO?"), ReadAll(Fixtures + "ccp_transcript.expected"));
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"job.sub", "new.txt", "other.txt", "page.bin"}));
  EXPECT_EQ(b.Read("new.txt"), "Hello, world.\r\nA\ttab line\r\n\x1A");
  EXPECT_EQ(b.Read("page.bin").size(), 256u);
}

// A SUBMIT job: SUBMIT.COM (off the system disc) writes A:$$$.SUB, and
// after its warm boot the lines run one by one, each shown after the
// prompt as CP/M's command processor shows it (the line, no CR: the
// command's own output starts its line), the file gone at the end. (CP/M
// 2.2 booted by CPM.COM on this machine does not run the job at all, so
// this transcript is the command processor's code read, not a recording.)
TEST_F(CcpAgainstCpm, SubmitRunsTheJobLineByLine) {
  const TRunResult r =
      RunPz80({"--raw", "--dir", "A=" + a.Path, "--dir", "B=" + b.Path}, "B:\rA:SUBMIT JOB\rEXIT\r");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "\r\nA>B:\r\r\nB>A:SUBMIT JOB\r\r\n\r\nB>DIR *.TXT\r\nB: HELLO    TXT : OTHER    TXT\r\n"
            "B>TYPE OTHER.TXT\r\nOther file\r\n\r\nB>EXIT\r");
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"submit.com"}));
}

// BDOS 1's echo, 2's and 9's TABs, 10's line editing (backspace over a TAB,
// DEL's echo, ^R, ^U, ^X, ^E, a ^Z kept in the line): the same bytes as
// CP/M's own BDOS.
TEST_F(CcpAgainstCpm, ConsoleFunctionsMatchCpmOwnBdos) {
  ASSERT_EQ(Shell("cp " + Quote(PZ80_CONSOLE_COM) + " " + Quote(b.File("console.com"))), 0);
  const TRunResult r = Run("console_keys.script");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(FromFirstPrompt(r.Out, "FOO?"), ReadAll(Fixtures + "console_keys.expected"));
}

// ---- the runner at the prompt ------------------------------------------------------------------

// A program's return code (BDOS 108) becomes the run's status, at the
// prompt (after EXIT or the end of stdin) as when run as a command.
TEST(CcpRunner, ExitStatusAndReturnCodes) {
  TTempFolder a("a");
  // LD DE,code; LD C,108; CALL 5; RET
  auto setter = [](uint16_t code) {
    return std::string{'\x11', char(code & 0xFF), char(code >> 8), '\x0E', '\x6C', '\xCD', '\x05', '\x00', '\xC9'};
  };
  a.Write("five.com", setter(5));
  a.Write("fail.com", setter(0xFF00));
  a.Write("big.com", setter(0x1234));
  a.Write("none.com", std::string{'\xC9'});
  const struct {
    std::vector<std::string> Args;
    std::string Input;
    int Status;
  } cases[] = {
      {{}, "EXIT\r", 0},
      {{}, "", 0},
      {{}, "FIVE\rEXIT\r", 5},
      {{}, "FIVE\r", 5},
      {{}, "FIVE\rDIR\rEXIT\r", 5},
      {{}, "FIVE\rNONE\rEXIT\r", 0},
      {{}, "FAIL\rEXIT\r", 12},
      {{}, "BIG\rEXIT\r", 0},
      {{"FIVE"}, "", 5},
      {{"FAIL"}, "", 12},
      {{"NONE"}, "", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--dir", "A=" + a.Path};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    SCOPED_TRACE((c.Args.empty() ? std::string("prompt") : c.Args[0]) + " <<" + c.Input);
    const TRunResult r = RunPz80(args, c.Input);
    EXPECT_EQ(r.ExitCode, c.Status) << r.Err << r.Out;
  }
}

// The printer's output goes to the --printer file, appended run after run:
// BDOS 5 and the BIOS's LIST, whose entry a program takes from the vector.
TEST(CcpRunner, PrinterFileIsAppended) {
  TTempFolder a("a");
  // LD E,'A'; LD C,5; CALL 5; LD C,'B'; CALL FF0Fh (LIST); RET
  a.Write("print.com", std::string{'\x1E', 'A', '\x0E', '\x05', '\xCD', '\x05', '\x00', '\x0E', 'B', '\xCD', '\x0F',
                                   '\xFF', '\xC9'});
  const std::string printer = a.File("printer.txt");
  for (int k = 0; k < 2; ++k) {
    const TRunResult r = RunPz80({"--dir", "A=" + a.Path, "--printer", printer, "PRINT"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  }
  EXPECT_EQ(a.Read("printer.txt"), "ABAB");
  const TRunResult bad = RunPz80({"--dir", "A=" + a.Path, "--printer", a.Path + "/no/such/file", "PRINT"});
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_NE(bad.Err.find("cannot open printer file"), std::string::npos) << bad.Err;
}

// ---- the BIOS vector ----------------------------------------------------------------------------

// A program that takes CONOUT's address out of the vector, as MBASIC does
// (the check the repository runs before it stops).
TEST(BiosVector, ProgramsReachTheBiosThroughTheVector) {
  TTempFolder a("a");
  a.Write("vec.com", std::string("\x2a\x01\x00\x11\x0a\x00\x19\x5e\x23\x56\xeb\x0e\x4b\x11\x12\x01\xd5\xe9\xc3\x00\x00",
                                 21));
  TRunResult r = RunPz80({"--raw", "--dir", "A=" + a.Path, "vec.com"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "K");
  // VECTOR.COM: CP/M 2.2 on the system disc prints the same (its serial
  // number is six zeros, the BDOS entry a JP, version 0022h, 41 gives A = 00h
  // and HL = 0000h, the command processor starts with a JP, 17 JPs).
  ASSERT_EQ(Shell("cp " + Quote(PZ80_VECTOR_COM) + " " + Quote(a.File("vector.com"))), 0);
  r = RunPz80({"--raw", "--dir", "A=" + a.Path, "VECTOR"}, "z");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "OK:z\r\n!\r\n000000000000 C3\r\n0022 000000 C3\r\nJJJJJJJJJJJJJJJJJ\r\n");
}

}  // namespace
