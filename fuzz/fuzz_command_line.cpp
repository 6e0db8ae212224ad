// The command lines of pz80-run and pz80: arguments are the input split at
// NUL bytes, the first byte picks the program. A line that parses is written
// out again from the options it gave, in the options' own spelling; that
// line must give the very same options.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "host/pacing.h"
#include "ui/startup_options.h"

namespace {

std::string Parse(TCommandLineOf program, const std::vector<std::string>& args, TStartOptions& options) {
  std::vector<const char*> argv{"pz80"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(program, int(argv.size()), argv.data(), options);
}

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", unsigned(value));
  return text;
}

std::vector<std::string> WrittenOut(TCommandLineOf program, const TStartOptions& o) {
  std::vector<std::string> args;
  auto add = [&](std::initializer_list<std::string> words) { args.insert(args.end(), words); };
  if (o.LoadGiven) add({"--load", Hex(o.Load)});
  if (o.PCGiven) add({"--pc", Hex(o.PC)});
  for (int d = 0; d < DiscDriveCount; ++d)
    if (!o.Drives[d].empty()) add({"--drive", std::string(1, DriveLetter(d)) + "=" + o.Drives[d]});
  for (int d = 0; d < CpmDriveCount; ++d)
    if (o.Dirs[d].Attached())
      add({"--dir", std::string(1, DriveLetter(d)) + "=" + o.Dirs[d].Path + (o.Dirs[d].ReadOnly ? ":ro" : "")});
  if (o.TerminalGiven) add({"--terminal", TerminalArgumentName(o.Terminal)});
  if (o.ClockGiven) add({"--clock", ClockArgumentText(o.ClockHz)});
  // Both programs take --lines.
  if (o.Lines != 0) add({"--lines", std::to_string(o.Lines)});
  if (program == TCommandLineOf::Window) {
    if (o.Run) add({"--run"});
  } else {
    if (o.Screen) add({"--screen"});
    if (o.Raw) add({"--raw"});
    if (o.KeysGiven) add({"--keys", CursorKeysArgumentName(o.Keys)});
    if (o.SevenBit) add({"--7bit"});
    if (o.Debug) add({"--debug"});
    if (o.Stats) add({"--stats"});
    if (o.MaxTStates != 0) add({"--max-tstates", std::to_string(o.MaxTStates)});
    if (!o.Script.empty()) add({"--script", o.Script});
    for (const std::string& b : o.Debugger.Breaks) add({"--break", b});
    for (const std::string& w : o.Debugger.Watches) add({"--watch", w});
    for (const std::string& l : o.Debugger.Logs) add({"--log", l});
    for (const std::string& s : o.Debugger.Symbols) add({"--symbols", s});
    if (!o.Debugger.TraceFile.empty()) add({"--trace", o.Debugger.TraceFile});
    if (o.Debugger.History != 0) add({"--history", std::to_string(o.Debugger.History)});
  }
  if (!o.Program.empty()) add({"--", o.Program});
  args.insert(args.end(), o.Arguments.begin(), o.Arguments.end());
  return args;
}

bool Same(const TStartOptions& a, const TStartOptions& b) {
  const TRunnerDebugOptions& x = a.Debugger;
  const TRunnerDebugOptions& y = b.Debugger;
  return a.Program == b.Program && a.LoadGiven == b.LoadGiven && a.Load == b.Load && a.PCGiven == b.PCGiven &&
         a.PC == b.PC && a.Drives == b.Drives && a.TerminalGiven == b.TerminalGiven && a.Terminal == b.Terminal &&
         a.ClockGiven == b.ClockGiven && a.ClockHz == b.ClockHz &&
         a.Help == b.Help && a.Version == b.Version && a.Lines == b.Lines && a.Run == b.Run &&
         a.Screen == b.Screen && a.SevenBit == b.SevenBit && a.Raw == b.Raw && a.KeysGiven == b.KeysGiven &&
         a.Keys == b.Keys && a.Debug == b.Debug && a.Stats == b.Stats && a.MaxTStates == b.MaxTStates &&
         a.Script == b.Script && x.Breaks == y.Breaks && x.Watches == y.Watches && x.Logs == y.Logs &&
         x.Symbols == y.Symbols && x.TraceFile == y.TraceFile && x.History == y.History &&
         a.Arguments == b.Arguments &&
         std::equal(a.Dirs.begin(), a.Dirs.end(), b.Dirs.begin(), [](const TFolderDrive& p, const TFolderDrive& q) {
           return p.Path == q.Path && p.ReadOnly == q.ReadOnly;
         });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TCommandLineOf program = (data[0] & 1) ? TCommandLineOf::Window : TCommandLineOf::Runner;
  std::vector<std::string> args(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) args.emplace_back();
    else args.back() += char(data[i]);
  }
  if (size == 1) args.clear();

  TStartOptions options;
  const std::string error = Parse(program, args, options);
  TStartOptions again;
  FUZZ_CHECK(Parse(program, args, again) == error, "two parses of one line differ");
  if (!error.empty()) return 0;
  FUZZ_CHECK(Same(options, again), "two parses of one line differ");
  if (options.Help || options.Version) return 0;
  FUZZ_CHECK(program == TCommandLineOf::Window || !options.Program.empty(), "the runner without a PROGRAM");
  FUZZ_CHECK(options.PCGiven || options.PC == options.Load, "PC is not the load address");
  FUZZ_CHECK(options.ClockHz == 0 || (options.ClockHz >= TPacing::LowestHz && options.ClockHz <= TPacing::HighestHz),
             "a clock out of range");
  if (program == TCommandLineOf::Window)
    FUZZ_CHECK(options.Program.empty() || !IsDiscImageName(options.Program), "a disc image as the program");
  FUZZ_CHECK(options.Arguments.empty() || program == TCommandLineOf::Runner, "the window with program words");
  for (int d = 0; d < DiscDriveCount; ++d)
    FUZZ_CHECK(options.Drives[d].empty() || !options.Dirs[d].Attached(), "a drive with an image and a folder");

  const std::vector<std::string> written = WrittenOut(program, options);
  TStartOptions reread;
  const std::string rereadError = Parse(program, written, reread);
  FUZZ_CHECK(rereadError.empty(), "the options written out are refused: " + rereadError);
  FUZZ_CHECK(Same(options, reread), "the options written out read back otherwise");
  return 0;
}
