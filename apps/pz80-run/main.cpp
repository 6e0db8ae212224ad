// pz80-run: the CP/M machine of pz80 in a terminal, with no window. Console
// output goes to stdout as the program writes it, keys come from stdin, and
// the messages the desktop program shows in a box go to stderr.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "debug/debugger.h"
#include "debug/runner_debug.h"
#include "host/loader.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "platform/standard_streams.h"
#include "platform/terminal_platform.h"
#include "terminal/terminal_emulation.h"

namespace {

// ---- texts ---------------------------------------------------------------------------

constexpr char Usage[] =
    "Usage: pz80-run [options] PROGRAM\n"
    "Runs a CP/M program on the pz80 machine: console output to stdout, keys from stdin.\n"
    "\n"
    "  --load HEX         load address (default 0100)\n"
    "  --pc HEX           start PC (default: the load address)\n"
    "  --drive X=FILE     attach an image to drive A, B, C or D (p-System units #4, #5, #9, #10)\n"
    "  --terminal NAME    none | soroc | adm3a | vt52 | vt100 | terak   (default vt52)\n"
    "  --screen           at the end, print the terminal pane's visible rows to stdout\n"
    "                     (a cell holding code 0 prints as a blank)\n"
    "  --debug            write the DebugOut lines to stderr, as if \"Show Debug Out\" were ticked\n"
    "  --max-tstates N    stop after N T-states\n"
    "  --stats            at the end write T-states, instructions, seconds and MIPS to stderr\n"
    "  --help, --version\n"
    "\n"
    "Debugger (a stop with stdin a terminal opens a monitor: h lists its commands):\n"
    "%s"
    "\n"
    "Exit status: 0 the program ended by warm boot or BDOS system reset; 1 it ended by an\n"
    "unimplemented BIOS or BDOS function; 2 bad arguments or a file that cannot be read;\n"
    "3 the T-state limit was reached; 4 the program wanted input after the end of stdin;\n"
    "5 its output could not be written to stdout (the run stops at the first failed write);\n"
    "6 a breakpoint or watchpoint stopped it with stdin no terminal (the stop is reported on\n"
    "stderr), or quit was typed in the monitor.\n";

constexpr char Name[] = "pz80-run";
constexpr char ErrorPrefix[] = "pz80-run: ";
constexpr char TryHelp[] = " (try --help)";
constexpr char ErrMissingValue[] = "missing value after ";
constexpr char ErrUnknownOption[] = "unknown option ";
constexpr char ErrNotHex[] = "not a hexadecimal address from 0000 to FFFF: ";
constexpr char ErrNotCount[] = "not a decimal number of T-states: ";
constexpr char ErrDrive[] = "--drive wants X=FILE with X one of A, B, C, D: ";
constexpr char ErrTerminal[] = "unknown terminal (none, soroc, adm3a, vt52, vt100, terak): ";
constexpr char ErrNoProgram[] = "no PROGRAM given";
constexpr char ErrTwoPrograms[] = "more than one PROGRAM given: ";
constexpr char ErrImage[] = "cannot use image ";
constexpr char ErrImageHow[] = " for reading and writing: ";
constexpr char ErrInputEnded[] = "the program waits for input, but stdin has ended";
constexpr char ErrOutput[] = "the program's output could not be written to stdout: ";
constexpr char StatsTStates[] = "T-states:     ";
constexpr char StatsInstructions[] = "instructions: ";
constexpr char StatsSeconds[] = "seconds:      ";
constexpr char StatsMips[] = "MIPS:         ";

enum TExitCode : int {
  ExitEnded = 0,
  ExitUnimplemented = 1,
  ExitBadArguments = 2,
  ExitTStateLimit = 3,
  ExitInputEnded = 4,
  ExitOutputFailed = 5,
  ExitDebuggerStop = 6,
};

// ---- options ---------------------------------------------------------------------------

struct TRunOptions {
  std::string Program;
  uint16_t Load = 0x0100;
  bool PCGiven = false;
  uint16_t PC = 0;
  std::string Drives[DiscDriveCount];
  TTerminalType Terminal = termVT52;
  bool Screen = false;
  bool Debug = false;
  bool Stats = false;
  uint64_t MaxTStates = 0;
  bool Help = false;
  bool Version = false;
  TRunnerDebugOptions Debugger;
};

// Strict, unlike the window's fields: a typing error on a command line should
// be told, not taken as 0.
bool ParseAddress(std::string_view text, uint16_t& value) {
  if (text.empty() || text.size() > 4) return false;
  unsigned v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + unsigned(d);
  }
  value = static_cast<uint16_t>(v);
  return true;
}

