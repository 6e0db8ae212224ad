// What the debugger costs: ZEXDOC's first groups on the machine set up as
// pz80-run sets it up (no window, no counting), run
//  - plain:   no debugger feature armed (a debugger exists but is detached);
//  - watch:   a write watchpoint on one address (0003h, which ZEXDOC never
//             writes, so the run is never paused);
//  - history: execution history of the last 100,000 instructions.
// The three runs alternate in each round, so a machine shared with other
// work slows them alike; the ratios use processor (user + system) time.
// Every run must print the same text.
//
// usage: bench_debug_zexdoc [rounds] [groups] [path to zexdoc.com]
//   groups: how many test groups of ZEXDOC to run (default 4; 67 is all)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "debug/debugger.h"
#include "host/run_control.h"
#include "platform/terminal_platform.h"

namespace {

enum class TVariant { Plain, Watch, History };

struct TTiming {
  double Processor = 0;
  std::string Output;
  int Pauses = 0;
};

bool Run(const std::string& path, int groups, TVariant variant, TTiming& t) {
  int devNull = open("/dev/null", O_WRONLY);
  TTerminalPlatform platform(0, devNull);
  auto m = std::make_unique<TMachine>(platform);
  m->WindowAttached = false;
  m->Output.KeepTraceText = false;
  // A group ends with its "OK" line: the run stops after the wanted number.
  int lines = 0;
  m->OnConsoleOutput = [&](std::string_view text) {
    t.Output += text;
    for (char c : text)
      if (c == '\n' && ++lines > groups) StopZ80(*m);
  };
  if (!LoadCpmProgram(*m, path)) {
    close(devNull);
    return false;
  }
  TDebugger debugger(*m);
  debugger.OnPause = [&] {
    ++t.Pauses;
    Step(*m);
  };
  if (variant == TVariant::Watch) {
    TExprError error;
    debugger.AddWatchpoint(TWatchKind::Write, 0x0003, 0x0003, "", error);
  } else if (variant == TVariant::History) {
    debugger.SetHistory(TDebugger::DefaultHistory);
  }
  const double start = CpuSeconds();
  RunZ80(*m);
  t.Processor = CpuSeconds() - start;
  close(devNull);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
  if (rounds < 1) rounds = 1;
  int groups = argc > 2 ? std::atoi(argv[2]) : 4;
  if (groups < 1) groups = 1;
  const std::string path = argc > 3 ? argv[3] : std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com";

  for (int round = 1; round <= rounds; ++round) {
    TTiming plain, watch, history;
    if (!Run(path, groups, TVariant::Plain, plain) || !Run(path, groups, TVariant::Watch, watch) ||
        !Run(path, groups, TVariant::History, history))
      return 1;
    std::printf("round %d (%d groups):  plain %7.2f s   watch %7.2f s (%.2fx)   history %7.2f s (%.2fx)\n", round,
                groups, plain.Processor, watch.Processor, watch.Processor / plain.Processor, history.Processor,
                history.Processor / plain.Processor);
    std::fflush(stdout);
    if (watch.Output != plain.Output || history.Output != plain.Output || watch.Pauses + history.Pauses != 0) {
      std::printf("  the runs differ (output or pauses)\n");
      return 1;
    }
  }
  return 0;
}
