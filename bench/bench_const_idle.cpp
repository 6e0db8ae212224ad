// What a program that waits for a key by polling CONST costs the host:
// pz80-run runs such a program for a while with its stdin open and silent,
// and the child's user and system CPU time is reported as a share of one
// core over the wall time.
//
// usage: bench_const_idle [seconds] [path to pz80-run]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string runner = argc > 2 ? argv[2] : PZ80_RUN_PATH;
  // 0100 LD HL,FF06h / CALL FF06h (CONST) / OR A / JR Z,0100h / JP 0000h
  const std::vector<unsigned char> program = {0x21, 0x06, 0xFF, 0xCD, 0x06, 0xFF, 0xB7,
                                              0x28, 0xF7, 0xC3, 0x00, 0x00};
  const std::string path = "/tmp/pz80_bench_idle_" + std::to_string(getpid()) + ".com";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));

  int keys[2];
  if (pipe(keys) != 0) return 1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(keys[0], 0);
    close(keys[0]);
    close(keys[1]);
    execl(runner.c_str(), runner.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(keys[1]);
  std::remove(path.c_str());
  const double user = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  const double sys = double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  std::printf("pz80-run polling CONST for %.1f s: user %.3f s, system %.3f s, %.2f %% of a core\n", wall, user, sys,
              100.0 * (user + sys) / wall);
  return 0;
}
