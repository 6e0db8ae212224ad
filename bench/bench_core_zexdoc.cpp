// Speed of the processor core: ZEXDOC run to the end on a bare host (memory
// array, BDOS 2/9 trapped at 0005h, warm boot ends the run).
//
// Each round makes four runs of the whole program:
//  - hooks:   every byte through the host's hooks, no counting (what the core
//             did for every host before page maps);
//  - counted: pages mapped, an InstructionDoneHook summing the T-states of
//             every step;
//  - sliced:  pages mapped, T-states and steps counted by the slice hook (as
//             the machine counts them);
//  - bare:    pages mapped, no counting at all.
// The program is deterministic, so every run executes the same T-states as
// the counted runs (outputs are compared to make sure), and each rate is that
// count over the run's processor time.
//
// usage: bench_core_zexdoc [rounds] [path to zexdoc.com]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "tests/zexdoc/zexdoc_host.h"

namespace {

struct Timing {
  double Wall = 0, Processor = 0;
  std::string Output;
  uint64_t TStates = 0;
  bool WarmBoot = false;
};

bool runOnce(const std::string& path, ZexdocHost::Counting counting, bool hooksOnly, Timing& timing) {
  auto host = std::make_unique<ZexdocHost>(counting, hooksOnly);
  std::string error = host->load(path);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  host->run();
  timing.Processor = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  timing.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.Output = host->Output;
  timing.TStates = host->TStates;
  timing.WarmBoot = host->WarmBoot;
  return true;
}

void report(const char* what, const Timing& t, uint64_t tstates) {
  size_t oks = 0;
  for (size_t p = 0; (p = t.Output.find("OK", p)) != std::string::npos; p += 2) ++oks;
  bool errors = t.Output.find("ERROR") != std::string::npos;
  bool complete = t.WarmBoot && t.Output.find("Tests complete") != std::string::npos;
  double rate = double(tstates) / t.Processor;
  std::printf("  %-8s %7.2f s wall (%6.2f s processor)  %.3e T-states/s  %6.1f x a 4 MHz Z80  "
              "(%zu groups OK%s%s)\n",
              what, t.Wall, t.Processor, rate, rate / 4e6, oks, errors ? ", ERRORS" : "",
              complete ? "" : ", NOT complete");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
  if (rounds < 1) rounds = 1;
  std::string path = argc > 2 ? argv[2] : std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com";

  for (int round = 1; round <= rounds; ++round) {
    using C = ZexdocHost::Counting;
    Timing hooks, counted, sliced, bare;
    if (!runOnce(path, C::None, true, hooks) || !runOnce(path, C::EveryStep, false, counted) ||
        !runOnce(path, C::BySlices, false, sliced) || !runOnce(path, C::None, false, bare))
      return 1;
    std::printf("round %d: %llu T-states (rates over processor time)\n", round,
                static_cast<unsigned long long>(counted.TStates));
    report("hooks", hooks, counted.TStates);
    report("counted", counted, counted.TStates);
    report("sliced", sliced, counted.TStates);
    report("bare", bare, counted.TStates);
    if (sliced.TStates != counted.TStates) {
      std::printf("  the slices counted %llu T-states\n", static_cast<unsigned long long>(sliced.TStates));
      return 1;
    }
    if (bare.Output != counted.Output || hooks.Output != counted.Output || sliced.Output != counted.Output) {
      std::printf("  the two runs printed different output\n");
      return 1;
    }
  }
  return 0;
}
