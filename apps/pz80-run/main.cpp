// pz80-run: the CP/M machine of pz80 in a terminal, with no window. At a
// terminal the emulated terminal's screen is shown full-screen (console.h);
// otherwise, or with --raw, console output goes to stdout as the program
// writes it. Keys come from stdin, and the messages the desktop program shows
// in a box go to stderr.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "apps/pz80-run/console.h"
#include "dap/dap_server.h"
#include "debug/debugger.h"
#include "session/runner_debug.h"
#include "host/ccp.h"
#include "host/loader.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "host/session_script.h"
#include "platform/text_file.h"
#include "platform/standard_streams.h"
#include "platform/terminal_platform.h"
#include "terminal/host_screen.h"
#include "terminal/terminal_emulation.h"
#include "ui/startup_options.h"

namespace {

// ---- texts ---------------------------------------------------------------------------

constexpr char Usage[] =
    "Usage: pz80-run [options] PROGRAM [ARG...]\n"
    "       pz80-run [options] --dir X=PATH...   (CP/M's A> prompt on the folders)\n"
    "Runs a CP/M program on the pz80 machine: console output to stdout, keys from\n"
    "stdin. When stdout is a terminal it shows the emulated terminal's screen,\n"
    "full-screen. The ARGs are the program's command line, as CP/M's command\n"
    "processor gives it (upper-cased, the tail at 0080h, the first two names in the\n"
    "FCBs at 005Ch and 006Ch).\n"
    "\n"
    "  --load ADDR        load address (default 0100)\n"
    "  --pc ADDR          start PC (default: the load address)\n"
    "  --drive X=FILE     attach an image to drive A, B, C or D (p-System units #4,\n"
    "                     #5, #9, #10)\n"
    "  --dir X=PATH[:ro]  make a host folder drive X, A to P, for the program's\n"
    "                     files (read-only with :ro); with none for A: (and a\n"
    "                     PROGRAM that is not PASCAL.COM or CPM.COM) the current\n"
    "                     folder is A:. With a folder drive the machine serves\n"
    "                     every BDOS function of CP/M 2.2, the files on the folders\n"
    "                     (and CP/M 3's 108, the program's return code)\n"
    "  --printer FILE     append the printer's output (LST:, BDOS 5, BIOS LIST, ^P)\n"
    "                     to FILE as it comes\n"
    "  --terminal NAME    none | soroc | adm3a | vt52 | vt100 | terak (default vt52)\n"
    "  --7bit             a 7-bit terminal, as CP/M's: bit 7 of each character is\n"
    "                     cleared (default: 80h-FFh show as Latin-1 letters)\n"
    "  --raw              write the program's output as it comes, even to a terminal\n"
    "                     (so do --debug and --log with stderr a terminal)\n"
    "  --lines N          rows of the emulated terminal, 18..34 (default 25; at a\n"
    "                     terminal with fewer rows, that terminal's)\n"
    "  --keys NAME        what the cursor keys, Home, End, Delete, PgUp and PgDn\n"
    "                     send:\n"
    "                       wordstar  Ctrl-E/X/S/D, Home ^QS, End ^QD, Del ^G,\n"
    "                                 PgUp ^R, PgDn ^C\n"
    "                       vt100     ESC [ A/B/D/C, ESC [ H/F, DEL, ESC [ 5~/6~\n"
    "                       vt52      ESC A/B/D/C, Home ESC H, DEL\n"
    "                       adm3a     Ctrl-K/J/H/L, Home Ctrl-^, DEL\n"
    "                       none      nothing\n"
    "                       psystem   Ctrl-E/X/S/D only (the p-System's Editor)\n"
    "                     (default: $PZ80_KEYS, else psystem for PASCAL.COM and\n"
    "                     wordstar for any other program)\n"
    "  --screen           at the end, print the terminal pane's visible rows to\n"
    "                     stdout (a cell holding code 0 prints as a blank; to a\n"
    "                     terminal, control codes print as blanks too)\n"
    "  --debug            write the DebugOut lines to stderr, as if \"Show Debug Out\"\n"
    "                     were ticked\n"
    "  --clock MHZ        the Z80's clock in real time: max (the default) runs as\n"
    "                     fast as the host goes, except that a program polling the\n"
    "                     console for a key keeps 4 MHz time; a speed such as 2, 4,\n"
    "                     6, 8 (MHz, 0.1 to 1000) runs no faster than that clock\n"
    "                     (--script keeps emulated time)\n"
    "  --max-tstates N    stop after N T-states\n"
    "  --stats            at the end write T-states, instructions, seconds and MIPS\n"
    "                     to stderr\n"
    "  --script FILE      type into the program from FILE instead of stdin, in\n"
    "                     emulated time (its lines are below); a step that fails\n"
    "                     names its text and shows the screen on stderr (exit\n"
    "                     status 6)\n"
    "  --dap              serve a Debug Adapter Protocol client on stdin/stdout (an\n"
    "                     editor's debugger; its launch request names the program)\n"
    "  --dap-port N       the same on one TCP connection to 127.0.0.1:N\n"
    "  --help, --version\n"
    "\n"
    "The lines of a --script FILE (the run ends when the script does; --max-tstates\n"
    "bounds it):\n"
    "  expect TEXT        run until TEXT is on the terminal screen\n"
    "  send KEYS          type KEYS, one key each time the program waits for one\n"
    "  limit N            T-states each later step may take (default 100000000)\n"
    "  # TEXT             a comment\n"
    "TEXT and KEYS take ^C for control keys and the escapes \\r \\n \\e \\t \\b \\\\ \\^\n"
    "\\xHH.\n"
    "\n"
    "With a --dir and no PROGRAM the runner is CP/M 2.2 at its A> prompt: DIR, ERA,\n"
    "TYPE, REN, SAVE, USER and d: built in, any other command NAME.COM of the\n"
    "drive and user, a program that ends comes back to the prompt, $$$.SUB (SUBMIT)\n"
    "runs line by line, ^C at the prompt is CP/M's warm boot; EXIT (or the end of\n"
    "stdin at the prompt) ends the run with the last program's status.\n"
    "\n"
    "A PROGRAM that is no file as named is looked for as CP/M looks for a command:\n"
    "NAME or X:NAME in the folder of drive X (A: without X:), letters in any case,\n"
    ".COM added when NAME has no type (pz80-run ASM HELLO runs asm.com of the\n"
    "current folder); then beside pz80-run, then in ../share/pz80 from there, where\n"
    "PASCAL.COM and CPM.COM are installed. After PROGRAM the words are the\n"
    "program's, but for --options (-- ends them too). At a terminal keys go to the\n"
    "program one by one, Ctrl-C and Ctrl-Z included; Ctrl-\\ ends the runner, and\n"
    "Ctrl-] stops the program where it is and opens the debugger's monitor\n"
    "(c goes on). At the end of a full-screen run the screen's text is left on the\n"
    "terminal.\n"
    "\n"
    "Debugger (a stop with stdin a terminal opens a monitor: h lists its commands):\n"
    "%s"
    "\n"
    "Exit status: 0 the program ended by warm boot or BDOS system reset; 1 it ended\n"
    "by an unimplemented BIOS or BDOS function; 2 bad arguments or a file that\n"
    "cannot be read; 3 the T-state limit was reached; 4 the program wanted input\n"
    "after the end of stdin (with a folder drive it gets ^Z at the end of stdin\n"
    "first, and 4 when it asks again); 5 its output could not be written to stdout,\n"
    "or the --trace file could not be written (the run stops at the first failed\n"
    "write), or a --profile or --coverage file; 6 a --script step failed; 7 ended\n"
    "with Ctrl-\\ at the terminal;\n"
    "8 a breakpoint or watchpoint stopped it with stdin no terminal (the stop is\n"
    "reported on stderr), or quit was typed in the monitor; 9 the program executed\n"
    "HALT, or a jump to itself, with interrupts disabled, which nothing can end\n"
    "(\"HALT at $xxxx with interrupts disabled\", \"jump to itself at $xxxx with\n"
    "interrupts disabled\"); 10 CP/M's own error on a folder drive ended it, on the\n"
    "console: \"Bdos Err On A: R/O\" (a write to a read-only drive), \"Bdos Err On\n"
    "A: File R/O\" (to a file without write permission) or \"Bdos Err On C: Select\"\n"
    "(a drive with no folder and no image); 11 the boot program (CPM.COM,\n"
    "PASCAL.COM) could not start the system: its line (\"CPM: ...\",\n"
    "\"PASCAL: ...\") says why, on stdout and stderr. A program that ended\n"
    "normally after setting a return code with BDOS 108 gives its code instead of\n"
    "0: 0000h-00FFh that number, 0100h-FEFFh (success) 0, FF00h-FFFFh (CP/M 3's\n"
    "failure) 12.\n";

constexpr char Name[] = "pz80-run";
constexpr char ErrorPrefix[] = "pz80-run: ";
constexpr char TryHelp[] = " (try --help)";
constexpr char ErrImage[] = "cannot use image ";
constexpr char ErrFolder[] = "cannot use folder ";
constexpr char ErrNotFolder[] = "not a folder";
constexpr char NoteTailCut[] = "the command line is cut to the 126 characters CP/M's buffer holds";
constexpr char ErrImageHow[] = ": ";
constexpr char NoteReadOnly[] = " is read-only: drive ";
constexpr char NoteReadOnly2[] = ": is write-protected (reads work, writes fail)";
constexpr char ErrInputEnded[] = "the program waits for input, but stdin has ended";
constexpr char ErrOutput[] = "the program's output could not be written to stdout: ";
constexpr char ErrScriptRead[] = "cannot read script ";
constexpr char ErrScript[] = "script ";
constexpr char ScriptScreen[] = "\nThe screen:\n";
constexpr char ErrPrinter[] = "cannot open printer file ";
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
  ExitScriptFailed = 6,
  ExitQuitKey = 7,
  ExitDebuggerStop = 8,
  ExitDeadHalt = 9,
  ExitBdosError = 10,
  ExitBootFailed = 11,
  ExitProgramFailed = 12,
};

