// The terminal runner, run as a user runs it: small programs in files, keys
// on stdin, and what comes out on stdout, on stderr and as the exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/host/machine_fixture.h"
#include "tests/pty_process.h"
#include "tests/run_process.h"
#include "text/text.h"

namespace {

class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() : program("prog.com") {}

  // Writes the program's bytes (from its origin on) to the program file.
  void Write(const TZ80Program& p) { program.Write(p.Bytes); }

  // A "$"-ended string after the code, and the code that prints it.
  static void Print(TZ80Program& p, const std::string& text) {
    const uint16_t at = uint16_t(p.Here() + 3 + 2 + 3 + 2);  // after LD DE, LD C, CALL, JR
    p.LdDE(at).Bdos(9);
    p.Raw({0x18, uint8_t(text.size() + 1)});  // JR over the string
    for (char c : text) p.Raw({uint8_t(c)});
    p.Raw({'$'});
  }

  TTempFile program;
};

// DI; HALT and DI; JP $ end the runner with their own exit status and say
// where, with the counts of --stats up to there.
TEST_F(RunnerTest, AHaltOrAJumpToItselfWithInterruptsDisabledEndsTheRun) {
  struct TCase {
    const char* What;
    std::function<void(TZ80Program&)> Code;  // after DI
  };
  const TCase cases[] = {
      {"HALT", [](TZ80Program& p) { p.Raw({0x76}); }},
      {"jump to itself", [](TZ80Program& p) { p.Jp(p.Here()); }},
      {"jump to itself", [](TZ80Program& p) { p.Raw({0x18, 0xFE}); }},  // JR $
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TZ80Program p;
    Print(p, "bye");
    p.Raw({0xF3});
    const uint16_t at = p.Here();
    c.Code(p);
    Write(p);
    const TRunResult r = RunPz80({"--stats", program.Path});
    EXPECT_EQ(r.ExitCode, 9) << r.Err;
    EXPECT_EQ(r.Out, "bye");
    EXPECT_NE(r.Err.find(std::string(c.What) + " at $" + HexWord(at) + " with interrupts disabled\n"), std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find("T-states:     0\n"), std::string::npos) << r.Err;
  }
}

TEST_F(RunnerTest, PrintsRawAndEndsWithTheWarmBoot) {
  TZ80Program p;
  Print(p, "Hello\r\n\x1b" "E");
  p.LdE('!').Bdos(2);
  p.WarmBoot();
  Write(p);
  TRunResult r = RunPz80({program.Path});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "Hello\r\n\x1b" "E!");
  EXPECT_EQ(r.Err, "CP/M Warm re-boot detected, emulation will stop\n");
  r = RunPz80({"--debug", program.Path});
  EXPECT_NE(r.Err.find("Z80 emulation has stopped. Back from run_Z80()\n"), std::string::npos) << r.Err;
}

struct TExitCase {
  const char* Name;
  std::function<void(TZ80Program&)> Code;
  bool FolderDrive;  // the current folder as A: (as with no --drive A=), else an image there
  int ExitCode;
  std::string ErrFirstLine;
};

