#include "ui/startup_options.h"

#include <gtest/gtest.h>

#include "tests/address_cases.h"

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

std::string Parse(TCommandLineOf program, const Args& args, TStartOptions& options) {
  std::vector<const char*> argv = {program == TCommandLineOf::Window ? "pz80" : "pz80-run"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(program, static_cast<int>(argv.size()), argv.data(), options);
}

// What a good command line gives, field by field.
struct TGoodCase {
  const char* Name;
  TCommandLineOf Program;
  Args Arguments;
  std::string Program_;
  uint16_t Load, PC;
  bool LoadGiven, PCGiven;
  std::array<std::string, DiscDriveCount> Drives;
  TTerminalType Terminal;
  bool TerminalGiven;
  int Lines;
  bool Run;
};

TEST(CommandLine, GoodArguments) {
  const auto W = TCommandLineOf::Window;
  const auto R = TCommandLineOf::Runner;
  const TGoodCase cases[] = {
      {"window alone", W, {}, "", 0x0100, 0x0100, false, false, {}, termVT52, false, 0, false},
      {"window, program and run", W, {"some.com", "--run"}, "some.com", 0x0100, 0x0100, false, false, {},
       termVT52, false, 0, true},
      {"the user's example", W, {"--drive", "A=copy.dsk", "--terminal", "vt100", "some.com", "--run"},
       "some.com", 0x0100, 0x0100, false, false, {"copy.dsk", "", "", ""}, termVT100, true, 0, true},
      {"an image alone goes to drive A", W, {"/discs/pascal.DSK"}, "", 0x0100, 0x0100, false, false,
       {"/discs/pascal.DSK", "", "", ""}, termVT52, false, 0, false},
      {".raw and .img are images too", W, {"b.Raw", "--drive", "c=x.img"}, "", 0x0100, 0x0100, false, false,
       {"b.Raw", "", "x.img", ""}, termVT52, false, 0, false},
      {"image and program together", W, {"sys.raw", "PASCAL.COM"}, "PASCAL.COM", 0x0100, 0x0100, false, false,
       {"sys.raw", "", "", ""}, termVT52, false, 0, false},
      {"all four drives, letters in either case", W,
       {"--drive", "a=1", "--drive", "B=2", "--drive", "c=3", "--drive", "D=4=5"}, "", 0x0100, 0x0100, false,
       false, {"1", "2", "3", "4=5"}, termVT52, false, 0, false},
      {"load sets the PC too", W, {"--load", "2000", "p"}, "p", 0x2000, 0x2000, true, false, {}, termVT52,
       false, 0, false},
      {"pc apart from load", W, {"--pc", "0103", "--load", "0", "p"}, "p", 0x0000, 0x0103, true, true, {},
       termVT52, false, 0, false},
      {"lines at both ends", W, {"--lines", "18"}, "", 0x0100, 0x0100, false, false, {}, termVT52, false, 18,
       false},
      {"lines", W, {"--lines", "34", "--terminal", "none"}, "", 0x0100, 0x0100, false, false, {}, termNone,
       true, 34, false},
      {"after -- a name with a dash is a file", W, {"--", "-odd.com"}, "-odd.com", 0x0100, 0x0100, false,
       false, {}, termVT52, false, 0, false},
      {"runner: a .dsk is a program there", R, {"x.dsk"}, "x.dsk", 0x0100, 0x0100, false, false, {}, termVT52,
       false, 0, false},
      {"runner: terminal and drives", R, {"--terminal", "terak", "--drive", "b=i", "p"}, "p", 0x0100, 0x0100,
       false, false, {"", "i", "", ""}, termTerak, true, 0, false},
  };
  for (const TGoodCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStartOptions o;
    EXPECT_EQ(Parse(c.Program, c.Arguments, o), "");
    EXPECT_EQ(o.Program, c.Program_);
    EXPECT_EQ(o.Load, c.Load);
    EXPECT_EQ(o.PC, c.PC);
    EXPECT_EQ(o.LoadGiven, c.LoadGiven);
    EXPECT_EQ(o.PCGiven, c.PCGiven);
    EXPECT_EQ(o.Drives, c.Drives);
    EXPECT_EQ(o.Terminal, c.Terminal);
    EXPECT_EQ(o.TerminalGiven, c.TerminalGiven);
    EXPECT_EQ(o.Lines, c.Lines);
    EXPECT_EQ(o.Run, c.Run);
    EXPECT_FALSE(o.Help || o.Version);
  }
}

TEST(CommandLine, EveryTerminalName) {
  const std::pair<const char*, TTerminalType> names[] = {{"none", termNone},   {"soroc", termSorocIQ120},
                                                         {"adm3a", termADM3A}, {"vt52", termVT52},
                                                         {"vt100", termVT100}, {"terak", termTerak}};
  for (const auto& [name, type] : names) {
    for (TCommandLineOf program : {TCommandLineOf::Window, TCommandLineOf::Runner}) {
      TStartOptions o;
      EXPECT_EQ(Parse(program, {"--terminal", name, "p"}, o), "") << name;
      EXPECT_EQ(o.Terminal, type) << name;
    }
    EXPECT_STREQ(TerminalArgumentName(type), name);
  }
}

TEST(CommandLine, RunnerOptions) {
  TStartOptions o;
  EXPECT_EQ(Parse(TCommandLineOf::Runner, {"--screen", "--debug", "--stats", "--max-tstates", "12345", "p"}, o),
            "");
  EXPECT_TRUE(o.Screen && o.Debug && o.Stats);
  EXPECT_EQ(o.MaxTStates, 12345u);
}

TEST(CommandLine, HelpAndVersionNeedNothingElse) {
  for (TCommandLineOf program : {TCommandLineOf::Window, TCommandLineOf::Runner}) {
    TStartOptions help, version;
    EXPECT_EQ(Parse(program, {"--help"}, help), "");
    EXPECT_TRUE(help.Help);
    EXPECT_EQ(Parse(program, {"--version", "--load", "0100"}, version), "");
    EXPECT_TRUE(version.Version);
  }
}

// Bad command lines: the message each gets (its start is enough to tell).
struct TBadCase {
  TCommandLineOf Program;
  Args Arguments;
  const char* Message;
};

TEST(CommandLine, TheRunnersConsoleOptions) {
  TStartOptions o;
  EXPECT_EQ(Parse(TCommandLineOf::Runner, {"p"}, o), "");
  EXPECT_FALSE(o.Raw);
  EXPECT_FALSE(o.SevenBit);
  EXPECT_FALSE(o.KeysGiven);
  EXPECT_EQ(o.Keys, TCursorKeys::WordStar);
  EXPECT_EQ(o.Lines, 0);
  TStartOptions given;
  EXPECT_EQ(Parse(TCommandLineOf::Runner, {"--raw", "--keys", "adm3a", "--lines", "24", "--7bit", "p"}, given), "");
  EXPECT_TRUE(given.Raw);
  EXPECT_TRUE(given.SevenBit);
  EXPECT_TRUE(given.KeysGiven);
  EXPECT_EQ(given.Keys, TCursorKeys::ADM3A);
  EXPECT_EQ(given.Lines, 24);
}

// --clock in both programs: max (the default) or MHz (the forms are in
// pacing_test.cpp).
TEST(CommandLine, TheClock) {
  for (const auto program : {TCommandLineOf::Runner, TCommandLineOf::Window}) {
    TStartOptions o;
    EXPECT_EQ(Parse(program, {"p"}, o), "");
    EXPECT_FALSE(o.ClockGiven);
    EXPECT_EQ(o.ClockHz, 0u);
    TStartOptions given;
    EXPECT_EQ(Parse(program, {"--clock", "2.5", "p"}, given), "");
    EXPECT_TRUE(given.ClockGiven);
    EXPECT_EQ(given.ClockHz, 2'500'000u);
    TStartOptions max;
    EXPECT_EQ(Parse(program, {"--clock", "4", "--clock", "max", "p"}, max), "");
    EXPECT_TRUE(max.ClockGiven);
    EXPECT_EQ(max.ClockHz, 0u);
  }
}

TEST(CommandLine, BadArgumentsAreTold) {
  const auto W = TCommandLineOf::Window;
  const auto R = TCommandLineOf::Runner;
  const TBadCase cases[] = {
      {W, {"--fast"}, "unknown option --fast"},
      {W, {"-r"}, "unknown option -r"},
      {W, {"--screen", "p"}, "unknown option --screen"},  // the runner's, not the window's
      {W, {"--max-tstates", "5", "p"}, "unknown option --max-tstates"},
      {R, {"--run", "p"}, "unknown option --run"},  // the window's, not the runner's
      {W, {"--raw", "p"}, "unknown option --raw"},
      {W, {"--7bit", "p"}, "unknown option --7bit"},  // the window has its box
      {W, {"--keys", "vt52", "p"}, "unknown option --keys"},
      {R, {"--keys", "vt220", "p"}, "unknown keys (wordstar, vt100, vt52, adm3a, none, psystem): vt220"},
      {R, {"p", "--keys"}, "missing value after --keys"},
      {R, {"--lines", "40", "p"}, "not a number of terminal lines from 18 to 34: 40"},
      {R, {"--clock", "4MHz", "p"}, "not a clock (max, or MHz from 0.1 to 1000 with at most 3 decimals): 4MHz"},
      {W, {"--clock", "0"}, "not a clock (max, or MHz from 0.1 to 1000 with at most 3 decimals): 0"},
      {R, {"p", "--clock"}, "missing value after --clock"},
      {W, {"p", "--load"}, "missing value after --load"},
      {W, {"--drive"}, "missing value after --drive"},
      {W, {"--lines"}, "missing value after --lines"},
      {W, {"--load", "01G0", "p"}, "not an address from 0000 to FFFF (0100, $0100, 0x0100, 0100h or #256): 01G0"},
      {W, {"--load", "", "p"}, "not an address from 0000 to FFFF (0100, $0100, 0x0100, 0100h or #256): "},
      {R, {"--pc", "-1", "p"}, "not an address from 0000 to FFFF (0100, $0100, 0x0100, 0100h or #256): -1"},
      {W, {"--lines", "17"}, "not a number of terminal lines from 18 to 34: 17"},
      {W, {"--lines", "35"}, "not a number of terminal lines from 18 to 34: 35"},
      {W, {"--lines", "024"}, "not a number of terminal lines from 18 to 34: 024"},
      {W, {"--lines", "2x"}, "not a number of terminal lines from 18 to 34: 2x"},
      {W, {"--drive", "E=x.dsk"}, "--drive wants X=FILE with X one of A, B, C, D: E=x.dsk"},
      {W, {"--drive", "A"}, "--drive wants X=FILE"},
      {W, {"--drive", "A="}, "--drive wants X=FILE"},
      {W, {"--drive", "AB=x"}, "--drive wants X=FILE"},
      {R, {"--drive", "a=x", "--drive", "A=y", "p"}, "drive A named twice: y"},
      {W, {"--drive", "A=x.dsk", "y.raw"}, "drive A named twice: y.raw"},
      {W, {"y.raw", "z.img"}, "drive A named twice: z.img"},
      {W, {"--terminal", "vt220"}, "unknown terminal (none, soroc, adm3a, vt52, vt100, terak): vt220"},
      {W, {"--terminal", "VT100"}, "unknown terminal"},
      {W, {"a.com", "b.com"}, "more than one PROGRAM given: b.com"},
      {W, {"--run"}, "--run wants a PROGRAM to start"},
      {W, {"x.dsk", "--run"}, "--run wants a PROGRAM to start"},
      {W, {"--load", "0100"}, "--load and --pc want a PROGRAM to load"},
      {W, {"--pc", "0100"}, "--load and --pc want a PROGRAM to load"},
      {R, {}, "no PROGRAM given"},
      {R, {"--dir", "Q=x", "p"}, "--dir wants X=PATH or X=PATH:ro with X a drive from A to P: Q=x"},
      {R, {"--dir", "A=", "p"}, "--dir wants X=PATH"},
      {R, {"--dir", "A=:ro", "p"}, "--dir wants X=PATH"},
      {W, {"--dir", "A"}, "--dir wants X=PATH"},
      {R, {"--drive", "B=x.dsk", "--dir", "b=src", "p"}, "drive B named twice: src"},
      {R, {"--dir", "C=one", "--dir", "c=two", "p"}, "drive C named twice: two"},
      {W, {"--dir", "A=.", "x.dsk"}, "drive A named twice: x.dsk"},
      {R, {"p", "a", "--dir"}, "missing value after --dir"},
      {R, {"--max-tstates", "0", "p"}, "not a decimal number of T-states: 0"},
  };
  for (const TBadCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.Arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    TStartOptions o;
    const std::string error = Parse(c.Program, c.Arguments, o);
    EXPECT_EQ(error.rfind(c.Message, 0), 0u) << error;
  }
}

// --load and --pc read an address as every other field does; a name means
// nothing there (no program is loaded yet), and a value past FFFFh is
// refused, never cut.
TEST(CommandLine, LoadAndPcReadEveryFormOfAnAddress) {
  for (const TAddressCase& c : AddressCases) {
    for (const TCommandLineOf program : {TCommandLineOf::Window, TCommandLineOf::Runner}) {
      for (const char* option : {"--load", "--pc"}) {
        SCOPED_TRACE(std::string(option) + " " + c.Text);
        TStartOptions o;
        const std::string error = Parse(program, {option, c.Text, "p.com"}, o);
        const int64_t unnamed = c.Unnamed == TAddressCase::Same ? int64_t(c.Means) : c.Unnamed;
        if (unnamed >= 0 && unnamed <= 0xFFFF) {
          EXPECT_EQ(error, "");
          EXPECT_EQ(std::string_view(option) == "--load" ? o.Load : o.PC, unnamed);
        } else {
          EXPECT_EQ(error, "not an address from 0000 to FFFF (0100, $0100, 0x0100, 0100h or #256): " +
                               std::string(c.Text));
        }
      }
    }
  }
}

// Folder drives, and the words the runner's PROGRAM gets: after PROGRAM
// every word is the program's, but for the runner's --options, until "--".
TEST(CommandLine, FolderDrivesAndTheProgramsWords) {
  struct TCase {
    const char* Name;
    TCommandLineOf Program;
    Args Arguments;
    std::string Program_;
    Args Words;
    std::vector<std::pair<int, TFolderDrive>> Dirs;
  };
  const auto W = TCommandLineOf::Window;
  const auto R = TCommandLineOf::Runner;
  const TCase cases[] = {
      {"a folder and its drive", R, {"--dir", "B=../src", "m80"}, "m80", {}, {{1, {"../src", false}}}},
      {"read-only, letters in either case, up to P", R, {"--dir", "p=/x/y:ro", "--dir", "a=.", "p"}, "p", {},
       {{15, {"/x/y", true}}, {0, {".", false}}}},
      {"a path that only ends in ro", R, {"--dir", "A=pro", "p"}, "p", {}, {{0, {"pro", false}}}},
      {"the program's words", R, {"PIP", "B:=A:*.COM[V]"}, "PIP", {"B:=A:*.COM[V]"}, {}},
      {"a dash word is the program's", R, {"m80", "=hello", "-x", "/L"}, "m80", {"=hello", "-x", "/L"}, {}},
      {"a --option after PROGRAM is the runner's", R, {"stat", "*.*", "--stats", "x"}, "stat", {"*.*", "x"}, {}},
      {"after -- every word is the program's", R, {"stat", "--", "--stats", "--"}, "stat", {"--stats", "--"}, {}},
      {"-- before PROGRAM", R, {"--", "-odd.com", "a"}, "-odd.com", {"a"}, {}},
      {"the window takes --dir too", W, {"--dir", "D=work", "some.com"}, "some.com", {}, {{3, {"work", false}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStartOptions o;
    ASSERT_EQ(Parse(c.Program, c.Arguments, o), "");
    EXPECT_EQ(o.Program, c.Program_);
    EXPECT_EQ(o.Arguments, c.Words);
    std::array<TFolderDrive, CpmDriveCount> dirs;
    for (const auto& [drive, folder] : c.Dirs) dirs[drive] = folder;
    for (int d = 0; d < CpmDriveCount; ++d) {
      EXPECT_EQ(o.Dirs[d].Path, dirs[d].Path) << d;
      EXPECT_EQ(o.Dirs[d].ReadOnly, dirs[d].ReadOnly) << d;
    }
  }
}

TEST(CommandLine, DiscImageNames) {
  for (const char* name : {"a.dsk", "A.DSK", "x/y.Raw", "z.img", ".raw"})
    EXPECT_TRUE(IsDiscImageName(name)) << name;
  for (const char* name : {"a.com", "dsk", "a.dsk.com", "a.rawx", "img", ""})
    EXPECT_FALSE(IsDiscImageName(name)) << name;
}

}  // namespace