[[noreturn]] void FailArguments(const std::string& text) {
  std::fprintf(stderr, "%s%s%s\n", ErrorPrefix, text.c_str(), TryHelp);
  std::exit(ExitBadArguments);
}

[[noreturn]] void FailFile(const std::string& text) {
  std::fprintf(stderr, "%s%s\n", ErrorPrefix, text.c_str());
  std::exit(ExitBadArguments);
}

// The whole script file; an error text when it cannot be read.
std::string ReadScriptFile(const std::string& path, std::string& text) {
  if (std::string reason = ReadTextFile(path, text); !reason.empty()) return ErrScriptRead + path + ": " + reason;
  return {};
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
// To a terminal the rows go as the console draws them, so that no byte the
// program left on its screen reaches the terminal as a control; to a pipe
// or a file, byte for byte.
void PrintScreen(const TCrtConsole& crt) {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  for (int row = 1; row <= crt.ScreenSizeY; ++row) {
    std::string text = terminal ? THostScreen::PlainRow(crt, row) : crt.RowText(row);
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
    case TStopReason::HaltedForEver:
    case TStopReason::JumpedToItself:
      return ExitDeadHalt;
    case TStopReason::BdosError:
      return ExitBdosError;
    case TStopReason::BootFailed:
      return ExitBootFailed;
    case TStopReason::UnimplementedBios:
    case TStopReason::UnimplementedBdos:
    default:
      return ExitUnimplemented;
  }
}

// The run's status, with a program's return code (BDOS 108) for a program
// that ended normally after setting one.
int ExitStatusOf(const TMachine& m) {
  const int code = ExitCodeFor(m.StopReason);
  if (code != ExitEnded || !m.ReturnCodeSet) return code;
  if (m.ReturnCode <= 0x00FF) return m.ReturnCode;
  if (m.ReturnCode >= 0xFF00) return ExitProgramFailed;
  return ExitEnded;
}

// --script: keys come from the script only, never from stdin.
template <typename TFinish>
int RunScript(TMachine& m, TTerminalPlatform& platform, const std::string& path, TFinish& finish) {
  std::string text;
  if (std::string error = ReadScriptFile(path, text); !error.empty()) FailFile(error);
  std::vector<TScriptStep> steps;
  if (std::string error = ParseSessionScript(text, steps); !error.empty())
    FailFile(ErrScript + path + ": " + error);
  platform.KeyRoom = [] { return 0; };
  TSessionScript script(m, std::move(steps));
  const TSessionScript::TOutcome outcome = script.Run();
  finish();
  if (outcome == TSessionScript::TOutcome::Done) return ExitEnded;
  std::fflush(stdout);
  std::fprintf(stderr, "%s%s%s: %s%s%s", ErrorPrefix, ErrScript, path.c_str(), script.Failure.c_str(),
               ScriptScreen, TSessionScript::ScreenText(m.CRT).c_str());
  // A boot that failed is told by its own status, script or not: the disc,
  // not the script, is what is wrong.
  return script.EndedBy == TStopReason::BootFailed ? ExitBootFailed : ExitScriptFailed;
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardStreamsTaken();
  // A folder drive's file that reaches the host's file size limit fails its
  // write (a full disc for the program) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // The debug adapter takes the whole command line (see dap/dap_server.h).
  if (const std::vector<std::string> args(argv + 1, argv + argc); IsDapCommandLine(args))
    return RunDapCommandLine(args, ParseTerminalName);
  TStartOptions options;
  if (std::string error = ParseCommandLine(TCommandLineOf::Runner, argc, argv, options); !error.empty())
    FailArguments(error);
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
  m.Terminal.SevenBit = options.SevenBit;
  if (options.Lines != 0) m.CRT.SetScreenSizeY(static_cast<uint16_t>(options.Lines));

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
  m.Pacing.ClockHz = options.ClockHz;
  // Counting costs a call per instruction: only when the figures are wanted.
  m.CountInstructions = options.Stats;
  // No window: nothing waits to be dispatched between instructions (stdin is
  // read when the program asks for a key or for the console status, and at a
  // terminal now and then for the break key; see CatchBreakKey), and no
  // breakpoint or single step can come up during the run.
  m.WindowAttached = false;

  // Each piece of output reaches the terminal (or pipe) when the service that
  // wrote it returns, so a prompt shows before the program waits for a key.
  bool endsInNewLine = true;
  // Output that cannot be written (a full device, a reader that has gone
  // while SIGPIPE is ignored) is lost for good: the run stops at the first
  // failed write rather than go on printing to nobody, and the exit status
  // tells.
  int outputError = 0;
  TRunnerConsole console(m, platform);
  m.OnConsoleOutput = [&](std::string_view text) {
    if (console.On()) {
      console.Changed();
      return;
    }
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
  TDebugger* tracing = nullptr;  // the debugger, once it writes a trace
  bool traceFailed = false;
  TRunnerProfile* profiling = nullptr;  // --profile, --coverage
  std::string profiledCommand;
  auto finish = [&] {
    // A run ended from inside (Ctrl-\\, the end of stdin) has T-states that
    // no slice's end has counted yet.
    m.CountToNow();
    if (tracing) {
      tracing->CloseTrace();
      if (tracing->TraceError() != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s--trace %s: %s\n", ErrorPrefix, options.Debugger.TraceFile.c_str(),
                     std::strerror(tracing->TraceError()));
        traceFailed = true;
      }
    }
    if (profiling) {
      if (std::string error = profiling->Write(profiledCommand); !error.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s%s\n", ErrorPrefix, error.c_str());
        traceFailed = true;
      }
      profiling = nullptr;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (console.On()) {
      console.End(!options.Screen);
      endsInNewLine = true;
    }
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
  // With no program: CP/M's prompt on the folders (host/ccp.h).
  const bool prompt = options.Program.empty();
  TCommandProcessor ccp(m);
  platform.OnInputEnd = [&] {
    // The end of stdin at the prompt ends the run as EXIT does.
    if (prompt && ccp.AtPrompt()) {
      m.StopReason = ccp.LastReason;
      platform.RestoreInput();
      finish();
      platform.TerminateProcess(outputError != 0 || traceFailed ? ExitOutputFailed : ExitStatusOf(m));
    }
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
    // Said once, here: the program may select the drive thousands of times.
    if (m.DiscDrives[d].ReadOnly)
      std::fprintf(stderr, "%s%s%s%c%s\n", ErrorPrefix, options.Drives[d].c_str(), NoteReadOnly, DriveLetter(d),
                   NoteReadOnly2);
    // An image of the wrong size is attached, but said at once: otherwise
    // only a read error much later would tell.
    if (const std::string note = ImageSizeNote(d, options.Drives[d]); !note.empty())
      std::fprintf(stderr, "%s%s\n", ErrorPrefix, note.c_str());
    CloseDriveImage(m.DiscDrives[d]);
  }

  // Folder drives; the current folder is A: for a program run as a command.
  std::array<TFolderDrive, CpmDriveCount> folders = options.Dirs;
  if (options.Drives[0].empty() && !folders[0].Attached() && !IsBootProgram(options.Program)) {
    char here[4096];
    folders[0].Path = getcwd(here, sizeof here) ? here : ".";
  }
  for (int d = 0; d < CpmDriveCount; ++d) {
    if (!folders[d].Attached()) continue;
    struct stat info {};
    if (stat(folders[d].Path.c_str(), &info) != 0)
      FailFile(ErrFolder + folders[d].Path + ErrImageHow + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) FailFile(ErrFolder + folders[d].Path + ErrImageHow + ErrNotFolder);
  }
  m.BdosFiles.Folders = folders;

  // --printer: LST: output appended to a host file as it comes.
  std::FILE* printer = nullptr;
  if (!options.Printer.empty()) {
    printer = std::fopen(options.Printer.c_str(), "ab");
    if (!printer) FailFile(ErrPrinter + options.Printer + ErrImageHow + std::strerror(errno));
    std::setvbuf(printer, nullptr, _IOLBF, 0);
    m.OnListOutput = [printer](uint8_t c) { std::fputc(c, printer); };
  }

  // A program named as a CP/M command names it: ASM is asm.com on A:.
  if (!prompt && (m.BdosFiles.Attached() || options.Program.find('/') != std::string::npos))
    if (std::string found = FindCommandFile(m, options.Program); !found.empty()) options.Program = found;
  // The boot program is installed in <prefix>/share/pz80, not in the folder
  // the user runs from.
  if (!prompt && options.Program.find('/') == std::string::npos && access(options.Program.c_str(), F_OK) != 0) {
    if (std::string found = FindSharedFile(platform.ExecutableDir(), options.Program); !found.empty())
      options.Program = found;
  }

  reset_Z80(m.State);
  WriteCpmVectors(m);
  // The command line goes to page zero before the program, which may be
  // loaded over it.
  if (prompt) {
    ccp.Start();
    platform.EndKey = -1;
    platform.LineEndsAsReturn = true;
    m.KeysTypedWhenAwaited = isatty(STDIN_FILENO) != 1;
    // A program started at the prompt gets ^Z at the end of stdin, as one
    // run as a command does; the prompt itself ends the run there.
    ccp.OnPrompt = [&platform](bool atPrompt) { platform.EndKey = atPrompt ? -1 : 0x1A; };
  } else if (m.BdosFiles.Attached() || !options.Arguments.empty()) {
    TCommandTail tail;
    if (std::string error = MakeCommandTail(options.Arguments, tail); !error.empty()) FailArguments(error);
    if (tail.Cut) std::fprintf(stderr, "%s%s\n", ErrorPrefix, NoteTailCut);
    StartCpmCommand(m, tail);
    // At the end of piped input the program reads ^Z, CP/M's end of file, once.
    if (m.BdosFiles.Attached()) {
      platform.EndKey = 0x1A;
      platform.LineEndsAsReturn = true;
      m.KeysTypedWhenAwaited = isatty(STDIN_FILENO) != 1;
    }
  }
  if (!prompt)
    if (std::string error = LoadMachineCode(m, options.Program, options.Load, options.PC); !error.empty())
      FailFile(error);

  // The debugger, once the program is in memory (an address may be an
  // expression over it).
  TDebugger debugger(m);
  if (std::string error = SetUpRunnerDebugger(debugger, options.Debugger); !error.empty()) FailArguments(error);
  TRunnerStops stops(debugger, platform, isatty(STDIN_FILENO) == 1);
  if (std::string error = SetUpRunnerPDebugger(stops.PDebugger, options.Debugger); !error.empty())
    FailArguments(error);

  if (debugger.TraceOpen()) tracing = &debugger;
  TRunnerProfile profile(debugger, options.Debugger);
  {
    std::string note;
    if (std::string error = profile.Start(options.Program, options.Load, note); !error.empty()) FailFile(error);
    if (!note.empty()) std::fprintf(stderr, "%s%s\n", ErrorPrefix, note.c_str());
    if (profile.On()) profiling = &profile;
    for (int k = 0; k < argc; ++k) profiledCommand += (k ? " " : "") + std::string(argv[k]);
  }

  // Ctrl-\ at the terminal ends the run between two instructions (or a wait
  // for a key), and the runner finishes as after any other end, with the
  // counts of every instruction run. Outside a run it ends the process.
  bool quitKey = false;
  platform.OnQuitKey = [&] {
    if (!m.RunInProgress) {
      std::fflush(stdout);
      platform.RestoreInput();
      finish();
      return false;
    }
    quitKey = true;
    stops.Quitting = true;
    if (m.State.Running) StopZ80(m);
    return true;
  };
  static_assert(TTerminalPlatform::QuitKeyExitCode == ExitQuitKey);

  start = std::chrono::steady_clock::now();
  if (!options.Script.empty()) {
    // SIGTERM, SIGINT, SIGHUP: the folder drives' files get what the
    // program wrote before the process ends.
    m.BdosFiles.FlushOnFatalSignals();
    const int code = RunScript(m, platform, options.Script, finish);
    return traceFailed ? ExitOutputFailed : code;
  }

  // Keys one by one and unechoed, as a CP/M console gives them, cursor keys
  // as the program's family expects them.
  THostKeyDecoder keys;
  keys.Keys = options.Keys;
  const char* keysName = std::getenv("PZ80_KEYS");
  if (!options.KeysGiven && keysName != nullptr) {
    ParseCursorKeysName(keysName, keys.Keys);  // a name it does not know leaves the default
  } else if (!options.KeysGiven && IsPSystemBootProgram(options.Program)) {
    // Nothing chosen: for the p-System the keys its Editor takes.
    keys.Keys = TCursorKeys::PSystem;
  }
  platform.KeyDecoder = &keys;
  platform.UseSingleKeyInput();
  stops.CatchBreakKey();
  // Lines written to stderr while it runs (--debug, logpoints) would land
  // in the middle of the screen drawn on the same terminal: the stream then.
  const bool linesOnTheTerminal = (options.Debug || !options.Debugger.Logs.empty()) && isatty(STDERR_FILENO) == 1;
  if (!options.Raw && !linesOnTheTerminal) console.Start(STDOUT_FILENO, options.Lines);
  console.Hook(stops);
  // After the terminal's own handlers, which it then calls.
  m.BdosFiles.FlushOnFatalSignals();
  stops.Run();
  platform.RestoreInput();
  finish();
  if (quitKey) return ExitQuitKey;
  if (outputError != 0 || traceFailed) return ExitOutputFailed;
  if (printer) std::fclose(printer);
  return stops.Stopped ? ExitDebuggerStop : ExitStatusOf(m);
}
