// PIP as a command on host folders against PIP under CP/M booted from a
// disc image: pz80-run copies a file with CP/M 2.2's own PIP (taken off the
// system disc with cpmtools) from one folder to another, and, for the same
// file, CPM.COM boots the system disc and PIP copies it from one blank image
// to another. Each run is pz80-run in a child process; its processor time
// (user + system) and the T-states and instructions --stats counts are
// reported, and every copy is compared with its original. A 1 MB file does
// not fit on an 8-inch image (243 KB): the image runs copy a 200 KB file,
// which the folders copy too.
//
// With runners named (--runner NAME=PATH, twice or more: an older build of
// pz80-run and this one, say), each round runs the 1 MB folder copy with
// each of them in turn (old, new, old, new), and, when strace is there,
// once more under `strace -c -f` for the count of host system calls.
//
// usage: bench_pip_folders [rounds] [system disc image] [--runner NAME=PATH]...
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_common.h"

namespace {

constexpr size_t DiscBytes = 77 * 26 * 128;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TRun {
  double Processor = 0;
  unsigned long long TStates = 0, Instructions = 0;
  int Status = -1;
};

// pz80-run (runner) with the arguments (already quoted), --stats; stdin from input.
TRun Run(const std::string& args, const std::string& input = "/dev/null", const std::string& runner = PZ80_RUN_PATH) {
  const std::string stats = "/tmp/pz80_bench_pip_stats_" + std::to_string(getpid());
  const std::string command = Quote(runner) + " --stats " + args + " < " + Quote(input) +
                              " > /dev/null 2> " + Quote(stats);
  TRun run;
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  const int status = std::system(command.c_str());
  run.Processor = CpuSeconds(RUSAGE_CHILDREN) - before;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(stats);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("T-states:", 0) == 0) run.TStates = std::stoull(line.substr(9));
    if (line.rfind("instructions:", 0) == 0) run.Instructions = std::stoull(line.substr(13));
  }
  std::remove(stats.c_str());
  return run;
}

void Print(const char* what, int round, const TRun& r, bool same) {
  std::printf("%-44s round %d: %.3f s processor, %llu T-states, %llu instructions, exit %d, copy %s\n", what, round,
              r.Processor, r.TStates, r.Instructions, r.Status, same ? "equal" : "DIFFERENT");
}

