// The terminal runner's debugger: its command-line options, and what happens
// at a stop. With stdin a terminal the monitor (debug/monitor.h) asks for
// commands on stderr; with stdin a pipe or file the stop is reported on
// stderr and the run ends, so that a script sees a stop in the exit status.
// At a terminal the break key (Ctrl-]) opens the monitor while the program
// runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debugger.h"
#include "debug/monitor.h"
#include "cdebug/cdb.h"
#include "profile/profiler.h"
#include "debug/source_map.h"
#include "pdebug/pdebugger.h"

class TTerminalPlatform;

struct TRunnerDebugOptions {
  std::vector<std::string> Breaks;   // --break ADDR[:COND]
  std::vector<std::string> Watches;  // --watch KIND:ADDR[-END][:COND]
  std::vector<std::string> Logs;     // --log ADDR:FORMAT
  std::vector<std::string> Symbols;  // --symbols FILE
  std::vector<std::string> CdbFiles; // --cdb FILE
  std::string TraceFile;             // --trace FILE
  std::string PcodeTraceFile;        // --trace pcode:FILE
  std::vector<std::string> PBreaks;  // --pbreak SEG:PROC or LINE
  std::string PListFile;             // --plist FILE
  size_t History = 0;                // --history N
  std::string ProfileFile;           // --profile FILE
  std::string CoverageFile;          // --coverage FILE
  std::string ListFile;              // --list FILE
};

// The options' lines of the runner's --help.
extern const char RunnerDebugUsage[];

// Whether arg is one of the debugger's options (each takes a value).
bool IsRunnerDebugOption(std::string_view arg);
// Stores the option's value; returns an error text, empty when it was good.
std::string TakeRunnerDebugOption(std::string_view arg, std::string_view value, TRunnerDebugOptions& options);

// What the runner hands its debugger: the symbol files read, the
// breakpoints, watchpoints and logpoints added, the trace opened, history
// switched on; logpoint lines to stderr. Returns the first error text.
std::string SetUpRunnerDebugger(TDebugger& debugger, const TRunnerDebugOptions& options);

// The p-machine's options: the p-code trace opened, the procedure
// breakpoints set (each once the interpreter is in memory). Returns the
// first error text.
std::string SetUpRunnerPDebugger(TPDebugger& pdebugger, const TRunnerDebugOptions& options);

// --profile and --coverage: the profiler counting from the run's first
// instruction, the program's source lines (a C program's from SDCC's debug
// file, --cdb or NAME.cdb beside it; else an assembler's list file, --list
// or NAME.lst beside it), and the files written at the end.
class TRunnerProfile {
 public:
  TRunnerProfile(TDebugger& debugger, const TRunnerDebugOptions& options);
  TProfiler Profiler;
  TSourceMap Map;
  TCdb Cdb;
  bool On() const { return !Options_.ProfileFile.empty() || !Options_.CoverageFile.empty(); }
  // Reads the source lines of the program (loaded at load) and starts
  // counting. Returns the error text of a --cdb or --list that cannot be
  // used; why a file found beside the program was not used goes to note.
  std::string Start(const std::string& program, uint16_t load, std::string& note);
  // Writes the files asked for (command: what the callgrind file says ran).
  // Returns the first error text, empty when every file was written.
  std::string Write(const std::string& command) const;

 private:
  TDebugger& Debugger_;
  const TRunnerDebugOptions& Options_;
};

// The stop handling. Interactive: each stop prints its report to messageFd
// and the monitor reads commands from inputFd (the platform's single-key
// input is switched off while it does). Not interactive: the first stop
// prints its report and ends the run; Stopped tells so afterwards.
class TRunnerStops {
 public:
  TRunnerStops(TDebugger& debugger, TTerminalPlatform& platform, bool interactive, int inputFd = 0,
               int messageFd = 2);
  bool Stopped = false;  // the run ended at a debugger stop (or quit in the monitor)
  // The p-machine of a p-System, for the monitor's p commands and the
  // stop reports.
  TPDebugger PDebugger;
  bool Quitting = false;  // the quit key ended the run: no break-in follows
  // Called before the monitor writes anything (a stop report, its prompt, a
  // note): the full-screen console gives the terminal back here.
  std::function<void()> OnMonitorOpen;

  // Interactive only (else nothing): the platform's break key stops the
  // program wherever it is, and Run opens the monitor before the next
  // instruction ("Status: Broke in at $..."). The machine looks at the input
  // every LookSlice T-states, so a loop that never asks for a key is caught
  // too; a wait for a key is given up (the call is made again after the
  // monitor). Keys typed before the break key reach the program in order;
  // the ones typed after it are the monitor's. A step (s, n, o) that comes
  // to a wait for a key says so and opens the monitor again, with the wait
  // undone.
  void CatchBreakKey();
  // About a millisecond of emulation at full speed.
  static constexpr uint32_t LookSlice = uint32_t(1) << 22;
  // Runs the program (RunZ80) until it ends or quit is typed in the monitor,
  // through any number of break-ins.
  void Run();

 private:
  void Report();
  void Ask();
  bool ReadLine(std::string& line);
  void Write(const std::string& text);

  TDebugger& Debugger_;
  TTerminalPlatform& Platform_;
  TMonitor Monitor_;
  bool Interactive_;
  int InputFd_, MessageFd_;
  bool BreakPending_ = false;  // the break key ended the run; the monitor opens next
};
