// pz80-pascal: a Pascal source from the host compiled by the UCSD p-System's
// own compiler on the system discs the user names, its errors as
// FILE:LINE:COLUMN lines, its code file (and listing) back on the host, and
// with --run the program run at once with its console on stdin and stdout.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pz80-run/console.h"
#include "disc/disc_image.h"
#include "host/loader.h"
#include "host/machine.h"
#include "pascal/pascal_compile.h"
#include "pascal/pascal_listing.h"
#include "platform/terminal_platform.h"

namespace {

constexpr char Usage[] =
    "Usage: pz80-pascal [options] SOURCE.pas\n"
    "Compiles a Pascal source with the UCSD p-System's own compiler, on the\n"
    "system discs given with --drive, with no key typed. The discs are copied:\n"
    "the images named are never written. The source (any line ends, tabs, any\n"
    "case) goes on a work volume PZWORK: of its own in the first drive left\n"
    "free. Errors go to stderr as SOURCE.pas:LINE:COLUMN: error N: MESSAGE, with\n"
    "the source line and a caret (the message from the disc's SYSTEM.SYNTAX);\n"
    "on success the code file is written to SOURCE.code.\n"
    "\n"
    "  --drive X=IMAGE    a p-System disc in drive A, B, C or D (units #4, #5, #9,\n"
    "                     #10); A is booted. I.5 and IV discs both work: what\n"
    "                     differs is found from the discs and the compiler\n"
    "  -o FILE            write the code file to FILE (default: SOURCE.code,\n"
    "                     SOURCE without its .pas)\n"
    "  --list             write the compiler's listing to SOURCE.lst as well (the\n"
    "                     line, segment, procedure:level and offset of each line)\n"
    "  --run              run the program once compiled: its console output to\n"
    "                     stdout (full-screen, as pz80-run shows it, when stdout\n"
    "                     is a terminal), keys from stdin (a line end is the\n"
    "                     p-System's CR); a run-time error is reported with the\n"
    "                     source line it happened in\n"
    "  --file VOL:NAME=PATH\n"
    "                     with --run: the host file PATH is put on the volume VOL\n"
    "                     (its name as the p-System writes it, PZWORK for the work\n"
    "                     volume) as NAME before the run, if it exists, and copied\n"
    "                     back after it (a NAME ending in .TEXT as plain text)\n"
    "  --max-tstates N    T-states the system may run without asking for a key\n"
    "                     (the boot, each step of the compile, the program\n"
    "                     between two keys) before pz80-pascal gives up (default\n"
    "                     20000000000)\n"
    "  --help, --version\n"
    "\n"
    "When stderr is a terminal the compiler's progress (the line it is at, the\n"
    "procedure it compiles) is shown on one line while it works.\n"
    "\n"
    "Exit status: 0 compiled (and with --run, the program ended normally); 1 the\n"
    "source has errors (no code file is written); 2 bad arguments, or a file that\n"
    "cannot be read or written; 3 the p-System could not be driven (a disc that\n"
    "does not boot, a question pz80-pascal cannot answer, the T-state limit); 4\n"
    "the program stopped with a run-time error; 5 the program waited for input\n"
    "after the end of stdin.\n";

constexpr char Name[] = "pz80-pascal";
constexpr char ErrorPrefix[] = "pz80-pascal: ";

enum TExitCode : int {
  ExitDone = 0,
  ExitSourceErrors = 1,
  ExitBadArguments = 2,
  ExitSystem = 3,
  ExitRunError = 4,
  ExitInputEnded = 5,
};

// A failure's message; the exit status back, for a caller that must return
// (its work's temporary copies are removed on the way out).
int Complain(const std::string& text, int code) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s%s\n", ErrorPrefix, text.c_str());
  return code;
}

[[noreturn]] void Fail(const std::string& text, int code) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s%s%s\n", ErrorPrefix, text.c_str(), code == ExitBadArguments && text.find("cannot") == std::string::npos ? " (try --help)" : "");
  std::exit(code);
}

