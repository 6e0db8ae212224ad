// The command lines of the two programs, pz80 (the window) and pz80-run (the
// terminal runner). One parser reads both: the options they share (--drive,
// --terminal, --load, --pc, --help, --version) are read once, and each program
// accepts only its own on top. The messages are the runner's; each program
// puts its own name in front.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/runner_debug.h"
#include "host/bdos_files.h"
#include "host/disc_drives.h"
#include "platform/cursor_keys.h"
#include "terminal/terminal_emulation.h"

enum class TCommandLineOf { Runner, Window };

struct TStartOptions {
  // PROGRAM; empty when none was given (the window starts without one).
  std::string Program;
  bool LoadGiven = false;
  uint16_t Load = 0x0100;
  bool PCGiven = false;
  // The load address when --pc was not given.
  uint16_t PC = 0x0100;
  // Images named for drives A..D (#4, #5, #9, #10); empty: none named.
  std::array<std::string, DiscDriveCount> Drives;
  // Folders named for drives A..P (--dir X=PATH, ":ro" after it for a
  // read-only drive); an empty Path: none named. A drive has an image or a
  // folder, not both.
  std::array<TFolderDrive, CpmDriveCount> Dirs;
  bool TerminalGiven = false;
  TTerminalType Terminal = termVT52;
  bool Help = false;
  bool Version = false;

  // --clock: the clock the machine keeps to in real time, in Hz; 0 is
  // "max" (see TPacing).
  bool ClockGiven = false;
  uint32_t ClockHz = 0;

  // Terminal rows (0: not given; the runner's console may take the host
  // terminal's), and the window's own: start the program.
  int Lines = 0;
  bool Run = false;

  // The runner's own.
  // The words after PROGRAM: the program's command line (its tail and FCBs).
  std::vector<std::string> Arguments;
  bool Screen = false;
  bool Raw = false;  // --raw: the program's output as it comes, even at a terminal
  bool SevenBit = false;  // --7bit: the emulated terminal clears bit 7
  bool KeysGiven = false;
  TCursorKeys Keys = TCursorKeys::WordStar;  // --keys: what cursor keys send
  bool Debug = false;
  bool Stats = false;
  uint64_t MaxTStates = 0;
  std::string Script;  // --script FILE: keys from a session script
  std::string Printer;  // --printer FILE: LST: output appended to FILE
  TRunnerDebugOptions Debugger;  // --break, --watch, --log, --trace, --symbols, --history
};

// Terminal rows the window accepts, on its command line and in its field.
constexpr int MinTerminalLines = 18;
constexpr int MaxTerminalLines = 34;

// Reads argv[1..argc-1] into options. Returns an error text (without the
// program's name), empty when the arguments are good. With --help or
// --version the rest need not be complete. For the runner, the words after
// PROGRAM are the program's (Arguments), but for a word starting with "--"
// before a "--", which is one of the runner's options as anywhere else.
std::string ParseCommandLine(TCommandLineOf program, int argc, const char* const* argv,
                             TStartOptions& options);

// An address from 0000 to FFFF as every field reads one (text.h: "0100",
// "$0100", "0x0100", "0100h", "#256"), with no names: nothing is loaded yet
// when the command line is read. Anything else is refused, never taken as 0.
bool ParseAddressArgument(std::string_view text, uint16_t& value);

// "none", "soroc", "adm3a", "vt52", "vt100", "terak".
bool ParseTerminalName(std::string_view name, TTerminalType& type);
const char* TerminalArgumentName(TTerminalType type);

// A file the window takes for a disc image rather than a program, by its
// name: .dsk, .raw or .img in any case.
bool IsDiscImageName(std::string_view file);

// "A".."P" for drives 0..15.
char DriveLetter(int drive);

// --dir's value: X=PATH or X=PATH:ro, X one of A..P in either case and PATH
// not empty. False when it is none.
bool ParseDirArgument(std::string_view value, int& drive, TFolderDrive& folder);
