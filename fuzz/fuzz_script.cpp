// Session scripts. A script that parses is written out again, every text
// as \xHH escapes, and must read back as the same steps; a refused one names
// a line it has. Then the script drives a small echo program for at most
// half a million T-states: it ends done or failed with a line named, and
// leaves the machine's own limit and hooks as they were.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "host/loader.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "host/session_script.h"
#include "platform/fake_platform.h"

namespace {

// Prints "READY", then reads keys with echo (BDOS 1); at each CR prints
// CR LF "OK> ".
const uint8_t EchoProgram[] = {
    0x0E, 0x09, 0x11, 0x1B, 0x01, 0xCD, 0x05, 0x00,  // LD C,9; LD DE,ready; CALL 5
    0x0E, 0x01, 0xCD, 0x05, 0x00,                    // loop: LD C,1; CALL 5
    0xFE, 0x0D, 0x20, 0xF7,                          // CP CR; JR NZ,loop
    0x0E, 0x09, 0x11, 0x21, 0x01, 0xCD, 0x05, 0x00,  // LD C,9; LD DE,ok; CALL 5
    0x18, 0xED,                                      // JR loop
    'R', 'E', 'A', 'D', 'Y', '$',                    // ready
    0x0D, 0x0A, 'O', 'K', '>', ' ', '$',             // ok
};

constexpr uint64_t MachineLimit = 500'000;

std::string Written(const std::vector<TScriptStep>& steps) {
  std::string text;
  for (const TScriptStep& s : steps) {
    if (s.Kind == TScriptStep::Limit) {
      text += "limit " + std::to_string(s.Value) + "\n";
      continue;
    }
    text += s.Kind == TScriptStep::Expect ? "expect " : "send ";
    for (char c : s.Text) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
      text += escape;
    }
    text += "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';

  std::vector<TScriptStep> steps;
  const std::string error = ParseSessionScript(text, steps);
  if (!error.empty()) {
    const size_t colon = error.find(": ");
    FUZZ_CHECK(error.compare(0, 5, "line ") == 0 && colon != std::string::npos, error);
    const unsigned long line = std::stoul(error.substr(5, colon - 5));
    FUZZ_CHECK(line >= 1 && line <= lines, error);
    return 0;
  }
  int previous = 0;
  for (const TScriptStep& s : steps) {
    FUZZ_CHECK(s.Line > previous && size_t(s.Line) <= lines, "steps out of line order");
    previous = s.Line;
    if (s.Kind == TScriptStep::Limit) FUZZ_CHECK(s.Value > 0, "a limit of 0");
    else FUZZ_CHECK(!s.Text.empty(), "an expect or send without text");
  }
  std::vector<TScriptStep> again;
  const std::string againError = ParseSessionScript(Written(steps), again);
  FUZZ_CHECK(againError.empty(), "the steps written out are refused: " + againError);
  FUZZ_CHECK(again.size() == steps.size(), "the steps written out read back as another number of steps");
  for (size_t i = 0; i < steps.size(); ++i)
    FUZZ_CHECK(again[i].Kind == steps[i].Kind && again[i].Text == steps[i].Text && again[i].Value == steps[i].Value,
               "step " + std::to_string(i) + " reads back otherwise");

  // Keep the runs short: a script of a few hundred steps is plenty.
  if (steps.size() > 300) return 0;
  TFakePlatform platform;
  auto machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;
  platform.OnWaitMessage = [&m] { StopZ80(m); };
  m.WindowAttached = false;
  WriteCpmVectors(m);
  for (size_t i = 0; i < sizeof EchoProgram; ++i) m.Z80Memory[0x0100 + i] = EchoProgram[i];
  reset_Z80(m.State);
  m.State.PC = 0x0100;
  m.State.SP = 0xF000;
  m.TStateLimit = MachineLimit;

  TSessionScript script(m, steps);
  const TSessionScript::TOutcome outcome = script.Run();
  if (outcome == TSessionScript::TOutcome::Done)
    FUZZ_CHECK(script.Failure.empty(), script.Failure);
  else
    FUZZ_CHECK(script.Failure.compare(0, 5, "line ") == 0, script.Failure);
  FUZZ_CHECK(m.TStateLimit == MachineLimit, "the machine's limit was not put back");
  FUZZ_CHECK(!m.OnKeyWanted && !m.OnConsoleOutput, "the script's hooks were left in the machine");
  FUZZ_CHECK(m.TStates <= MachineLimit + 100, "the run went past the machine's limit: " + std::to_string(m.TStates));
  return 0;
}
