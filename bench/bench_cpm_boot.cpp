// CP/M 2.2 on the machine with no window, as pz80-run runs it: CPM.COM boots
// a copy of the system disc to the A> prompt, then PIP copies every .COM
// file to a blank disc in B: with verify. Each is reported in T-states,
// instructions and seconds of processor time. Last, the processor time
// pz80-run itself uses while CP/M waits at A> for a key that does not come
// (stdin a pipe kept open for the given seconds).
//
// usage: bench_cpm_boot [rounds] [idle seconds] [system disc image]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "host/loader.h"
#include "host/machine.h"
#include "host/session_script.h"
#include "platform/fake_platform.h"

namespace {

constexpr size_t DiscBytes = 77 * 26 * 128;

struct TFigures {
  uint64_t TStates = 0, Instructions = 0;
  double Processor = 0, Wall = 0;
};

// Runs the script on the machine; false (and why, on stderr) when a step failed.
bool Session(TMachine& m, const char* text, TFigures& figures) {
  std::vector<TScriptStep> steps;
  ParseSessionScript(text, steps);
  TSessionScript script(m, std::move(steps));
  const uint64_t tstates = m.TStates, instructions = m.Instructions;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  const TSessionScript::TOutcome outcome = script.Run();
  figures.Processor = CpuSeconds() - cpuStart;
  figures.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.TStates = m.TStates - tstates;
  figures.Instructions = m.Instructions - instructions;
  if (outcome == TSessionScript::TOutcome::Done) return true;
  std::fprintf(stderr, "%s\n%s\n", script.Failure.c_str(), TSessionScript::ScreenText(m.CRT).c_str());
  return false;
}

void Print(const char* what, int round, const TFigures& f) {
  std::printf("%s, round %d: %llu T-states (%.2f s on a 4 MHz Z80), %llu instructions, %.4f s processor, %.4f s wall\n",
              what, round, static_cast<unsigned long long>(f.TStates), double(f.TStates) / 4e6,
              static_cast<unsigned long long>(f.Instructions), f.Processor, f.Wall);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
  if (idleSeconds < 1) idleSeconds = 1;
  const std::string disc = argc > 3 ? argv[3] : std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";
  std::ifstream in(disc, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != DiscBytes) {
    std::fprintf(stderr, "cannot read %s as an 8-inch image\n", disc.c_str());
    return 1;
  }
  const std::string copy = "/tmp/pz80_bench_cpm_" + std::to_string(getpid()) + ".dsk";
  const std::string blank = "/tmp/pz80_bench_cpm_blank_" + std::to_string(getpid()) + ".dsk";

  std::printf("CPM.COM on %s\n", disc.c_str());
  int status = 0;
  for (int round = 1; round <= rounds && status == 0; ++round) {
    std::ofstream(copy, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    std::ofstream(blank, std::ios::binary | std::ios::trunc) << std::string(DiscBytes, '\xE5');
    TFakePlatform platform;
    auto machine = std::make_unique<TMachine>(platform);
    TMachine& m = *machine;
    m.WindowAttached = false;
    m.DiscDrives[0].ImagePath = copy;
    m.DiscDrives[1].ImagePath = blank;
    reset_Z80(m.State);
    WriteCpmVectors(m);
    if (std::string error = LoadMachineCode(m, PZ80_CPM_COM, 0x0100, 0x0100); !error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    TFigures boot, pip;
    if (!Session(m, "expect A>\n", boot)) {
      status = 1;
      break;
    }
    Print("to A>", round, boot);
    if (!Session(m,
                 "limit 2000000000\n"
                 "send PIP B:=A:*.COM[V]\\r\n"
                 "send DIR B:\\r\n"
                 "expect B: SYSGEN   COM\n",
                 pip)) {
      status = 1;
      break;
    }
    Print("PIP B:=A:*.COM[V] and DIR B:", round, pip);
  }

  if (status == 0) {
    std::ofstream(copy, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    const std::string command = "sleep " + std::to_string(idleSeconds) + " | " + PZ80_RUN_PATH + " --drive A=" +
                                copy + " " + PZ80_CPM_COM + " >/dev/null 2>&1";
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    const int ended = std::system(command.c_str());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = CpuSeconds(RUSAGE_CHILDREN) - before;
    std::printf("pz80-run waiting at A> for %.1f s (boot included): %.4f s processor, %.3f %% of a core "
                "(exit status %d: stdin ended)\n",
                wall, used, 100.0 * used / wall, WIFEXITED(ended) ? WEXITSTATUS(ended) : -1);
  }
  std::remove(copy.c_str());
  std::remove(blank.c_str());
  return status;
}
