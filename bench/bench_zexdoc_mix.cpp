// A fixed slice of every ZEXDOC group, for counting host instructions per Z80
// instruction (bench/count_host_instructions.sh runs it under valgrind) or
// for timing. For each of the exerciser's groups in turn the program is
// loaded afresh to start at that group and run for a fixed number of
// T-states on the machine set up as pz80-run sets it up (no window, counting
// as --stats counts), so that the mix of instructions covers the whole
// table rather than the first, longest groups.
//
// usage: bench_zexdoc_mix [T-states per group] [mode] [path to zexdoc.com]
//   default 40000000 T-states per group, plain. The modes, each a debugger
//   feature armed as the window or pz80-run arms it, none of which ever
//   pauses the run:
//     plain                 nothing armed
//     history[=N]           the last N instructions kept (default 100,000)
//     breakpoint[=ADDR[:COND]]
//                           a breakpoint whose condition never holds at
//                           ADDR, hexadecimal; default 1E71h, an instruction
//                           the exerciser runs seldom in the page of its
//                           hottest instruction (1E62h, the CRC's inner loop:
//                           a sixth of the run is in that page), and SP == 0
//                           (SP is never 0 in the exerciser). E.g.
//                           breakpoint=1BDC:A==0x1FF, an instruction run
//                           about once in 250
//     executions=ADDR       prints how many times the instruction at ADDR
//                           ran (a breakpoint whose condition always holds
//                           and whose hit count is never reached): what a
//                           breakpoint there evaluates its condition for
//     watch[=ADDR]          a write watchpoint on ADDR (default 0003h, which
//                           the exerciser never writes)
//     readwatch[=ADDR]      a read watchpoint on ADDR (default 0003h, which
//                           the exerciser never reads)
//     trace[=FILE]          the trace file (default a file of its own in
//                           $TMPDIR or /tmp, removed at the end); each group
//                           writes it afresh, so it holds the last group's
//                           lines. Give a small T-state count: a line is
//                           about 105 bytes
//     profile               a profile with its call graph (pz80-run --profile)
//     coverage              executions only (pz80-run --coverage)
// The last few groups reach the program's end within their T-states.
// Prints the groups run, T-states, Z80 instructions, processor seconds and
// microseconds of processor time per Z80 instruction.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "bench/bench_common.h"
#include "debug/debugger.h"
#include "profile/profiler.h"
#include "host/run_control.h"
#include "platform/terminal_platform.h"