std::string WithoutPascalSuffix(const std::string& path) {
  for (const char* suffix : {".pas", ".PAS", ".text", ".TEXT", ".p"}) {
    const std::string s = suffix;
    if (path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0)
      return path.substr(0, path.size() - s.size());
  }
  return path;
}

// The compiler's progress on one line of the terminal: "<  12>" and names.
class TProgressLine {
 public:
  explicit TProgressLine(bool on) : on_(on) {}
  void Take(std::string_view text) {
    if (!on_) return;
    for (char c : text) {
      // An escape sequence (ESC, ESC or '[', digits and ';', a letter) is no text.
      if (escape_ > 0) {
        if (escape_ == 1 && (c == 27 || c == '[')) {
          escape_ = 2;
        } else if ((c >= '0' && c <= '9') || c == ';') {
          escape_ = 2;
        } else {
          escape_ = 0;
        }
        continue;
      }
      if (c == 27) {
        escape_ = 1;
      } else if (c == '\r' || c == '\n') {
        Row(row_);
        row_.clear();
      } else if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) {
        row_ += c;
      }
    }
  }
  void End() {
    if (on_ && shown_) std::fputs("\r\x1b[K", stderr);
    shown_ = false;
  }

 private:
  void Row(const std::string& row) {
    // "<  12>....." gives the line, a row of one word the procedure.
    if (row.size() > 2 && row[0] == '<') {
      const size_t close = row.find('>');
      if (close != std::string::npos) line_ = row.substr(1, close - 1);
    } else if (ProcedureRow(row)) {
      procedure_ = row.substr(0, row.find(' '));
    } else {
      return;
    }
    const size_t first = line_.find_first_not_of(' ');
    std::fprintf(stderr, "\r\x1b[Kcompiling: line %s %s", first == std::string::npos ? "0" : line_.substr(first).c_str(),
                 procedure_.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  // "DIVIDE   [ 6455 words]" (I.5), "DIVIDE  " (IV): a name in capitals,
  // then blanks and what the compiler adds.
  static bool ProcedureRow(const std::string& row) {
    size_t i = 0;
    while (i < row.size() && ((row[i] >= 'A' && row[i] <= 'Z') || row[i] == '_' || (i > 0 && row[i] >= '0' && row[i] <= '9')))
      ++i;
    if (i == 0) return false;
    if (i == row.size()) return true;
    if (row[i] != ' ') return false;
    const size_t next = row.find_first_not_of(' ', i);
    return next == std::string::npos || row[next] == '[' || row[next] == '.';
  }
  bool on_;
  int escape_ = 0;
  bool shown_ = false;
  std::string row_, line_, procedure_;
};

// What a signal that ends the process must undo: the terminal's modes and
// the temporary copies of the discs (kept as plain strings for the handler).
termios SavedModes{};
bool ModesSaved = false;
char TemporaryPaths[8][4096];
int TemporaryCount = 0;

void EndBySignal(int signal) {
  if (ModesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
  for (int i = 0; i < TemporaryCount; ++i) {
    if (unlink(TemporaryPaths[i]) != 0) rmdir(TemporaryPaths[i]);
  }
  _exit(128 + signal);
}

void CatchSignals(const std::vector<std::string>& paths) {
  TemporaryCount = 0;
  for (const std::string& p : paths) {
    if (TemporaryCount == 8 || p.size() >= sizeof TemporaryPaths[0]) break;
    std::memcpy(TemporaryPaths[TemporaryCount], p.c_str(), p.size() + 1);
    ++TemporaryCount;
  }
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, EndBySignal);
}

struct TTerminalInput {
  bool raw = false;
  termios saved{};
  void Start() {
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios t = saved;
    // The p-System echoes what it reads: the terminal must not.
    t.c_lflag &= ~tcflag_t(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    SavedModes = saved;
    ModesSaved = true;
    raw = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
  }
  void End() {
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    raw = false;
    ModesSaved = false;
  }
};

// With PZ80_PASCAL_CONSOLE_LOG set, the whole console as the system wrote
// it goes to that file: what it asked, what the compiler showed.
void WriteConsoleLog(const pascal::TPascalWork& work) {
  const char* log = std::getenv("PZ80_PASCAL_CONSOLE_LOG");
  if (!log || !*log) return;
  const std::string all = work.ConsoleOutput();
  if (std::string error = psys::WriteHostFile(log, std::vector<uint8_t>(all.begin(), all.end()), true); !error.empty())
    std::fprintf(stderr, "%s%s\n", ErrorPrefix, error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  pascal::TCompileOptions options;
  std::string output, source;
  bool list = false, run = false;
  std::vector<pascal::THostFile> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const std::string& option) -> std::string {
      if (arg.size() > option.size() && arg.compare(0, option.size() + 1, option + "=") == 0)
        return arg.substr(option.size() + 1);
      if (i + 1 >= argc) Fail("missing value after " + option, ExitBadArguments);
      return argv[++i];
    };
    auto is = [&](const std::string& option) { return arg == option || arg.rfind(option + "=", 0) == 0; };
    if (arg == "--help") {
      std::fputs(Usage, stdout);
      return ExitDone;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", Name, PZ80_VERSION);
      return ExitDone;
    }
    if (is("--drive")) {
      const std::string v = value("--drive");
      const char letter = v.size() > 2 && v[1] == '=' ? char(v[0] & ~0x20) : 0;
      if (letter < 'A' || letter > 'D') Fail("--drive wants X=IMAGE with X one of A, B, C, D: " + v, ExitBadArguments);
      options.Drives[letter - 'A'] = v.substr(2);
    } else if (arg == "-o" || is("--output")) {
      output = value(arg == "-o" ? "-o" : "--output");
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--run") {
      run = true;
    } else if (is("--file")) {
      const std::string v = value("--file");
      const size_t colon = v.find(':'), equals = v.find('=');
      if (colon == std::string::npos || equals == std::string::npos || equals < colon || equals == colon + 1 ||
          equals + 1 >= v.size())
        Fail("--file wants VOL:NAME=PATH: " + v, ExitBadArguments);
      pascal::THostFile f;
      f.Volume = v.substr(0, colon);
      f.Name = v.substr(colon + 1, equals - colon - 1);
      f.Path = v.substr(equals + 1);
      files.push_back(f);
    } else if (is("--max-tstates")) {
      const std::string v = value("--max-tstates");
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n == 0 || v[0] == '-') Fail("--max-tstates wants a number above 0: " + v, ExitBadArguments);
      options.TStateLimit = n;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Fail("unknown option " + arg, ExitBadArguments);
    } else if (source.empty()) {
      source = arg;
    } else {
      Fail("one SOURCE only: " + arg, ExitBadArguments);
    }
  }
  if (source.empty()) Fail("no SOURCE given", ExitBadArguments);
  if (!files.empty() && !run) Fail("--file goes with --run", ExitBadArguments);
  if (options.Drives[0].empty()) Fail("no system disc: give the bootable p-System image as --drive A=IMAGE", ExitBadArguments);
  options.SourcePath = source;
  if (output.empty()) output = WithoutPascalSuffix(source) + ".code";
  const std::string listPath = WithoutPascalSuffix(source) + ".lst";

  TTerminalPlatform platform;
  // Keys come from the compile's answers and, for --run, from stdin as the
  // program asks for them: the platform reads none of its own.
  platform.KeyRoom = [] { return 0; };
  options.BootProgram = FindSharedFile(platform.ExecutableDir(), "PASCAL.COM");
  if (options.BootProgram.empty()) Fail("cannot find the boot program PASCAL.COM beside pz80-pascal", ExitBadArguments);
  auto machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  m.Terminal.TerminalType = termVT100;
  m.WindowAttached = false;
  m.Output.KeepTraceText = false;

  pascal::TPascalWork work(m, options);
  const std::string prepared = work.Prepare();
  CatchSignals(work.TemporaryPaths());
  if (!prepared.empty()) return Complain(prepared, ExitBadArguments);
  if (run)
    if (std::string error = work.PutFiles(files); !error.empty()) return Complain(error, ExitBadArguments);
  if (std::string error = work.Boot(); !error.empty()) return Complain(error, ExitSystem);
  TProgressLine progress(isatty(STDERR_FILENO) == 1);
  work.Progress = [&](std::string_view text) { progress.Take(text); };
  const std::string compileError = work.Compile();
  progress.End();
  WriteConsoleLog(work);
  if (!compileError.empty()) return Complain(compileError, ExitSystem);

  for (const pascal::TCompileError& e : work.Errors) std::fputs(pascal::FormatError(e).c_str(), stderr);
  if (list && !work.Listing.empty()) {
    if (std::string error = psys::WriteHostFile(listPath, std::vector<uint8_t>(work.Listing.begin(), work.Listing.end()), true);
        !error.empty())
      return Complain(error, ExitBadArguments);
  }
  if (!work.Compiled) {
    std::fprintf(stderr, "%s%zu error%s: no code file written\n", ErrorPrefix, work.Errors.size(),
                 work.Errors.size() == 1 ? "" : "s");
    return ExitSourceErrors;
  }
  if (std::string error = psys::WriteHostFile(output, work.Code, /*replace=*/true); !error.empty())
    return Complain(error, ExitBadArguments);
  if (!run) return ExitDone;

  TTerminalInput terminal;
  terminal.Start();
  // At a terminal the program's screen is shown full-screen, as pz80-run
  // shows it; otherwise its output goes out as it comes.
  TRunnerConsole console(m, platform);
  console.Start(STDOUT_FILENO, 0);
  // The p-System ends its lines with CR LF: the host's end with LF.
  bool heldReturn = false;
  const std::string runError = work.Run(
      [&heldReturn, &console](std::string_view text) {
        if (console.On()) {
          console.Changed();
          console.Tick();
          return;
        }
        std::string out;
        for (char c : text) {
          if (heldReturn && c != '\n') out += '\r';
          heldReturn = c == '\r';
          if (!heldReturn) out += c;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
      },
      [&console] {
        if (console.On()) console.DrawNow();
        unsigned char c = 0;
        return read(STDIN_FILENO, &c, 1) == 1 ? int(c) : -1;
      });
  if (console.On()) console.End(true);
  terminal.End();
  if (heldReturn) std::fputc('\r', stdout);
  std::fflush(stdout);
  WriteConsoleLog(work);
  if (!runError.empty()) return Complain(runError, ExitSystem);
  if (std::string missing = work.GetFiles(files); !missing.empty())
    std::fprintf(stderr, "%s%s\n", ErrorPrefix, missing.c_str());
  const pascal::TRunError& e = work.RunErrorSeen;
  if (!e.Text.empty()) {
    std::string where;
    std::string error;
    const std::optional<pascal::TListing> listing = pascal::ParseListing(work.Listing, error);
    const pascal::TListingLine* line = listing ? listing->LineAt(e.Segment, e.Procedure, e.Offset) : nullptr;
    std::string place = "segment " + (e.SegmentName.empty() ? std::to_string(e.Segment) : e.SegmentName) +
                        ", procedure " + std::to_string(e.Procedure) + ", offset " + std::to_string(e.Offset);
    std::string file, text;
    int number = 0;
    if (line && work.PlaceOfListingLine(line->Number, file, number, text)) {
      // The listing numbers the lines in the order the compiler read them.
      std::fprintf(stderr, "%s:%d: run-time error: %s (%s)\n %s\n", file.c_str(), number, e.Text.c_str(), place.c_str(),
                   text.c_str());
    } else {
      std::fprintf(stderr, "%srun-time error: %s (%s; no source line found for it)\n", ErrorPrefix, e.Text.c_str(),
                   place.c_str());
    }
    return ExitRunError;
  }
  if (work.InputEnded) {
    std::fprintf(stderr, "%sthe program waits for input, but stdin has ended\n", ErrorPrefix);
    return ExitInputEnded;
  }
  return ExitDone;
}
