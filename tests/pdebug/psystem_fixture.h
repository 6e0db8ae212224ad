// A p-System booted by our PASCAL.COM from copies of the public discs (I.5
// or IV), driven by session scripts, for the p-machine's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/loader.h"
#include "host/machine.h"
#include "host/session_script.h"
#include "tests/host/machine_fixture.h"

inline const std::string I5Folder = std::string(PZ80_TESTDATA_DIR) + "/psystem/";
inline const std::string IVFolder = std::string(PZ80_TESTDATA_DIR) + "/psystem-iv/";
constexpr size_t PsystemDiscBytes = 77 * 26 * 128;

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies of the two discs of a set in drives A and B, PASCAL.COM loaded.
class PsystemMachineTest : public ::testing::Test {
 protected:
  TFakePlatform platform;
  std::unique_ptr<TMachine> owned = std::make_unique<TMachine>(platform);
  TMachine& m = *owned;
  TTempFile disc1{"one.dsk"};
  TTempFile disc2{"two.dsk"};
  std::string failure;

  // False (the test skipped) when the discs are not at hand.
  bool Boot(const std::string& folder, const std::string& first, const std::string& second) {
    for (TTempFile* copy : {&disc1, &disc2}) {
      const std::vector<uint8_t> bytes = ReadWholeFile(folder + (copy == &disc1 ? first : second));
      if (bytes.size() != PsystemDiscBytes) return false;
      copy->Write(bytes);
    }
    m.Terminal.TerminalType = termVT100;
    m.WindowAttached = false;
    m.TStateLimit = 4'000'000'000;
    m.DiscDrives[0].ImagePath = disc1.Path;
    m.DiscDrives[1].ImagePath = disc2.Path;
    reset_Z80(m.State);
    WriteCpmVectors(m);
    EXPECT_EQ(LoadMachineCode(m, PZ80_PASCAL_COM, 0x0100, 0x0100), "");
    return true;
  }
  bool BootI5() { return Boot(I5Folder, "ucsd-i5-1.dsk", "ucsd-i5-2.dsk"); }
  bool BootIV() { return Boot(IVFolder, "ucsd-iv-1.dsk", "ucsd-iv-2.dsk"); }

  // Runs the script; true when every step was met.
  bool Session(const std::string& script) {
    std::vector<TScriptStep> steps;
    EXPECT_EQ(ParseSessionScript(script, steps), "");
    TSessionScript session(m, std::move(steps));
    const bool done = session.Run() == TSessionScript::TOutcome::Done;
    failure = session.Failure;
    return done;
  }
  std::string Screen() const { return TSessionScript::ScreenText(m.CRT); }

  // Scripted answers to the pauses: each WaitMessage runs the next action.
  void Script(std::vector<std::function<void()>> actions) {
    auto queue = std::make_shared<std::deque<std::function<void()>>>(actions.begin(), actions.end());
    platform.OnWaitMessage = [this, queue] {
      if (queue->empty()) {
        ADD_FAILURE() << "more pauses than scripted, at PC " << std::hex << m.State.PC;
        StopZ80(m);
        return;
      }
      auto action = std::move(queue->front());
      queue->pop_front();
      action();
    };
  }
};
