#include "session/runner_debug.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "session/debug_files.h"
#include "profile/profile_files.h"
#include "host/host_texts.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "platform/terminal_platform.h"

const char RunnerDebugUsage[] =
    "  --symbols FILE     names for addresses: z80asm --label, pasmo symbol or .LAB\n"
    "                     file (a regular file of at most 16 MB, as a --script FILE)\n"
    "  --cdb FILE         a C program's names (functions, globals) from SDCC's debug\n"
    "                     file\n"
    "  --break ADDR[:COND]\n"
    "                     stop before the instruction at ADDR (when COND holds)\n"
    "  --watch KIND:ADDR[-END][:COND]\n"
    "                     stop after an access: KIND r, w or rw for memory, in, out\n"
    "                     or io for ports 00..FF\n"
    "  --log ADDR:FORMAT  at ADDR write FORMAT to stderr, {expression} replaced by\n"
    "                     its value\n"
    "  --trace FILE       one line per instruction: T-states, PC, bytes, mnemonic,\n"
    "                     registers\n"
    "  --trace pcode:FILE one line per p-code instruction of a p-System: segment,\n"
    "                     procedure, offset, IPC, SP, MP, the instruction\n"
    "  --pbreak SEG:PROC  stop at the entry of a p-System procedure (segment and\n"
    "                     procedure numbers); --pbreak LINE: at a Pascal line;\n"
    "                     --pbreak error: at a run-time error\n"
    "  --plist FILE       the Pascal compiler's listing ($L) of the program: its\n"
    "                     lines and variables for the monitor's p commands\n"
    "  --history N        keep the last N instructions for the monitor's back and\n"
    "                     rback\n"
    "  --profile FILE     count where the time goes (T-states by instruction, routine\n"
    "                     and call) and write it in the callgrind format\n"
    "                     (KCachegrind, callgrind_annotate)\n"
    "  --coverage FILE    count which code ran and write it as an lcov tracefile\n"
    "                     (genhtml); code no source line holds is summarised by\n"
    "                     routine in FILE.routines\n"
    "  --list FILE        the assembler's list file, for the source lines of\n"
    "                     --profile and --coverage (default: PROGRAM.cdb of a C\n"
    "                     program, else PROGRAM.lst, beside the program, when it\n"
    "                     fits the program)\n"
    "\n"
    "ADDR is hexadecimal (0100, $0100, 0x0100, 0100h; #256 is decimal), a symbol or\n"
    "an expression, from 0 to FFFF (--load and --pc: a number only); COND is an\n"
    "expression such as A==5 && (HL)!=0 (see README.md, installed in\n"
    "share/doc/pz80).\n";

namespace {

constexpr char ErrNotCount[] = "not a decimal number of instructions: ";
constexpr char ErrNoFileName[] = ": a file name is wanted, not \"\"";  // the option + this
constexpr char ErrSameOutput[] = "--profile and --coverage name one file (each wants its own): ";
constexpr char ErrSourceLines[] = "source lines: ";
constexpr char ErrTooMuchHistory[] = "more than 10000000 instructions: ";
constexpr char ErrNoRoomForHistory[] = "--history: not enough memory for ";
constexpr char ErrNoRoomForHistory2[] = " instructions";
constexpr char Prompt[] = "(pz80) ";
constexpr char MsgWaitsForKey[] = "the program waits for a key: type it, or c to go on\n";

}  // namespace

bool IsRunnerDebugOption(std::string_view arg) {
  return arg == "--break" || arg == "--watch" || arg == "--log" || arg == "--trace" || arg == "--symbols" ||
         arg == "--history" || arg == "--cdb" || arg == "--profile" || arg == "--coverage" || arg == "--list" ||
         arg == "--pbreak" || arg == "--plist";
}