bool ParseCount(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  value = v;
  return true;
}

bool ParseTerminal(std::string_view name, TTerminalType& type) {
  struct TName {
    std::string_view Text;
    TTerminalType Type;
  };
  static constexpr TName Names[] = {
      {"none", termNone}, {"soroc", termSorocIQ120}, {"adm3a", termADM3A},
      {"vt52", termVT52}, {"vt100", termVT100},      {"terak", termTerak},
  };
  for (const TName& n : Names) {
    if (n.Text == name) {
      type = n.Type;
      return true;
    }
  }
  return false;
}

// Returns an error text, empty when the arguments are good.
std::string ParseArguments(int argc, char** argv, TRunOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takesValue = arg == "--load" || arg == "--pc" || arg == "--drive" || arg == "--terminal" ||
                            arg == "--max-tstates" || IsRunnerDebugOption(arg);
    std::string_view value;
    if (takesValue) {
      if (i + 1 >= argc) return ErrMissingValue + std::string(arg);
      value = argv[++i];
    }
    if (arg == "--help") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--load") {
      if (!ParseAddress(value, options.Load)) return ErrNotHex + std::string(value);
    } else if (arg == "--pc") {
      if (!ParseAddress(value, options.PC)) return ErrNotHex + std::string(value);
      options.PCGiven = true;
    } else if (arg == "--drive") {
      if (value.size() < 3 || value[1] != '=') return ErrDrive + std::string(value);
      const char letter = value[0];
      int drive = letter >= 'a' && letter <= 'd' ? letter - 'a' : letter >= 'A' && letter <= 'D' ? letter - 'A' : -1;
      if (drive < 0) return ErrDrive + std::string(value);
      options.Drives[drive] = std::string(value.substr(2));
    } else if (arg == "--terminal") {
      if (!ParseTerminal(value, options.Terminal)) return ErrTerminal + std::string(value);
    } else if (arg == "--screen") {
      options.Screen = true;
    } else if (arg == "--debug") {
      options.Debug = true;
    } else if (arg == "--stats") {
      options.Stats = true;
    } else if (arg == "--max-tstates") {
      if (!ParseCount(value, options.MaxTStates) || options.MaxTStates == 0)
        return ErrNotCount + std::string(value);
    } else if (IsRunnerDebugOption(arg)) {
      if (std::string error = TakeRunnerDebugOption(arg, value, options.Debugger); !error.empty()) return error;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return ErrUnknownOption + std::string(arg);
    } else if (!options.Program.empty()) {
      return ErrTwoPrograms + std::string(arg);
    } else {
      options.Program = std::string(arg);
    }
  }
  if (options.Help || options.Version) return {};
  if (options.Program.empty()) return ErrNoProgram;
  if (!options.PCGiven) options.PC = options.Load;
  return {};
}

[[noreturn]] void FailArguments(const std::string& text) {
  std::fprintf(stderr, "%s%s%s\n", ErrorPrefix, text.c_str(), TryHelp);
  std::exit(ExitBadArguments);
}

[[noreturn]] void FailFile(const std::string& text) {
  std::fprintf(stderr, "%s%s\n", ErrorPrefix, text.c_str());
  std::exit(ExitBadArguments);
}

