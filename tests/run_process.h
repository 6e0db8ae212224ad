// pz80-run run as a user runs it from a shell: the arguments quoted, stdin
// from a text or /dev/null, and what comes out on stdout, on stderr and as
// the exit code. PZ80_RUN_PATH names the executable.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/machine_fixture.h"

struct TRunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// A word for the shell: in single quotes, whatever it holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs pz80-run with the arguments; stdin is the given text, or /dev/null
// (no terminal).
inline TRunResult RunPz80(const std::vector<std::string>& args, const std::string* input = nullptr) {
  TTempFile in("stdin"), out("stdout"), err("stderr");
  std::string command = Quote(PZ80_RUN_PATH);
  for (const std::string& a : args) command += " " + Quote(a);
  if (input) {
    in.WriteText(*input);
    command += " < " + Quote(in.Path);
  } else {
    command += " < /dev/null";
  }
  command += " > " + Quote(out.Path) + " 2> " + Quote(err.Path);
  TRunResult result;
  const int status = std::system(command.c_str());
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadAll(out.Path);
  result.Err = ReadAll(err.Path);
  return result;
}

inline TRunResult RunPz80(const std::vector<std::string>& args, const std::string& input) {
  return RunPz80(args, &input);
}