std::string TakeRunnerDebugOption(std::string_view arg, std::string_view value, TRunnerDebugOptions& options) {
  // A file's option with no name would be taken and do nothing.
  const bool file = arg == "--trace" || arg == "--profile" || arg == "--coverage" || arg == "--list" ||
                    arg == "--symbols" || arg == "--cdb";
  if (file && value.empty()) return std::string(arg) + ErrNoFileName;
  // Two outputs in one file would leave only the one written last.
  const std::string& other = arg == "--profile" ? options.CoverageFile : options.ProfileFile;
  if ((arg == "--profile" || arg == "--coverage") && SameOutputFile(std::string(value), other))
    return ErrSameOutput + std::string(value);
  if (arg == "--break") options.Breaks.emplace_back(value);
  else if (arg == "--watch") options.Watches.emplace_back(value);
  else if (arg == "--log") options.Logs.emplace_back(value);
  else if (arg == "--symbols") options.Symbols.emplace_back(value);
  else if (arg == "--cdb") options.CdbFiles.emplace_back(value);
  else if (arg == "--trace" && value.substr(0, 6) == "pcode:") options.PcodeTraceFile = std::string(value.substr(6));
  else if (arg == "--trace") options.TraceFile = std::string(value);
  else if (arg == "--pbreak") options.PBreaks.emplace_back(value);
  else if (arg == "--plist") options.PListFile = std::string(value);
  else if (arg == "--profile") options.ProfileFile = std::string(value);
  else if (arg == "--coverage") options.CoverageFile = std::string(value);
  else if (arg == "--list") options.ListFile = std::string(value);
  else if (arg == "--history") {
    if (value.empty() || value.size() > 9) return ErrNotCount + std::string(value);
    size_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return ErrNotCount + std::string(value);
      n = n * 10 + size_t(c - '0');
    }
    if (n > TDebugger::MostHistory) return ErrTooMuchHistory + std::string(value);
    options.History = n;
  }
  return {};
}