// Debug-page lines to stderr, as they come; none are kept.
class TDebugToStderr : public TOutputListener {
 public:
  void DebugLineAdded(const std::string& line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
};

// The visible rows of the terminal pane; cells never written hold code 0.
void PrintScreen(const TCrtConsole& crt) {
  for (int row = 1; row <= crt.ScreenSizeY; ++row) {
    std::string text = crt.RowText(row);
    for (char& c : text)
      if (c == '\0') c = ' ';
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

int ExitCodeFor(TStopReason reason) {
  switch (reason) {
    case TStopReason::WarmBoot:
    case TStopReason::SystemReset:
      return ExitEnded;
    case TStopReason::TStateLimit:
      return ExitTStateLimit;
    case TStopReason::UnimplementedBios:
    case TStopReason::UnimplementedBdos:
    default:
      return ExitUnimplemented;
  }
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardStreamsTaken();
  TRunOptions options;
  if (std::string error = ParseArguments(argc, argv, options); !error.empty()) FailArguments(error);
  if (options.Help) {
    std::printf(Usage, RunnerDebugUsage);
    return ExitEnded;
  }
  if (options.Version) {
    std::printf("%s %s\n", Name, PZ80_VERSION);
    return ExitEnded;
  }

  TTerminalPlatform platform;
  auto machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  m.Terminal.TerminalType = options.Terminal;

  TDebugToStderr debugToStderr;
  if (options.Debug) {
    m.Output.ShowDebugOut = true;
    m.Output.KeepDebugLines = false;
    m.Output.Listener = &debugToStderr;
  }
  // The trace page would hold everything BDOS printed, and grow for as long
  // as the program prints: that text is on stdout already.
  m.Output.KeepTraceText = false;
  m.TStateLimit = options.MaxTStates;
  // Counting costs a call per instruction: only when the figures are wanted.
  m.CountInstructions = options.Stats;
  // No window: nothing waits to be dispatched between instructions (stdin is
  // read only when the program asks for a key or for the console status),
  // and no breakpoint or single step can come up during the run.
  m.WindowAttached = false;

  // Each piece of output reaches the terminal (or pipe) when the service that
  // wrote it returns, so a prompt shows before the program waits for a key.
  bool endsInNewLine = true;
  // Output that cannot be written (a full device, a reader that has gone
  // while SIGPIPE is ignored) is lost for good: the run stops at the first
  // failed write rather than go on printing to nobody, and the exit status
  // tells.
  int outputError = 0;
  m.OnConsoleOutput = [&](std::string_view text) {
    if (outputError != 0) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      outputError = errno != 0 ? errno : EIO;
      StopZ80(m);
      return;
    }
    if (!text.empty()) endsInNewLine = text.back() == '\n';
  };
  // Keys are read only as far as the console's queue has room, so piped
  // input waits in the pipe instead of being dropped.
  platform.KeySink = [&m](uint8_t c) { m.CRT.KeyPressed(c); };
  platform.KeyRoom = [&m] { return TCrtConsole::KeyQueueSize - m.CRT.KeyCount; };
  // What is asked for at the end comes however the run ends: by itself, or
  // by a key wanted after the end of stdin.
  std::chrono::steady_clock::time_point start{};
  auto finish = [&] {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.Screen) {
      if (!endsInNewLine) std::fputc('\n', stdout);
      PrintScreen(m.CRT);
    }
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && outputError == 0) outputError = errno != 0 ? errno : EIO;
    if (outputError != 0) std::fprintf(stderr, "%s%s%s\n", ErrorPrefix, ErrOutput, std::strerror(outputError));
    if (options.Stats) {
      std::fprintf(stderr, "%s%llu\n", StatsTStates, static_cast<unsigned long long>(m.TStates));
      std::fprintf(stderr, "%s%llu\n", StatsInstructions, static_cast<unsigned long long>(m.Instructions));
      std::fprintf(stderr, "%s%.3f\n", StatsSeconds, seconds);
      std::fprintf(stderr, "%s%.1f\n", StatsMips, seconds > 0 ? double(m.Instructions) / seconds / 1e6 : 0.0);
    }
  };
  platform.OnInputEnd = [&] {
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s\n", ErrorPrefix, ErrInputEnded);
    platform.RestoreInput();
    finish();
  };
  static_assert(TTerminalPlatform::InputEndExitCode == ExitInputEnded);

  for (int d = 0; d < DiscDriveCount; ++d) {
    if (options.Drives[d].empty()) continue;
    m.DiscDrives[d].ImagePath = options.Drives[d];
    // Found now rather than at the program's first SELDSK, which would only
    // answer "no disc".
    if (int e = OpenDriveImage(m.DiscDrives[d]); e != 0)
      FailFile(ErrImage + options.Drives[d] + ErrImageHow + DiscErrorText(e));
    CloseDriveImage(m.DiscDrives[d]);
  }

  reset_Z80(m.State);
  WriteCpmVectors(m);
  if (std::string error = LoadMachineCode(m, options.Program, options.Load, options.PC); !error.empty())
    FailFile(error);

  // The debugger, once the program is in memory (an address may be an
  // expression over it).
  TDebugger debugger(m);
  if (std::string error = SetUpRunnerDebugger(debugger, options.Debugger); !error.empty()) FailArguments(error);
  TRunnerStops stops(debugger, platform, isatty(STDIN_FILENO) == 1);

  // Keys one by one and unechoed, as a CP/M console gives them.
  platform.UseSingleKeyInput();
  start = std::chrono::steady_clock::now();
  RunZ80(m);
  platform.RestoreInput();
  finish();
  if (outputError != 0) return ExitOutputFailed;
  return stops.Stopped ? ExitDebuggerStop : ExitCodeFor(m.StopReason);
}