namespace {

// Moves the exerciser's pointer into its table of groups on to group (0 the
// first). False when the loop over the table is not found or the group is
// past the table's end.
bool StartAtGroup(TMachine& m, unsigned group) {
  // LD HL,table; LD A,(HL); INC HL; OR (HL): the loop over the groups.
  for (unsigned a = 0x0103; a < 0x0400; ++a) {
    if (m.Z80Memory[a] == 0x7E && m.Z80Memory[a + 1] == 0x23 && m.Z80Memory[a + 2] == 0xB6 &&
        m.Z80Memory[a - 3] == 0x21) {
      const unsigned table = m.Z80Memory[a - 2] | m.Z80Memory[a - 1] << 8;
      const unsigned start = table + 2 * group;
      if (start + 1 >= m.Z80Memory.size() || (m.Z80Memory[start] | m.Z80Memory[start + 1]) == 0) return false;
      m.Z80Memory[a - 2] = static_cast<uint8_t>(start);
      m.Z80Memory[a - 1] = static_cast<uint8_t>(start >> 8);
      return true;
    }
  }
  return false;
}

enum class TMode { Plain, History, Breakpoint, Executions, Watch, ReadWatch, Trace, Profile, Coverage };

struct TOptions {
  TMode Mode = TMode::Plain;
  size_t History = TDebugger::DefaultHistory;
  uint16_t Address = 0;
  std::string Condition = "SP == 0";
  std::string TraceFile;
  bool OwnTraceFile = false;
};

// "name" or "name=value": the value, or null when text is another mode.
const char* ModeValue(const char* text, const char* name, bool& matched) {
  const size_t n = std::strlen(name);
  matched = std::strncmp(text, name, n) == 0 && (text[n] == '\0' || text[n] == '=');
  return matched && text[n] == '=' ? text + n + 1 : nullptr;
}

bool ParseMode(const char* text, TOptions& o) {
  bool matched = false;
  const char* value = nullptr;
  auto number = [&](int base, unsigned long long most, unsigned long long& out) {
    char* end = nullptr;
    out = std::strtoull(value, &end, base);
    return *value != '\0' && *end == '\0' && out <= most;
  };
  unsigned long long n = 0;
  if (std::strcmp(text, "plain") == 0) return true;
  if (std::strcmp(text, "profile") == 0) {
    o.Mode = TMode::Profile;
    return true;
  }
  if (std::strcmp(text, "coverage") == 0) {
    o.Mode = TMode::Coverage;
    return true;
  }
  if ((value = ModeValue(text, "history", matched)), matched) {
    o.Mode = TMode::History;
    if (value && (!number(10, TDebugger::MostHistory, n) || n == 0)) return false;
    if (value) o.History = n;
    return true;
  }
  if ((value = ModeValue(text, "breakpoint", matched)), matched) {
    o.Mode = TMode::Breakpoint;
    o.Address = 0x1E71;
    std::string address = value ? value : "";
    if (const size_t colon = address.find(':'); colon != std::string::npos) {
      o.Condition = address.substr(colon + 1);
      address.resize(colon);
    }
    value = address.c_str();
    if (!address.empty() && !number(16, 0xFFFF, n)) return false;
    if (!address.empty()) o.Address = static_cast<uint16_t>(n);
    return true;
  }
  if ((value = ModeValue(text, "executions", matched)), matched) {
    o.Mode = TMode::Executions;
    if (!value || !number(16, 0xFFFF, n)) return false;
    o.Address = static_cast<uint16_t>(n);
    o.Condition = "1";
    return true;
  }
  for (const auto& [name, mode] : {std::pair{"readwatch", TMode::ReadWatch}, std::pair{"watch", TMode::Watch}}) {
    if ((value = ModeValue(text, name, matched)), !matched) continue;
    o.Mode = mode;
    o.Address = 0x0003;
    if (value && !number(16, 0xFFFF, n)) return false;
    if (value) o.Address = static_cast<uint16_t>(n);
    return true;
  }
  if ((value = ModeValue(text, "trace", matched)), matched) {
    o.Mode = TMode::Trace;
    if (value && *value) {
      o.TraceFile = value;
    } else {
      const char* dir = std::getenv("TMPDIR");
      std::string name = std::string(dir && *dir ? dir : "/tmp") + "/pz80_trace_XXXXXX";
      const int fd = mkstemp(name.data());
      if (fd < 0) return false;
      close(fd);
      o.TraceFile = name;
      o.OwnTraceFile = true;
    }
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t perGroup = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 40'000'000;
  TOptions options;
  if (argc > 2 && !ParseMode(argv[2], options)) {
    std::fprintf(stderr,
                 "unknown mode %s (plain, history[=N], breakpoint[=ADDR[:COND]], executions=ADDR, watch[=ADDR], "
                 "readwatch[=ADDR], trace[=FILE], profile, coverage)\n",
                 argv[2]);
    return 2;
  }
  const std::string path = argc > 3 ? argv[3] : std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com";

  int devNull = open("/dev/null", O_WRONLY);
  uint64_t tstates = 0, instructions = 0;
  unsigned groups = 0;
  uint64_t pauses = 0, executions = 0;
  double seconds = 0;
  int status = 0;
  for (unsigned group = 0;; ++group) {
    TTerminalPlatform platform(0, devNull);
    auto m = std::make_unique<TMachine>(platform);
    m->WindowAttached = false;
    m->Output.KeepTraceText = false;
    m->CountInstructions = true;
    if (!LoadCpmProgram(*m, path)) return 1;
    if (!StartAtGroup(*m, group)) break;
    std::unique_ptr<TDebugger> debugger;
    // The profiler runs with no debugger, as pz80-run's --profile does.
    if (options.Mode != TMode::Plain && options.Mode != TMode::Profile && options.Mode != TMode::Coverage) {
      debugger = std::make_unique<TDebugger>(*m);
      // Nothing here ever holds: a pause is counted, and fails the run.
      debugger->OnPause = [&] {
        ++pauses;
        StopZ80(*m);
      };
    }
    TExprError error;
    std::string traceError;
    switch (options.Mode) {
      case TMode::Plain: break;
      case TMode::History: debugger->SetHistory(options.History); break;
      case TMode::Breakpoint:
        if (debugger->AddBreakpoint(options.Address, options.Condition, error) == 0) {
          std::fprintf(stderr, "%s\n", error.Message.c_str());
          status = 1;
        }
        break;
      case TMode::Executions:
        if (debugger->AddBreakpoint(options.Address, options.Condition, error, UINT32_MAX) == 0) status = 1;
        break;
      case TMode::Watch:
      case TMode::ReadWatch:
        if (debugger->AddWatchpoint(options.Mode == TMode::Watch ? TWatchKind::Write : TWatchKind::Read,
                                    options.Address, options.Address, "", error) == 0)
          status = 1;
        break;
      case TMode::Trace:
        if (!debugger->OpenTrace(options.TraceFile, traceError)) {
          std::fprintf(stderr, "%s\n", traceError.c_str());
          status = 1;
        }
        break;
      case TMode::Profile:
      case TMode::Coverage: break;
    }
    if (status != 0) break;
    std::unique_ptr<TProfiler> profiler;
    if (options.Mode == TMode::Profile || options.Mode == TMode::Coverage) {
      profiler = std::make_unique<TProfiler>(*m);
      profiler->Start(options.Mode == TMode::Profile);
    }
    m->TStateLimit = perGroup;
    const double start = CpuSeconds();
    RunZ80(*m);
    if (debugger) debugger->CloseTrace();
    if (options.Mode == TMode::Executions)
      for (const TCodeBreakpoint& b : debugger->Breakpoints()) executions += b.Hits;
    seconds += CpuSeconds() - start;
    // The last groups run on to the program's end (a warm boot) sooner.
    if (m->StopReason != TStopReason::TStateLimit && m->StopReason != TStopReason::WarmBoot) {
      std::fprintf(stderr, "group %u stopped early\n", group);
      status = 1;
      break;
    }
    tstates += m->TStates;
    instructions += m->Instructions;
    ++groups;
  }
  close(devNull);
  if (options.OwnTraceFile) std::remove(options.TraceFile.c_str());
  if (pauses != 0) {
    std::fprintf(stderr, "the run paused %llu times\n", static_cast<unsigned long long>(pauses));
    status = 1;
  }
  if (status != 0) return status;
  if (options.Mode == TMode::Executions)
    std::printf("executions at %04X: %llu\n", options.Address, static_cast<unsigned long long>(executions));
  std::printf("groups: %u\nT-states: %llu\ninstructions: %llu\nseconds: %.3f\nmicroseconds per instruction: %.4f\n",
              groups, static_cast<unsigned long long>(tstates), static_cast<unsigned long long>(instructions), seconds,
              instructions ? seconds * 1e6 / static_cast<double>(instructions) : 0.0);
  return groups > 0 ? 0 : 1;
}
