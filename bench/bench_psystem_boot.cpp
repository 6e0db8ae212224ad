// Time to the p-System's Command: prompt: PASCAL.COM boots a copy of the I.5
// disc on a machine with no window, as pz80-run does, until the prompt is on
// the screen and the system waits for a key.
//
// usage: bench_psystem_boot [rounds] [disc image]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/loader.h"
#include "host/machine.h"
#include "host/session_script.h"
#include "platform/fake_platform.h"

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  const std::string disc = argc > 2 ? argv[2] : std::string(PZ80_TESTDATA_DIR) + "/psystem/ucsd-i5-1.dsk";
  std::ifstream in(disc, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", disc.c_str());
    return 1;
  }
  const std::string copy = "/tmp/pz80_bench_boot_" + std::to_string(getpid()) + ".dsk";

  std::printf("PASCAL.COM to \"Command:\" on %s\n", disc.c_str());
  for (int round = 1; round <= rounds; ++round) {
    std::ofstream(copy, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    TFakePlatform platform;
    auto machine = std::make_unique<TMachine>(platform);
    TMachine& m = *machine;
    m.WindowAttached = false;
    m.Terminal.TerminalType = termVT100;
    m.DiscDrives[0].ImagePath = copy;
    reset_Z80(m.State);
    WriteCpmVectors(m);
    if (std::string error = LoadMachineCode(m, PZ80_PASCAL_COM, 0x0100, 0x0100); !error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::vector<TScriptStep> steps;
    ParseSessionScript("expect Command: E(dit\n", steps);
    TSessionScript script(m, std::move(steps));
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const TSessionScript::TOutcome outcome = script.Run();
    const double processor = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome != TSessionScript::TOutcome::Done) {
      std::fprintf(stderr, "no prompt: %s\n", script.Failure.c_str());
      std::remove(copy.c_str());
      return 1;
    }
    std::printf("round %d: %llu T-states (%.2f s on a 4 MHz Z80), %llu instructions, %.4f s wall, %.4f s processor\n",
                round, static_cast<unsigned long long>(m.TStates), double(m.TStates) / 4e6,
                static_cast<unsigned long long>(m.Instructions), wall, processor);
  }
  std::remove(copy.c_str());
  return 0;
}
