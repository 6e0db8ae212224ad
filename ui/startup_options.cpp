#include "ui/startup_options.h"

#include "host/pacing.h"
#include "text/text.h"

namespace {

// The parser's words.
namespace text {
constexpr char MissingValue[] = "missing value after ";
constexpr char UnknownOption[] = "unknown option ";
constexpr char NotAddress[] = "not an address from 0000 to FFFF (0100, $0100, 0x0100, 0100h or #256): ";
constexpr char NotCount[] = "not a decimal number of T-states: ";
constexpr char NotLines[] = "not a number of terminal lines from 18 to 34: ";
constexpr char Drive[] = "--drive wants X=FILE with X one of A, B, C, D: ";
constexpr char Dir[] = "--dir wants X=PATH or X=PATH:ro with X a drive from A to P: ";
constexpr char DriveTwice[] = " named twice: ";
constexpr char DriveWord[] = "drive ";
constexpr char Terminal[] = "unknown terminal (none, soroc, adm3a, vt52, vt100, terak): ";
constexpr char NoProgram[] = "no PROGRAM given";
constexpr char TwoPrograms[] = "more than one PROGRAM given: ";
constexpr char RunWithoutProgram[] = "--run wants a PROGRAM to start";
constexpr char AddressWithoutProgram[] = "--load and --pc want a PROGRAM to load";
constexpr char Keys[] = "unknown keys (wordstar, vt100, vt52, adm3a, none, psystem): ";
constexpr char Clock[] = "not a clock (max, or MHz from 0.1 to 1000 with at most 3 decimals): ";
constexpr char NoScriptName[] = "--script: a file name is wanted, not \"\"";
}  // namespace text

static_assert(MinTerminalLines == 18 && MaxTerminalLines == 34, "text::NotLines names the range");
static_assert(TPacing::LowestHz == 100'000 && TPacing::HighestHz == 1'000'000'000, "text::Clock names the range");

struct TTerminalName {
  std::string_view Text;
  TTerminalType Type;
};
constexpr TTerminalName TerminalNames[] = {
    {"none", termNone}, {"soroc", termSorocIQ120}, {"adm3a", termADM3A},
    {"vt52", termVT52}, {"vt100", termVT100},      {"terak", termTerak},
};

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

bool ParseLines(std::string_view text, int& value) {
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < MinTerminalLines || v > MaxTerminalLines) return false;
  value = v;
  return true;
}

int DriveOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'd') return letter - 'a';
  if (letter >= 'A' && letter <= 'D') return letter - 'A';
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  for (size_t i = 0; i < end.size(); ++i)
    if (Lower(tail[i]) != end[i]) return false;
  return true;
}

// A drive has one image or one folder.
bool DriveNamed(const TStartOptions& o, int drive) {
  return (drive < DiscDriveCount && !o.Drives[drive].empty()) || o.Dirs[drive].Attached();
}

std::string NamedTwice(int drive, std::string_view file) {
  return text::DriveWord + std::string(1, DriveLetter(drive)) + text::DriveTwice + std::string(file);
}

}  // namespace

bool ParseAddressArgument(std::string_view text, uint16_t& value) {
  const THexField field = ParseHexField(text, 0xFFFF);
  if (!field.Ok()) return false;
  value = static_cast<uint16_t>(field.Value);
  return true;
}

bool ParseTerminalName(std::string_view name, TTerminalType& type) {
  for (const TTerminalName& n : TerminalNames) {
    if (n.Text == name) {
      type = n.Type;
      return true;
    }
  }
  return false;
}

const char* TerminalArgumentName(TTerminalType type) {
  for (const TTerminalName& n : TerminalNames)
    if (n.Type == type) return n.Text.data();
  return "";
}

bool IsDiscImageName(std::string_view file) {
  return EndsWithNoCase(file, ".dsk") || EndsWithNoCase(file, ".raw") || EndsWithNoCase(file, ".img");
}

char DriveLetter(int drive) { return static_cast<char>('A' + drive); }

bool ParseDirArgument(std::string_view value, int& drive, TFolderDrive& folder) {
  if (value.size() < 3 || value[1] != '=') return false;
  drive = FolderDriveOfLetter(value[0]);
  return drive >= 0 && ParseFolderText(value.substr(2), folder);
}

