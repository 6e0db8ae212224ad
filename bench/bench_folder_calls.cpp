// Open, close and file size in a folder of many files, through pz80-run:
// a CP/M program calls BDOS 15, 16 and 35 on one file N times over, in a
// folder of 10,000 files (more than the 1,024 entries CP/M's directory
// shows). Each round runs every runner named (old, new, old, new) with N
// and with one pass, and prints the processor time per call: the
// difference over the 3 (N - 1) calls more.
//
// usage: bench_folder_calls [rounds] [N] [--runner NAME=PATH]...
// (no runner named: this build's pz80-run)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_common.h"

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The program: N times open, close and file size of the FCB at 005Ch.
std::vector<uint8_t> Program(unsigned n) {
  return {0x21, uint8_t(n), uint8_t(n >> 8), 0x22, 0x40, 0x00,   // LD HL,n; LD (0040h),HL
          0x11, 0x5C, 0x00, 0x0E, 15, 0xCD, 0x05, 0x00,            // loop: open
          0x11, 0x5C, 0x00, 0x0E, 16, 0xCD, 0x05, 0x00,            // close
          0x11, 0x5C, 0x00, 0x0E, 35, 0xCD, 0x05, 0x00,            // file size
          0x2A, 0x40, 0x00, 0x2B, 0x22, 0x40, 0x00, 0x7C, 0xB5,    // count down
          0xC2, 0x06, 0x01, 0xC3, 0x00, 0x00};                     // JP NZ,loop; JP 0
}

double Run(const std::string& runner, const std::string& folder, const std::string& program, int& status) {
  const std::string command = Quote(runner) + " --dir A=" + Quote(folder) + " " + Quote(program) +
                              " F05000.DAT < /dev/null > /dev/null 2>&1";
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  const int s = std::system(command.c_str());
  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> runners;
  std::vector<std::string> positional;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--runner" && k + 1 < argc) {
      const std::string named = argv[++k];
      const size_t equals = named.find('=');
      if (equals == std::string::npos) return 2;
      runners.emplace_back(named.substr(0, equals), named.substr(equals + 1));
    } else {
      positional.push_back(arg);
    }
  }
  if (runners.empty()) runners.emplace_back("this", PZ80_RUN_PATH);
  const int rounds = positional.size() > 0 ? std::max(1, std::atoi(positional[0].c_str())) : 2;
  const unsigned n = positional.size() > 1 ? unsigned(std::max(2, std::atoi(positional[1].c_str()))) : 300;
  const std::string work = "/tmp/pz80_bench_calls_" + std::to_string(getpid());
  const std::string folder = work + "/a";
  if (std::system(("mkdir -p " + Quote(folder)).c_str()) != 0) return 1;
  for (int k = 0; k < 10000; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/f0%04d.dat", k);
    std::ofstream(folder + name) << std::string(size_t(k % 700), 'x');
  }
  // The folder as a program usually finds it: not changed this very moment.
  std::system(("touch -d '1 hour ago' " + Quote(folder)).c_str());
  const std::string many = work + "/many.com", once = work + "/once.com";
  for (const auto& [path, count] : {std::pair<std::string, unsigned>{many, n}, {once, 1u}}) {
    const std::vector<uint8_t> bytes = Program(count);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::printf("open, close and file size in a folder of 10,000 files, %u times each\n", n);
  int result = 0;
  for (int round = 1; round <= rounds; ++round) {
    for (const auto& [name, runner] : runners) {
      int s1 = 0, s2 = 0;
      const double t1 = Run(runner, folder, once, s1);
      const double tn = Run(runner, folder, many, s2);
      std::printf("round %d %-8s one pass %.3f s, %u passes %.3f s processor: %.1f us a call (exit %d, %d)\n", round,
                  name.c_str(), t1, n, tn, (tn - t1) / (3.0 * (n - 1)) * 1e6, s1, s2);
      if (s1 != 0 || s2 != 0) result = 1;
    }
  }
  std::system(("rm -rf " + Quote(work)).c_str());
  return result;
}
