// What a Pascal line breakpoint costs: the I.5 p-System runs SINE.CODE (from
// the second disc: a sine wave drawn with real arithmetic, all p-code) from
// the Command: prompt back to the prompt, 20 times, plainly, with a
// breakpoint at a procedure's entry and with one at a Pascal line of a
// listing, alternating. Neither stops (the line is in a procedure SINE does
// not have), but both are looked at on every p-code instruction, the line's
// as far as a line in SINE's own procedure would be. Prints the processor
// seconds of each run.
//
// usage: bench_pcode_break [rounds]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "debug/debugger.h"
#include "host/session_script.h"
#include "pdebug/pdebugger.h"
#include "platform/fake_platform.h"

namespace {

// SINE runs this many times a round.
constexpr int Runs = 20;

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Script(TMachine& m, const char* text) {
  std::vector<TScriptStep> steps;
  ParseSessionScript(text, steps);
  TSessionScript script(m, std::move(steps));
  if (script.Run() == TSessionScript::TOutcome::Done) return true;
  std::fprintf(stderr, "script failed: %s\n", script.Failure.c_str());
  return false;
}

// Processor seconds of the SINE run, a breakpoint armed or not; -1 on failure.
enum class TArmed { Nothing, Procedure, Line };

double Round(const std::vector<char>& one, const std::vector<char>& two, TArmed armed) {
  const std::string a = "/tmp/pz80_bench_pcode_a_" + std::to_string(getpid()) + ".dsk";
  const std::string b = "/tmp/pz80_bench_pcode_b_" + std::to_string(getpid()) + ".dsk";
  std::ofstream(a, std::ios::binary | std::ios::trunc).write(one.data(), std::streamsize(one.size()));
  std::ofstream(b, std::ios::binary | std::ios::trunc).write(two.data(), std::streamsize(two.size()));
  TFakePlatform platform;
  auto machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  m.WindowAttached = false;
  m.Terminal.TerminalType = termVT100;
  m.DiscDrives[0].ImagePath = a;
  m.DiscDrives[1].ImagePath = b;
  reset_Z80(m.State);
  WriteCpmVectors(m);
  double seconds = -1;
  if (LoadMachineCode(m, PZ80_PASCAL_COM, 0x0100, 0x0100).empty() && Script(m, "expect Command: E(dit\n")) {
    TDebugger debugger(m);
    TPDebugger p(debugger);
    int id = 0;
    if (armed == TArmed::Procedure && !p.BreakAtProcedureText("200:1", id).empty()) return -1;
    if (armed == TArmed::Line) {
      // A listing of one line of code, in segment 1, procedure 9.
      const std::string listing = "/tmp/pz80_bench_pcode_" + std::to_string(getpid()) + ".lst";
      std::ofstream(listing) << "     1   1    9:D     1 procedure nine;\n"
                                "     2   1    9:0     0 begin\n"
                                "     3   1    9:1     4   x := 1\n"
                                "     4   1    9:0    10 end;\n";
      std::string error;
      const bool loaded = p.LoadListing(listing, error);
      std::remove(listing.c_str());
      if (!loaded || !p.BreakAtLine(3, id).empty()) {
        std::fprintf(stderr, "line breakpoint: %s\n", error.c_str());
        return -1;
      }
    }
    const double start = CpuSeconds();
    bool done = true;
    for (int run = 0; run < Runs && done; ++run)
      done = Script(m, "send X\nexpect Execute what file\nsend #5:SINE\\r\nlimit 4000000000\nexpect Command: E(dit\n");
    if (done) seconds = CpuSeconds() - start;
  }
  std::remove(a.c_str());
  std::remove(b.c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 1;
  const std::string folder = std::string(PZ80_TESTDATA_DIR) + "/psystem/";
  const std::vector<char> one = ReadAll(folder + "ucsd-i5-1.dsk"), two = ReadAll(folder + "ucsd-i5-2.dsk");
  if (one.empty() || two.empty()) {
    std::fprintf(stderr, "the I.5 discs are not in %s\n", folder.c_str());
    return 1;
  }
  std::printf("SINE.CODE %d times from Command: to Command:, processor seconds\n", Runs);
  for (int round = 1; round <= rounds; ++round) {
    const double plain = Round(one, two, TArmed::Nothing);
    const double procedure = Round(one, two, TArmed::Procedure);
    const double line = Round(one, two, TArmed::Line);
    if (plain < 0 || procedure < 0 || line < 0) return 1;
    std::printf("round %d: plain %.3f s, procedure breakpoint %.3f s (%.2fx), line breakpoint %.3f s (%.2fx)\n", round,
                plain, procedure, procedure / plain, line, line / plain);
  }
  return 0;
}