std::string ParseCommandLine(TCommandLineOf program, int argc, const char* const* argv,
                             TStartOptions& options) {
  const bool window = program == TCommandLineOf::Window;
  bool optionsEnded = false;  // after "--" every argument is a file
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // After the runner's PROGRAM only "--" words are its options.
    const bool programWord = !window && !options.Program.empty() && arg.rfind("--", 0) != 0;
    if (!optionsEnded && !programWord && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      const bool shared = arg == "--load" || arg == "--pc" || arg == "--drive" || arg == "--dir" ||
                          arg == "--terminal" || arg == "--clock" || arg == "--help" || arg == "--version";
      const bool own = window ? arg == "--lines" || arg == "--run"
                              : arg == "--screen" || arg == "--debug" || arg == "--stats" || arg == "--raw" ||
                                    arg == "--7bit" ||
                                    arg == "--keys" || arg == "--lines" ||
                                    arg == "--max-tstates" || arg == "--script" || arg == "--printer" ||
                                    IsRunnerDebugOption(arg);
      if (!shared && !own) return text::UnknownOption + std::string(arg);
      const bool takesValue = arg == "--load" || arg == "--pc" || arg == "--drive" || arg == "--dir" ||
                              arg == "--terminal" || arg == "--clock" ||
                              arg == "--lines" || arg == "--max-tstates" || arg == "--script" || arg == "--keys" ||
                              arg == "--printer" ||
                              (!window && IsRunnerDebugOption(arg));
      std::string_view value;
      if (takesValue) {
        if (i + 1 >= argc) return text::MissingValue + std::string(arg);
        value = argv[++i];
      }
      if (arg == "--help") {
        options.Help = true;
      } else if (arg == "--version") {
        options.Version = true;
      } else if (arg == "--load") {
        if (!ParseAddressArgument(value, options.Load)) return text::NotAddress + std::string(value);
        options.LoadGiven = true;
      } else if (arg == "--pc") {
        if (!ParseAddressArgument(value, options.PC)) return text::NotAddress + std::string(value);
        options.PCGiven = true;
      } else if (arg == "--drive") {
        const int drive = value.size() >= 3 && value[1] == '=' ? DriveOfLetter(value[0]) : -1;
        if (drive < 0) return text::Drive + std::string(value);
        if (DriveNamed(options, drive)) return NamedTwice(drive, value.substr(2));
        options.Drives[drive] = std::string(value.substr(2));
      } else if (arg == "--dir") {
        int drive = 0;
        TFolderDrive folder;
        if (!ParseDirArgument(value, drive, folder)) return text::Dir + std::string(value);
        if (DriveNamed(options, drive)) return NamedTwice(drive, value.substr(2));
        options.Dirs[drive] = folder;
      } else if (arg == "--terminal") {
        if (!ParseTerminalName(value, options.Terminal)) return text::Terminal + std::string(value);
        options.TerminalGiven = true;
      } else if (arg == "--clock") {
        if (!ParseClock(value, options.ClockHz)) return text::Clock + std::string(value);
        options.ClockGiven = true;
      } else if (arg == "--lines") {
        if (!ParseLines(value, options.Lines)) return text::NotLines + std::string(value);
      } else if (arg == "--run") {
        options.Run = true;
      } else if (arg == "--screen") {
        options.Screen = true;
      } else if (arg == "--raw") {
        options.Raw = true;
      } else if (arg == "--7bit") {
        options.SevenBit = true;
      } else if (arg == "--keys") {
        if (!ParseCursorKeysName(value, options.Keys)) return text::Keys + std::string(value);
        options.KeysGiven = true;
      } else if (arg == "--debug") {
        options.Debug = true;
      } else if (arg == "--stats") {
        options.Stats = true;
      } else if (arg == "--script") {
        if (value.empty()) return text::NoScriptName;
        options.Script = std::string(value);
      } else if (arg == "--printer") {
        if (value.empty()) return text::MissingValue + std::string(arg);
        options.Printer = std::string(value);
      } else if (IsRunnerDebugOption(arg)) {
        if (std::string error = TakeRunnerDebugOption(arg, value, options.Debugger); !error.empty()) return error;
      } else if (arg == "--max-tstates") {
        if (!ParseCount(value, options.MaxTStates) || options.MaxTStates == 0)
          return text::NotCount + std::string(value);
      }
      continue;
    }
    // A file. The window takes a disc image for drive A; the runner runs
    // whatever it is given.
    if (window && IsDiscImageName(arg)) {
      if (DriveNamed(options, 0)) return NamedTwice(0, arg);
      options.Drives[0] = std::string(arg);
    } else if (!window && !options.Program.empty()) {
      options.Arguments.emplace_back(arg);
    } else if (!options.Program.empty()) {
      return text::TwoPrograms + std::string(arg);
    } else {
      options.Program = std::string(arg);
    }
  }
  if (options.Help || options.Version) return {};
  if (options.Program.empty()) {
    // With a folder drive and no program the runner gives CP/M's prompt.
    bool folder = false;
    for (const TFolderDrive& dir : options.Dirs) folder = folder || dir.Attached();
    if (!window && !folder) return text::NoProgram;
    if (!window && !options.Arguments.empty()) return text::NoProgram;
    if (options.Run) return text::RunWithoutProgram;
    if (options.LoadGiven || options.PCGiven) return text::AddressWithoutProgram;
  }
  if (!options.PCGiven) options.PC = options.Load;
  return {};
}
