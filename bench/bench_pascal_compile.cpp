// A 300-line Pascal program compiled by the I.5 compiler as pz80-pascal
// compiles it (work volume, answers to the compiler's questions, errors and
// listing read back): the T-states and the processor time of the boot and
// of the compile, each round on fresh copies of the discs.
//
// usage: bench_pascal_compile [rounds] [boot disc image]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "host/machine.h"
#include "pascal/pascal_compile.h"
#include "platform/fake_platform.h"

namespace {

// 30 procedures of 9 lines, a main program: 300 lines, no error.
std::string Program() {
  std::string text = "program bench;\nvar total, i: integer;\n    name: string;\n";
  for (int p = 0; p < 30; ++p) {
    const std::string n = std::to_string(p);
    text += "procedure step" + n + "(var x: integer);\n";
    text += "var k, j: integer;\n";
    text += "begin\n";
    text += "  j := 0;\n";
    text += "  for k := 1 to " + std::to_string(p + 2) + " do\n";
    text += "    if odd(k) then j := j + k * " + n + "\n";
    text += "    else j := j - (k div 2);\n";
    text += "  x := x + j\n";
    text += "end;\n";
  }
  text += "begin\n  total := 0;\n  name := 'bench';\n  i := 0;\n";
  while (text.size() && std::count(text.begin(), text.end(), '\n') < 298)
    text += "  step" + std::to_string(std::count(text.begin(), text.end(), '\n') % 30) + "(total);\n";
  text += "  writeln(name, total)\nend.\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 1;
  const std::string disc = argc > 2 ? argv[2] : std::string(PZ80_TESTDATA_DIR) + "/psystem/ucsd-i5-1.dsk";
  const std::string source = "/tmp/pz80_bench_pascal_" + std::to_string(getpid()) + ".pas";
  const std::string text = Program();
  std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
  std::printf("%ld lines compiled on %s\n", long(std::count(text.begin(), text.end(), '\n')), disc.c_str());
  for (int round = 1; round <= rounds; ++round) {
    TFakePlatform platform;
    auto machine = std::make_unique<TMachine>(platform);
    TMachine& m = *machine;
    m.WindowAttached = false;
    m.Terminal.TerminalType = termVT100;
    m.CountInstructions = true;
    pascal::TCompileOptions options;
    options.Drives[0] = disc;
    options.SourcePath = source;
    options.BootProgram = PZ80_PASCAL_COM;
    pascal::TPascalWork work(m, options);
    if (std::string error = work.Prepare(); !error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const double bootStart = CpuSeconds();
    if (std::string error = work.Boot(); !error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    m.CountToNow();
    const uint64_t bootStates = m.TStates, bootInstructions = m.Instructions;
    const double compileStart = CpuSeconds();
    const std::string error = work.Compile();
    const double compileEnd = CpuSeconds();
    m.CountToNow();
    if (!error.empty() || !work.Compiled) {
      std::fprintf(stderr, "not compiled: %s (%zu errors)\n", error.c_str(), work.Errors.size());
      return 1;
    }
    std::printf("round %d: boot %llu T-states, %.3f s processor; compile %llu T-states (%.2f s on a 4 MHz Z80), "
                "%.3f s processor, %llu instructions; code %zu bytes\n",
                round, static_cast<unsigned long long>(bootStates), compileStart - bootStart,
                static_cast<unsigned long long>(m.TStates - bootStates), double(m.TStates - bootStates) / 4e6,
                compileEnd - compileStart, static_cast<unsigned long long>(m.Instructions - bootInstructions),
                work.Code.size());
  }
  std::remove(source.c_str());
  return 0;
}