// The host system calls of a command and its children, from strace -c -f's
// total line; -1 without strace.
long SystemCalls(const std::string& command) {
  const std::string out = "/tmp/pz80_bench_pip_strace_" + std::to_string(getpid());
  if (std::system(("strace -f -c -o " + Quote(out) + " " + command + " > /dev/null 2>&1").c_str()) != 0) return -1;
  long calls = -1;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.find("total") == std::string::npos) continue;
    // "100.00    0.000123           0      1234        12 total": the fourth field.
    std::istringstream fields(line);
    std::string percent, seconds, usecs;
    fields >> percent >> seconds >> usecs >> calls;
  }
  std::remove(out.c_str());
  return calls;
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
      if (equals == std::string::npos) {
        std::fprintf(stderr, "--runner NAME=PATH\n");
        return 2;
      }
      runners.emplace_back(named.substr(0, equals), named.substr(equals + 1));
    } else {
      positional.push_back(arg);
    }
  }
  int rounds = positional.size() > 0 ? std::atoi(positional[0].c_str()) : 3;
  if (rounds < 1) rounds = 1;
  const std::string disc = positional.size() > 1 ? positional[1] : std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";
  if (ReadFile(disc).size() != DiscBytes) {
    std::fprintf(stderr, "cannot read %s as an 8-inch image\n", disc.c_str());
    return 1;
  }
  const std::string work = "/tmp/pz80_bench_pip_" + std::to_string(getpid());
  const std::string a = work + "/a", b = work + "/b";
  if (std::system(("mkdir -p " + Quote(a) + " " + Quote(b)).c_str()) != 0) return 1;
  if (std::system(("cpmcp -f ibm-3740 " + Quote(disc) + " 0:pip.com " + Quote(a) + "/").c_str()) != 0) {
    std::fprintf(stderr, "cpmcp (Debian package cpmtools) could not take PIP.COM off %s\n", disc.c_str());
    return 1;
  }
  // Bytes of no pattern PIP could shorten, whole records.
  std::mt19937 random(29);
  auto write = [&](const std::string& path, size_t bytes) {
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    return data;
  };
  const std::string big = write(a + "/big.dat", 1 << 20);
  const std::string mid = write(a + "/mid.dat", 200 * 1024);
  const std::string system = work + "/cpm22.dsk", source = work + "/source.dsk", target = work + "/target.dsk",
                    script = work + "/pip.txt", copied = work + "/copied.dat";
  std::ofstream(script) << "expect A>\nlimit 4000000000\nsend PIP C:=B:MID.DAT\\r\nsend DIR C:\\r\n"
                           "expect C: MID      DAT\n";

  int status = 0;
  if (!runners.empty()) {
    std::printf("PIP B:=A:BIG.DAT (1 MB) between two folders, runners alternated\n");
    const bool strace = std::system("strace -V > /dev/null 2>&1") == 0;
    for (int round = 1; round <= rounds; ++round) {
      for (const auto& [name, path] : runners) {
        std::remove((b + "/big.dat").c_str());
        const std::string args = "--dir A=" + Quote(a) + " --dir B=" + Quote(b) + " " + Quote(a + "/pip.com") +
                                 " 'B:=A:BIG.DAT'";
        const TRun r = Run(args, "/dev/null", path);
        const bool same = ReadFile(b + "/big.dat") == big;
        long calls = -1;
        if (strace) {
          std::remove((b + "/big.dat").c_str());
          calls = SystemCalls(Quote(path) + " " + args + " < /dev/null");
        }
        std::printf("round %d %-8s %.3f s processor, %llu T-states, exit %d, copy %s, %ld system calls\n", round,
                    name.c_str(), r.Processor, r.TStates, r.Status, same ? "equal" : "DIFFERENT", calls);
        if (!same || r.Status != 0) status = 1;
      }
    }
    std::system(("rm -rf " + Quote(work)).c_str());
    return status;
  }
  std::printf("PIP with pz80-run on folders and on images under CPM.COM (%s)\n", disc.c_str());
  for (int round = 1; round <= rounds; ++round) {
    // Folders: 1 MB, then the image's 200 KB.
    for (const auto& [name, data] : {std::pair<const char*, const std::string*>{"BIG.DAT", &big}, {"MID.DAT", &mid}}) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::remove((b + "/" + lower).c_str());
      const TRun r = Run("--dir A=" + Quote(a) + " --dir B=" + Quote(b) + " " + Quote(a + "/pip.com") + " " +
                         Quote(std::string("B:=A:") + name));
      const bool same = ReadFile(b + "/" + lower) == *data;
      Print((std::string("folders: PIP B:=A:") + name + " (" + std::to_string(data->size() / 1024) + " KB)").c_str(),
            round, r, same);
      if (!same || r.Status != 0) status = 1;
    }
    // Images: the system disc in A:, the file on a blank disc in B:, a blank disc in C:.
    std::ofstream(system, std::ios::binary | std::ios::trunc) << ReadFile(disc);
    std::ofstream(source, std::ios::binary | std::ios::trunc) << std::string(DiscBytes, '\xE5');
    std::ofstream(target, std::ios::binary | std::ios::trunc) << std::string(DiscBytes, '\xE5');
    if (std::system(("cpmcp -f ibm-3740 " + Quote(source) + " " + Quote(a + "/mid.dat") + " 0:MID.DAT").c_str()) != 0)
      return 1;
    const TRun r = Run("--drive A=" + Quote(system) + " --drive B=" + Quote(source) + " --drive C=" + Quote(target) +
                       " --script " + Quote(script) + " " + Quote(PZ80_CPM_COM));
    std::remove(copied.c_str());
    const bool same = std::system(("cpmcp -f ibm-3740 " + Quote(target) + " 0:mid.dat " + Quote(copied)).c_str()) ==
                          0 &&
                      ReadFile(copied) == mid;
    Print("images under CP/M: PIP C:=B:MID.DAT (200 KB)", round, r, same);
    if (!same || r.Status != 0) status = 1;
  }
  std::system(("rm -rf " + Quote(work)).c_str());
  return status;
}
