// Small pieces the benchmarks share: processor time, and a CP/M program
// loaded at 0100h ready to run.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "host/loader.h"
#include "host/machine.h"

// User and system time of this process (RUSAGE_SELF) or of its finished
// children (RUSAGE_CHILDREN), in seconds.
inline double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Writes the CP/M vectors, loads path at 0100h and resets the CPU to start
// there. Says why on stderr and returns false when the file cannot be loaded.
inline bool LoadCpmProgram(TMachine& m, const std::string& path) {
  WriteCpmVectors(m);
  if (std::string error = LoadProgramFile(m, path, 0x0100); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  reset_Z80(m.State);
  m.State.PC = 0x0100;
  return true;
}