TEST_F(RunnerTest, ExitCodes) {
  const std::string waits = "pz80-run: the program waits for input, but stdin has ended";
  const TExitCase cases[] = {
      {"BDOS system reset", [](TZ80Program& p) { p.Bdos(0); }, true, 0, "System reset BDOS Call ($0005) C=0"},
      // With no folder drive only 0, 1, 2 and 9 are served.
      {"unhandled BDOS function", [](TZ80Program& p) { p.Bdos(3); }, false, 1, " Unhandled bdos ($0005) call :03"},
      {"a function past CP/M 2.2's with a folder drive goes on",
       // CP 1Ah; JR Z,+2; DI; HALT: anything but ^Z from the reader ends with status 9
       [](TZ80Program& p) { p.Bdos(45).Bdos(3).Raw({0xFE, 0x1A, 0x28, 0x02, 0xF3, 0x76}); },
       true, 0, "CP/M Warm re-boot detected, emulation will stop"},
      {"unimplemented BIOS function", [](TZ80Program& p) { p.LdHL(0xFF34).Call(0xFF34); }, true, 1,
       // The program's stack starts at F3FEh (its load gives it one); the CALL
       // pushed its return address below that.
       "UNIMPLEMENTED CP/M BIOS FUNCTION L=34 Address=FF34 SP=$F3FC"},
      {"key wanted after the end of stdin", [](TZ80Program& p) { p.Bdos(1); }, false, 4, waits},
      {"CONIN after the end of stdin", [](TZ80Program& p) { p.Bios(2); }, false, 4, waits},
      // A program run as a command reads ^Z, CP/M's end of file, at the end
      // of its input, once; the next wait ends the run.
      {"^Z at the end of stdin", [](TZ80Program& p) { p.Bdos(1).Raw({0xFE, 0x1A, 0x28, 0x02, 0xF3, 0x76}); }, true, 0,
       "CP/M Warm re-boot detected, emulation will stop"},
      {"a key wanted after the ^Z", [](TZ80Program& p) { p.Bdos(1).Bios(2); }, true, 4, waits},
  };
  TTempFile image("a.dsk");
  image.Write(std::vector<uint8_t>(77 * 26 * 128, 0xE5));
  for (const TExitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZ80Program p;
    c.Code(p);
    p.WarmBoot();
    Write(p);
    std::vector<std::string> args = {program.Path};
    if (!c.FolderDrive) args.insert(args.begin(), {"--drive", "A=" + image.Path});
    TRunResult r = RunPz80(args);
    EXPECT_EQ(r.ExitCode, c.ExitCode);
    EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), c.ErrFirstLine);
  }
}

TEST_F(RunnerTest, TStateLimit) {
  TZ80Program p;
  p.Raw({0xFB, 0x18, 0xFE});  // EI; JR $ (with interrupts enabled it goes on)
  Write(p);
  TRunResult r = RunPz80({"--max-tstates", "100000", "--stats", program.Path});
  EXPECT_EQ(r.ExitCode, 3);
  std::istringstream err(r.Err);
  std::string line;
  uint64_t tstates = 0, instructions = 0;
  while (std::getline(err, line)) {
    if (line.rfind("T-states:", 0) == 0) tstates = std::stoull(line.substr(9));
    if (line.rfind("instructions:", 0) == 0) instructions = std::stoull(line.substr(13));
  }
  // EI takes 4 T-states, JR $ 12: the run stops with the first JR that
  // ends at or past 100,000.
  EXPECT_EQ(tstates, 4 + (100000u - 4 + 11) / 12 * 12) << r.Err;
  EXPECT_EQ(instructions, 1 + (tstates - 4) / 12);
  EXPECT_NE(r.Err.find("MIPS:"), std::string::npos);
  EXPECT_NE(r.Err.find("seconds:"), std::string::npos);
}