std::string SetUpRunnerDebugger(TDebugger& debugger, const TRunnerDebugOptions& options) {
  for (const std::string& file : options.Symbols)
    if (std::string error = debugger.Symbols.ReadFile(file); !error.empty()) return error;
  for (const std::string& file : options.CdbFiles) {
    TCdb cdb;
    if (std::string error = cdb.ReadFile(file); !error.empty()) return "--cdb " + error;
    AddCNames(debugger.Symbols, cdb);
  }
  int id = 0;
  for (const std::string& text : options.Breaks)
    if (std::string error = AddBreakFromText(debugger, text, id); !error.empty()) return "--break " + error;
  for (const std::string& text : options.Watches)
    if (std::string error = AddWatchFromText(debugger, text, id); !error.empty()) return "--watch " + error;
  for (const std::string& text : options.Logs)
    if (std::string error = AddLogFromText(debugger, text, id); !error.empty()) return "--log " + error;
  if (!options.TraceFile.empty()) {
    std::string error;
    if (!debugger.OpenTrace(options.TraceFile, error)) return "--trace " + error;
  }
  if (options.History != 0 && !debugger.SetHistory(options.History))
    return ErrNoRoomForHistory + std::to_string(options.History) + ErrNoRoomForHistory2;
  debugger.OnLogLine = [](const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
  return {};
}

std::string SetUpRunnerPDebugger(TPDebugger& pdebugger, const TRunnerDebugOptions& options) {
  if (!options.PcodeTraceFile.empty()) {
    std::string error;
    if (!pdebugger.OpenTrace(options.PcodeTraceFile, error)) return "--trace " + error;
  }
  if (!options.PListFile.empty()) {
    std::string error;
    if (!pdebugger.LoadListing(options.PListFile, error)) return "--plist " + error;
  }
  for (const std::string& text : options.PBreaks) {
    if (text == "error") {
      pdebugger.WhenReady([&pdebugger] {
        int id = 0;
        pdebugger.BreakAtErrors(id);
      });
      continue;
    }
    if (text.find(':') == std::string::npos) {
      int line = 0;
      for (char c : text) line = (c >= '0' && c <= '9' && line < 100000) ? line * 10 + (c - '0') : -1;
      if (line <= 0 || text.empty()) return "--pbreak " + text + ": expected SEG:PROC or a line number";
      if (!pdebugger.Source.Loaded) return "--pbreak " + text + ": a line needs the listing (--plist FILE)";
      if (!pdebugger.Source.CodeLine(line)) return "--pbreak " + text + ": the line has no code in the listing";
      pdebugger.WhenReady([&pdebugger, line] {
        int id = 0;
        pdebugger.BreakAtLine(line, id);
      });
      continue;
    }
    int segment = 0, procedure = 0;
    if (std::string error = ParseProcedureNumbers(text, segment, procedure); !error.empty())
      return "--pbreak " + text + ": " + error;
    pdebugger.WhenReady([&pdebugger, segment, procedure] {
      int id = 0;
      pdebugger.BreakAtProcedure(segment, procedure, id);
    });
  }
  return {};
}

TRunnerProfile::TRunnerProfile(TDebugger& debugger, const TRunnerDebugOptions& options)
    : Profiler(debugger.Machine), Debugger_(debugger), Options_(options) {}

std::string TRunnerProfile::Start(const std::string& program, uint16_t load, std::string& note) {
  if (!On()) return {};
  TMachine& m = Debugger_.Machine;
  // The source lines as the debug adapter finds them: a C program's from
  // SDCC's debug file (--cdb, or NAME.cdb beside), else an assembler's list
  // file (--list, or NAME.lst beside); a file named must fit the program, a
  // file found beside it that does not is only said.
  TDebugFilesWanted wanted;
  wanted.CdbFile = Options_.CdbFiles.empty() ? std::string() : Options_.CdbFiles.front();
  wanted.ListFile = Options_.ListFile;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(program, ec);
  const uint16_t last = ec || size == 0 || size > 0xFFFFu - load ? 0xFFFF : uint16_t(load + size - 1);
  const TDebugFilesFound found = LoadDebugFiles(program, m.Z80Memory, load, last, wanted, Map, Cdb);
  if (!found.Error.empty()) {
    if (!wanted.CdbFile.empty() || !wanted.ListFile.empty()) return ErrSourceLines + found.Error;
    note = found.Error;
  }
  if (!Cdb.Empty()) AddCNames(Debugger_.Symbols, Cdb);
  // Counting T-states and calls costs more than counting executions: the
  // whole profile only when it is asked for.
  Profiler.Start(!Options_.ProfileFile.empty());
  return {};
}

std::string TRunnerProfile::Write(const std::string& command) const {
  const TProfileNames names{&Debugger_.Symbols, Map.Empty() ? nullptr : &Map, &Debugger_.Machine.Labels};
  std::string first;
  if (!Options_.ProfileFile.empty())
    if (std::string error = WriteCallgrind(Profiler, names, command, Options_.ProfileFile); !error.empty())
      first = "--profile " + error;
  if (!Options_.CoverageFile.empty())
    if (std::string error = WriteLcov(Profiler, names, Options_.CoverageFile); !error.empty() && first.empty())
      first = "--coverage " + error;
  return first;
}

TRunnerStops::TRunnerStops(TDebugger& debugger, TTerminalPlatform& platform, bool interactive, int inputFd,
                           int messageFd)
    : PDebugger(debugger),
      Debugger_(debugger),
      Platform_(platform),
      Monitor_(debugger),
      Interactive_(interactive),
      InputFd_(inputFd),
      MessageFd_(messageFd) {
  Monitor_.MoreCommands = [this](std::string_view line, bool& handled, bool& resumed) {
    return PDebugger.Execute(line, handled, resumed);
  };
  Monitor_.MoreHelp = TPDebugger::HelpText;
  debugger.OnStop = [this](const TDebugStop&) { Report(); };
  debugger.OnPause = [this] { Ask(); };
}

void TRunnerStops::Write(const std::string& text) {
  if (OnMonitorOpen) OnMonitorOpen();
  std::fflush(stdout);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(MessageFd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

void TRunnerStops::Report() {
  std::string report = Monitor_.StopReport();
  // At a p-code instruction of a p-System: where the p-machine is.
  if (PDebugger.PMachine.Found() && PDebugger.AtInstruction()) report += PDebugger.WhereText();
  Write(report);
}

bool TRunnerStops::ReadLine(std::string& line) {
  line.clear();
  // What was typed after the break key, before the monitor was there to
  // echo it: shown as typed.
  std::string& early = Platform_.MonitorInput;
  while (!early.empty()) {
    const char c = early.front();
    early.erase(early.begin());
    if (c == '\r' || c == '\n') {
      Write("\n");
      return true;
    }
    if ((c == 0x7F || c == 0x08) && !line.empty()) {
      line.pop_back();
      Write("\b \b");
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      line += c;
      Write(std::string(1, c));
    }
  }
  for (;;) {
    char c;
    const ssize_t n = ::read(InputFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

void TRunnerStops::Ask() {
  TMachine& m = Debugger_.Machine;
  if (!Interactive_) {
    Stopped = true;
    StopZ80(m);
    return;
  }
  // The monitor reads whole, echoed lines; the program gets single keys back
  // when the run goes on.
  Platform_.RestoreInput();
  Monitor_.Resumed = false;
  while (!Monitor_.Resumed) {
    Write(Prompt);
    std::string line;
    if (!ReadLine(line)) {
      Write("\n");
      Monitor_.Execute("quit");
      break;
    }
    // A step back redraws the stop and leaves Resumed false: the pause goes on.
    Write(Monitor_.Execute(line));
  }
  if (Monitor_.Quit) Stopped = true;
  else Platform_.UseSingleKeyInput();
}

void TRunnerStops::CatchBreakKey() {
  if (!Interactive_) return;
  TMachine& m = Debugger_.Machine;
  Platform_.OnBreakKey = [this, &m] {
    // A run that is ending already has nothing to break into.
    if (!m.RunInProgress || !m.State.Running) return;
    BreakPending_ = true;
    StopZ80(m);
  };
  // The run the break key ends goes on after the monitor, as the user sees it.
  Platform_.KeepMessage = [this](const std::string& text) {
    return !(BreakPending_ && text == host_text::MsgRunEnded);
  };
  // Keys are otherwise read only when the program asks for one.
  m.OnLook = [this] { Platform_.LookAtInput(); };
  m.LookSlice = LookSlice;
  // A program waiting for a key waits for the break key too: the wait ends
  // with the run stopped, and the machine undoes the call.
  m.OnKeyWanted = [this, &m](bool blocking) {
    // A poll waits in the machine's own time (TPacing), which looks at
    // the input as it waits.
    if (!blocking) return;
    // A step cannot end before the key comes: rather than wait unseen, the
    // monitor comes back (the machine undoes the call; c runs on to it).
    if (Debugger_.Stepping() && !m.CRT.KeyAvailable()) {
      Write(MsgWaitsForKey);
      BreakPending_ = true;
      StopZ80(m);
      return;
    }
    // Running is looked at after the look for keys, which may have read
    // the break key and stopped the run.
    while (!m.CRT.KeyAvailable() && m.State.Running) Platform_.WaitMessage();
  };
}

void TRunnerStops::Run() {
  TMachine& m = Debugger_.Machine;
  RunZ80(m);
  // The break key stopped the run between two instructions (or before a
  // key wait, undone): the next run pauses before its first.
  while (BreakPending_) {
    BreakPending_ = false;
    if (Stopped || Quitting || m.StopReason != TStopReason::Stopped) break;
    Debugger_.BreakIn();
    RunZ80(m);
  }
}
