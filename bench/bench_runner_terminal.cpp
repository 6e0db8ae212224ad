// What watching the terminal for the break key costs a run: ZEXDOC run to the
// end by pz80-run with stdin a terminal (a pseudo-terminal: single-key mode,
// a look at the input every TRunnerStops::LookSlice T-states) and, for
// comparison, with stdin /dev/null (no look). Several runners can be named
// (an older build, this one); each round runs them one after the other,
// terminal first, so a machine shared with other work slows them alike.
// User and system processor time of the child is reported.
//
// usage: bench_runner_terminal [rounds] [pz80-run ...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TTiming {
  double User = 0, System = 0;
  bool Complete = false;  // "Tests complete", no ERROR, exit status 0
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

bool Run(const std::string& runner, const std::string& program, bool terminal, TTiming& t) {
  const std::string out = "/tmp/bench_runner_terminal." + std::to_string(getpid()) + ".out";
  int master = -1;
  const pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // stdout to a file, so that only the input is the terminal.
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    if (file < 0 || null < 0) _exit(126);
    dup2(file, 1);
    dup2(null, 2);
    if (!terminal) dup2(null, 0);
    execl(runner.c_str(), runner.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (terminal) {
    // Nothing is written to the terminal; its side is kept open until the end.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 200) > 0) {
        char buffer[256];
        if (read(master, buffer, sizeof buffer) <= 0) ready.fd = -1;
      }
    }
    close(master);
  } else {
    wait4(pid, &status, 0, &usage);
  }
  t.User = Seconds(usage.ru_utime);
  t.System = Seconds(usage.ru_stime);
  std::ifstream o(out, std::ios::binary);
  std::stringstream text;
  text << o.rdbuf();
  std::remove(out.c_str());
  t.Complete = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               text.str().find("Tests complete") != std::string::npos &&
               text.str().find("ERROR") == std::string::npos;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
  if (rounds < 1) rounds = 1;
  std::vector<std::string> runners;
  for (int k = 2; k < argc; ++k) runners.emplace_back(argv[k]);
  if (runners.empty()) runners.emplace_back(PZ80_RUN_PATH);
  const std::string program = std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com";

  for (int round = 1; round <= rounds; ++round) {
    for (bool terminal : {true, false}) {
      for (const std::string& runner : runners) {
        TTiming t;
        if (!Run(runner, program, terminal, t)) return 1;
        std::printf("round %d  %-8s  %7.2f s user  %5.2f s system  %s  %s\n", round,
                    terminal ? "terminal" : "null", t.User, t.System, t.Complete ? "complete" : "NOT COMPLETE",
                    runner.c_str());
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
