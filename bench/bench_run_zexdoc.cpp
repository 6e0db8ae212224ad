// Speed of the whole CP/M machine against the bare core: ZEXDOC run to the end
//  - core:    the core on a bare host (memory array, BDOS 2/9 at 0005h), as
//             bench_core_zexdoc runs it in its "bare" run (pages mapped, no
//             counting);
//  - machine: TMachine in this process (fetch trap with breakpoint, single
//             step and BIOS checks, the console and trace page), on the
//             terminal platform, output kept in memory, set up as the runner
//             sets it up (no counting, no window: the fetch hook looks only
//             for the service addresses);
//  - counted: the same with T-states and instructions counted, as
//             pz80-run --stats has it; its count of T-states is the one all
//             rates use (the program is deterministic);
//  - window:  the fetch hook the desktop program runs with (breakpoint,
//             single-step and PC read-out looks, the count down to the
//             window's turn every 2048 fetches as the Qt platform sets it; the
//             turn itself is an empty call here, so this is the price of the
//             looks alone);
//  - runner:  pz80-run as a user starts it, stdout to a file.
// The five are run one after the other in each round, so a machine shared
// with other work slows them alike; processor time is the steadier figure.
//
// usage: bench_run_zexdoc [rounds] [path to zexdoc.com]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/bench_common.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "platform/terminal_platform.h"
#include "tests/zexdoc/zexdoc_host.h"

extern char** environ;

namespace {

struct TTiming {
  double Wall = 0, Processor = 0;
  uint64_t TStates = 0;
  std::string Output;
  bool Ended = false;  // warm boot
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

bool RunCore(const std::string& path, TTiming& t) {
  auto host = std::make_unique<ZexdocHost>();
  if (std::string error = host->load(path); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  host->run();
  t.Processor = double(std::clock() - cpu) / CLOCKS_PER_SEC;
  t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.Output = host->Output;
  t.Ended = host->WarmBoot;
  return true;
}

bool RunMachine(const std::string& path, bool counted, bool window, TTiming& t) {
  // Messages to /dev/null: the bench prints its own lines.
  int devNull = open("/dev/null", O_WRONLY);
  TTerminalPlatform platform(0, devNull);
  auto m = std::make_unique<TMachine>(platform);
  m->OnConsoleOutput = [&t](std::string_view text) { t.Output += text; };
  m->WindowAttached = window;
  m->CountInstructions = counted;
  if (window) platform.MessageStride = platform.MessageCountdown = 2048;
  if (!LoadCpmProgram(*m, path)) {
    close(devNull);
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  RunZ80(*m);
  t.Processor = double(std::clock() - cpu) / CLOCKS_PER_SEC;
  t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.TStates = m->TStates;
  t.Ended = m->StopReason == TStopReason::WarmBoot;
  close(devNull);
  return true;
}

bool RunRunner(const std::string& path, TTiming& t) {
  const std::string out = "/tmp/bench_run_zexdoc." + std::to_string(getpid()) + ".out";
  const std::string err = out + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = PZ80_RUN_PATH;
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return false;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.Processor = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  t.Ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;

  std::ifstream o(out, std::ios::binary);
  std::stringstream text;
  text << o.rdbuf();
  t.Output = text.str();
  std::remove(out.c_str());
  std::remove(err.c_str());
  return true;
}

void Report(const char* what, const TTiming& t, uint64_t tstates, double coreProcessor) {
  size_t oks = 0;
  for (size_t p = 0; (p = t.Output.find("  OK", p)) != std::string::npos; p += 4) ++oks;
  const bool errors = t.Output.find("ERROR") != std::string::npos;
  const bool complete = t.Ended && t.Output.find("Tests complete") != std::string::npos;
  const double rate = double(tstates) / t.Processor;
  std::printf("  %-8s %7.2f s wall %7.2f s processor  %.3e T-states/s  %6.1f x 4 MHz  %+6.1f %% vs core"
              "  (%zu groups OK%s%s)\n",
              what, t.Wall, t.Processor, rate, rate / 4e6, (t.Processor / coreProcessor - 1) * 100, oks,
              errors ? ", ERRORS" : "", complete ? "" : ", NOT complete");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
  if (rounds < 1) rounds = 1;
  const std::string path = argc > 2 ? argv[2] : std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com";

  for (int round = 1; round <= rounds; ++round) {
    TTiming core, machine, counted, window, runner;
    if (!RunCore(path, core) || !RunMachine(path, false, false, machine) ||
        !RunMachine(path, true, false, counted) || !RunMachine(path, false, true, window) || !RunRunner(path, runner))
      return 1;
    const uint64_t tstates = counted.TStates;
    std::printf("round %d: %llu T-states (rates over processor time)\n", round,
                static_cast<unsigned long long>(tstates));
    Report("core", core, tstates, core.Processor);
    Report("machine", machine, tstates, core.Processor);
    Report("counted", counted, tstates, core.Processor);
    Report("window", window, tstates, core.Processor);
    Report("runner", runner, tstates, core.Processor);
    std::fflush(stdout);
    if (machine.Output != core.Output || counted.Output != core.Output || window.Output != core.Output ||
        runner.Output != core.Output) {
      std::printf("  the runs printed different output\n");
      return 1;
    }
  }
  return 0;
}