// Keys come from stdin; BDOS 1 does not echo, so the program echoes itself.
TEST_F(RunnerTest, KeysFromStdin) {
  TZ80Program p;
  for (int i = 0; i < 3; ++i) {
    p.Bdos(1);
    p.Raw({0x5F});  // LD E,A
    p.Bdos(2);
    p.Bios(2);      // CONIN
    p.Raw({0x4F});  // LD C,A
    p.Bios(3);      // CONOUT
  }
  p.WarmBoot();
  Write(p);
  TRunResult r = RunPz80({program.Path}, std::string("aAbBcC"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "aaAbbBccC") << "BDOS 1 echoes its key, CONIN does not";
}

// More keys than the console's queue holds are not lost.
TEST_F(RunnerTest, LongInputIsNotDropped) {
  TZ80Program p;
  const uint16_t loop = p.Here();
  p.Bdos(1);
  p.Raw({0xFE, '.'});  // CP '.'
  p.Raw({0xCA, 0x00, 0x00});  // JP Z,0000h
  p.Raw({0x5F}).Bdos(2).Jp(loop);
  Write(p);
  std::string input;
  for (int i = 0; i < 1000; ++i) input += char('a' + i % 26);
  TRunResult r = RunPz80({program.Path}, input + ".");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  std::string twice;  // BDOS 1's echo, then the program's BDOS 2
  for (char c : input) twice += std::string(2, c);
  EXPECT_EQ(r.Out, twice + ".");
}

// CONST answers from what stdin has ready.
TEST_F(RunnerTest, ConsoleStatusFromStdin) {
  TZ80Program p;
  p.Bios(1);
  p.Raw({0x1E, 'N'});        // LD E,'N'
  p.Raw({0x28, 0x02});       // JR Z,+2
  p.Raw({0x1E, 'Y'});        // LD E,'Y'
  p.Bdos(2).WarmBoot();
  Write(p);
  TTempFile image("a.dsk");
  image.Write(std::vector<uint8_t>(128, 0xE5));
  EXPECT_EQ(RunPz80({program.Path}, std::string("x")).Out, "Y");
  TRunResult none = RunPz80({"--drive", "A=" + image.Path, program.Path});
  EXPECT_EQ(none.Out, "N");
  EXPECT_EQ(none.ExitCode, 0) << "CONST does not wait, so the end of stdin is no error";
  // Run as a command (the current folder its A:), the end of stdin is a
  // ^Z waiting to be read.
  TRunResult command = RunPz80({program.Path});
  EXPECT_EQ(command.Out, "Y");
  EXPECT_EQ(command.ExitCode, 0);
}

// The program's output also goes through the chosen emulation into the
// terminal pane, whose visible rows --screen prints at the end.
TEST_F(RunnerTest, ScreenShowsTheTerminalPane) {
  TZ80Program p;
  for (uint8_t c : {uint8_t('A'), uint8_t('B'), uint8_t(27), uint8_t('Y'), uint8_t(32 + 2), uint8_t(32 + 4),
                    uint8_t('Z')})
    p.LdC(c).Bios(3);
  p.WarmBoot();
  Write(p);
  const std::string raw = "AB\x1bY\"$Z";
  struct {
    const char* Terminal;
    std::string Row1, Row3;
  } const cases[] = {
      {"vt52", "AB", "    Z"},
      {"none", "ABY\"$Z", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Terminal);
    TRunResult r = RunPz80({"--terminal", c.Terminal, "--screen", program.Path});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    ASSERT_EQ(r.Out.substr(0, raw.size()), raw);
    std::istringstream screen(r.Out.substr(raw.size() + 1));  // a line break after the raw output
    std::vector<std::string> rows;
    for (std::string row; std::getline(screen, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 25u);
    for (const std::string& row : rows) EXPECT_EQ(row.size(), 80u);
    EXPECT_EQ(rows[0], c.Row1 + std::string(80 - c.Row1.size(), ' '));
    EXPECT_EQ(rows[2], c.Row3 + std::string(80 - c.Row3.size(), ' '));
  }
}

// A run that ends because the program wants a key after the end of stdin
// still ends with the screen and the figures that were asked for.
TEST_F(RunnerTest, ScreenAndStatsAlsoWhenStdinHasEnded) {
  TZ80Program p;
  p.LdC('H').Bios(3).LdC('i').Bios(3);
  p.Bdos(1).Bdos(1);  // the ^Z that ends the input, then a key that will not come
  p.WarmBoot();
  Write(p);
  TRunResult r = RunPz80({"--screen", "--stats", program.Path});
  EXPECT_EQ(r.ExitCode, 4) << r.Err;
  ASSERT_EQ(r.Out.substr(0, 3), "Hi\n") << "the raw output, then a line break before the screen";
  std::istringstream screen(r.Out.substr(3));
  std::vector<std::string> rows;
  for (std::string row; std::getline(screen, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "Hi" + std::string(78, ' '));
  EXPECT_EQ(r.Err.rfind("pz80-run: the program waits for input, but stdin has ended\n", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find("\nT-states:     "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\nMIPS:"), std::string::npos) << r.Err;
}

TEST_F(RunnerTest, LoadAddressAndStartPC) {
  TZ80Program p(0x2000);
  p.LdE('x').Bdos(2).WarmBoot();  // 2000h
  const uint16_t second = p.Here();
  p.LdE('y').Bdos(2).WarmBoot();
  Write(p);
  EXPECT_EQ(RunPz80({"--load", "2000", program.Path}).Out, "x");
  EXPECT_EQ(RunPz80({"--load", "2000", "--pc", HexWord(second), program.Path}).Out, "y");
}

TEST_F(RunnerTest, DriveImageIsReadAndWritten) {
  TTempFile image("drive.img");
  std::vector<uint8_t> bytes(77 * 26 * 128, 0xE5);
  const std::string text = "from the disc$";
  std::copy(text.begin(), text.end(), bytes.begin() + 3328);  // track 1, sector 1
  image.Write(bytes);
  TZ80Program p;
  p.LdBC(1).Bios(8);  // drive B
  p.LdBC(1).Bios(9).LdBC(1).Bios(10).LdBC(0x8000).Bios(11).Bios(12);
  p.LdDE(0x8000).Bdos(9);
  p.LdBC(2).Bios(10).Bios(13);  // the same bytes to sector 2
  p.WarmBoot();
  Write(p);
  TRunResult r = RunPz80({"--drive", "b=" + image.Path, "--debug", program.Path});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "from the disc");
  std::vector<uint8_t> after = image.Read();
  ASSERT_EQ(after.size(), bytes.size());
  EXPECT_TRUE(std::equal(after.begin() + 3328, after.begin() + 3456, bytes.begin() + 3328));
  EXPECT_TRUE(std::equal(after.begin() + 3456, after.begin() + 3584, bytes.begin() + 3328));
  // --debug: the debug page's lines on stderr.
  EXPECT_NE(r.Err.find("CPM SELDISK 01\n"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("CPM ReadSector 26\n"), std::string::npos);
  EXPECT_NE(r.Err.find("CPM WriteSector 27\n"), std::string::npos);
}

// An image of the wrong size is said on stderr before the run, which goes on:
// reads within the image work, reads past its end fail as before.
TEST_F(RunnerTest, AnImageOfTheWrongSizeIsSaidAtOnce) {
  TTempFile image("short.img");
  std::vector<uint8_t> bytes(4000, 0xE5);
  const std::string text = "within$";
  std::copy(text.begin(), text.end(), bytes.begin() + 128);  // track 0, sector 2
  image.Write(bytes);
  TZ80Program p;
  p.LdBC(0).Bios(8);                                                        // drive A
  p.LdBC(0).Bios(9).LdBC(2).Bios(10).LdBC(0x8000).Bios(11).Bios(12);        // T0 S2: read
  p.LdBC(2).Bios(9).LdBC(1).Bios(10).LdBC(0x9000).Bios(11).Bios(12);        // T2 S1: past the end
  p.LdDE(0x8000).Bdos(9);
  p.WarmBoot();
  Write(p);
  const TRunResult r = RunPz80({"--drive", "A=" + image.Path, "--debug", program.Path});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "within");
  EXPECT_EQ(r.Err.rfind("pz80-run: drive A: " + image.Path +
                            " is 4,000 bytes, not the 256,256 of an 8-inch disc image: reads past its end fail\n",
                        0),
            0u)
      << r.Err;
  EXPECT_NE(r.Err.find("CPM ReadSector error. Drive A:   T=2 S=1 Error = 100"), std::string::npos) << r.Err;
}

// --7bit: the emulated terminal clears bit 7, as a CP/M terminal did; the
// screen shows "HI" for C8h C9h. Without it, the Latin-1 letters.
TEST_F(RunnerTest, SevenBitClearsBitSevenOnTheScreen) {
  TZ80Program p;
  Print(p, "\xC8\xC9");
  p.WarmBoot();
  Write(p);
  for (const bool seven : {true, false}) {
    std::vector<std::string> args = {"--screen", "--lines", "18", program.Path};
    if (seven) args.insert(args.begin(), "--7bit");
    const TRunResult r = RunPz80(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::string shown = seven ? "HI" : "\xC8\xC9";
    EXPECT_EQ(r.Out.substr(0, 3 + shown.size()), "\xC8\xC9\n" + shown) << "the stream as written, the screen "
                                                                        << (seven ? "7-bit" : "8-bit");
  }
}

// At a terminal, what the program leaves on its screen goes out as the
// frames drew it, during the run and at its end (with or without
// --screen): never a C1 control, raw or in UTF-8, that the terminal would
// obey (an OSC setting its title, a CSI clearing its screen).
TEST_F(RunnerTest, TheLastScreenAtATerminalCarriesNoControlOfTheProgram) {
  TZ80Program p;
  Print(p, "\xC2\x9D" "0;pwned\x07" "\xC2\x9B" "2J\x9B" "2J\x85" "end");
  p.WarmBoot();
  Write(p);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--screen"}}) {
    SCOPED_TRACE(options.empty() ? "the console's last screen" : "--screen");
    std::vector<std::string> args = options;
    args.push_back(program.Path);
    TPtyRun run(args);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Finish(), 0) << run.Out;
    for (const char* control : {"\xC2\x9D", "\xC2\x9B", "\xC2\x85", "\x9B", "\x9D", "\x85"})
      EXPECT_EQ(run.Out.find(control), std::string::npos) << run.Out;
    const size_t left = run.Out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\xC3\x82 0;pwned\xC3\x82 2J 2J end", left), std::string::npos) << run.Out;
  }
}

// A standard stream the caller closed (pz80-run ... >&-) must not become the
// disc image the program selects later: console output and messages would
// be written into the image, and keys read from it.
TEST_F(RunnerTest, ClosedStandardStreamsNeverReachTheDiscImage) {
  TTempFile image("streams.img"), in("keys"), out("out"), err("err");
  const std::vector<uint8_t> bytes(77 * 26 * 128, 0xE5);
  in.WriteText("k");
  TZ80Program p;
  p.LdBC(0).Bios(8);              // drive A: its image is opened now
  p.Bdos(1).Raw({0x5F}).Bdos(2);  // a key (echoed by BDOS 1), and again
  Print(p, "printed");
  p.WarmBoot();
  Write(p);
  struct {
    const char* Name;
    std::string Redirections;
    int ExitCode;
    std::string Out;
  } const cases[] = {
      {"stdout closed", " < " + Quote(in.Path) + " >&- 2> " + Quote(err.Path), 0, ""},
      {"stderr closed", " < " + Quote(in.Path) + " > " + Quote(out.Path) + " 2>&-", 0, "kkprinted"},
      {"stdin closed: no keys at all", " <&- > " + Quote(out.Path) + " 2> " + Quote(err.Path), 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    image.Write(bytes);
    out.WriteText("");
    const std::string command =
        Quote(PZ80_RUN_PATH) + " --drive " + Quote("A=" + image.Path) + " " + Quote(program.Path) + c.Redirections;
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.ExitCode);
    EXPECT_TRUE(image.Read() == bytes) << "the image was written to";
    EXPECT_EQ(ReadAll(out.Path), c.Out);
  }
}

// Output that cannot be written (a full device; a reader that has gone while
// SIGPIPE is ignored) is lost: the run stops at the first failed write and the
// exit status says so, instead of 0 or a run that goes on printing to nobody.
TEST_F(RunnerTest, OutputThatCannotBeWrittenStopsTheRun) {
  TZ80Program p;
  const uint16_t loop = p.Here();
  p.LdE('x').Bdos(2).Jp(loop);  // prints for ever
  Write(p);
  TTempFile status("status"), err("err");
  const std::string run = Quote(PZ80_RUN_PATH) + " --max-tstates 20000000 " + Quote(program.Path) + " </dev/null";
  struct {
    const char* Name;
    std::string Command;
    std::string Reason;
  } const cases[] = {
      {"full device", run + " >/dev/full 2>" + Quote(err.Path) + "; echo $? >" + Quote(status.Path),
       std::strerror(ENOSPC)},
      {"reader gone",
       "trap '' PIPE; (" + run + " 2>" + Quote(err.Path) + "; echo $? >" + Quote(status.Path) + ") | true",
       std::strerror(EPIPE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_NE(std::system(c.Command.c_str()), -1);
    EXPECT_EQ(ReadAll(status.Path), "5\n");
    const std::string errText = ReadAll(err.Path);
    EXPECT_NE(errText.find("pz80-run: the program's output could not be written to stdout: " + c.Reason + "\n"),
              std::string::npos)
        << errText;
  }
}

TEST_F(RunnerTest, BadArgumentsAndFiles) {
  TZ80Program p;
  p.WarmBoot();
  Write(p);
  TTempFile empty("empty.com");
  empty.Write({});
  struct {
    const char* Name;
    std::vector<std::string> Args;
  } const cases[] = {
      {"no program", {}},
      {"an unknown option after PROGRAM", {program.Path, "word", "--fast"}},
      {"unknown option", {"--fast", program.Path}},
      {"load address not hex", {"--load", "01G0", program.Path}},
      {"load address too long", {"--load", "10000", program.Path}},
      {"pc without value", {program.Path, "--pc"}},
      {"drive letter", {"--drive", "E=" + program.Path, program.Path}},
      {"drive without file", {"--drive", "A", program.Path}},
      {"terminal name", {"--terminal", "vt220", program.Path}},
      {"T-states not a number", {"--max-tstates", "lots", program.Path}},
      {"missing program", {program.Path + ".none"}},
      {"empty program", {empty.Path}},
      {"program too large for its address", {"--load", "FFFF", program.Path}},
      {"missing image", {"--drive", "A=" + program.Path + ".none", program.Path}},
      {"folder as image", {"--drive", "A=" + ::testing::TempDir(), program.Path}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunResult r = RunPz80(c.Args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.rfind("pz80-run: ", 0), 0u) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  }
}

TEST_F(RunnerTest, HelpAndVersion) {
  TRunResult help = RunPz80({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Out.rfind("Usage: pz80-run [options] PROGRAM [ARG...]\n", 0), 0u);
  EXPECT_NE(help.Out.find("--max-tstates N"), std::string::npos);
  TRunResult version = RunPz80({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("pz80-run ") + PZ80_VERSION + "\n");
}

// The instruction exerciser, end to end through the runner: ~47 billion
// T-states, so only in optimised builds.
TEST(RunnerZexdoc, AllGroupsOK) {
#if defined(PZ80_SANITIZE_BUILD) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "takes hours under the sanitizers";
#else
  TRunResult r = RunPz80({std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  int ok = 0, errors = 0;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 4 && line.compare(line.size() - 4, 4, "  OK") == 0) ++ok;
    if (line.find("ERROR") != std::string::npos) {
      ++errors;
      ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(ok, 67);
  EXPECT_EQ(errors, 0);
  EXPECT_NE(r.Out.find("Tests complete"), std::string::npos);
#endif
}

// A read-only image is attached write-protected: the program reads it, its
// writes fail with the BIOS error, and stderr says so once, however often
// the program selects the drive. Root writes to any file, so as root the
// runner is started as nobody.
TEST_F(RunnerTest, ReadOnlyImageIsWriteProtectedAndSaidOnce) {
  TTempFile image("ro.img");
  std::vector<uint8_t> bytes(77 * 26 * 128, 0x00);
  for (int i = 0; i < 128; ++i) bytes[26 * 128 + i] = uint8_t('a' + i % 26);  // track 1, sector 1
  image.Write(bytes);
  ASSERT_EQ(chmod(image.Path.c_str(), 0444), 0);
  TZ80Program p;
  for (int pass = 0; pass < 2; ++pass) {
    p.LdBC(0).Bios(8).LdBC(1).Bios(9).LdBC(1).Bios(10).LdBC(0x8000).Bios(11);
    p.Bios(12).Raw({0xC6, '0', 0x5F}).Bdos(2);  // READ; ADD A,'0'; LD E,A; print
    p.Bios(13).Raw({0xC6, '0', 0x5F}).Bdos(2);  // WRITE; the same
  }
  p.LdDE(0x8000).Raw({0x3E, '$', 0x32, 0x03, 0x80}).Bdos(9);  // LD A,'$'; LD (8003h),A; print "abc"
  p.WarmBoot();
  Write(p);
  std::vector<std::string> args = {"--drive", "A=" + image.Path, program.Path};
  if (geteuid() == 0) args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", PZ80_RUN_PATH});
  TRunResult r;
  if (geteuid() == 0) {
    // setpriv runs pz80-run as nobody; the redirections are made before.
    std::string command = "setpriv";
    for (const std::string& a : args) command += " " + Quote(a);
    TTempFile out("stdout"), err("stderr");
    command += " < /dev/null > " + Quote(out.Path) + " 2> " + Quote(err.Path);
    const int status = std::system(command.c_str());
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = ReadAll(out.Path);
    r.Err = ReadAll(err.Path);
  } else {
    r = RunPz80(args);
  }
  chmod(image.Path.c_str(), 0644);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "0101abc") << "reads work, writes fail, twice";
  const std::string note = "pz80-run: " + image.Path + " is read-only: drive A: is write-protected (reads work, writes fail)\n";
  EXPECT_EQ(r.Err.find(note), 0u) << r.Err;
  EXPECT_EQ(r.Err.find(note, 1), std::string::npos) << "said once";
  // The same error twice in the run: said once.
  const std::string writeError = "CPM WriteSector error of T=1 S=1: drive A: is write-protected\n";
  EXPECT_NE(r.Err.find(writeError), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find(writeError, r.Err.find(writeError) + 1), std::string::npos) << r.Err;
  EXPECT_EQ(image.Read(), bytes) << "the image is unchanged";
}

}  // namespace
