// A fixed slice of every ZEXDOC group, for counting host instructions per Z80
// instruction (bench/count_host_instructions.sh runs it under valgrind) or
// for timing. For each of the exerciser's groups in turn the program is
// loaded afresh to start at that group and run for a fixed number of
// T-states on the machine set up as pz80-run sets it up (no window, counting
// as --stats counts), so that the mix of instructions covers the whole
// table rather than the first, longest groups.
//
// usage: bench_zexdoc_mix [T-states per group] [plain|history|profile|coverage] [path to zexdoc.com]
//   default 40000000 T-states per group, plain; history keeps the last
//   100,000 instructions as the debugger does; profile counts a profile
//   with its call graph (pz80-run --profile), coverage executions only
//   (pz80-run --coverage).
// The last few groups reach the program's end within their T-states.
// Prints the groups run, T-states, Z80 instructions and processor seconds.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "debug/debugger.h"
#include "debug/profiler.h"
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

}  // namespace

int main(int argc, char** argv) {
  const uint64_t perGroup = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 40'000'000;
  const bool history = argc > 2 && std::strcmp(argv[2], "history") == 0;
  const bool profile = argc > 2 && std::strcmp(argv[2], "profile") == 0;
  const bool coverage = argc > 2 && std::strcmp(argv[2], "coverage") == 0;
  const std::string path = argc > 3 ? argv[3] : std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com";

  int devNull = open("/dev/null", O_WRONLY);
  uint64_t tstates = 0, instructions = 0;
  unsigned groups = 0;
  double seconds = 0;
  for (unsigned group = 0;; ++group) {
    TTerminalPlatform platform(0, devNull);
    auto m = std::make_unique<TMachine>(platform);
    m->WindowAttached = false;
    m->Output.KeepTraceText = false;
    m->CountInstructions = true;
    if (!LoadCpmProgram(*m, path)) return 1;
    if (!StartAtGroup(*m, group)) break;
    std::unique_ptr<TDebugger> debugger;
    if (history) {
      debugger = std::make_unique<TDebugger>(*m);
      debugger->SetHistory(TDebugger::DefaultHistory);
    }
    std::unique_ptr<TProfiler> profiler;
    if (profile || coverage) {
      profiler = std::make_unique<TProfiler>(*m);
      profiler->Start(profile);
    }
    m->TStateLimit = perGroup;
    const double start = CpuSeconds();
    RunZ80(*m);
    seconds += CpuSeconds() - start;
    // The last groups run on to the program's end (a warm boot) sooner.
    if (m->StopReason != TStopReason::TStateLimit && m->StopReason != TStopReason::WarmBoot) {
      std::fprintf(stderr, "group %u stopped early\n", group);
      return 1;
    }
    tstates += m->TStates;
    instructions += m->Instructions;
    ++groups;
  }
  close(devNull);
  std::printf("groups: %u\nT-states: %llu\ninstructions: %llu\nseconds: %.3f\n", groups,
              static_cast<unsigned long long>(tstates), static_cast<unsigned long long>(instructions), seconds);
  return groups > 0 ? 0 : 1;
}
